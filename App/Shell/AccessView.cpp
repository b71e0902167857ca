/*
 * Shows what keeps the calendar from being displayed and offers one button for it. content() turns
 * the store's status and root path into texts plus an action; showStatus() puts them on the
 * widgets and keeps the action, so that a click in act() does what the button says. The
 * constructor runs showStatus() once and connects it to the store's signal for later changes.
 * Colours take a separate path, from changeEvent() to styleButton().
 */
#include "AccessView.h"

#include "CalendarStore.h"
#include "Text/PathTexts.h"

#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr int kSymbolSide = 48;
constexpr int kTextWidth = 360;
constexpr int kSpacing = 8;
constexpr int kButtonRadius = 6;

// A path as the user reads it: the home folder as "~", and a chance to break the line after
// every "/", so that a long path wraps instead of being cut.
QString shownPath(const QString &path)
{
    return PathTexts::homeRelative(path).replace(QLatin1Char('/'), QStringLiteral("/\u200B"));
}

} // namespace

std::optional<AccessView::Content> AccessView::content(caldb::AuthorizationStatus status,
                                                       const QString &root)
{
    using caldb::AuthorizationStatus;
    const QString folder = shownPath(root);
    switch (status) {
    case AuthorizationStatus::NotDetermined:
        return Content{tr("Quillmere needs access to your calendars to show your events."),
                       tr("Your calendars will be kept in %1.").arg(folder), tr("Allow Access"),
                       Action::requestAccess};
    case AuthorizationStatus::Restricted:
    case AuthorizationStatus::Denied:
    case AuthorizationStatus::WriteOnly: {
        // The status alone does not tell these two cases apart, so the disk decides: a directory
        // at `root` gets the text on permissions, anything else the one on moving it aside.
        const QString why =
            QFileInfo(root).isDir()
                ? tr("The folder %1 can't be read. Check its permissions.").arg(folder)
                : tr("%1 is not a folder. Move it aside to let Quillmere create one there.")
                      .arg(folder);
        return Content{tr("Quillmere can't read your calendars."), why, tr("Show Folder"),
                       Action::showFolder};
    }
    case AuthorizationStatus::FullAccess:
        return std::nullopt;
    }
    // Reached only by a value outside the enumerators, which is treated like full access.
    return std::nullopt;
}

// Climbs one folder per turn. If only "data" in "/home/u/cal/data" is unreadable, the first turn
// fails and the second returns "/home/u/cal".
QUrl AccessView::folderToShow(const QString &root)
{
    // The climb needs a clean absolute path: a relative "cal" would end at ".", which is its own
    // parent.
    QString folder = QDir::cleanPath(QFileInfo(root).absoluteFilePath());
    for (;;) {
        const QFileInfo info(folder);
        const QString parent = info.path();
        // Listing a directory takes read permission and entering it execute permission. The file
        // system's root is its own parent, which ends the loop even when no folder qualifies.
        if ((info.isDir() && info.isReadable() && info.isExecutable()) || parent == folder)
            return QUrl::fromLocalFile(folder);
        folder = parent;
    }
}

AccessView::AccessView(CalendarStore &store, QWidget *parent, UrlOpener openUrl)
    : QWidget(parent)
    , m_store(store)
    , m_openUrl(std::move(openUrl))
    , m_description(
          FormStyle::wrappingLabel({}, TextStyle::Body, FormStyle::Tone::secondary, kTextWidth))
    , m_folder(
          FormStyle::wrappingLabel({}, TextStyle::Callout, FormStyle::Tone::secondary, kTextWidth))
    , m_button(new QPushButton)
{
    setObjectName(QStringLiteral("access"));
    FormStyle::deriveRoles(*this);

    QLabel *symbol = FormStyle::symbolLabel(QStringLiteral("calendar.badge.exclamationmark"),
                                            kSymbolSide, FormStyle::Tone::secondary);
    symbol->setObjectName(QStringLiteral("accessSymbol"));
    QLabel *title =
        FormStyle::label(tr("Calendar Access"), TextStyle::Title2, FormStyle::Tone::primary);
    title->setObjectName(QStringLiteral("accessTitle"));
    QFont bold = title->font();
    bold.setWeight(QFont::Bold);
    title->setFont(bold);
    m_description->setObjectName(QStringLiteral("accessDescription"));
    m_description->setAlignment(Qt::AlignHCenter);
    m_folder->setObjectName(QStringLiteral("accessFolder"));
    m_folder->setAlignment(Qt::AlignHCenter);
    // The path can be copied, to a terminal or a file manager's location bar.
    m_folder->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_button->setObjectName(QStringLiteral("accessButton"));
    m_button->setCursor(Qt::PointingHandCursor);
    // Return and Enter press it too, as they press a dialog's default button: the screen is
    // the window's only task while it shows.
    m_button->setAutoDefault(true);
    styleButton();

    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(kSpacing);
    layout->addStretch(1);
    layout->addWidget(symbol, 0, Qt::AlignHCenter);
    layout->addWidget(title, 0, Qt::AlignHCenter);
    // Centred by stretches, not by alignment: an aligned item would get the height its text
    // takes at the layout's whole width, and a wrapped text would be cut.
    for (QLabel *text : {m_description, m_folder}) {
        auto *row = new QHBoxLayout;
        row->addStretch(1);
        row->addWidget(text);
        row->addStretch(1);
        layout->addLayout(row);
    }
    layout->addSpacing(kSpacing);
    layout->addWidget(m_button, 0, Qt::AlignHCenter);
    layout->addStretch(1);

    connect(m_button, &QPushButton::clicked, this, &AccessView::act);
    // The signal reports later changes only, so the direct call after it sets the first state.
    connect(&m_store, &CalendarStore::statusChanged, this, &AccessView::showStatus);
    showStatus();
}

// styleButton() writes the colours into a style sheet as fixed values, so a new palette reaches
// the button only when the sheet is built again.
void AccessView::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) {
        FormStyle::deriveRoles(*this);
        styleButton();
    }
}

void AccessView::showStatus()
{
    const std::optional<Content> shown = content(m_store.status(), m_store.ek().rootPath());
    // act() goes by this value, not by the status at the time of the click, so it must be set
    // together with the button's text.
    m_action = shown ? std::optional(shown->action) : std::nullopt;
    m_description->setText(shown ? shown->description : QString());
    m_folder->setText(shown ? shown->folder : QString());
    m_button->setText(shown ? shown->button : QString());
    // Under full access these three are hidden; the symbol and the title stay as they are.
    for (QWidget *part : {static_cast<QWidget *>(m_description), static_cast<QWidget *>(m_folder),
                          static_cast<QWidget *>(m_button)})
        part->setVisible(shown.has_value());
}

void AccessView::act()
{
    if (!m_action)
        return;
    switch (*m_action) {
    case Action::requestAccess:
        m_store.requestAccess();
        break;
    case Action::showFolder:
        // The folder is looked up at the click, so permissions changed since the screen appeared
        // count.
        if (m_openUrl)
            m_openUrl(folderToShow(m_store.ek().rootPath()));
        break;
    }
}

void AccessView::styleButton()
{
    // The prominent style: the accent colour filled, its text in the highlighted-text colour.
    const QPalette colors = palette();
    // Taken from the active group, so that the button keeps its accent while the window is
    // inactive.
    const QColor accent = colors.color(QPalette::Active, QPalette::Highlight);
    const QColor text = colors.color(QPalette::Active, QPalette::HighlightedText);
    // darker(120) divides the colour's brightness by 1.2, so a value of 240 becomes 200 for the
    // pressed fill and the focus border. The border is 2px wide with and without focus, so gaining
    // focus does not resize the button.
    m_button->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; color: %2; border: 2px solid %1;"
                       " border-radius: %3px; padding: 6px 16px; }"
                       " QPushButton:pressed { background: %4; }"
                       " QPushButton:focus { border: 2px solid %4; }")
            .arg(accent.name(), text.name(), QString::number(kButtonRadius),
                 accent.darker(120).name()));
}
