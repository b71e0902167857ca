/*
 * Shows a dialog that takes a picture, a scan or some text, hands it to ImageEventsModel and
 * follows the model's phase through four stacked pages: chooser, progress, failure and results.
 * Paste, drop, file choice and scan all end in a call on the model; its signals come back to
 * updatePage, which reads the model afresh and picks the page. The builders make each page at a
 * fixed index, and the rebuild methods fill the failure and results pages when their phase comes.
 * The constructor fills in missing services before it makes the model, and builds the bar and
 * pages before anything updates them.
 */
#include "ImageEventsView.h"

#include "Appearance/Appearance.h"
#include "CalendarStore.h"
#include "DetailFormat.h"
#include "DocumentScanner.h"
#include "EventFinder.h"
#include "EventKitPresenter.h"
#include "EventKitUI/EventEditDialog.h"
#include "Symbols/Symbols.h"
#include "UI/FocusRing.h"
#include "UI/SheetTitleBar.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDir>
#include <QDragEnterEvent>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtMath>

#include <algorithm>

namespace {

// At this opening width a thumbnail on a section page gets 440 - 2 * 16 = 408 units of width.
constexpr QSize kSheetSize(440, 620);
constexpr QSize kMinimumSize(340, 400);
constexpr int kBarMargin = 8;
constexpr int kChooserSymbolSide = 52;
constexpr int kChooserButtonWidth = 180;
constexpr int kProgressThumbnailHeight = 220;
// Used for both the clip of the picture and the base of its shadow, so that the two outlines stay
// in step.
constexpr int kThumbnailRadius = 10;
// Sets the side margins in sectionLayout and is taken off the width in thumbnail(); a picture
// would no longer fit its section if the two used different values.
constexpr int kSectionMargin = 16;

using Kind = ImageEventsModel::Phase::Kind;

// QLabel paints its text with the WindowText role, so the colour goes into a palette of the
// label's own. The label then keeps that colour when the theme changes, which is why changeEvent
// builds the pages again.
QLabel *textLabel(const QString &text, const QFont &font, const QColor &color, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    label->setWordWrap(true);
    // The text may come from a picture or the clipboard. Left to guess the format, QLabel could
    // take something like <b> for markup instead of showing it as written.
    label->setTextFormat(Qt::PlainText);
    return label;
}

// The pixmap is drawn for the parent's pixel ratio, or the application's when there is no parent.
// The fixed size keeps a layout from stretching the label beyond the symbol.
QLabel *symbolLabel(QStringView symbol, int side, const QColor &color, QWidget *parent)
{
    auto *label = new QLabel(parent);
    const qreal ratio = parent ? parent->devicePixelRatioF() : qApp->devicePixelRatio();
    label->setPixmap(Symbols::pixmap(symbol, side, ratio, color, color));
    label->setFixedSize(side, side);
    return label;
}

QFont weighted(QFont font, QFont::Weight weight)
{
    font.setWeight(weight);
    return font;
}

// A theme symbol drawn in `color`, so that it reads in light and dark palettes alike.
QIcon tintedIcon(QStringView symbol, int side, const QColor &color, const QWidget &widget)
{
    return QIcon(Symbols::pixmap(symbol, side, widget.devicePixelRatioF(), color, color));
}

QPushButton *capsuleButton(const QString &text, QStringView symbol, const QString &objectName,
                           QWidget *parent)
{
    // The colour is read once and drawn into the icon, so a button does not follow a palette
    // change; it has to be made again.
    const QColor color = parent->palette().color(QPalette::ButtonText);
    auto *button = new QPushButton(tintedIcon(symbol, 16, color, *parent), text, parent);
    button->setObjectName(objectName);
    button->setAccessibleName(text);
    button->setMinimumWidth(kChooserButtonWidth);
    button->setMinimumHeight(34);
    return button;
}

// A section of a list: a column on the grouped background with a margin around it.
QVBoxLayout *sectionLayout(QWidget *section)
{
    auto *layout = new QVBoxLayout(section);
    layout->setContentsMargins(kSectionMargin, 10, kSectionMargin, 10);
    layout->setSpacing(6);
    return layout;
}

} // namespace

// Builds a centred block of symbol, bold title and description, owned by `parent`. The colours are
// those of the moment it is built. The description can be selected with the mouse, so that a
// message can be copied.
QWidget *ImageEventsView::unavailable(const QString &title, QStringView symbol,
                                      const QString &description, QWidget *parent)
{
    const Appearance look = Appearance::of(*parent);
    auto *view = new QWidget(parent);
    auto *column = new QVBoxLayout(view);
    column->setContentsMargins(0, 16, 0, 8);
    column->setSpacing(8);
    column->addWidget(symbolLabel(symbol, 40, look.colors.secondaryLabel, view), 0,
                      Qt::AlignHCenter);
    auto *heading = textLabel(title, weighted(look.type.font(TextStyle::Title3), QFont::Bold),
                              look.colors.label, view);
    heading->setAlignment(Qt::AlignHCenter);
    column->addWidget(heading);
    auto *text = textLabel(description, look.type.font(TextStyle::Subheadline),
                           look.colors.secondaryLabel, view);
    text->setAlignment(Qt::AlignHCenter);
    text->setObjectName(QStringLiteral("unavailableDescription"));
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(text);
    view->setAccessibleName(title);
    return view;
}

namespace {

// The picture as it stands upright, turned as its EXIF orientation says, no larger than
// `maxSide` either way: turning a photo of many megapixels whole would hold up the window.
QImage upright(const ImageEventsModel::Picture &picture, int maxSide)
{
    using Transformation = QImageIOHandler::Transformation;
    // The orientation is a set of flags: mirror, flip and a quarter turn. A half turn is mirror
    // and flip together, so it needs no case of its own below.
    const QImageIOHandler::Transformations turn = picture.orientation;
    QImage image = picture.bitmap;
    // Shrinking comes before turning, so the turn handles few pixels. With a `maxSide` of 816, a
    // 4000 x 3000 picture becomes 816 x 612, and a quarter turn then gives 612 x 816. A smaller
    // picture is never enlarged here.
    if (image.width() > maxSide || image.height() > maxSide)
        image = image.scaled(maxSide, maxSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    // This value has all three flags set. Mirror, flip and a 90 degree turn add up to 270 degrees,
    // so one turn does the work of the three steps below.
    if (turn == Transformation::TransformationRotate270)
        return image.transformed(QTransform().rotate(270));
    // Mirroring must come before the quarter turn. In the other order, a picture with just one of
    // the two flags would come out upside down compared with what its orientation asks for.
    if (turn & (Transformation::TransformationMirror | Transformation::TransformationFlip))
        image = image.mirrored(bool(turn & Transformation::TransformationMirror),
                               bool(turn & Transformation::TransformationFlip));
    if (turn & Transformation::TransformationRotate90)
        image = image.transformed(QTransform().rotate(90));
    return image;
}

// The picture upright, scaled to fit `maxHeight` (and the width), with rounded corners and a
// soft shadow below.
QPixmap roundedThumbnail(const ImageEventsModel::Picture &source, int maxWidth, int maxHeight,
                         qreal ratio)
{
    // A null pixmap is the answer for no picture or no room; updatePage hides its label on that.
    if (source.bitmap.isNull() || maxWidth <= 0 || maxHeight <= 0)
        return {};
    // The limit is in device pixels, so the picture stays sharp on a dense screen. It takes the
    // longer side for both directions, because a quarter turn may swap width and height.
    const QImage picture = upright(source, qCeil(std::max(maxWidth, maxHeight) * ratio));
    // The picture leaves 12 units of width and 8 of height for the shadow. With 408 x 220 to fill,
    // a 4:3 picture fits 396 x 212 as 282 x 212, and the canvas becomes 294 x 220.
    const QSize fitted = picture.size().scaled(maxWidth - 12, maxHeight - 8, Qt::KeepAspectRatio);
    const QSize canvas(fitted.width() + 12, fitted.height() + 8);
    // The pixmap is sized in device pixels, 588 x 440 for a 294 x 220 canvas at ratio 2. Once the
    // ratio is set on it, the painter works in logical units again.
    QPixmap result(canvas * ratio);
    result.setDevicePixelRatio(ratio);
    // A new pixmap holds undefined pixels, so it has to be cleared before the faint shadow is
    // blended onto it.
    result.fill(Qt::transparent);
    QPainter painter(&result);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF target(6, 2, fitted.width(), fitted.height());
    // Six faint rounded rectangles, from 3 units larger on each side down to half a unit, lie on
    // top of each other. Each has an alpha of int(38.25 / 6) = 6, so the shadow is darkest next to
    // the picture and fades outwards. Its lowest edge is at height + 7, inside the canvas height
    // of height + 8.
    for (int step = 6; step > 0; --step) {
        QColor shadow(0, 0, 0, int(0.15 * 255 / 6));
        painter.setPen(Qt::NoPen);
        painter.setBrush(shadow);
        painter.drawRoundedRect(
            target.translated(0, 2).adjusted(-step / 2.0, -step / 2.0, step / 2.0, step / 2.0),
            kThumbnailRadius + step / 2.0, kThumbnailRadius + step / 2.0);
    }
    QPainterPath clip;
    clip.addRoundedRect(target, kThumbnailRadius, kThumbnailRadius);
    // The clip is set only after the shadow is drawn; set earlier, it would cut off the part that
    // shows around the picture.
    painter.setClipPath(clip);
    painter.drawImage(target, picture);
    return result;
}

// A disclosure button and the text it opens.
class Disclosure : public QWidget {
public:
    Disclosure(const QString &title, const QString &text, QWidget *parent)
        : QWidget(parent)
    {
        const Appearance look = Appearance::of(*this);
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(6);
        m_toggle = new FlatToolButton(this);
        m_toggle->setObjectName(QStringLiteral("recognizedTextToggle"));
        m_toggle->setText(title);
        m_toggle->setAccessibleName(title);
        m_toggle->setCheckable(true);
        m_toggle->setAutoRaise(true);
        m_toggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        m_toggle->setArrowType(Qt::RightArrow);
        column->addWidget(m_toggle, 0, Qt::AlignLeft);
        m_text =
            textLabel(text, look.type.font(TextStyle::Footnote), look.colors.secondaryLabel, this);
        m_text->setObjectName(QStringLiteral("recognizedText"));
        m_text->setAccessibleName(title);
        m_text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        // Starts closed, to match the unchecked button and its right arrow. From then on the
        // toggled handler changes arrow and text together.
        m_text->setVisible(false);
        column->addWidget(m_text);
        connect(m_toggle, &QToolButton::toggled, this, [this](bool open) {
            m_toggle->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
            m_text->setVisible(open);
        });
    }

private:
    QToolButton *m_toggle = nullptr;
    QLabel *m_text = nullptr;
};

// The chooser's page: it takes drops while it is shown (the sheet forwards them).
QScrollArea *scrollPage(const QString &objectName, QWidget *parent)
{
    auto *area = new QScrollArea(parent);
    area->setObjectName(objectName);
    // The content takes the width of the viewport, so labels wrap to it. That is what lets the
    // horizontal scroll bar stay off.
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Tab goes from control to control, and the page scrolls to each; the page itself would be
    // a stop that shows nothing.
    area->setFocusPolicy(Qt::NoFocus);
    return area;
}

QString pictureFilter()
{
    // The list comes from the image plugins Qt finds at run time. With png and jpg alone, the
    // filter would read "Images (*.png *.jpg)".
    QStringList patterns;
    for (const QByteArray &format : QImageReader::supportedImageFormats())
        patterns.append(QStringLiteral("*.") + QString::fromLatin1(format));
    return ImageEventsView::tr("Images (%1)").arg(patterns.join(QLatin1Char(' ')));
}

// Whether a paste or a drop holds something the model can use: an image, a picture file, or
// a text. A list of files holds no text: their paths and names are no text to search.
bool isUsable(const QMimeData *data)
{
    if (!data)
        return false;
    if (data->hasImage())
        return true;
    // One picture among the files is enough: a picture dropped together with a PDF passes here,
    // while the PDF alone goes on to the test below and is refused.
    const QList<QUrl> urls = data->urls();
    if (std::any_of(urls.cbegin(), urls.cend(), &ImageEventsModel::isPictureFile))
        return true;
    // Only local files rule out the text. A dragged web link is no local file, so its text still
    // counts.
    const bool files =
        std::any_of(urls.cbegin(), urls.cend(), [](const QUrl &url) { return url.isLocalFile(); });
    return !files && data->hasText();
}

} // namespace

QString ImageEventsView::calendarKey()
{
    return QStringLiteral("imageEventsCalendar");
}

ImageEventsView::ImageEventsView(CalendarStore &store, OnClose onClose, QWidget *parent)
    : ImageEventsView(store, std::move(onClose), parent, Services())
{}

// Members are set up in the order they are needed: services before the model that takes the
// engine, the layout before buildBar adds to it, and the stack before the page builders insert
// into it.
ImageEventsView::ImageEventsView(CalendarStore &store, OnClose onClose, QWidget *parent,
                                 Services services)
    : QDialog(parent)
    , m_store(store)
    , m_onClose(std::move(onClose))
    , m_services(std::move(services))
{
    setObjectName(QStringLiteral("imageEventsSheet"));
    setMinimumSize(kMinimumSize);
    resize(kSheetSize);
    setAcceptDrops(true);
    setUpServices();
    m_model = new ImageEventsModel(m_services.engine, this);
    m_calendarID = readCalendarID();

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    buildBar();
    m_pages = new QStackedWidget(this);
    layout->addWidget(m_pages, 1);
    buildChooser();
    buildProgress();
    buildFailure();
    buildResults();

    connect(m_model, &ImageEventsModel::phaseChanged, this, &ImageEventsView::updatePage);
    // updatePage reads the whole model each time, so it does not matter which signal comes first
    // or how many follow one change. Signals added to this list must share one signature.
    for (auto signal : {&ImageEventsModel::imageChanged, &ImageEventsModel::textChanged,
                        &ImageEventsModel::suggestionsChanged, &ImageEventsModel::sourceChanged,
                        &ImageEventsModel::addedChanged}) {
        connect(m_model, signal, this, &ImageEventsView::updatePage);
    }
    // Changes in the calendars matter only while results are on show. Entering the done phase
    // builds the results anyway, so the other phases need no update here.
    for (auto signal : {&CalendarStore::revisionChanged, &CalendarStore::hiddenCalendarIDsChanged,
                        &CalendarStore::mirrorsChanged}) {
        connect(&m_store, signal, this, [this] {
            if (m_model->phase().kind == Kind::done)
                rebuildResults();
        });
    }
    connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this,
            &ImageEventsView::updateCanPaste);
    // A window system may not report clipboard changes to an application in the background, so the
    // clipboard is looked at again when the user comes back.
    connect(qApp, &QGuiApplication::applicationStateChanged, this,
            [this](Qt::ApplicationState state) {
                if (state == Qt::ApplicationActive)
                    updateCanPaste();
            });
    updateCanPaste();
    // The answer may arrive after the sheet is gone, hence the guarded pointer. The button is
    // looked up when the answer comes, so a late one reaches the current button even if the
    // chooser was rebuilt meanwhile.
    m_services.findScanners(this, [self = QPointer<ImageEventsView>(this)](bool found) {
        if (self)
            self->m_scan->setVisible(found);
    });
    updatePage();
}

ImageEventsView::~ImageEventsView() = default;

// Fills in just the services the caller left empty, so a caller can replace one and keep the rest.
// The engine is not touched here; it goes to the model as given.
void ImageEventsView::setUpServices()
{
    if (!m_services.edit) {
        m_presenter = new EventKitPresenter(this, this);
        m_services.edit = [this](const caldb::Event &event, caldb::EventStore &ek,
                                 EditDone done) -> QDialog * {
            // The callback needs the dialog, but the dialog is only returned by the call that
            // takes the callback. A shared holder solves this: it is filled after the call and
            // read when editing ends. If it is still empty then, or the dialog is gone, the event
            // as first passed in is reported.
            auto editor = std::make_shared<QPointer<ekui::EventEditDialog>>();
            QDialog *dialog =
                m_presenter->edit(event, ek, [editor, event, done](ekui::EditAction action) {
                    done(action, *editor ? (*editor)->event() : event);
                });
            *editor = qobject_cast<ekui::EventEditDialog *>(dialog);
            return dialog;
        };
    }
    if (!m_services.choosePhoto) {
        m_services.choosePhoto = [](QWidget *parent) {
            QString folder = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
            // The system may name a pictures folder that does not exist; the home folder is the
            // fallback.
            if (folder.isEmpty() || !QDir(folder).exists())
                folder = QDir::homePath();
            return QFileDialog::getOpenFileName(parent, tr("Choose Photo"), folder,
                                                pictureFilter());
        };
    }
    if (!m_services.findScanners)
        m_services.findScanners = &DocumentScanner::findScanners;
    if (!m_services.scan) {
        // open() does not wait for the user, so the pages arrive through `onScan` after this has
        // returned. The window deletes itself when closed, as nothing here keeps a pointer to it.
        m_services.scan = [](QWidget *parent, std::function<void(const QList<QImage> &)> onScan) {
            auto *scanner = new DocumentScanner(std::move(onScan), parent);
            scanner->setAttribute(Qt::WA_DeleteOnClose);
            scanner->setWindowModality(Qt::WindowModal);
            scanner->open();
        };
    }
    if (!m_services.prewarm)
        m_services.prewarm = [] {
            // Both only start background work; the settings must be read here, on the main
            // thread, so that the first check already asks the address the user set.
            AppleIntelligence::readSettings();
            OnDeviceModel::prewarm();
        };
}

// Speaks of text only when there is text and no picture. Before any input, both are missing and
// the title is the one for images.
QString ImageEventsView::title() const
{
    return !m_model->image() && !m_model->text().isEmpty() ? tr("Events from Text")
                                                           : tr("Events from Image");
}

// Suggestions not yet added, in the model's order. updateBar counts them to decide whether Add All
// is worth showing.
QList<EventSuggestion> ImageEventsView::pending() const
{
    QList<EventSuggestion> result;
    for (const EventSuggestion &suggestion : m_model->suggestions()) {
        if (!m_model->added().contains(suggestion.id))
            result.append(suggestion);
    }
    return result;
}

// Reports the earliest start among the events that were added, or no date if none was. With events
// added for 5 June and 3 June, the callback gets 3 June, whatever their order in the list.
void ImageEventsView::close()
{
    std::optional<QDateTime> earliest;
    for (const EventSuggestion &suggestion : m_model->suggestions()) {
        if (m_model->added().contains(suggestion.id) && (!earliest || suggestion.start < *earliest))
            earliest = suggestion.start;
    }
    // The sheet may be deleted once it is done: the callback runs from a copy.
    const OnClose onClose = m_onClose;
    accept();
    if (onClose)
        onClose(earliest);
}

void ImageEventsView::showEvent(QShowEvent *event)
{
    // The flag makes the warm-up run once for each sheet, at its first showing; hiding and showing
    // it again does not repeat it.
    QDialog::showEvent(event);
    if (!m_prewarmed) {
        m_prewarmed = true;
        m_services.prewarm();
    }
}

void ImageEventsView::changeEvent(QEvent *event)
{
    QDialog::changeEvent(event);
    if (event->type() == QEvent::PaletteChange && m_pages) {
        // The pages draw with colours of their own: they take the new ones. The bar redraws
        // its own.
        const int current = m_pages->currentIndex();
        // Removing page 0 moves the next one into its place, until none is left. Members such as
        // m_paste and m_scan still point into the old pages until the builders have run, so
        // nothing may use them in between.
        while (QWidget *page = m_pages->widget(0)) {
            m_pages->removeWidget(page);
            page->deleteLater();
        }
        buildChooser();
        buildProgress();
        buildFailure();
        buildResults();
        m_pages->setCurrentIndex(current);
        updateCanPaste();
        // The new Scan button starts hidden like the first one, so the search for scanners has to
        // be repeated to show it.
        m_services.findScanners(this, [self = QPointer<ImageEventsView>(this)](bool found) {
            if (self)
                self->m_scan->setVisible(found);
        });
        // The builders leave the progress page without its text and picture, and the failure and
        // results pages empty. This fills the one that is on show.
        updatePage();
    }
}

void ImageEventsView::dragEnterEvent(QDragEnterEvent *event)
{
    if (m_model->phase().kind == Kind::choose && isUsable(event->mimeData()))
        event->acceptProposedAction();
}

void ImageEventsView::dragMoveEvent(QDragMoveEvent *event)
{
    // Qt asks again as the pointer moves, and the phase may have changed since the drag came in,
    // so the whole test is repeated.
    if (m_model->phase().kind == Kind::choose && isUsable(event->mimeData()))
        event->acceptProposedAction();
}

void ImageEventsView::dropEvent(QDropEvent *event)
{
    if (m_model->phase().kind != Kind::choose || !event->mimeData())
        return;
    // Accepted whatever it holds; what cannot be used is dropped without a word.
    event->acceptProposedAction();
    if (isUsable(event->mimeData()))
        m_model->load(*event->mimeData());
}

void ImageEventsView::paste()
{
    // The clipboard is tested again here, since it can change between the last update of the
    // button and the click.
    const QMimeData *clipboard = QGuiApplication::clipboard()->mimeData();
    if (isUsable(clipboard))
        m_model->load(*clipboard);
}

void ImageEventsView::choosePhoto()
{
    // An empty path means the user cancelled, and the model stays as it was.
    const QString path = m_services.choosePhoto(this);
    if (path.isEmpty())
        return;
    m_model->usePictureFile(path);
}

void ImageEventsView::scan()
{
    // The scan can end long after this method has returned, and the sheet may be deleted by then.
    // All pages go to the model in one call, so they are read as one input.
    m_services.scan(this, [self = QPointer<ImageEventsView>(this)](const QList<QImage> &pages) {
        if (!self)
            return;
        QList<ImageEventsModel::Picture> pictures;
        for (const QImage &page : pages)
            pictures.append(ImageEventsModel::Picture{page});
        self->m_model->use(pictures);
    });
}

// Enables Paste, or shows the hint that explains why it is disabled. It writes to widgets of the
// chooser, so buildChooser must have run first.
void ImageEventsView::updateCanPaste()
{
    const bool canPaste = isUsable(QGuiApplication::clipboard()->mimeData());
    m_canPaste = canPaste;
    m_paste->setEnabled(canPaste);
    m_pasteHint->setVisible(!canPaste);
}

// ---- Bar

void ImageEventsView::buildBar()
{
    m_bar = new SheetTitleBar(kBarMargin, this);
    m_bar->setObjectName(QStringLiteral("imageEventsBar"));
    m_bar->closeButton()->setObjectName(QStringLiteral("imageEventsClose"));
    m_bar->titleLabel()->setObjectName(QStringLiteral("imageEventsTitle"));
    connect(m_bar, &SheetTitleBar::closeClicked, this, &ImageEventsView::close);

    m_addAll = new QPushButton(tr("Add All"), m_bar);
    m_addAll->setObjectName(QStringLiteral("addAll"));
    m_addAll->setAccessibleName(tr("Add All"));
    connect(m_addAll, &QPushButton::clicked, this, &ImageEventsView::addAll);
    m_bar->addTrailing(m_addAll);
    // Relies on the constructor having set a QVBoxLayout already. The bar is added before the
    // stack, which puts it on top.
    static_cast<QVBoxLayout *>(layout())->addWidget(m_bar);
}

void ImageEventsView::updateBar()
{
    const QString text = title();
    setWindowTitle(text);
    m_bar->setTitle(text);
    // With a single event left, adding all would be the same as adding that one, so the button
    // needs at least two.
    m_addAll->setVisible(m_model->phase().kind == Kind::done && pending().size() >= 2);
}

// ---- Pages

void ImageEventsView::buildChooser()
{
    const Appearance look = Appearance::of(*this);
    QScrollArea *area = scrollPage(QStringLiteral("chooser"), m_pages);
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    auto *content = new QWidget(area);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(32, 48, 32, 24);
    column->setSpacing(14);

    auto *symbol = symbolLabel(u"text.viewfinder", kChooserSymbolSide, look.colors.accent, content);
    symbol->setAccessibleName({});
    column->addWidget(symbol, 0, Qt::AlignHCenter);
    column->addSpacing(4);
    auto *heading = textLabel(tr("Add events from a screenshot, photo, flyer or message"),
                              weighted(look.type.font(TextStyle::Title3), QFont::DemiBold),
                              look.colors.label, content);
    heading->setAlignment(Qt::AlignHCenter);
    column->addWidget(heading);
    auto *explanation = textLabel(
        tr("The text is read on this computer, then the events in it are listed for you to check "
           "and add."),
        look.type.font(TextStyle::Subheadline), look.colors.secondaryLabel, content);
    explanation->setAlignment(Qt::AlignHCenter);
    column->addWidget(explanation);
    column->addSpacing(10);

    m_paste = capsuleButton(tr("Paste"), u"doc.on.clipboard", QStringLiteral("paste"), content);
    // Return presses Paste while the chooser is on show.
    m_paste->setDefault(true);
    connect(m_paste, &QPushButton::clicked, this, &ImageEventsView::paste);
    column->addWidget(m_paste, 0, Qt::AlignHCenter);

    m_pasteHint = textLabel(
        tr("Copy a screenshot or some text first, then click Paste, or drop an image here."),
        look.type.font(TextStyle::Footnote), look.colors.secondaryLabel, content);
    m_pasteHint->setObjectName(QStringLiteral("pasteHint"));
    m_pasteHint->setAlignment(Qt::AlignHCenter);
    column->addWidget(m_pasteHint);

    auto *photo = capsuleButton(tr("Choose Photo…"), u"photo.on.rectangle",
                                QStringLiteral("choosePhoto"), content);
    connect(photo, &QPushButton::clicked, this, &ImageEventsView::choosePhoto);
    column->addWidget(photo, 0, Qt::AlignHCenter);

    m_scan = capsuleButton(tr("Scan…"), u"doc.viewfinder", QStringLiteral("scan"), content);
    // Stays hidden until findScanners reports a scanner, so nobody is offered a scan that cannot
    // start.
    m_scan->setVisible(false);
    connect(m_scan, &QPushButton::clicked, this, &ImageEventsView::scan);
    column->addWidget(m_scan, 0, Qt::AlignHCenter);
    column->addStretch(1);

    area->setWidget(content);
    m_chooser = area;
    m_pages->insertWidget(0, area);
}

void ImageEventsView::buildProgress()
{
    m_progress = new QWidget(m_pages);
    m_progress->setObjectName(QStringLiteral("progress"));
    auto *column = new QVBoxLayout(m_progress);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(20);
    column->addStretch(1);
    m_progressImage = new QLabel(m_progress);
    m_progressImage->setObjectName(QStringLiteral("progressThumbnail"));
    m_progressImage->setAlignment(Qt::AlignCenter);
    column->addWidget(m_progressImage);
    auto *busy = new QProgressBar(m_progress);
    busy->setObjectName(QStringLiteral("progressIndicator"));
    // An empty range turns the bar into a moving busy indicator, as there is no measure of how far
    // the work has come.
    busy->setRange(0, 0);
    busy->setTextVisible(false);
    busy->setFixedWidth(160);
    column->addWidget(busy, 0, Qt::AlignHCenter);
    const Appearance look = Appearance::of(*this);
    m_progressTitle =
        textLabel({}, look.type.font(TextStyle::Body), look.colors.secondaryLabel, m_progress);
    m_progressTitle->setObjectName(QStringLiteral("progressTitle"));
    m_progressTitle->setAlignment(Qt::AlignHCenter);
    column->addWidget(m_progressTitle);
    column->addStretch(1);
    m_pages->insertWidget(1, m_progress);
}

void ImageEventsView::buildFailure()
{
    // Only the empty frame is made here. rebuildFailure puts in the content, which depends on the
    // message, picture and text of the failure.
    m_failure = scrollPage(QStringLiteral("failure"), m_pages);
    m_pages->insertWidget(2, m_failure);
}

void ImageEventsView::buildResults()
{
    m_results = scrollPage(QStringLiteral("results"), m_pages);
    m_pages->insertWidget(3, m_results);
}

// Brings the bar and the current page in line with the model. It can be called at any time after
// construction: the failed and done phases build their content anew on every call, so nothing from
// an earlier input is left over.
void ImageEventsView::updatePage()
{
    updateBar();
    const ImageEventsModel::Phase &phase = m_model->phase();
    switch (phase.kind) {
    case Kind::choose:
        m_pages->setCurrentWidget(m_chooser);
        break;
    case Kind::reading:
    case Kind::finding: {
        const QString text = phase.kind == Kind::reading ? tr("Reading the text…")
                             : m_model->image()          ? tr("Finding events in the text…")
                                                         : tr("Finding events…");
        m_progressTitle->setText(text);
        // The bar shows no text of its own, so a screen reader gets the current step from its
        // name.
        m_progress->findChild<QProgressBar *>()->setAccessibleName(text);
        // The 32 units are the page's margins of 16 on either side. The picture may already be
        // there while its text is being read.
        const QPixmap picture =
            m_model->image() ? roundedThumbnail(*m_model->image(), width() - 32,
                                                kProgressThumbnailHeight, devicePixelRatioF())
                             : QPixmap();
        m_progressImage->setPixmap(picture);
        // Pasted text has no picture; hiding the label keeps it from leaving a gap above the
        // indicator.
        m_progressImage->setVisible(!picture.isNull());
        m_pages->setCurrentWidget(m_progress);
        break;
    }
    case Kind::failed:
        rebuildFailure();
        m_pages->setCurrentWidget(m_failure);
        break;
    case Kind::done:
        rebuildResults();
        m_pages->setCurrentWidget(m_results);
        break;
    }
}

// Returns null when there is no picture to show, so callers must test the result before adding it
// to a layout. Otherwise the label belongs to `parent`.
QLabel *ImageEventsView::thumbnail(int maxHeight, QWidget *parent) const
{
    if (!m_model->image() || m_model->image()->bitmap.isNull())
        return nullptr;
    auto *label = new QLabel(parent);
    label->setObjectName(QStringLiteral("thumbnail"));
    label->setAlignment(Qt::AlignCenter);
    label->setPixmap(roundedThumbnail(*m_model->image(), width() - 2 * kSectionMargin, maxHeight,
                                      devicePixelRatioF()));
    return label;
}

// Returns null when there is no text, for instance if reading failed before any was found. The
// heading tells text read from a picture from text that was pasted.
QWidget *ImageEventsView::recognizedText(QWidget *parent) const
{
    if (m_model->text().isEmpty())
        return nullptr;
    auto *section = new QWidget(parent);
    sectionLayout(section)->addWidget(new Disclosure(
        m_model->image() ? tr("Text in the Image") : tr("Pasted Text"), m_model->text(), section));
    return section;
}

void ImageEventsView::rebuildFailure()
{
    auto *content = new QWidget(m_failure);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *section = new QWidget(content);
    QVBoxLayout *sectionColumn = sectionLayout(section);
    // The picture that was read, a photo's or a scanned page's, above what went wrong.
    if (QLabel *picture = thumbnail(kThumbnailHeight, section))
        sectionColumn->addWidget(picture);
    sectionColumn->addWidget(unavailable(tr("Couldn't Find Events"), u"exclamationmark.triangle",
                                         m_model->phase().message, section));
    auto *retry = new QPushButton(tr("Try Again"), section);
    retry->setObjectName(QStringLiteral("tryAgain"));
    retry->setAccessibleName(tr("Try Again"));
    retry->setDefault(true);
    // Goes straight to the model. The sheet changes page through the phase signal, as it does for
    // any other input.
    connect(retry, &QPushButton::clicked, m_model, &ImageEventsModel::retry);
    sectionColumn->addWidget(retry, 0, Qt::AlignHCenter);
    column->addWidget(section);
    if (QWidget *text = recognizedText(content))
        column->addWidget(text);
    column->addStretch(1);
    // setWidget would delete the previous content at once. Taking it out first allows a delayed
    // deletion, which matters because this may run from a click on the Try Again button inside
    // that content.
    if (QWidget *old = m_failure->takeWidget())
        old->deleteLater();
    m_failure->setWidget(content);
    if (isVisible())
        retry->setFocus();
}
