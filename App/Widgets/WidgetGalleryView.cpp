/*
 * Lays out one page of widget tiles, chosen by the page name, and paints each tile from an image
 * it keeps. A tile's Setup says what to show; keyNow() combines it with the gallery's present
 * state into a Key. On painting, image() renders again when that key differs from the last one,
 * and content() rebuilds the hidden widget when more than the pixel ratio has changed. Changes of
 * the store, the weather or the palette therefore only ask the tiles to update, and the keys
 * decide what work follows. The gallery's sizes and events must be ready before buildPage(),
 * because a tile that measures itself builds its widget while it is constructed.
 */
#include "WidgetGalleryView.h"

#include "Appearance/Appearance.h"
#include "CalendarStore.h"
#include "Defaults/UserDefaults.h"
#include "Text/DateTexts.h"
#include "Weather/WeatherStore.h"
#include "WidgetAgenda.h"
#include "WidgetViews.h"

#include <QEvent>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHash>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QTimeZone>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

using Tile = WidgetGalleryTile;

// Pages of the page switch; any other text shows kAllPage.
constexpr QLatin1StringView kSmallPage("small");
constexpr QLatin1StringView kMediumPage("medium");
constexpr QLatin1StringView kLargePage("large");
constexpr QLatin1StringView kLockPage("lock");
constexpr QLatin1StringView kStatesPage("states");
constexpr QLatin1StringView kStandByPage("standby");
// Begins with the text of kStandByPage, which onBlack() relies on to cover both pages with one
// prefix test.
constexpr QLatin1StringView kStandByLargePage("standbyLarge");

// The gallery's stack of pieces.
constexpr int kPieceSpacing = 18;
constexpr int kPageMargin = 12;
// Rows of the small grid, and pieces of the "states" page.
constexpr int kGridRowSpacing = 14;
constexpr int kStatesSpacing = 14;
// The lock-screen panel.
constexpr int kLockPadding = 14;
constexpr int kLockSpacing = 10;
constexpr int kLockRowSpacing = 14;
constexpr int kLockCaptionGap = 3;
constexpr qreal kInlinePoints = 16;

// The home-screen tile's shadow.
constexpr qreal kShadowOpacity = 0.12;
// Also sets the margin of the shadow image and the radius of its blur passes, see shadowImage().
constexpr int kShadowBlur = 6;
constexpr QPoint kShadowOffset(0, 2);

// StandBy's border and night colour.
constexpr qreal kStandByBorderWidth = 0.5;
constexpr qreal kStandByBorderOpacity = 0.12;
const QColor kNightRed = QColor::fromRgbF(1, 0.22f, 0.18f);

// For clock captions; fixed labels are drawn in solid white.
constexpr qreal kCaptionOpacity = 0.9;
// Abbreviated weekday, the hour on the locale's clock (with its day period), the minute.
constexpr char16_t kCaptionSkeleton[] = u"EEEjmm";

QColor srgb(qreal red, qreal green, qreal blue)
{
    return QColor::fromRgbF(float(red), float(green), float(blue));
}

QSize pointSize(const QSizeF &size)
{
    return size.toSize();
}

// The widget's outline on the home screen and in StandBy.
QPainterPath roundedOutline(const QRectF &rect, qreal radius)
{
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    return path;
}

// One pass of a box blur of `radius` over the rows (or, transposed, the columns) of an alpha
// buffer of width × height.
void boxBlur(std::vector<float> &alpha, int width, int height, int radius, bool columns)
{
    // A line is a row, or a column when `columns` is set; at() hides the difference in stride, so
    // that one loop serves both directions.
    const int lines = columns ? width : height;
    const int length = columns ? height : width;
    const auto at = [&](int line, int index) -> float & {
        return columns ? alpha[size_t(index) * size_t(width) + size_t(line)]
                       : alpha[size_t(line) * size_t(width) + size_t(index)];
    };
    // The results overwrite the buffer while the window still needs the old values, hence a copy
    // of each line.
    std::vector<float> source(size_t(length), 0.0f);
    // The divisor stays the full window, 7 samples for a radius of 3, even where the window hangs
    // over an edge. Samples outside count as zero, so the alpha fades towards the border.
    const float window = float(2 * radius + 1);
    for (int line = 0; line < lines; ++line) {
        for (int index = 0; index < length; ++index)
            source[size_t(index)] = at(line, index);
        float sum = 0;
        // The window of index 0; from here on the sum is only adjusted, which keeps the cost of a
        // sample independent of the radius.
        for (int index = -radius; index <= radius; ++index)
            sum += index >= 0 && index < length ? source[size_t(index)] : 0.0f;
        for (int index = 0; index < length; ++index) {
            at(line, index) = sum / window;
            // Moves the window on by one. With a radius of 3, index 5 covers samples 2 to 8;
            // dropping 2 and adding 9 gives the window of index 6.
            const int leaving = index - radius;
            const int entering = index + radius + 1;
            if (leaving >= 0)
                sum -= source[size_t(leaving)];
            if (entering < length)
                sum += source[size_t(entering)];
        }
    }
}

// The soft shadow of a rounded rectangle of `size`, `kShadowBlur` points of blur around it
// (three box passes come close to a Gaussian). Kept per size and radius.
const QImage &shadowImage(const QSize &size, qreal radius)
{
    // Entries stay for the life of the process. The returned reference points into the hash, so
    // use it before the next call, which may insert and move entries.
    static QHash<QString, QImage> cache;
    const QString key = QStringLiteral("%1x%2/%3").arg(size.width()).arg(size.height()).arg(radius);
    const auto found = cache.constFind(key);
    if (found != cache.constEnd())
        return *found;

    // Three passes of radius 3 spread the edge by 9 pixels, so a margin of 12 holds the whole
    // blur. A 100×100 tile gets a 124×124 image.
    const int pad = 2 * kShadowBlur;
    QImage mask(size + QSize(2 * pad, 2 * pad), QImage::Format_Alpha8);
    mask.fill(Qt::transparent);
    {
        // The block ends the painter before the mask's bytes are read.
        QPainter painter(&mask);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(roundedOutline(QRectF(QPointF(pad, pad), QSizeF(size)), radius),
                         Qt::black);
    }
    const int width = mask.width();
    const int height = mask.height();
    // The blur works on floats from 0 to 1, so that six passes over the data do not add up
    // rounding errors of whole bytes.
    std::vector<float> alpha(size_t(width) * size_t(height));
    for (int y = 0; y < height; ++y) {
        const uchar *line = mask.constScanLine(y);
        for (int x = 0; x < width; ++x)
            alpha[size_t(y) * size_t(width) + size_t(x)] = float(line[x]) / 255.0f;
    }
    constexpr int kPasses = 3;
    // At least 1, because a radius of 0 would make the passes copy their input.
    const int passRadius = std::max(1, kShadowBlur / 2);
    for (int pass = 0; pass < kPasses; ++pass) {
        boxBlur(alpha, width, height, passRadius, false);
        boxBlur(alpha, width, height, passRadius, true);
    }
    QImage shadow(width, height, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < height; ++y) {
        auto *line = reinterpret_cast<QRgb *>(shadow.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const float value = alpha[size_t(y) * size_t(width) + size_t(x)];
            // Black has zero colour channels at any alpha, so the pixel is premultiplied as it
            // stands. Full coverage gives 0.12 × 255 = 30.6, rounded to 31.
            line[x] = qRgba(0, 0, 0, int(std::lround(value * kShadowOpacity * 255)));
        }
    }
    return *cache.insert(key, shadow);
}

// The stack of a page: draws the home-screen tiles' shadows behind them, so that a shadow
// takes no room in the layout.
class GalleryPage : public QWidget {
public:
    using QWidget::QWidget;

    // Must match the radius that the tiles are drawn with; buildPage() sets it from the same
    // sizes.
    qreal cornerRadius = 0;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // A layout reparents the widgets it takes to the widget it is installed on, so home tiles
        // are direct children here even when they sit in nested rows. The tiles of the lock screen
        // belong to their panel and are not reached.
        for (const QObject *child : children()) {
            const auto *tile = qobject_cast<const Tile *>(child);
            if (tile == nullptr || tile->setup().kind != Tile::Kind::home || !tile->isVisible())
                continue;
            // frame() is in the tile's coordinates and leaves out the caption, so the shadow
            // follows the widget alone.
            const QRect frame = tile->frame().translated(tile->pos());
            const int pad = 2 * kShadowBlur;
            // The image carries its blur margin, which has to be taken off again: its corner lands
            // at (-12, -10) from the frame's, 12 for the margin and 2 down for the offset.
            painter.drawImage(frame.topLeft() + kShadowOffset - QPoint(pad, pad),
                              shadowImage(frame.size(), cornerRadius));
        }
    }
};

// The lock screen behind the lock-screen widgets.
class LockScreenPanel : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        QLinearGradient gradient(rect().topLeft(), rect().bottomLeft());
        gradient.setColorAt(0, srgb(0.18, 0.18, 0.18));
        gradient.setColorAt(1, srgb(0.12, 0.14, 0.30));
        painter.fillRect(rect(), gradient);
    }
};

// An empty row without margins. It does not centre anything itself: callers add a stretch on both
// sides.
QHBoxLayout *centredRow(int spacing)
{
    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(spacing);
    return row;
}

// `pieces` side by side, centred across the width.
QHBoxLayout *centred(const QList<QWidget *> &pieces, int spacing)
{
    QHBoxLayout *row = centredRow(spacing);
    row->addStretch(1);
    for (QWidget *piece : pieces)
        row->addWidget(piece, 0, Qt::AlignVCenter);
    row->addStretch(1);
    return row;
}

} // namespace

// --- WidgetGalleryTile ---

WidgetGalleryTile::WidgetGalleryTile(WidgetGalleryView &gallery, Setup setup)
    : QWidget(&gallery)
    , m_gallery(gallery)
    , m_setup(std::move(setup))
{
    setObjectName(QStringLiteral("widgetGalleryTile"));
    // With a fixed policy the layouts give the tile exactly its sizeHint().
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    if (m_setup.size.height() <= 0) {
        // A widget that takes its own height (the inline one): as high as its one line.
        QuillmereWidgetContent &widget = content();
        // A zero height in the setup is the request to measure. The width is already final, so a
        // widget whose height depends on it is asked with that width.
        int height = widget.hasHeightForWidth() ? widget.heightForWidth(m_setup.size.width())
                                                : widget.sizeHint().height();
        if (height <= 0)
            height = QFontMetrics(widget.font()).height();
        m_setup.size.setHeight(height);
        // Forgets the widget built at height 0, so that the next content() call makes one at the
        // measured height.
        m_built.reset();
    }
    setAccessibleName(text());
}

WidgetGalleryTile::~WidgetGalleryTile() = default;

QString WidgetGalleryTile::text() const
{
    // A label wins over the clock caption, whatever the caption flag says.
    if (m_setup.label)
        return *m_setup.label;
    return m_setup.caption ? WidgetGalleryView::caption(m_setup.instant) : QString();
}

// Shared by sizeHint() and paintEvent(), so that the room measured for the caption fits the text
// drawn.
QFont WidgetGalleryTile::textFont() const
{
    QFont font = Appearance::of(*this).type.font(TextStyle::Caption2);
    font.setWeight(QFont::Medium);
    return font;
}

QSize WidgetGalleryTile::sizeHint() const
{
    const QString caption = text();
    // Without text the gap is left out too, and the tile is exactly as large as its widget.
    if (caption.isEmpty())
        return m_setup.size;
    const QFontMetrics metrics(textFont());
    return {std::max(m_setup.size.width(), metrics.horizontalAdvance(caption)),
            m_setup.size.height() + m_setup.captionGap + metrics.height()};
}

QRect WidgetGalleryTile::frame() const
{
    // The tile grows when its caption is wider than the widget, which then sits centred: a
    // 150-point widget in a 170-point tile starts at x = 10.
    return {QPoint((width() - m_setup.size.width()) / 2, 0), m_setup.size};
}

// Holds only what can alter this tile, so that other changes leave its image alone. A new input of
// the drawing has to be added here, and to the comparison in content() if the widget depends on
// it.
WidgetGalleryTile::Key WidgetGalleryTile::keyNow() const
{
    Key key;
    // The generation stands in for the event list, which spares comparing the events on each
    // paint. Tiles with samples or no events keep 0 and ignore changes of the store's events.
    key.events = m_setup.events == Events::gallery ? m_gallery.eventsGeneration() : 0;
    // Lock-screen and StandBy tiles are dark in both appearances, so a palette change does not
    // rebuild them.
    key.dark = m_setup.kind == Kind::home ? m_gallery.isDark() : true;
    // Left empty for tiles without weather, which then stay as they are when the forecast changes.
    if (m_setup.weather)
        key.weather = WeatherStore::shared().day(m_setup.instant);
    key.size = m_setup.size;
    key.pixelRatio = devicePixelRatioF();
    switch (m_setup.access) {
    case Access::granted:
        key.access = true;
        break;
    case Access::denied:
        key.access = false;
        break;
    case Access::store:
        key.access = m_gallery.storeGrantsAccess();
        break;
    }
    return key;
}

// The widget lasts only until a later call finds a changed key and build() deletes it, so do not
// keep the reference.
QuillmereWidgetContent &WidgetGalleryTile::content()
{
    const Key key = keyNow();
    // The pixel ratio changes the image, not the widget.
    const bool sameWidget = m_built && m_built->events == key.events && m_built->dark == key.dark
                            && m_built->weather == key.weather && m_built->size == key.size
                            && m_built->access == key.access;
    if (!m_content || !sameWidget)
        build(key);
    return *m_content;
}

void WidgetGalleryTile::build(const Key &key)
{
    // Deleted at once rather than left to the parent, or old widgets would pile up under the tile
    // with each rebuild.
    delete m_content.data();
    const bool standBy = m_setup.kind == Kind::standBy;
    auto *widget = new QuillmereWidgetContent(m_setup.family, m_setup.instant,
                                              m_gallery.events(m_setup.events), key.access,
                                              key.weather, standBy, this);
    // Never on screen itself: it is rendered into the tile's image.
    widget->hide();
    WidgetRenderingMode mode = WidgetRenderingMode::FullColor;
    // By day StandBy keeps full colour, and so does the inline widget; only StandBy at night and
    // the rectangular lock-screen widget are vibrant.
    if ((standBy && m_setup.night) || m_setup.family == WidgetFamily::AccessoryRectangular)
        mode = WidgetRenderingMode::Vibrant;
    widget->setRenderingMode(mode);
    widget->setRedacted(m_setup.redacted);
    // A home tile follows the gallery's palette; the others get a fixed dark one, in line with the
    // constant `dark` in their key.
    if (m_setup.kind != Kind::home)
        widget->setPalette(WidgetGalleryView::darkPalette());
    if (m_setup.family == WidgetFamily::AccessoryInline)
        widget->setFont(WidgetTypeScale::font(kInlinePoints, QFont::DemiBold));
    // The hidden widget is in no layout, so its size has to be set by hand.
    widget->resize(key.size);
    m_content = widget;
    // Recorded with the widget, so that the next content() call with equal state returns it
    // instead of building again.
    m_built = key;
}

void WidgetGalleryTile::render(const Key &key)
{
    QuillmereWidgetContent &widget = content();
    const qreal ratio = key.pixelRatio;
    // Rounded up so that a fractional scale does not cut the last pixels: 155 points at 1.25 are
    // 193.75, so 194 pixels.
    const QSize pixels(int(std::ceil(key.size.width() * ratio)),
                       int(std::ceil(key.size.height() * ratio)));
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    // With the ratio set, all the painting below is in points.
    image.setDevicePixelRatio(ratio);
    // StandBy tiles stand on black; drawing them on it keeps the night look's tint exact.
    image.fill(m_setup.kind == Kind::standBy ? Qt::black : Qt::transparent);
    const QRectF outline(QPointF(0, 0), QSizeF(key.size));
    const qreal radius = m_gallery.sizes().cornerRadius;
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        // Only home tiles have a background of their own. The clip keeps the widget's content
        // inside the rounded corners.
        if (m_setup.kind == Kind::home) {
            const QPainterPath path = roundedOutline(outline, radius);
            painter.fillPath(path, WidgetPalette::background(key.dark));
            painter.setClipPath(path);
        }
        // DrawChildren alone leaves out the widget's window background, which would otherwise
        // cover what was painted beneath.
        widget.render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
    }
    if (m_setup.kind == Kind::standBy) {
        // Comes before the border, which would otherwise be tinted red as well. The first painter
        // has ended by now, so the image can be replaced.
        if (m_setup.night)
            image = WidgetGalleryView::nightLook(image);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor border(Qt::white);
        border.setAlphaF(float(kStandByBorderOpacity));
        painter.setPen(QPen(border, kStandByBorderWidth));
        painter.setBrush(Qt::NoBrush);
        // A pen is centred on its path; moving the path in by half the width, 0.25 points, keeps
        // the whole line inside the image.
        const qreal inset = kStandByBorderWidth / 2;
        painter.drawPath(roundedOutline(outline.adjusted(inset, inset, -inset, -inset), radius));
    }
    m_image = image;
    // Stored together with the image, which image() returns for as long as the key stays equal.
    m_rendered = key;
    ++m_renderCount;
}

// Checks the key on each call, so a plain update() is enough to bring a tile up to date, and an
// unchanged tile just draws its stored image again.
QImage WidgetGalleryTile::image()
{
    const Key key = keyNow();
    if (!m_rendered || *m_rendered != key)
        render(key);
    return m_image;
}

void WidgetGalleryTile::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QRect widgetFrame = frame();
    painter.drawImage(widgetFrame.topLeft(), image());
    const QString caption = text();
    if (caption.isEmpty())
        return;
    painter.setFont(textFont());
    QColor color(Qt::white);
    if (!m_setup.label)
        color.setAlphaF(float(kCaptionOpacity));
    painter.setPen(color);
    // QRect::bottom() is the last row inside the rectangle, hence the + 1: a frame 155 high ends
    // at row 154, and the caption's gap starts at 155.
    const QRect textRect(0, widgetFrame.bottom() + 1 + m_setup.captionGap, width(),
                         height() - widgetFrame.height() - m_setup.captionGap);
    painter.drawText(textRect, Qt::AlignHCenter | Qt::AlignTop, caption);
}

void WidgetGalleryTile::mouseReleaseEvent(QMouseEvent *event)
{
    const QPoint position = event->position().toPoint();
    // The tile also covers its caption and any room beside a narrow widget; releases there go to
    // the default handling.
    if (event->button() != Qt::LeftButton || !frame().contains(position)) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    // The hidden widget has its origin at the frame's corner, so the position is shifted before it
    // is asked for a link. content() brings the widget up to date first.
    const QUrl link = content().linkAt(position - frame().topLeft());
    if (!link.isEmpty())
        Q_EMIT m_gallery.linkActivated(link);
    event->accept();
}

// --- WidgetGalleryView ---

WidgetGalleryView::WidgetGalleryView(CalendarStore &store, QWidget *parent)
    : WidgetGalleryView(store, UserDefaults::standard(), QDateTime::currentDateTime(), parent)
{}

WidgetGalleryView::WidgetGalleryView(CalendarStore &store, const UserDefaults &defaults,
                                     const QDateTime &current, QWidget *parent)
    : QScrollArea(parent)
    , m_store(store)
    , m_data(store, defaults, current)
    , m_sizes(WidgetSizes::current(parent ? parent->window() : nullptr))
    , m_samples(WidgetAgenda::sampleEvents(m_data.now(), QTimeZone::systemTimeZone()))
    , m_shownEvents(m_data.events())
    , m_shownAccess(storeGrantsAccess())
{
    setObjectName(QStringLiteral("widgetGallery"));
    setFrameShape(QFrame::NoFrame);
    // Stretches the page to the viewport's width, which the centred rows and the lock-screen panel
    // need.
    setWidgetResizable(true);
    // paintEvent() draws the whole background of the viewport itself.
    viewport()->setAutoFillBackground(false);
    // Needs the sizes, samples, events and access set above, since the tiles read them through the
    // gallery.
    buildPage();

    // One handler serves all four signals: it compares the events and the access itself, so it
    // need not know which one fired.
    for (const auto signal : {&CalendarStore::revisionChanged, &CalendarStore::statusChanged,
                              &CalendarStore::mirrorsChanged, &CalendarStore::loadingChanged})
        connect(&m_store, signal, this, &WidgetGalleryView::storeChanged);
    connect(&WeatherStore::shared(), &WeatherStore::changed, this,
            &WidgetGalleryView::repaintTiles);
}

WidgetGalleryView::~WidgetGalleryView() = default;

bool WidgetGalleryView::onBlack() const
{
    return page().startsWith(kStandByPage);
}

bool WidgetGalleryView::isDark() const
{
    return SemanticColors::from(palette()).dark;
}

bool WidgetGalleryView::storeGrantsAccess() const
{
    return m_store.status() == caldb::AuthorizationStatus::FullAccess;
}

const QList<CalEvent> &WidgetGalleryView::events(WidgetGalleryTile::Events source) const
{
    // Gives the function an empty list that outlives the call, as it returns a reference.
    static const QList<CalEvent> none;
    switch (source) {
    case WidgetGalleryTile::Events::gallery:
        return m_shownEvents;
    case WidgetGalleryTile::Events::samples:
        return m_samples;
    case WidgetGalleryTile::Events::none:
        break;
    }
    return none;
}

QString WidgetGalleryView::caption(const QDateTime &instant)
{
    return DateTexts::format(instant, kCaptionSkeleton);
}

QImage WidgetGalleryView::nightLook(const QImage &image)
{
    // The grey format has no alpha, so the result is opaque; render() therefore puts StandBy tiles
    // on black beforehand.
    QImage result = image.convertToFormat(QImage::Format_Grayscale8)
                        .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // Set before painting, because the size filled below is in points and has to cover all the
    // pixels.
    result.setDevicePixelRatio(image.devicePixelRatio());
    QPainter painter(&result);
    painter.setCompositionMode(QPainter::CompositionMode_Multiply);
    // Multiplying keeps black black and turns white into the night red; a grey of 128 becomes
    // about (128, 28, 23).
    painter.fillRect(QRectF(QPointF(0, 0), result.deviceIndependentSize()), kNightRed);
    return result;
}

QPalette WidgetGalleryView::darkPalette()
{
    // Starts from the application's default palette, so roles not set here keep their default
    // colours. Each colour applies to the active, inactive and disabled groups alike.
    QPalette palette;
    const QColor window = srgb(0.11, 0.11, 0.118);
    const QColor text = Qt::white;
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, srgb(0.17, 0.17, 0.18));
    palette.setColor(QPalette::AlternateBase, srgb(0.23, 0.23, 0.24));
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::Button, window);
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::BrightText, text);
    palette.setColor(QPalette::PlaceholderText, srgb(0.6, 0.6, 0.63));
    palette.setColor(QPalette::Highlight, srgb(0.04, 0.52, 1));
    palette.setColor(QPalette::HighlightedText, text);
    return palette;
}

void WidgetGalleryView::paintEvent(QPaintEvent *)
{
    // A scroll area receives the paint events of its viewport here, so the painter has to be
    // opened on the viewport. The gradient spans the visible area and stays in place while the
    // page scrolls.
    QPainter painter(viewport());
    const QRect area = viewport()->rect();
    if (onBlack()) {
        painter.fillRect(area, Qt::black);
        return;
    }
    QLinearGradient wallpaper(area.topLeft(), area.bottomRight());
    if (isDark()) {
        wallpaper.setColorAt(0, srgb(0.05, 0.07, 0.16));
        wallpaper.setColorAt(1, srgb(0.18, 0.09, 0.22));
    } else {
        wallpaper.setColorAt(0, srgb(0.42, 0.62, 0.93));
        wallpaper.setColorAt(1, srgb(0.72, 0.55, 0.85));
    }
    painter.fillRect(area, wallpaper);
}

void WidgetGalleryView::changeEvent(QEvent *event)
{
    QScrollArea::changeEvent(event);
    // The wallpaper and the home tiles depend on whether the palette is dark; the tiles notice
    // through their keys once they repaint.
    if (event->type() == QEvent::PaletteChange) {
        viewport()->update();
        repaintTiles();
    }
}

void WidgetGalleryView::storeChanged()
{
    // Fetches only if the store's state differs from the last fetch, so several signals for one
    // change cost one query.
    const QList<CalEvent> &events = m_data.events();
    const bool access = storeGrantsAccess();
    // A new revision often brings equal events; stopping here spares rendering the tiles again.
    if (events == m_shownEvents && access == m_shownAccess)
        return;
    m_shownEvents = events;
    m_shownAccess = access;
    // Has to rise with each change of m_shownEvents, since tiles on the gallery's events see only
    // this number. A change of access alone raises it too.
    ++m_eventsGeneration;
    repaintTiles();
}

void WidgetGalleryView::repaintTiles()
{
    // update() only schedules a paint, so several calls in a row lead to one check per tile.
    for (WidgetGalleryTile *tile : std::as_const(m_tiles))
        tile->update();
}

// Make tiles here and not directly: repaintTiles() reaches only those in m_tiles. The gallery is a
// tile's parent until a layout takes it over.
QWidget *WidgetGalleryView::tile(WidgetGalleryTile::Setup setup)
{
    auto *made = new WidgetGalleryTile(*this, std::move(setup));
    m_tiles.append(made);
    return made;
}

QWidget *WidgetGalleryView::homeTile(WidgetFamily family, const QDateTime &instant,
                                     const QSizeF &size)
{
    WidgetGalleryTile::Setup setup;
    setup.family = family;
    setup.instant = instant;
    setup.size = pointSize(size);
    return tile(setup);
}

QWidget *WidgetGalleryView::standByTile(WidgetFamily family, const QDateTime &instant,
                                        const QSizeF &size, bool night)
{
    WidgetGalleryTile::Setup setup;
    setup.kind = WidgetGalleryTile::Kind::standBy;
    setup.family = family;
    setup.instant = instant;
    setup.size = pointSize(size);
    // Follows the store's real access, so the tile shows its no-access state when access is
    // withdrawn.
    setup.access = WidgetGalleryTile::Access::store;
    setup.night = night;
    return tile(setup);
}

QLayout *WidgetGalleryView::row(const QList<QWidget *> &pieces)
{
    return centred(pieces, qRound(m_sizes.spacing));
}

QLayout *WidgetGalleryView::smallGrid()
{
    auto *grid = new QGridLayout;
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(qRound(m_sizes.spacing));
    grid->setVerticalSpacing(kGridRowSpacing);
    constexpr int kColumns = 2;
    // The clock and the five gallery times fill three rows of two; index 3, for one, goes to row
    // 1, column 1.
    const QList<QDateTime> instants = m_data.times(6);
    for (int index = 0; index < instants.size(); ++index) {
        grid->addWidget(homeTile(WidgetFamily::SystemSmall, instants.at(index), m_sizes.small),
                        index / kColumns, index % kColumns, Qt::AlignCenter);
    }
    // Stretches on both sides keep the grid at its natural width in the middle of the page.
    auto *centredGrid = centredRow(0);
    centredGrid->addStretch(1);
    centredGrid->addLayout(grid);
    centredGrid->addStretch(1);
    return centredGrid;
}

QWidget *WidgetGalleryView::lockScreen()
{
    auto *panel = new LockScreenPanel;
    panel->setObjectName(QStringLiteral("lockScreenPanel"));
    // The panel takes the page's full width, so its gradient runs from edge to edge, but only the
    // height that its rows need.
    panel->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto *stack = new QVBoxLayout(panel);
    stack->setContentsMargins(0, kLockPadding, 0, kLockPadding);
    stack->setSpacing(kLockSpacing);

    // Index 0 is the clock itself, so index 4 is the fourth gallery time, 14:40. Ask for at least
    // five entries, or at(4) is out of range.
    const QDateTime afternoon = m_data.times(6).at(4);
    QList<QWidget *> rectangular;
    for (const QDateTime &instant : {now(), afternoon}) {
        WidgetGalleryTile::Setup setup;
        setup.kind = WidgetGalleryTile::Kind::lockScreen;
        setup.family = WidgetFamily::AccessoryRectangular;
        setup.instant = instant;
        setup.size = pointSize(m_sizes.rectangular);
        setup.captionGap = kLockCaptionGap;
        setup.weather = false;
        rectangular.append(tile(setup));
    }
    stack->addLayout(centred(rectangular, kLockRowSpacing));

    WidgetGalleryTile::Setup inlineSpec;
    inlineSpec.kind = WidgetGalleryTile::Kind::lockScreen;
    inlineSpec.family = WidgetFamily::AccessoryInline;
    inlineSpec.instant = now();
    // The zero height makes the tile's constructor measure the widget.
    inlineSpec.size = QSize(qRound(m_sizes.inlineWidth), 0); // its height its own
    inlineSpec.caption = false;
    inlineSpec.weather = false;
    stack->addLayout(centred({tile(inlineSpec)}, 0));
    return panel;
}

QLayout *WidgetGalleryView::states()
{
    auto *stack = new QVBoxLayout;
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(kStatesSpacing);
    // Access is fixed per tile, so these states show whatever access the store really has. Without
    // events, the access flag alone separates "No access" from "Empty calendar".
    const auto stateTile = [this](WidgetFamily family, const QString &label,
                                  WidgetGalleryTile::Events events, bool access,
                                  bool redacted = false) {
        WidgetGalleryTile::Setup setup;
        setup.family = family;
        setup.instant = now();
        // Only the small and medium sizes are told apart; another family would be given the medium
        // size.
        setup.size =
            pointSize(family == WidgetFamily::SystemSmall ? m_sizes.small : m_sizes.medium);
        setup.events = events;
        setup.access =
            access ? WidgetGalleryTile::Access::granted : WidgetGalleryTile::Access::denied;
        // Takes the place of the clock caption, since these tiles all show the same instant.
        setup.label = label;
        setup.redacted = redacted;
        return tile(setup);
    };
    using Events = WidgetGalleryTile::Events;
    const QString noAccess = tr("No access");
    const QString sample = tr("Sample (preview)");
    stack->addLayout(
        row({stateTile(WidgetFamily::SystemSmall, noAccess, Events::none, false),
             stateTile(WidgetFamily::SystemSmall, tr("Empty calendar"), Events::none, true)}));
    stack->addLayout(row(
        {stateTile(WidgetFamily::SystemSmall, sample, Events::samples, true),
         stateTile(WidgetFamily::SystemSmall, tr("Placeholder"), Events::samples, true, true)}));
    stack->addLayout(
        centred({stateTile(WidgetFamily::SystemMedium, noAccess, Events::none, false)}, 0));
    stack->addLayout(
        centred({stateTile(WidgetFamily::SystemMedium, sample, Events::samples, true)}, 0));
    return stack;
}

void WidgetGalleryView::buildPage()
{
    auto *stackWidget = new GalleryPage;
    stackWidget->cornerRadius = m_sizes.cornerRadius;
    m_page = stackWidget;
    auto *stack = new QVBoxLayout(stackWidget);
    stack->setContentsMargins(0, kPageMargin, 0, kPageMargin);
    stack->setSpacing(kPieceSpacing);
    const auto addTile = [stack](QWidget *piece) { stack->addWidget(piece, 0, Qt::AlignHCenter); };

    const QString &name = page();
    const QDateTime afternoon = m_data.times(6).at(4);
    using Family = WidgetFamily;
    if (name == kSmallPage) {
        stack->addLayout(smallGrid());
    } else if (name == kMediumPage) {
        // The clock, 8:00, 9:35 and 12:20.
        for (const QDateTime &instant : m_data.times(4))
            addTile(homeTile(Family::SystemMedium, instant, m_sizes.medium));
    } else if (name == kLargePage) {
        for (const QDateTime &instant : m_data.times(2))
            addTile(homeTile(Family::SystemLarge, instant, m_sizes.large));
    } else if (name == kLockPage) {
        stack->addWidget(lockScreen());
    } else if (name == kStatesPage) {
        stack->addLayout(states());
    } else if (name == kStandByPage) {
        // The day look in the first row, the night look of the same two instants below it.
        for (const bool night : {false, true}) {
            stack->addLayout(
                row({standByTile(Family::SystemSmall, now(), m_sizes.small, night),
                     standByTile(Family::SystemSmall, afternoon, m_sizes.small, night)}));
        }
        addTile(standByTile(Family::SystemMedium, now(), m_sizes.medium, false));
        addTile(standByTile(Family::SystemMedium, afternoon, m_sizes.medium, true));
    } else if (name == kStandByLargePage) {
        addTile(standByTile(Family::SystemLarge, now(), m_sizes.large, false));
        addTile(standByTile(Family::SystemLarge, now(), m_sizes.large, true));
    } else {
        // Any name not matched above ends up here, the default page "all" among them.
        stack->addLayout(row({homeTile(Family::SystemSmall, now(), m_sizes.small),
                              homeTile(Family::SystemSmall, afternoon, m_sizes.small)}));
        addTile(homeTile(Family::SystemMedium, now(), m_sizes.medium));
        addTile(homeTile(Family::SystemLarge, now(), m_sizes.large));
        stack->addWidget(lockScreen());
    }
    // Takes the spare height when the page is shorter than the viewport, so that the pieces stay
    // at the top.
    stack->addStretch(1);
    // Hands the page to the scroll area, which owns it from here on. The layout is filled first,
    // so the page's size is known when it is taken over.
    setWidget(stackWidget);
    // The stack is transparent over the wallpaper (setWidget makes it fill its background).
    stackWidget->setAutoFillBackground(false);
}
