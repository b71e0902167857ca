/*
 * Draws the agenda widget's home-screen views and its no-access view, and picks the one view that
 * a widget content shows. The content builds an agenda from the events and hands it to the view
 * for its family, which pairs a date header with a flowing list of sections. Text size, rendering
 * mode and the placeholder look travel down from the content to the views that use them. Clicks
 * are taken by the content, which asks the view for the link at that point. Geometry is brought up
 * to date before a link is looked up, because resize events may not have arrived yet.
 */
#include "WidgetViews.h"

#include "AccessoryWidgetViews.h"
#include "Appearance/Appearance.h"
#include "Formatting.h"
#include "Symbols/Symbols.h"
#include "Text/DateTexts.h"
#include "WeatherBadge.h"

#include <QFontMetricsF>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QTextLayout>
#include <QTimeZone>
#include <QtMath>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace {

// Half a pixel of overflow still counts as fitting, so fractions in measured text widths do not
// push the header to a shorter form.
constexpr qreal kFitTolerance = 0.5;

// The date header of the small and medium widgets.
constexpr qreal kTodayItemSpacing = 3;
// Added to the item spacing in front of the badge; `candidateWidth` and `paintEvent` must both
// count it.
constexpr qreal kBadgeLeading = 4;
// The large widget's header.
constexpr qreal kLargeItemSpacing = 5;
constexpr qreal kLargeTextSize = 16;
constexpr qreal kLargeStandByTextSize = 18;
constexpr qreal kLargeBadgeSize = 14;
constexpr qreal kLargeStandByBadgeSize = 16;

constexpr qreal kHairlineOpacity = 0.25;

// The no-access view.
constexpr qreal kNoAccessTitleSize = 15;
constexpr qreal kNoAccessDetailSize = 13;
constexpr int kNoAccessLines = 2;
constexpr qreal kNoAccessSpacing = 8;
constexpr qreal kNoAccessPadding = 14;

QString formatted(const QDateTime &instant, QStringView skeleton)
{
    // The same system time zone goes into the agenda that the content builds, so the header's date
    // and the list's days agree.
    return DateTexts::format(instant, skeleton, QLocale(), QTimeZone::systemTimeZone());
}

QString upper(const QString &text)
{
    // Capitals depend on the language, for instance the Turkish dotted i, so the locale does the
    // conversion.
    return QLocale().toUpper(text);
}

qreal textWidth(const QFont &font, const QString &text)
{
    return QFontMetricsF(font).horizontalAdvance(text);
}

QFont scaledFont(qreal base, DynamicTypeSize size, QFont::Weight weight)
{
    // The size is scaled and rounded in widget points first, and only then converted to a font
    // size.
    return WidgetTypeScale::font(WidgetTypeScale::scaled(base, size), weight);
}

QColor primary(const SemanticColors &colors, WidgetRenderingMode mode)
{
    return WidgetPalette::rendered(colors.label, mode, false, colors);
}

// Today's red (the primary colour in the vibrant mode), in the accent group.
QColor todayColor(const SemanticColors &colors, WidgetRenderingMode mode)
{
    // Marked as accentable, so the accented mode shows the desktop's accent here instead of a
    // grey.
    return WidgetPalette::rendered(WidgetPalette::today(colors, mode), mode, true, colors);
}

// Draws `text` with its baseline at `baseline` from `left`, cut to `width`; a placeholder bar
// when `redacted`.
void drawBaselineText(QPainter &painter, qreal left, qreal baseline, qreal width, const QFont &font,
                      const QColor &color, const QString &text, bool redacted,
                      const SemanticColors &colors)
{
    // Callers pass what is left of a line, which may be negative when the header is narrow;
    // nothing is drawn then.
    if (width <= 0)
        return;
    const QFontMetricsF metrics(font);
    if (redacted) {
        // The rectangle starts one ascent above the baseline, so the bar lies where the letters
        // would be.
        const QRectF line(left, baseline - metrics.ascent(), width, metrics.height());
        WidgetPlaceholder::paint(painter, line, font, text, colors);
        return;
    }
    painter.setFont(font);
    painter.setPen(color);
    painter.drawText(QPointF(left, baseline), metrics.elidedText(text, Qt::ElideRight, width));
}

// Paints a weather badge with its baseline at `baseline`, ending at `right`; in the
// placeholder look only its symbol stays.
void drawBadge(QPainter &painter, qreal right, qreal baseline, const QFont &font,
               const DayForecast &weather, bool showsLow, bool showsTemperature, bool redacted,
               const SemanticColors &colors)
{
    // The flags and font must be those the caller measured the badge with, or the space it
    // reserved will not match the badge drawn here.
    const WeatherBadge::Layout parts =
        WeatherBadge::layout(weather, showsLow, showsTemperature, font);
    const QFontMetricsF metrics(font);
    // The text line is centred in the badge's height. With a badge 20 high and a font 16 high with
    // ascent 12, the baseline lies (20 - 16) / 2 + 12 = 14 below the badge's top, so the badge
    // starts 14 above the shared baseline.
    const qreal badgeBaseline = (parts.size.height() - metrics.height()) / 2 + metrics.ascent();
    const QPointF origin(right - parts.size.width(), baseline - badgeBaseline);
    painter.save();
    painter.setFont(font);
    if (redacted) {
        // Both texts are switched off, but the origin is still that of the full badge, so the
        // space taken in the header stays the same.
        WeatherBadge::paint(painter, origin, weather, false, false, colors);
        if (!parts.high.isEmpty()) {
            const QString temperatures =
                parts.low.isEmpty() ? parts.high : parts.high + u' ' + parts.low;
            // One bar covers both temperatures, starting where the high one would stand and
            // reaching at most to the badge's right end.
            const qreal left = origin.x() + parts.highAt.x();
            WidgetPlaceholder::paint(painter,
                                     QRectF(left, origin.y(), right - left, parts.size.height()),
                                     font, temperatures, colors);
        }
    } else {
        WeatherBadge::paint(painter, origin, weather, showsLow, showsTemperature, colors);
    }
    painter.restore();
}

// `text` wrapped to `width` in at most `most` lines, the last cut with an ellipsis when text
// is left over.
QStringList wrappedLines(const QString &text, const QFont &font, qreal width, int most)
{
    // `most` must be at least 1, because cutting rewrites the last line kept. The result has no
    // more than `most` lines.
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QStringList lines;
    int lastStart = 0;
    bool cut = false;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // A widget narrower than its padding can pass a width of zero or less; the layout still
        // gets a positive one.
        line.setLineWidth(std::max<qreal>(width, 1));
        // One line beyond the limit is created just to learn that text is left over. With `most`
        // at 2, a third line sets `cut` and is not kept.
        if (lines.size() == most) {
            cut = true;
            break;
        }
        lastStart = line.textStart();
        lines.append(text.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
    if (cut) {
        // The last line kept is made again from its start through the end of the whole text, so
        // the ellipsis stands for everything dropped and not only for that line's own words.
        lines.last() = QFontMetricsF(font).elidedText(text.mid(lastStart), Qt::ElideRight, width);
    }
    return lines;
}

// Draws wrapped lines from `top`, each aligned as `alignment` says within [left, left+width].
qreal drawLines(QPainter &painter, const QStringList &lines, qreal left, qreal top, qreal width,
                const QFont &font, const QColor &color, Qt::Alignment alignment, bool redacted,
                const SemanticColors &colors)
{
    const QFontMetricsF metrics(font);
    painter.setFont(font);
    painter.setPen(color);
    for (const QString &line : lines) {
        const QRectF rect(left, top, width, metrics.height());
        if (redacted) {
            const qreal lineWidth = std::min(metrics.horizontalAdvance(line), width);
            // The placeholder can only align left or right, so centring is worked out here: a text
            // 40 wide in a width of 100 starts 30 from the left.
            const qreal start =
                alignment & Qt::AlignHCenter ? left + (width - lineWidth) / 2 : left;
            WidgetPlaceholder::paint(painter, QRectF(start, top, lineWidth, rect.height()), font,
                                     line, colors);
        } else {
            painter.drawText(rect, int(alignment | Qt::AlignVCenter | Qt::TextSingleLine), line);
        }
        top += metrics.height();
    }
    // The position below the last line lets the caller set the next block directly underneath.
    return top;
}

} // namespace

// ---- TodayHeader ----

TodayHeader::TodayHeader(const QDateTime &now, const std::optional<DayForecast> &weather,
                         qreal size, qreal spaceBelow, QWidget *parent)
    : WidgetPartView(parent)
    , m_wideWeekday(upper(formatted(now, u"EEEE")))
    , m_shortWeekday(upper(formatted(now, u"EEE")))
    , m_monthAndDay(upper(formatted(now, u"MMMd")))
    , m_day(upper(formatted(now, u"d")))
    , m_weather(weather)
    , m_size(size)
    , m_spaceBelow(spaceBelow)
{
    // The texts are formatted once, in the initialisers above, so a new time or forecast needs a
    // new header.
    setAttribute(Qt::WA_TranslucentBackground);
    setObjectName(QStringLiteral("todayHeader"));
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // The spoken name has the full weekday and month whichever shorter form is painted.
    setAccessibleName(formatted(now, u"EEEEMMMMd"));
}

// The forms run from fullest to shortest, and `chosenCandidate` relies on that order. The low
// temperature goes first, then the long weekday, the month, the high temperature and at last the
// weather symbol. An index out of range is moved to the nearest form.
TodayHeader::Line TodayHeader::candidate(int index) const
{
    using enum WeatherDetail;
    const std::array<Line, kCandidateCount> lines{{
        {m_wideWeekday, m_monthAndDay, HighAndLow},
        {m_wideWeekday, m_monthAndDay, HighOnly},
        {m_shortWeekday, m_monthAndDay, HighOnly},
        {m_shortWeekday, m_day, HighOnly},
        {m_shortWeekday, m_day, SymbolOnly},
        {m_shortWeekday, m_day, Hidden},
    }};
    return lines.at(std::clamp(index, 0, kCandidateCount - 1));
}

// Nothing is returned both for a missing forecast and for a form that hides it, so callers reserve
// neither badge nor gap in either case.
std::optional<QSizeF> TodayHeader::badgeSize(WeatherDetail detail) const
{
    if (!m_weather || detail == WeatherDetail::Hidden)
        return std::nullopt;
    return WeatherBadge::layout(*m_weather, detail == WeatherDetail::HighAndLow,
                                detail != WeatherDetail::SymbolOnly, badgeFont())
        .size;
}

// Adds up the texts, the gaps and the badge of one form. With a weekday of 70, a date of 40 and a
// badge of 30 this is 70 + 40 + 6, then 3 + 4 + 30 more, 153 in all. Painting uses only one gap
// between the texts, so a form that fits keeps at least about 3 pixels free before the badge's
// gap.
qreal TodayHeader::candidateWidth(int index) const
{
    const Line line = candidate(index);
    const QFont font = textFont();
    // The weekday, the date and the flexible space between them and the badge, 3 apart.
    qreal width =
        textWidth(font, line.weekday) + textWidth(font, line.date) + 2 * kTodayItemSpacing;
    if (const std::optional<QSizeF> badge = badgeSize(line.weather))
        width += kTodayItemSpacing + kBadgeLeading + badge->width();
    return width;
}

// Takes the first form that fits, hence the fullest one. For a width of 150, a form of 150.4 is
// accepted and one of 150.6 is not. When none fits, the shortest is used and painting cuts its
// texts.
int TodayHeader::chosenCandidate(qreal width) const
{
    for (int index = 0; index < kCandidateCount; ++index) {
        if (candidateWidth(index) <= width + kFitTolerance)
            return index;
    }
    return kCandidateCount - 1;
}

QFont TodayHeader::textFont() const
{
    return scaledFont(m_size, typeSize(), QFont::Bold);
}

QFont TodayHeader::badgeFont() const
{
    return scaledFont(m_size, typeSize(), QFont::DemiBold);
}

// Measured with the fullest badge whatever form is chosen later. The height therefore does not
// depend on the width, which is why `heightForWidth` can ignore its argument and `sizeHint` can
// pass 0.
qreal TodayHeader::lineHeight() const
{
    qreal height = QFontMetricsF(textFont()).height();
    if (const std::optional<QSizeF> badge = badgeSize(WeatherDetail::HighAndLow))
        height = std::max(height, badge->height());
    return height;
}

QSize TodayHeader::sizeHint() const
{
    // The preferred width is that of the fullest form, rounded up so that rounding alone does not
    // rule it out.
    return {qCeil(candidateWidth(0)), heightForWidth(0)};
}

int TodayHeader::heightForWidth(int) const
{
    // The gap to the list is part of the header's own height, so whoever places the header need
    // not add it.
    return qCeil(lineHeight() + m_spaceBelow);
}

void TodayHeader::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const SemanticColors colors = Appearance::of(*this).colors;
    const qreal width = this->width();
    const Line line = candidate(chosenCandidate(width));
    const QFont font = textFont();
    const QFontMetricsF metrics(font);
    // The text is centred in the line, which a tall badge can make higher than the font; the badge
    // is then set on this same baseline.
    const qreal baseline = (lineHeight() - metrics.height()) / 2 + metrics.ascent();

    qreal right = width;
    if (const std::optional<QSizeF> badge = badgeSize(line.weather)) {
        drawBadge(painter, right, baseline, badgeFont(), *m_weather,
                  line.weather == WeatherDetail::HighAndLow,
                  line.weather != WeatherDetail::SymbolOnly, isRedacted(), colors);
        // `right` becomes the limit for the texts. The amount taken off must match what
        // `candidateWidth` adds for the badge.
        right -= badge->width() + kBadgeLeading + kTodayItemSpacing;
    }
    // Texts that do not fit are cut, the date first.
    const qreal weekdayWidth = std::min(textWidth(font, line.weekday), right);
    drawBaselineText(painter, 0, baseline, weekdayWidth, font, todayColor(colors, renderingMode()),
                     line.weekday, isRedacted(), colors);
    // The date gets what the weekday leaves over. If that is zero or less, `drawBaselineText`
    // draws no date at all.
    const qreal dateLeft = weekdayWidth + kTodayItemSpacing;
    drawBaselineText(painter, dateLeft, baseline, right - dateLeft, font,
                     primary(colors, renderingMode()), line.date, isRedacted(), colors);
}

// ---- LargeAgendaHeader ----

LargeAgendaHeader::LargeAgendaHeader(const QDateTime &now,
                                     const std::optional<DayForecast> &weather, bool standBy,
                                     qreal spaceBelow, QWidget *parent)
    : WidgetPartView(parent)
    , m_weekday(formatted(now, u"EEEE"))
    , m_date(formatted(now, u"MMMMd"))
    , m_weather(weather)
    , m_standBy(standBy)
    , m_spaceBelow(spaceBelow)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setObjectName(QStringLiteral("largeHeader"));
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setAccessibleName(formatted(now, u"EEEEMMMMd"));
}

QFont LargeAgendaHeader::textFont() const
{
    return scaledFont(m_standBy ? kLargeStandByTextSize : kLargeTextSize, typeSize(), QFont::Bold);
}

QFont LargeAgendaHeader::badgeFont() const
{
    // Smaller than the header text, unlike in `TodayHeader`, where both have one size; hence the
    // separate ascents and descents below.
    return scaledFont(m_standBy ? kLargeStandByBadgeSize : kLargeBadgeSize, typeSize(),
                      QFont::DemiBold);
}

// The texts and the badge share one baseline: the deepest ascent above it, the deepest
// descent below.
qreal LargeAgendaHeader::baseline() const
{
    const QFontMetricsF text(textFont());
    if (!m_weather)
        return text.ascent();
    return std::max(text.ascent(), QFontMetricsF(badgeFont()).ascent());
}

qreal LargeAgendaHeader::lineHeight() const
{
    const QFontMetricsF text(textFont());
    if (!m_weather)
        return text.height();
    const QFontMetricsF badge(badgeFont());
    // With ascent 15 and descent 4 for the text, and 13 and 5 for the badge, the line is 15 + 5 =
    // 20 high, more than either font needs alone.
    return baseline() + std::max(text.descent(), badge.descent());
}

QSize LargeAgendaHeader::sizeHint() const
{
    const QFont font = textFont();
    qreal width = textWidth(font, m_weekday) + kLargeItemSpacing + textWidth(font, m_date);
    if (m_weather) {
        // One gap on each side of the flexible space between the date and the badge; `paintEvent`
        // takes off the same two.
        width += 2 * kLargeItemSpacing
                 + WeatherBadge::layout(*m_weather, true, true, badgeFont()).size.width();
    }
    return {qCeil(width), heightForWidth(0)};
}

int LargeAgendaHeader::heightForWidth(int) const
{
    return qCeil(lineHeight() + m_spaceBelow);
}

// This header has no shorter forms to choose from: the badge keeps its full width and the texts
// are cut with an ellipsis in what remains.
void LargeAgendaHeader::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const SemanticColors colors = Appearance::of(*this).colors;
    const QFont font = textFont();
    const qreal line = baseline();
    qreal right = width();
    if (m_weather) {
        const QFont badge = badgeFont();
        drawBadge(painter, right, line, badge, *m_weather, true, true, isRedacted(), colors);
        right -= WeatherBadge::layout(*m_weather, true, true, badge).size.width()
                 + 2 * kLargeItemSpacing;
    }
    const qreal weekdayWidth = std::min(textWidth(font, m_weekday), right);
    drawBaselineText(painter, 0, line, weekdayWidth, font, todayColor(colors, renderingMode()),
                     m_weekday, isRedacted(), colors);
    const qreal dateLeft = weekdayWidth + kLargeItemSpacing;
    drawBaselineText(painter, dateLeft, line, right - dateLeft, font,
                     primary(colors, renderingMode()), m_date, isRedacted(), colors);
}

// ---- The home-screen families ----

HomeAgendaLayout HomeAgendaLayout::small(bool standBy)
{
    HomeAgendaLayout result;
    result.list = {AgendaRowStyle::smallAndMedium(standBy), 1, 0, 14, false};
    result.headerSize = standBy ? 13.5 : 12;
    result.spaceBelowHeader = standBy ? 1.5 : 0.5;
    result.horizontalMargin = standBy ? 8 : 12;
    result.topMargin = standBy ? 7 : 9.5;
    result.bottomMargin = standBy ? 4 : 6;
    // With this off, the view sets no link on its header.
    result.linksHeader = false;
    return result;
}

HomeAgendaLayout HomeAgendaLayout::medium(bool standBy)
{
    // Margins, header size and the gap below the header come from the small layout, so a change
    // there also moves the medium widget.
    HomeAgendaLayout result = small(standBy);
    result.list = {AgendaRowStyle::smallAndMedium(standBy), 2, 21, 24, true};
    result.linksHeader = true;
    return result;
}

HomeAgendaLayout HomeAgendaLayout::large(bool standBy)
{
    HomeAgendaLayout result;
    result.list = {AgendaRowStyle::large(standBy), 1, 0, 30, true};
    // `LargeAgendaHeader` picks its text size from these same constants, which keeps the layout's
    // value and the drawn header in step.
    result.headerSize = standBy ? kLargeStandByTextSize : kLargeTextSize;
    result.spaceBelowHeader = 2;
    result.horizontalMargin = standBy ? 10 : 14;
    result.topMargin = standBy ? 10 : 13;
    result.bottomMargin = standBy ? 8 : 10;
    result.linksHeader = true;
    return result;
}

// Puts the agenda's very first section in front, then the upcoming ones with their closing note.
// The agenda must have at least one section, since the first is taken without a check.
QList<WidgetAgenda::Section> homeScreenSections(const WidgetAgenda &agenda)
{
    const QList<WidgetAgenda::Section> all = agenda.sections();
    return QList<WidgetAgenda::Section>{all.constFirst()}
           + agenda.withClosingNote(agenda.upcomingSections());
}

HomeAgendaView::HomeAgendaView(const WidgetAgenda &agenda, const HomeAgendaLayout &layout,
                               bool standBy, QWidget *header, QWidget *parent)
    : QWidget(parent)
    , m_layout(layout)
    , m_standBy(standBy)
    , m_list(new AgendaFlowList(agenda, homeScreenSections(agenda), layout.list, header, this))
{
    setAttribute(Qt::WA_TranslucentBackground);
    // Today's day link is set only where the layout asks for it, as the medium and large ones do.
    if (layout.linksHeader)
        m_list->setHeaderLink(DeepLink::day(agenda.today.day));
    m_list->setVisible(true);
    setAccessibleName(m_list->accessibleName());
}

// The header is a plain widget here, so its type is found by casting. Neither header class derives
// from the other, so at most one cast succeeds, and with some other header only the list is
// changed.
void HomeAgendaView::setTypeSize(DynamicTypeSize size)
{
    if (auto *today = qobject_cast<TodayHeader *>(m_list->header()))
        today->setTypeSize(size);
    if (auto *large = qobject_cast<LargeAgendaHeader *>(m_list->header()))
        large->setTypeSize(size);
    m_list->setTypeSize(size);
}

void HomeAgendaView::setRenderingMode(WidgetRenderingMode mode)
{
    m_renderingMode = mode;
    if (auto *today = qobject_cast<TodayHeader *>(m_list->header()))
        today->setRenderingMode(mode);
    if (auto *large = qobject_cast<LargeAgendaHeader *>(m_list->header()))
        large->setRenderingMode(mode);
    m_list->setRenderingMode(mode);
    // The medium view paints its hairline on this widget in the current mode, so the widget must
    // repaint along with its list.
    update();
}

void HomeAgendaView::setRedacted(bool redacted)
{
    if (auto *today = qobject_cast<TodayHeader *>(m_list->header()))
        today->setRedacted(redacted);
    if (auto *large = qobject_cast<LargeAgendaHeader *>(m_list->header()))
        large->setRedacted(redacted);
    // No repaint of this widget is asked for, because the hairline looks the same in the
    // placeholder look.
    m_list->setRedacted(redacted);
}

QUrl HomeAgendaView::linkAt(const QPoint &position) const
{
    // Qt holds back resize events for a widget that is not shown, so the list's place may be out
    // of date. Laying out changes child geometry, hence the cast in a const method.
    const_cast<HomeAgendaView *>(this)->layoutNow();
    if (m_list->geometry().contains(position)) {
        // The list expects positions in its own coordinates. A click in the margins, or where the
        // list has no link, falls through to the link of the whole widget.
        if (const std::optional<QUrl> link = m_list->linkAt(position - m_list->pos()))
            return *link;
    }
    return widgetURL();
}

QUrl HomeAgendaView::widgetURL() const
{
    return DeepLink::day(agenda().today.day);
}

void HomeAgendaView::layoutNow()
{
    // Margins in widget points; the list takes whole pixels inside them.
    const QRectF inner =
        QRectF(rect()).adjusted(m_layout.horizontalMargin, m_layout.topMargin,
                                -m_layout.horizontalMargin, -m_layout.bottomMargin);
    // Edges are rounded inwards so the list does not enter the margins. For a small widget of 170
    // by 170 outside StandBy, the inner area runs from 12 to 158 and from 9.5 to 164, so the list
    // gets x 12, y 10, width 146 and height 154. A widget smaller than its margins gives a size of
    // 0, not a negative one.
    const QRect area(qCeil(inner.left()), qCeil(inner.top()),
                     std::max(qFloor(inner.right()) - qCeil(inner.left()), 0),
                     std::max(qFloor(inner.bottom()) - qCeil(inner.top()), 0));
    if (m_list->geometry() != area)
        m_list->setGeometry(area);
    // Runs even when the area is unchanged, since the geometry alone does not tell whether the
    // list's contents are already laid out.
    m_list->layoutNow();
}

void HomeAgendaView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutNow();
}

SmallAgendaView::SmallAgendaView(const WidgetAgenda &agenda,
                                 const std::optional<DayForecast> &weather, bool standBy,
                                 QWidget *parent)
    : HomeAgendaView(agenda, HomeAgendaLayout::small(standBy), standBy,
                     new TodayHeader(agenda.now, weather,
                                     HomeAgendaLayout::small(standBy).headerSize,
                                     HomeAgendaLayout::small(standBy).spaceBelowHeader),
                     parent)
{
    setObjectName(QStringLiteral("smallAgendaView"));
}

MediumAgendaView::MediumAgendaView(const WidgetAgenda &agenda,
                                   const std::optional<DayForecast> &weather, bool standBy,
                                   QWidget *parent)
    : HomeAgendaView(agenda, HomeAgendaLayout::medium(standBy), standBy,
                     new TodayHeader(agenda.now, weather,
                                     HomeAgendaLayout::medium(standBy).headerSize,
                                     HomeAgendaLayout::medium(standBy).spaceBelowHeader),
                     parent)
{
    setObjectName(QStringLiteral("mediumAgendaView"));
}

QRectF MediumAgendaView::hairline() const
{
    // Reads the list's geometry, so that must be settled first. At 364 wide outside StandBy the
    // list runs from 12 to 352, which puts the line's centre at 182.
    const_cast<MediumAgendaView *>(this)->layoutNow();
    const QRectF area = QRectF(list()->geometry());
    return {area.center().x() - kHairlineWidth / 2, area.top(), kHairlineWidth, area.height()};
}

void MediumAgendaView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const SemanticColors colors = Appearance::of(*this).colors;
    QColor color = WidgetPalette::rendered(colors.secondaryLabel, renderingMode(), false, colors);
    // Multiplied with the colour's own opacity instead of replacing it: an opacity of 0.6 becomes
    // 0.15.
    color.setAlphaF(float(color.alphaF() * kHairlineOpacity));
    painter.fillRect(hairline(), color);
}

LargeAgendaView::LargeAgendaView(const WidgetAgenda &agenda,
                                 const std::optional<DayForecast> &weather, bool standBy,
                                 QWidget *parent)
    : HomeAgendaView(agenda, HomeAgendaLayout::large(standBy), standBy,
                     new LargeAgendaHeader(agenda.now, weather, standBy,
                                           HomeAgendaLayout::large(standBy).spaceBelowHeader),
                     parent)
{
    setObjectName(QStringLiteral("largeAgendaView"));
}

// ---- NoAccessWidgetView ----

NoAccessWidgetView::NoAccessWidgetView(WidgetFamily family, QWidget *parent)
    : QWidget(parent)
    , m_family(family)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setObjectName(QStringLiteral("noAccessWidgetView"));
    setAccessibleName(texts().join(QStringLiteral(", ")));
}

// The rectangular family must return two texts, since `paintRectangular` reads a title and a
// detail by index; the other painters use only the first.
QStringList NoAccessWidgetView::texts() const
{
    switch (m_family) {
    case WidgetFamily::AccessoryRectangular:
        return {tr("Quillmere"), tr("Open the app to allow calendar access")};
    case WidgetFamily::AccessoryInline:
        return {tr("Open Quillmere to allow access")};
    default:
        break;
    }
    return {tr("Open Quillmere to allow calendar access")};
}

void NoAccessWidgetView::setRenderingMode(WidgetRenderingMode mode)
{
    if (m_renderingMode == mode)
        return;
    m_renderingMode = mode;
    update();
}

void NoAccessWidgetView::setRedacted(bool redacted)
{
    if (m_redacted == redacted)
        return;
    m_redacted = redacted;
    update();
}

void NoAccessWidgetView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    switch (m_family) {
    case WidgetFamily::AccessoryRectangular:
        paintRectangular(painter);
        return;
    case WidgetFamily::AccessoryInline:
        paintInline(painter);
        return;
    default:
        paintCentred(painter);
        return;
    }
}

void NoAccessWidgetView::paintRectangular(QPainter &painter) const
{
    const SemanticColors colors = Appearance::of(*this).colors;
    const QStringList parts = texts();
    // These sizes are fixed and do not follow the reader's text size, as in the centred form.
    const QFont title = WidgetTypeScale::font(kNoAccessTitleSize, QFont::DemiBold);
    const QFont detail = WidgetTypeScale::font(kNoAccessDetailSize, QFont::Normal);
    const qreal width = this->width();
    const QStringList titleLines = wrappedLines(parts.at(0), title, width, kNoAccessLines);
    const QStringList detailLines = wrappedLines(parts.at(1), detail, width, kNoAccessLines);
    const qreal height = titleLines.size() * QFontMetricsF(title).height()
                         + detailLines.size() * QFontMetricsF(detail).height();
    // Title and detail are centred as one block. A block taller than the widget starts at the top
    // edge, so its title stays visible and the end is what gets cut.
    qreal top = std::max<qreal>((this->height() - height) / 2, 0);
    top = drawLines(painter, titleLines, 0, top, width, title, primary(colors, m_renderingMode),
                    Qt::AlignLeft, m_redacted, colors);
    drawLines(painter, detailLines, 0, top, width, detail,
              WidgetPalette::rendered(colors.secondaryLabel, m_renderingMode, false, colors),
              Qt::AlignLeft, m_redacted, colors);
}

void NoAccessWidgetView::paintInline(QPainter &painter) const
{
    const SemanticColors colors = Appearance::of(*this).colors;
    const QFontMetricsF metrics(font());
    const QString text = metrics.elidedText(texts().constFirst(), Qt::ElideRight, width());
    const qreal top = (height() - metrics.height()) / 2;
    // Drawn in the widget's own font and the plain label colour, so the rendering mode changes
    // nothing here.
    drawLines(painter, {text}, 0, top, width(), font(), colors.label, Qt::AlignLeft, m_redacted,
              colors);
}

void NoAccessWidgetView::paintCentred(QPainter &painter) const
{
    const SemanticColors colors = Appearance::of(*this).colors;
    const bool small = m_family == WidgetFamily::SystemSmall;
    const QFont symbolFont = WidgetTypeScale::font(small ? 26 : 30);
    const QFont textFont = WidgetTypeScale::font(small ? 12 : 14, QFont::Medium);
    const QRectF area = QRectF(rect()).adjusted(kNoAccessPadding, kNoAccessPadding,
                                                -kNoAccessPadding, -kNoAccessPadding);
    // A symbol stands as tall as its font's capitals and ascenders.
    const qreal side = std::ceil(QFontMetricsF(symbolFont).ascent());
    // The number of lines is not limited, so the sentence wraps as often as the width needs and
    // gets no ellipsis.
    const QStringList lines =
        wrappedLines(texts().constFirst(), textFont, area.width(), std::numeric_limits<int>::max());
    const qreal textHeight = lines.size() * QFontMetricsF(textFont).height();
    // Symbol, gap and text are centred as one block inside the padding. In a widget 170 high the
    // area starts at 14 and is 142 high; with a symbol of 26 and text of 30, the top is 14 + (142
    // - 26 - 8 - 30) / 2 = 53, and the text begins at 87.
    const qreal top = area.top() + (area.height() - side - kNoAccessSpacing - textHeight) / 2;
    const QColor symbolColor = todayColor(colors, m_renderingMode);
    // Painted the same way in the placeholder look; only the text below turns into bars.
    Symbols::paint(painter, QRectF(area.center().x() - side / 2, top, side, side), kSymbol,
                   symbolColor, symbolColor);
    drawLines(painter, lines, area.left(), top + side + kNoAccessSpacing, area.width(), textFont,
              primary(colors, m_renderingMode), Qt::AlignHCenter, m_redacted, colors);
}

// ---- QuillmereWidgetContent ----

QuillmereWidgetContent::QuillmereWidgetContent(WidgetFamily family, const QDateTime &now,
                                               const QList<CalEvent> &events, bool hasAccess,
                                               const std::optional<DayForecast> &weather,
                                               bool standBy, QWidget *parent)
    : QWidget(parent)
    , m_family(family)
    , m_now(now)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setObjectName(QStringLiteral("widgetContent"));
    // Without access no agenda is built, so the events and the weather passed in have no effect.
    // Either way exactly one of the four view pointers gets set, which `chosenView` depends on.
    if (!hasAccess) {
        m_noAccess = new NoAccessWidgetView(family, this);
    } else {
        const WidgetAgenda agenda(events, now, QTimeZone::systemTimeZone());
        switch (family) {
        case WidgetFamily::SystemMedium:
            m_home = new MediumAgendaView(agenda, weather, standBy, this);
            break;
        case WidgetFamily::SystemLarge:
        case WidgetFamily::SystemExtraLarge:
            m_home = new LargeAgendaView(agenda, weather, standBy, this);
            break;
        case WidgetFamily::AccessoryRectangular:
            // The lock-screen views receive neither the weather nor the StandBy flag.
            m_rectangular = new RectangularAgendaView(agenda, this);
            break;
        case WidgetFamily::AccessoryInline:
            m_inline = new InlineAgendaView(agenda, this);
            break;
        // Besides the small family, this catches any family not named above, so there is always a
        // view to show.
        default:
            m_home = new SmallAgendaView(agenda, weather, standBy, this);
            break;
        }
    }
    QWidget *view = chosenView();
    // Clicks land here and are resolved through linkAt().
    view->setAttribute(Qt::WA_TransparentForMouseEvents);
    view->setVisible(true);
    setAccessibleName(view->accessibleName());
}

// The result is not null once the constructor has picked a view; its callers use it without a
// check. A new kind of view must be added here too.
QWidget *QuillmereWidgetContent::chosenView() const
{
    if (m_home)
        return m_home;
    if (m_rectangular)
        return m_rectangular;
    if (m_inline)
        return m_inline;
    return m_noAccess;
}

// Passed to the home-screen and rectangular views only; the no-access view keeps its fixed sizes.
void QuillmereWidgetContent::setTypeSize(DynamicTypeSize size)
{
    if (m_home)
        m_home->setTypeSize(size);
    if (m_rectangular)
        m_rectangular->setTypeSize(size);
}

// Passed to the home-screen and no-access views only, so the mode has no effect on the rectangular
// and inline views.
void QuillmereWidgetContent::setRenderingMode(WidgetRenderingMode mode)
{
    if (m_home)
        m_home->setRenderingMode(mode);
    if (m_noAccess)
        m_noAccess->setRenderingMode(mode);
}

void QuillmereWidgetContent::setRedacted(bool redacted)
{
    if (m_home)
        m_home->setRedacted(redacted);
    if (m_rectangular)
        m_rectangular->setRedacted(redacted);
    if (m_inline)
        m_inline->setRedacted(redacted);
    if (m_noAccess)
        m_noAccess->setRedacted(redacted);
}

QUrl QuillmereWidgetContent::linkAt(const QPoint &position) const
{
    layoutNow();
    // Home-screen views can have several links and need the position in their own coordinates. The
    // other views have one answer for their whole area.
    if (m_home)
        return m_home->linkAt(position - m_home->pos());
    return widgetURL();
}

QUrl QuillmereWidgetContent::widgetURL() const
{
    if (m_home)
        return m_home->widgetURL();
    if (m_rectangular)
        return m_rectangular->link();
    // The inline and no-access views give an empty link, which `mouseReleaseEvent` takes as
    // nothing to open.
    return {};
}

void QuillmereWidgetContent::layoutNow() const
{
    QWidget *view = chosenView();
    // The chosen view fills the content completely. This works in a const method because only the
    // child is changed, not the content itself.
    if (view->geometry() != rect())
        view->setGeometry(rect());
    // Called directly because setting the geometry of a view that is not shown does not deliver
    // its resize event yet, and the list inside would keep its old place.
    if (m_home)
        m_home->layoutNow();
}

void QuillmereWidgetContent::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutNow();
}

void QuillmereWidgetContent::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        // Other buttons go to the base class, which leaves the event unaccepted so that it can
        // reach the parent.
        QWidget::mouseReleaseEvent(event);
        return;
    }
    const QUrl link = linkAt(event->position().toPoint());
    if (!link.isEmpty())
        Q_EMIT linkActivated(link);
    // A left click is taken even when it leads to no link, so it does not travel on to the parent.
    event->accept();
}
