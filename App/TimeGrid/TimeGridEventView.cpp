#include "TimeGridEventView.h"

#include "Appearance/Appearance.h"
#include "TimeGridColors.h"
#include "TimeGridPaint.h"
#include "TimeGridText.h"
#include "TimeGridTitleLines.h"
#include "UI/AccessibleRoles.h"
#include "UI/DrawnText.h"

#include <QApplication>
#include <QCache>
#include <QEvent>
#include <QFontMetricsF>
#include <QHash>
#include <QImage>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QTimeZone>

#include <algorithm>
#include <cmath>

namespace {

constexpr qreal kCornerRadius = 4;
constexpr qreal kOutlineInset = 1;     // the ring around a nested tile
constexpr qreal kOutlineMinHeight = 6; // tiles this low or lower get no ring
constexpr qreal kHatchStep = 6;
constexpr qreal kHatchWidth = 1.5;
constexpr qreal kBorderRadius = 3.5;
constexpr qreal kShortTile = 20;  // below this a tile's text is centred on one line
constexpr qreal kNarrowText = 32; // below this a title goes word by word
constexpr qreal kTooNarrowText = 9;
constexpr qreal kWordSize = 9.5;
constexpr qreal kTimeAlpha = 0.8;
constexpr qreal kSlack = 1;
constexpr qreal kMinStretch = 8;

// The tentative hatch: lines rising at 45 degrees, kHatchStep apart, as a brush pattern one
// step square that repeats without seams, drawn at the device's resolution where a step is a
// whole number of its pixels (else at one pixel a point, scaled). Patterns are kept per colour
// and resolution.
QBrush hatchBrush(const QColor &color, qreal deviceRatio)
{
    const qreal side = kHatchStep * deviceRatio;
    const qreal ratio = std::abs(side - std::round(side)) < 1e-6 ? deviceRatio : 1.0;
    static QHash<std::pair<QRgb, qreal>, QImage> patterns;
    const std::pair<QRgb, qreal> key(color.rgba(), ratio);
    const auto found = patterns.constFind(key);
    if (found != patterns.cend())
        return QBrush(*found);
    const int pixels = int(std::lround(kHatchStep * ratio));
    QImage pattern(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    pattern.setDevicePixelRatio(ratio);
    pattern.fill(Qt::transparent);
    {
        QPainter painter(&pattern);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(color, kHatchWidth));
        // The lines x + y = 0, one step and two steps: all that cross the square.
        for (int k = 1; k <= 3; ++k) {
            painter.drawLine(QPointF(k * kHatchStep, -kHatchStep),
                             QPointF(-kHatchStep, k * kHatchStep));
        }
    }
    patterns.insert(key, pattern);
    return QBrush(pattern);
}

// The time and place under a tile's title: the title's colour, faded, and no fainter than
// reads on the tile's fill.
QColor fadedText(const CalEvent &event, const QPalette &palette, const QColor &title)
{
    const RGB rgb = event.calendars.isEmpty() ? RGB::fallback() : event.calendars.first().rgb;
    QColor faded = title;
    faded.setAlphaF(float(kTimeAlpha));
    return TextContrast::readable(faded,
                                  TimeGridColors::fill(rgb, SemanticColors::from(palette).dark));
}

QString elided(const QString &text, const QFont &font, qreal width)
{
    return QFontMetricsF(font).elidedText(text, Qt::ElideRight, width);
}

// The baseline of a line of text centred in a line `height` high from `top`. Text is drawn
// at its baseline: the plain call, without the rectangle, skips laying the text out again.
qreal centredBaseline(qreal top, qreal height, const QFontMetricsF &metrics)
{
    return top + (height - metrics.height()) / 2 + metrics.ascent();
}

// Everything a tile's picture depends on. Tiles of a column put back in the pool lose their
// pictures; a picture found again under its key costs nothing, so a page seen before, or one
// drawn ahead, slides in without laying text out again.
struct PictureKey {
    CalEvent event;
    bool continuesBefore = false;
    bool continuesAfter = false;
    bool compact = false;
    bool outlined = false;
    QList<TimeGridRange> covered;
    QSize size;
    qreal ratio = 1;
    qint64 palette = 0;
    QFont font;
    int dpi = 0;
    QString locale;  // the times' format
    QByteArray zone; // the times' zone: the system's when the tile took its texts

    friend bool operator==(const PictureKey &, const PictureKey &) = default;
};

size_t qHash(const PictureKey &key, size_t seed = 0) noexcept
{
    return qHashMulti(seed, key.event, key.size.width(), key.size.height(), key.compact,
                      key.outlined, key.covered.size(), key.palette);
}

// About two busy weeks' tiles on a high-density screen, in kilobytes.
constexpr qsizetype kPictureCacheKilobytes = 24 * 1024;

QCache<PictureKey, QPixmap> &pictureCache()
{
    static QCache<PictureKey, QPixmap> cache = [] {
        // Pictures must go while the application that made them is still there.
        qAddPostRoutine([] { pictureCache().clear(); });
        return QCache<PictureKey, QPixmap>(kPictureCacheKilobytes);
    }();
    return cache;
}

PictureKey keyOf(const TimeGridEventView &tile)
{
    return {*tile.event(),        tile.continuesBefore(),   tile.continuesAfter(),
            tile.isCompact(),     tile.isOutlined(),        tile.covered(),
            tile.size(),          tile.devicePixelRatioF(), tile.palette().cacheKey(),
            QApplication::font(), tile.logicalDpiY(),       tile.textLocale(),
            tile.textZone()};
}

} // namespace

TimeGridEventView::TimeGridEventView(QWidget *parent)
    : QAbstractButton(parent)
{
    setObjectName(QStringLiteral("event"));
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    // The canvas takes pointer input, so that a click selects and a held press creates on
    // tiles as anywhere else in the column; the button is for screen readers.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    AccessibleRoles::setClipped(*this);
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (m_event)
            Q_EMIT activated(*m_event);
    });
}

void TimeGridEventView::configure(const TimeGridSegment &segment, bool compact, bool outlined,
                                  const QList<TimeGridRange> &covered)
{
    const bool eventChanged = !m_event || *m_event != segment.event;
    const bool changed = eventChanged || m_continuesBefore != segment.continuesBefore
                         || m_continuesAfter != segment.continuesAfter;
    // Only the layout changed how the tile is drawn: a stretch may keep the picture for now.
    const bool restyled = m_compact != compact || m_outlined != outlined || m_covered != covered;
    m_event = segment.event;
    m_continuesBefore = segment.continuesBefore;
    m_continuesAfter = segment.continuesAfter;
    m_compact = compact;
    m_outlined = outlined;
    m_covered = covered;
    const bool textsChanged = updateTexts(eventChanged);
    if (eventChanged || textsChanged)
        setAccessibleName(accessibleText());
    if (changed || textsChanged)
        invalidate();
    else if (restyled)
        stretchOrInvalidate();
}

// The texts are made here, when the tile is configured, and not each time its picture is
// drawn: the system zone's conversions cost a file check each. They are made again for a new
// event, and the times when the zone or the locale changed since.
bool TimeGridEventView::updateTexts(bool eventChanged)
{
    const QString locale = m_localeName.isEmpty() ? QLocale().name() : m_localeName;
    if (!eventChanged && m_zoneId == m_textZone && locale == m_textLocale)
        return false;
    m_textZone = m_zoneId;
    m_textLocale = locale;
    m_title = DrawnText::oneLine(TimeGridText::layoutTitle(m_event->title));
    m_place = DrawnText::oneLine(m_event->location.value_or(QString()));
    m_timeRange = TimeGridText::timeRange(*m_event);
    m_startTime = TimeGridText::compactTime(m_event->start);
    return !eventChanged;
}

void TimeGridEventView::resized(const QSize &oldSize)
{
    if (size() != oldSize)
        stretchOrInvalidate();
}

void TimeGridEventView::sharpen()
{
    if (!m_stale)
        return;
    invalidate();
    if (m_event && width() > 0 && height() > 0)
        updatePicture();
}

void TimeGridEventView::dropCachedPictures()
{
    pictureCache().clear();
}

bool TimeGridEventView::drawAhead()
{
    if (!m_event || isHidden() || m_stale || m_stretching || width() <= 0 || height() <= 0
        || !m_picture.isNull()) {
        return false;
    }
    updatePicture();
    return true;
}

void TimeGridEventView::updatePicture()
{
    if (!m_picture.isNull() && m_picture.size() == size() * devicePixelRatioF())
        return;
    PictureKey key = keyOf(*this);
    QCache<PictureKey, QPixmap> &cache = pictureCache();
    if (const QPixmap *found = cache.object(key)) {
        m_picture = *found;
        return;
    }
    TimeGridPaint::updatePicture(*this, m_picture, [this](QPainter &painter) { render(painter); });
    const qint64 bytes = qint64(m_picture.width()) * m_picture.height() * 4;
    cache.insert(std::move(key), new QPixmap(m_picture),
                 qsizetype(std::max<qint64>(1, bytes / 1024)));
}

// Only the layout changed: while stretching, the picture stays and is drawn scaled.
void TimeGridEventView::stretchOrInvalidate()
{
    if (m_stretching && !m_picture.isNull()) {
        m_stale = true;
        update();
        return;
    }
    invalidate();
}

QString TimeGridEventView::accessibleText() const
{
    if (!m_event)
        return {};
    QString text = m_event->title + QStringLiteral(", ") + m_timeRange;
    if (m_event->location)
        text += QStringLiteral(", ") + *m_event->location;
    if (m_event->isCanceled)
        text += tr(", canceled");
    if (m_event->isTentative)
        text += tr(", tentative");
    if (m_event->isDeclined)
        text += tr(", declined");
    return text;
}

void TimeGridEventView::invalidate()
{
    m_picture = QPixmap();
    m_stale = false;
    update();
}

void TimeGridEventView::changeEvent(QEvent *event)
{
    QAbstractButton::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange
        || event->type() == QEvent::StyleChange) {
        invalidate();
    }
}

void TimeGridEventView::hideEvent(QHideEvent *event)
{
    QAbstractButton::hideEvent(event);
    m_picture = QPixmap();
    m_stale = false;
}

void TimeGridEventView::setFocusRing(bool shown)
{
    if (shown == m_focusRing)
        return;
    m_focusRing = shown;
    update();
}

void TimeGridEventView::paintEvent(QPaintEvent *)
{
    if (!m_event || width() <= 0 || height() <= 0)
        return;
    QPainter painter(this);
    if (m_stale) {
        painter.drawPixmap(rect(), m_picture);
    } else {
        updatePicture();
        painter.drawPixmap(0, 0, m_picture);
    }
    if (!m_focusRing)
        return;
    // Over the picture, so moving the focus draws no tile afresh.
    constexpr qreal kRingWidth = 2;
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(palette().color(QPalette::Highlight), kRingWidth));
    painter.setBrush(Qt::NoBrush);
    const qreal inset = kRingWidth / 2;
    painter.drawRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), 3, 3);
}

void TimeGridEventView::render(QPainter &painter) const
{
    if (!m_event)
        return;
    ++m_renderCount;
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    drawTile(painter, Appearance::of(*this).colors);
}

void TimeGridEventView::drawTile(QPainter &painter, const SemanticColors &colors) const
{
    const QRectF bounds(QPointF(0, 0), QSizeF(size()));
    const bool inset = m_outlined && bounds.height() > kOutlineMinHeight;
    const QRectF rect =
        inset ? bounds.adjusted(kOutlineInset, kOutlineInset, -kOutlineInset, -kOutlineInset)
              : bounds;
    const qreal radius = std::min(rect.height() / 2, kCornerRadius);

    // A nested tile: a ring in the background colour parts it from the tile it overlaps.
    if (inset)
        TimeGridPaint::fillInBands(painter, bounds, colors.background);
    const std::optional<QColor> ring =
        inset ? std::optional<QColor>(colors.background) : std::nullopt;
    if (!m_event->isDeclined) {
        drawBlock(painter, rect, radius, ring, colors);
    } else {
        // Declined: the whole tile dims, but over an opaque shape, so tiles beneath stay
        // hidden.
        TimeGridPaint::fillInBands(painter, rect, colors.background);
        TimeGridPaint::roundCorners(painter, rect, radius, m_continuesBefore, m_continuesAfter,
                                    ring);
        const QPaintDevice *device = painter.device();
        const qreal ratio = device ? device->devicePixelRatioF() : 1.0;
        TimeGridPaint::paintLayer(
            painter, size(), ratio, TimeGridColors::kDeclinedOpacity,
            [&](QPainter &layer) { drawBlock(layer, rect, radius, std::nullopt, colors); });
    }
    if (inset) {
        TimeGridPaint::roundCorners(painter, bounds, radius + kOutlineInset, m_continuesBefore,
                                    m_continuesAfter);
    }
}

// The fill, hatch and stripe are drawn as rectangles, and their corners rounded after: to
// transparent, or to `ring` around a nested tile.
void TimeGridEventView::drawBlock(QPainter &painter, const QRectF &rect, qreal radius,
                                  const std::optional<QColor> &ring,
                                  const SemanticColors &colors) const
{
    const CalEvent &event = *m_event;
    const RGB rgb = event.calendars.isEmpty() ? RGB::fallback() : event.calendars.first().rgb;

    if (event.isTentative) {
        TimeGridPaint::fillInBands(painter, rect, colors.background);
        painter.save();
        painter.setBrushOrigin(rect.topLeft());
        const QPaintDevice *device = painter.device();
        TimeGridPaint::fillInBands(painter, rect,
                                   hatchBrush(TimeGridColors::tentativeHatch(rgb, colors.dark),
                                              device ? device->devicePixelRatioF() : 1.0));
        painter.restore();
    } else {
        TimeGridPaint::fillInBands(painter, rect, TimeGridColors::fill(rgb, colors.dark));
    }
    const qreal stripeWidth = TimeGridColors::stripeWidth(m_compact, event.calendars.size());
    TimeGridColors::drawStripe(painter, event.calendars,
                               QRectF(rect.left(), rect.top(), stripeWidth, rect.height()));
    TimeGridPaint::roundCorners(painter, rect, radius, m_continuesBefore, m_continuesAfter, ring);

    if (event.isTentative)
        drawBorder(painter, rect, TimeGridColors::tentativeBorder(rgb));
    drawText(painter, rect, stripeWidth, TimeGridColors::text(rgb, colors.dark));
}

// The tentative border: a line one pixel wide just inside the tile's edge. Its sides are
// filled as rectangles and only its corners stroked, as a stroke of the whole outline down a
// tall tile costs many times more.
void TimeGridEventView::drawBorder(QPainter &painter, const QRectF &rect, const QColor &color) const
{
    const qreal half = rect.height() / 2;
    const qreal radius = half < kCornerRadius ? std::max(0.0, half - 0.5) : kBorderRadius;
    const qreal top = m_continuesBefore ? 0 : radius + 0.5;
    const qreal bottom = m_continuesAfter ? 0 : radius + 0.5;
    const qreal across = rect.width() - 2 * radius - 1;
    painter.fillRect(QRectF(rect.left() + top, rect.top(), rect.width() - 2 * top, 1), color);
    painter.fillRect(QRectF(rect.left() + bottom, rect.bottom() - 1, rect.width() - 2 * bottom, 1),
                     color);
    const qreal sideHeight = rect.height() - top - bottom;
    if (sideHeight > 0) {
        TimeGridPaint::fillInBands(painter, QRectF(rect.left(), rect.top() + top, 1, sideHeight),
                                   color);
        TimeGridPaint::fillInBands(
            painter, QRectF(rect.right() - 1, rect.top() + top, 1, sideHeight), color);
    }
    if (radius <= 0 || across < 0)
        return;
    // The corners: quarter circles through the middle of the edge pixels.
    const QRectF inner = rect.adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal d = 2 * radius;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(color, 1));
    painter.setBrush(Qt::NoBrush);
    constexpr int kQuarter = 90 * 16; // drawArc counts sixteenths of a degree
    if (!m_continuesBefore) {
        painter.drawArc(QRectF(inner.left(), inner.top(), d, d), 2 * kQuarter, -kQuarter);
        painter.drawArc(QRectF(inner.right() - d, inner.top(), d, d), 0, kQuarter);
    }
    if (!m_continuesAfter) {
        painter.drawArc(QRectF(inner.left(), inner.bottom() - d, d, d), 2 * kQuarter, kQuarter);
        painter.drawArc(QRectF(inner.right() - d, inner.bottom() - d, d, d), 0, -kQuarter);
    }
    painter.restore();
}

void TimeGridEventView::drawText(QPainter &painter, const QRectF &rect, qreal stripeWidth,
                                 const QColor &color) const
{
    const qreal right = m_compact ? 1 : 3;
    const qreal left = stripeWidth + (m_compact ? 2 : 3.5);
    const qreal top = rect.height() < kShortTile ? std::max((rect.height() - 13) / 2, -2.0)
                                                 : (m_compact ? 1.5 : 2.5);
    const QRectF area(rect.left() + left, rect.top() + top, rect.width() - left - right,
                      rect.height() - top);
    if (!(area.width() > 4 && area.height() > 6))
        return;
    const QList<TimeGridRange> stretches = TimeGridLayout::visibleStretches(
        area.top(), area.bottom(), m_covered, 1, top + 1, kMinStretch);
    if (stretches.isEmpty())
        return;

    const qreal titleSize = m_compact ? 10 : (rect.height() < kShortTile ? 10.5 : 11.5);
    const qreal timeSize = m_compact ? 9.5 : 10.5;
    painter.save();
    if (area.width() < kNarrowText) {
        if (area.width() >= kTooNarrowText)
            drawWords(painter, area, stretches, color);
    } else {
        const QFont titleFont = TimeGridPaint::font(*this, titleSize, QFont::DemiBold);
        if (!m_compact && area.height() < 2 * TimeGridPaint::lineHeight(titleFont))
            drawOneLine(painter, area, stretches.first().lower, titleSize, timeSize, color);
        else
            drawLines(painter, area, stretches, titleSize, timeSize, color);
    }
    painter.restore();
}

// A very narrow tile: one word a line, cut at the right edge rather than wrapped.
void TimeGridEventView::drawWords(QPainter &painter, const QRectF &area,
                                  const QList<TimeGridRange> &stretches, const QColor &color) const
{
    QFont font = TimeGridPaint::font(*this, kWordSize, QFont::DemiBold);
    font.setStrikeOut(m_event->isCanceled);
    const qreal height = TimeGridPaint::lineHeight(font);
    const QStringList words = m_title.split(u' ', Qt::SkipEmptyParts);
    const QList<double> tops =
        TimeGridLayout::flow(QList<double>(words.size(), height), stretches, kSlack);
    const qreal ascent = QFontMetricsF(font).ascent();
    painter.setFont(font);
    painter.setPen(color);
    // A clip on whole pixels: a fractional one would clip every glyph to a path.
    painter.setClipRect(area.toAlignedRect(), Qt::IntersectClip);
    for (qsizetype i = 0; i < tops.size(); ++i)
        painter.drawText(QPointF(area.left(), tops[i] + ascent), words[i]);
}

// A tile too short for two title lines: "Title  9:00 · Place" on one line, cut at the end.
void TimeGridEventView::drawOneLine(QPainter &painter, const QRectF &area, qreal top,
                                    qreal titleSize, qreal timeSize, const QColor &color) const
{
    QFont titleFont = TimeGridPaint::font(*this, titleSize, QFont::DemiBold);
    titleFont.setStrikeOut(m_event->isCanceled);
    const QFont timeFont = TimeGridPaint::font(*this, timeSize, QFont::Normal);
    const qreal height = TimeGridPaint::lineHeight(titleFont);
    const QString &title = m_title;
    QString rest = QStringLiteral("  ") + m_startTime;
    if (m_event->location)
        rest += QStringLiteral(" · ") + m_place;

    const QFontMetricsF titleMetrics(titleFont);
    const qreal titleWidth = titleMetrics.horizontalAdvance(title);
    painter.setFont(titleFont);
    painter.setPen(color);
    painter.drawText(QPointF(area.left(), centredBaseline(top, height, titleMetrics)),
                     elided(title, titleFont, area.width()));
    const qreal left = area.width() - titleWidth;
    if (left <= 0)
        return;
    const QColor timeColor = fadedText(*m_event, palette(), color);
    painter.setFont(timeFont);
    painter.setPen(timeColor);
    painter.drawText(
        QPointF(area.left() + titleWidth, centredBaseline(top, height, QFontMetricsF(timeFont))),
        elided(rest, timeFont, left));
}

// The title's lines, then the time and the location, flowed into the free parts of the tile.
void TimeGridEventView::drawLines(QPainter &painter, const QRectF &area,
                                  const QList<TimeGridRange> &stretches, qreal titleSize,
                                  qreal timeSize, const QColor &color) const
{
    QFont titleFont = TimeGridPaint::font(*this, titleSize, QFont::DemiBold);
    titleFont.setStrikeOut(m_event->isCanceled);
    const QFont timeFont = TimeGridPaint::font(*this, timeSize, QFont::Normal);
    const qreal titleHeight = TimeGridPaint::lineHeight(titleFont);
    const qreal timeHeight = TimeGridPaint::lineHeight(timeFont);
    const QString &title = m_title;
    const TimeGridTitleLines lines(title, titleFont, area.width(), titleHeight);

    QStringList times;
    if (m_compact) {
        if (!m_continuesBefore)
            times.append(m_startTime);
    } else {
        times.append(m_timeRange);
        if (m_event->location)
            times.append(m_place);
    }
    const auto place = [&](qsizetype titleLines) {
        QList<double> heights(titleLines, titleHeight);
        heights.append(QList<double>(times.size(), timeHeight));
        return TimeGridLayout::flow(heights, stretches, kSlack);
    };
    qsizetype kept = lines.lines().size();
    QList<double> tops = place(kept);
    // The title gives up lines until the first time line fits too.
    while (!m_compact && kept > 1 && !times.isEmpty() && tops.size() <= kept)
        tops = place(--kept);

    painter.setFont(titleFont);
    painter.setPen(color);
    const qsizetype shown = std::min(kept, tops.size());
    for (qsizetype i = 0; i < shown; ++i) {
        const bool cut = i == shown - 1 && i != lines.lines().size() - 1;
        if (!cut) {
            lines.drawLine(painter, i, area.left(), tops[i]);
            continue;
        }
        const QString rest = title.mid(lines.lines()[i].start);
        painter.drawText(QPointF(area.left(), tops[i] + QFontMetricsF(titleFont).ascent()),
                         elided(rest, titleFont, area.width()));
    }
    const QColor timeColor = fadedText(*m_event, palette(), color);
    painter.setFont(timeFont);
    painter.setPen(timeColor);
    const qreal timeAscent = QFontMetricsF(timeFont).ascent();
    for (qsizetype j = 0; j < times.size() && kept + j < tops.size(); ++j) {
        painter.drawText(QPointF(area.left(), tops[kept + j] + timeAscent),
                         elided(times[j], timeFont, area.width()));
    }
}
