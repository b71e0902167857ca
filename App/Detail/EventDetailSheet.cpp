#include "EventDetailSheet.h"

#include "Appearance/Appearance.h"
#include "CalendarStore.h"
#include "DetailRows.h"
#include "EventCopies.h"
#include "EventDetailList.h"
#include "EventDetailModel.h"
#include "EventKitPresenter.h"
#include "ShareFolder.h"
#include "Symbols/Symbols.h"
#include "UI/SheetTitleBar.h"

#include "EventKitUI/EventEditDialog.h"
#include "EventKitUI/EventViewDialog.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QDrag>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QSaveFile>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidgetAction>

#include <memory>

namespace {

// The event as the desktop's editor or viewer last wrote it; nothing for another dialog.
std::optional<caldb::Event> lastWritten(const QDialog *dialog)
{
    if (const auto *editor = qobject_cast<const ekui::EventEditDialog *>(dialog))
        return editor->event();
    if (const auto *viewer = qobject_cast<const ekui::EventViewDialog *>(dialog))
        return viewer->event();
    return std::nullopt;
}

constexpr QSize kSheetSize(420, 640);
constexpr QSize kMinimumSize(320, 360);
constexpr int kBarMargin = 8;
constexpr int kUnavailableSymbolSide = 48;
// The share file is small; a bigger one is not ours and is not read into memory.
constexpr qint64 kMaxShareFileSize = 4 * 1024 * 1024;

const QString kCalendarMime = QStringLiteral("text/calendar");

std::optional<QByteArray> readShareFile(const QString &path)
{
    QFile file(path);
    if (file.size() > kMaxShareFileSize || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

// The Share button: a click opens its menu, a drag carries the file out.
class ShareButton : public QToolButton {
public:
    ShareButton(std::function<void()> onClick, std::function<void()> onDrag, QWidget *parent)
        : QToolButton(parent)
        , m_onClick(std::move(onClick))
        , m_onDrag(std::move(onDrag))
    {
        connect(this, &QToolButton::clicked, this, [this] { m_onClick(); });
    }

protected:
    void mousePressEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton)
            m_pressedAt = event->position().toPoint();
        QToolButton::mousePressEvent(event);
    }

    void mouseMoveEvent(QMouseEvent *event) override
    {
        if ((event->buttons() & Qt::LeftButton) && m_pressedAt
            && (event->position().toPoint() - *m_pressedAt).manhattanLength()
                   >= QApplication::startDragDistance()) {
            m_pressedAt.reset();
            setDown(false);
            m_onDrag();
            return;
        }
        QToolButton::mouseMoveEvent(event);
    }

    void mouseReleaseEvent(QMouseEvent *event) override
    {
        m_pressedAt.reset();
        QToolButton::mouseReleaseEvent(event);
    }

private:
    std::function<void()> m_onClick;
    std::function<void()> m_onDrag;
    std::optional<QPoint> m_pressedAt;
};

// One calendar of the Edit menu: its title, and its account as a second line.
class EditChoice : public QWidget {
public:
    EditChoice(QWidgetAction *action, const EventDetailInfo::CalendarItem &item, QWidget *parent)
        : QWidget(parent)
        , m_action(action)
    {
        setAttribute(Qt::WA_Hover);
        setMouseTracking(true);
        // The menu moves the focus onto a choice as the arrow keys reach it.
        setFocusPolicy(Qt::TabFocus);
        const Appearance look = Appearance::of(*this);
        auto *lines = new QVBoxLayout(this);
        lines->setContentsMargins(16, 4, 16, 4);
        lines->setSpacing(1);
        auto *title =
            DetailRows::label(item.title, look.type.font(TextStyle::Body), look.colors.label, this);
        title->setObjectName(QStringLiteral("editChoiceTitle"));
        lines->addWidget(title);
        if (!item.account.isEmpty()) {
            auto *account = DetailRows::label(item.account, look.type.font(TextStyle::Footnote),
                                              look.colors.secondaryLabel, this);
            account->setObjectName(QStringLiteral("editChoiceAccount"));
            lines->addWidget(account);
        }
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (!underMouse() && !hasFocus())
            return;
        QPainter painter(this);
        painter.fillRect(rect(), palette().color(QPalette::Highlight).lighter(170));
    }

    void enterEvent(QEnterEvent *) override { update(); }
    void leaveEvent(QEvent *) override { update(); }
    void focusInEvent(QFocusEvent *) override { update(); }
    void focusOutEvent(QFocusEvent *) override { update(); }

    void keyPressEvent(QKeyEvent *event) override
    {
        switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Space:
            m_action->trigger();
            return;
        default:
            // Arrows and Escape belong to the menu.
            event->ignore();
        }
    }

    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            m_action->trigger();
    }

private:
    QWidgetAction *m_action;
};

} // namespace

EventDetailSheet::EventDetailSheet(CalendarStore &store, const CalEvent &event, QWidget *parent)
    : EventDetailSheet(store, event, parent, Services())
{}

EventDetailSheet::EventDetailSheet(CalendarStore &store, const CalEvent &event, QWidget *parent,
                                   Services services)
    : QDialog(parent)
    , m_store(store)
    , m_event(event)
    , m_services(std::move(services))
{
    setObjectName(QStringLiteral("eventDetailSheet"));
    setMinimumSize(kMinimumSize);
    resize(kSheetSize);

    ShareFolder &shareFolder =
        m_services.shareFolder ? *m_services.shareFolder : ShareFolder::shared();
    m_model = new EventDetailModel(shareFolder, this);
    if (!m_services.edit || !m_services.show) {
        m_presenter = new EventKitPresenter(this, this);
        if (!m_services.edit) {
            m_services.edit = [this](const caldb::Event &target, caldb::EventStore &ek,
                                     EditDone done) {
                return m_presenter->edit(target, ek, std::move(done));
            };
        }
        if (!m_services.show) {
            m_services.show = [this](const caldb::Event &target, caldb::EventStore &ek,
                                     ViewDone done) {
                return m_presenter->show(target, ek, std::move(done));
            };
        }
    }
    if (!m_services.chooseSaveFile) {
        m_services.chooseSaveFile = [](QWidget *dialogParent, const QString &fileName) {
            QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
            if (folder.isEmpty())
                folder = QDir::homePath();
            return QFileDialog::getSaveFileName(dialogParent, tr("Save As"),
                                                QDir(folder).filePath(fileName),
                                                tr("iCalendar files (*.ics)"));
        };
    }
    if (!m_services.openFile)
        m_services.openFile = [](const QUrl &url) { QDesktopServices::openUrl(url); };

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    buildBar();

    m_pages = new QStackedWidget(this);
    m_empty = new QWidget(m_pages);
    m_empty->setObjectName(QStringLiteral("detailEmpty"));
    m_list = new EventDetailList(m_pages);
    m_unavailable = new QWidget(m_pages);
    m_unavailable->setObjectName(QStringLiteral("detailUnavailable"));
    m_pages->addWidget(m_empty);
    m_pages->addWidget(m_list);
    m_pages->addWidget(m_unavailable);
    layout->addWidget(m_pages, 1);

    connect(m_list, &EventDetailList::replyRequested, this, &EventDetailSheet::reply);
    connect(m_list, &EventDetailList::openInGoogleRequested, this, &EventDetailSheet::openInGoogle);
    connect(m_list, &EventDetailList::barTitleChanged, this, &EventDetailSheet::showBarTitle);
    connect(m_model, &EventDetailModel::infoChanged, this, &EventDetailSheet::updateContent);
    // A load that found copies announces its record too: one build of the list, not two.
    connect(m_model, &EventDetailModel::loadedChanged, this, [this] {
        if (!m_model->info())
            updateContent();
    });
    connect(m_model, &EventDetailModel::shareFileChanged, this, &EventDetailSheet::updateShare);
    // Nothing yet before the first display: the model is not loaded and the sheet is hidden.
    connect(&m_store, &CalendarStore::revisionChanged, this, &EventDetailSheet::refresh);
    updateContent();
}

EventDetailSheet::~EventDetailSheet() = default;

QString EventDetailSheet::barTitle() const
{
    return m_pages->currentWidget() == m_list ? m_list->barTitle() : QString();
}

void EventDetailSheet::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Shown again (after the editor or viewer on top closed) it keeps what it has.
    if (!m_model->isLoaded())
        m_model->load(m_event, m_store);
}

void EventDetailSheet::buildBar()
{
    m_bar = new SheetTitleBar(kBarMargin, this);
    m_bar->setObjectName(QStringLiteral("detailBar"));
    m_bar->closeButton()->setObjectName(QStringLiteral("detailClose"));
    m_bar->titleLabel()->setObjectName(QStringLiteral("detailBarTitle"));
    connect(m_bar, &SheetTitleBar::closeClicked, this, &QDialog::reject);

    m_share = new ShareButton(
        [this] { m_shareMenu->popup(m_share->mapToGlobal(QPoint(0, m_share->height()))); },
        [this] { dragShareFile(); }, m_bar);
    m_share->setObjectName(QStringLiteral("detailShare"));
    m_share->setAutoRaise(true);
    m_share->setIconSize(QSize(SheetTitleBar::kIconSide, SheetTitleBar::kIconSide));
    m_share->setToolTip(tr("Share"));
    m_share->setAccessibleName(tr("Share"));
    m_bar->setSymbol(m_share, QStringLiteral("square.and.arrow.up"));
    m_shareMenu = new QMenu(m_share);
    m_shareMenu->setObjectName(QStringLiteral("detailShareMenu"));
    m_shareMenu->addAction(tr("Save As…"), this, &EventDetailSheet::saveShareFileAs)
        ->setObjectName(QStringLiteral("detailShareSaveAs"));
    m_shareMenu->addAction(tr("Copy"), this, &EventDetailSheet::copyShareFile)
        ->setObjectName(QStringLiteral("detailShareCopy"));
    m_shareMenu
        ->addAction(tr("Open With Default App"), this,
                    [this] {
                        if (const std::optional<QString> &file = m_model->shareFile())
                            m_services.openFile(QUrl::fromLocalFile(*file));
                    })
        ->setObjectName(QStringLiteral("detailShareOpen"));

    m_editSlot = new QWidget(m_bar);
    auto *editLayout = new QHBoxLayout(m_editSlot);
    editLayout->setContentsMargins(0, 0, 0, 0);

    m_bar->addTrailing(m_share);
    m_bar->addTrailing(m_editSlot);
    layout()->addWidget(m_bar);
}

void EventDetailSheet::changeEvent(QEvent *event)
{
    QDialog::changeEvent(event);
    if (event->type() != QEvent::PaletteChange || !m_unavailable)
        return;
    // What the sheet draws from its palette; the bar and the list redo themselves.
    if (QLayout *column = m_unavailable->layout()) {
        qDeleteAll(m_unavailable->findChildren<QWidget *>(Qt::FindDirectChildrenOnly));
        delete column;
        buildUnavailable();
    }
    updateBar();
}

void EventDetailSheet::showBarTitle()
{
    m_bar->setTitle(barTitle());
}

void EventDetailSheet::updateContent()
{
    const std::optional<EventDetailInfo> &info = m_model->info();
    if (info) {
        m_list->setInfo(*info);
        m_pages->setCurrentWidget(m_list);
    } else if (m_model->isLoaded()) {
        if (!m_unavailable->layout())
            buildUnavailable();
        m_pages->setCurrentWidget(m_unavailable);
    } else {
        m_pages->setCurrentWidget(m_empty);
    }
    showBarTitle();
    // The window's own title names the event from the start, whatever the bar shows.
    setWindowTitle(info ? info->title : m_event.title);
    setAccessibleName(windowTitle());
    updateBar();
}

void EventDetailSheet::buildUnavailable()
{
    const Appearance look = Appearance::of(*this);
    auto *column = new QVBoxLayout(m_unavailable);
    column->setContentsMargins(24, 24, 24, 48);
    column->setSpacing(8);
    column->addStretch();
    auto *symbol = new QLabel(m_unavailable);
    symbol->setObjectName(QStringLiteral("detailUnavailableSymbol"));
    symbol->setPixmap(Symbols::pixmap(u"calendar.badge.exclamationmark", kUnavailableSymbolSide,
                                      devicePixelRatioF(), look.colors.secondaryLabel,
                                      look.colors.secondaryLabel));
    symbol->setAlignment(Qt::AlignCenter);
    column->addWidget(symbol);
    QFont titleFont = look.type.font(TextStyle::Title2);
    titleFont.setWeight(QFont::DemiBold);
    auto *title =
        DetailRows::label(tr("Event Not Available"), titleFont, look.colors.label, m_unavailable);
    title->setObjectName(QStringLiteral("detailUnavailableTitle"));
    title->setAlignment(Qt::AlignCenter);
    column->addWidget(title);
    auto *description = DetailRows::label(
        tr("\u201C%1\u201D may have been deleted or moved.").arg(m_event.title),
        look.type.font(TextStyle::Body), look.colors.secondaryLabel, m_unavailable);
    description->setObjectName(QStringLiteral("detailUnavailableDescription"));
    description->setAlignment(Qt::AlignCenter);
    description->setWordWrap(true);
    column->addWidget(description);
    column->addStretch();
}

void EventDetailSheet::updateBar()
{
    const std::optional<EventDetailInfo> &info = m_model->info();
    if (m_editButton) {
        // Later: this may run inside the old button's own menu. Nameless until then, so
        // lookups by name find only the new one.
        m_editButton->hide();
        m_editButton->setObjectName(QString());
        m_editButton->deleteLater();
        m_editButton.clear();
    }
    if (info) {
        m_editButton = makeEditButton(*info);
        if (m_editButton) {
            m_editSlot->layout()->addWidget(m_editButton);
            // Made after the list, it still follows Share for Tab, as it does on screen.
            setTabOrder(m_share, m_editButton);
        }
    }
    m_editSlot->setVisible(!m_editButton.isNull());
    updateShare();
}

void EventDetailSheet::updateShare()
{
    m_share->setVisible(m_model->info() && m_model->shareFile());
}

QWidget *EventDetailSheet::makeEditButton(const EventDetailInfo &info)
{
    QList<EventDetailInfo::CalendarItem> editable;
    for (const EventDetailInfo::CalendarItem &item : info.calendars) {
        if (item.allowsEdits)
            editable.append(item);
    }
    std::optional<qint64> only;
    if (editable.size() == 1)
        only = editable.first().copy;
    else if (editable.isEmpty() && !info.editableCopies.isEmpty())
        only = info.editableCopies.first();
    if (editable.size() < 2 && !only)
        return nullptr;

    QToolButton *button = m_bar->makeButton(QStringLiteral("detailEdit"), m_editSlot);
    button->setText(tr("Edit"));
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_bar->setSymbol(button, QStringLiteral("pencil"));
    if (only) {
        const qint64 copy = *only;
        connect(button, &QToolButton::clicked, this, [this, copy] { edit(copy); });
        return button;
    }
    auto *menu = new QMenu(button);
    menu->setObjectName(QStringLiteral("detailEditMenu"));
    menu->addSection(tr("Edit the copy on"));
    for (const EventDetailInfo::CalendarItem &item : editable) {
        auto *action = new QWidgetAction(menu);
        action->setText(item.account.isEmpty() ? item.title : item.title + u'\n' + item.account);
        action->setObjectName(QStringLiteral("detailEditCopy"));
        action->setDefaultWidget(new EditChoice(action, item, menu));
        const qint64 copy = item.copy;
        connect(action, &QAction::triggered, this, [this, menu, copy] {
            menu->close();
            edit(copy);
        });
        menu->addAction(action);
    }
    button->setMenu(menu);
    button->setPopupMode(QToolButton::InstantPopup);
    return button;
}

bool EventDetailSheet::validCopy(qint64 copy) const
{
    return copy >= 0 && copy < m_model->copies().size();
}

caldb::Event EventDetailSheet::target(qint64 copy) const
{
    const caldb::Event &held = m_model->copies()[copy];
    // For a series, the occurrence the held copy stands for, as the database has it now.
    return m_store.ek().occurrence(held).value_or(held);
}

template <typename Action, typename Open>
void EventDetailSheet::present(qint64 copy, const Open &open)
{
    if (!validCopy(copy))
        return;
    const caldb::Event event = target(copy);
    // The dialog is known only once open() returns; it is still there when it reports.
    auto dialog = std::make_shared<QPointer<QDialog>>();
    *dialog = open(event, m_store.ek(), [self = QPointer(this), event, dialog](Action action) {
        if (!self)
            return;
        const caldb::Event now = lastWritten(dialog->data()).value_or(event);
        self->m_model->follow(event, now);
        self->finished(now, action == Action::Deleted);
    });
}

void EventDetailSheet::reply(qint64 copy)
{
    present<ekui::ViewAction>(copy, m_services.show);
}

void EventDetailSheet::edit(qint64 copy)
{
    present<ekui::EditAction>(copy, m_services.edit);
}

void EventDetailSheet::openInGoogle()
{
    const std::optional<QUrl> url = googleCalendarURL(m_store, m_model->copies());
    if (!url)
        return;
    // Opened after this turn of the event loop, whatever becomes of the sheet meanwhile.
    GoogleCalendarLink::Opener opener =
        m_services.googleOpener ? *m_services.googleOpener : GoogleCalendarLink::desktopOpener();
    QMetaObject::invokeMethod(
        qApp, [url = *url, opener = std::move(opener)] { GoogleCalendarLink::open(url, opener); },
        Qt::QueuedConnection);
}

void EventDetailSheet::finished(const caldb::Event &target, bool deleted)
{
    if (deleted)
        m_deletedHere = true;
    if (!target.eventIdentifier().isEmpty())
        m_model->setFocusID(target.eventIdentifier());
    refresh();
}

void EventDetailSheet::closeIfDeleted()
{
    // Once: the database's own news of the deletion may come before or after the editor's.
    if (m_deletedHere && m_model->copies().isEmpty() && isVisible())
        reject();
}

void EventDetailSheet::refresh()
{
    m_model->refresh();
    closeIfDeleted();
}

QMimeData *EventDetailSheet::shareMimeData() const
{
    const std::optional<QString> &file = m_model->shareFile();
    if (!file)
        return nullptr;
    const std::optional<QByteArray> contents = readShareFile(*file);
    if (!contents)
        return nullptr;
    auto *mime = new QMimeData;
    mime->setUrls({QUrl::fromLocalFile(*file)});
    mime->setData(kCalendarMime, *contents);
    return mime;
}

void EventDetailSheet::copyShareFile()
{
    QMimeData *mime = shareMimeData();
    if (!mime)
        return;
    mime->setText(QString::fromUtf8(mime->data(kCalendarMime)));
    QApplication::clipboard()->setMimeData(mime);
}

bool EventDetailSheet::saveShareFile(const QString &path)
{
    const std::optional<QString> &file = m_model->shareFile();
    if (!file || path.isEmpty())
        return false;
    const std::optional<QByteArray> contents = readShareFile(*file);
    if (!contents)
        return false;
    // Written aside and renamed over the target, so a failed save leaves it untouched.
    QSaveFile target(path);
    if (!target.open(QIODevice::WriteOnly) || target.write(*contents) != contents->size())
        return false;
    return target.commit();
}

void EventDetailSheet::saveShareFileAs()
{
    const std::optional<QString> &file = m_model->shareFile();
    if (!file)
        return;
    const QString path = m_services.chooseSaveFile(this, QFileInfo(*file).fileName());
    if (!path.isEmpty())
        saveShareFile(path);
}

void EventDetailSheet::dragShareFile()
{
    QMimeData *mime = shareMimeData();
    if (!mime)
        return;
    auto *drag = new QDrag(m_share);
    drag->setMimeData(mime);
    drag->setPixmap(m_share->icon().pixmap(32, 32));
    drag->exec(Qt::CopyAction);
}
