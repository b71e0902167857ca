/*
 * Turns fonts and a width into the positions of a vertical list of day sections. Metrics::from
 * measures the fonts, and plan and extend stack one planSection result per day, moving the
 * sentinel, the foot and the total height down. The Plan methods then find rectangles and hits
 * from the stored tops and heights. headerRect and rowsRect subtract the same paddings that
 * planSection added, so a change to one side needs the matching change on the other.
 */
#include "AgendaLayout.h"

#include "Appearance/Appearance.h"

#include <algorithm>
#include <cmath>

namespace Agenda {

Metrics Metrics::from(const TypeScale &type)
{
    Metrics metrics;
    metrics.button = type.font(TextStyle::Footnote);
    metrics.header = type.font(TextStyle::Title3);
    metrics.header.setWeight(QFont::Bold);
    metrics.weekday = type.font(TextStyle::Caption2);
    metrics.weekday.setWeight(QFont::DemiBold);
    metrics.dayNumber = type.font(TextStyle::Title3);
    metrics.dayNumber.setWeight(QFont::Medium);
    // Copied after the family and size are set, so today's number differs from the others in
    // weight only.
    metrics.todayNumber = metrics.dayNumber;
    metrics.todayNumber.setWeight(QFont::Bold);
    metrics.weather = type.font(TextStyle::Caption2);
    metrics.title = type.font(TextStyle::Subheadline);
    metrics.title.setWeight(QFont::DemiBold);
    metrics.cancelledTitle = metrics.title;
    metrics.cancelledTitle.setStrikeOut(true);
    metrics.caption = type.font(TextStyle::Caption1);
    metrics.noEvents = type.font(TextStyle::Subheadline);

    // Rounding up to whole pixels keeps a line of text from being taller than the space planned
    // for it.
    const auto height = [](const QFont &font) { return std::ceil(QFontMetricsF(font).height()); };
    metrics.buttonHeight = kButtonPadding + height(metrics.button) + kButtonPadding;
    metrics.headerHeight = kHeaderTop + height(metrics.header) + kHeaderBottom;
    metrics.weekdayHeight = height(metrics.weekday);
    metrics.weatherHeight = kWeatherTop + height(metrics.weather);
    metrics.m_title = QFontMetricsF(metrics.title);
    metrics.titleHeight = std::ceil(metrics.m_title.height());
    metrics.titleLineSpacing = std::ceil(metrics.m_title.lineSpacing());
    metrics.captionHeight = height(metrics.caption);
    metrics.noEventsHeight = std::max(kNoEventsMinimum, height(metrics.noEvents));
    metrics.footHeight = kFootPadding + kSpinnerSide + kFootPadding;
    return metrics;
}

// The text is only measured, not laid out. An empty title measures 0 and counts as one line.
int Metrics::titleLines(const QString &text, qreal width) const
{
    // Wrapped text that fits on one line takes one; anything longer is cut at the last line.
    return m_title.horizontalAdvance(text) <= width ? 1 : kTitleMaxLines;
}

// The first line takes titleHeight, each further one titleLineSpacing. With 17, 18 and a caption
// of 14, one line gives 3 + 17 + 1 + 14 + 3 = 38 and two give 56.
qreal Metrics::rowHeight(int lines) const
{
    return kRowVertical + titleHeight + (lines - 1) * titleLineSpacing + kTitleSpacing
           + captionHeight + kRowVertical;
}

namespace {

qreal rowsWidth(qreal width)
{
    // A width of 300 leaves 300 - 12 - 40 - 10 - 12 = 226 for the rows, and titleWidth then leaves
    // 208. The clamp keeps a very narrow list from giving negative widths.
    return std::max<qreal>(0, width - kSectionSide - kBadgeWidth - kBadgeSpacing - kSectionSide);
}

qreal titleWidth(qreal width)
{
    return std::max<qreal>(0, rowsWidth(width) - kStripeWidth - kStripeSpacing - kRowTrailing);
}

SectionPlan planSection(const ListedDay &day, const Metrics &metrics, qreal width, bool hasWeather)
{
    SectionPlan section;
    section.contentTop = (day.showMonth ? metrics.headerHeight : 0) + kSectionVertical;
    section.badgeHeight =
        metrics.weekdayHeight + kDayNumberSide + (hasWeather ? metrics.weatherHeight : 0);
    qreal rows = 0;
    if (day.events.isEmpty()) {
        // An empty day takes up height but gets no entry in rowTops, so rowAt finds nothing to hit
        // there.
        rows = metrics.noEventsHeight;
    } else {
        const qreal available = titleWidth(width);
        section.rowTops.reserve(day.events.size());
        section.rowHeights.reserve(day.events.size());
        section.titleLines.reserve(day.events.size());
        for (const CalEvent &event : day.events) {
            // Spacing goes between rows only; an empty rowTops marks the first row.
            if (!section.rowTops.isEmpty())
                rows += kRowSpacing;
            const int lines = metrics.titleLines(event.title, available);
            const qreal height = metrics.rowHeight(lines);
            section.rowTops.append(section.contentTop + rows);
            section.rowHeights.append(height);
            section.titleLines.append(lines);
            rows += height;
        }
    }
    // The taller of badge and rows decides. With a content top of 5, a badge of 60 and rows of 38,
    // the section is 5 + 60 + 5 + 1 = 71 high.
    section.height = section.contentTop + std::max(section.badgeHeight, rows) + kSectionVertical
                     + kDividerHeight;
    return section;
}

} // namespace

Plan plan(const QList<ListedDay> &days, const Metrics &metrics, qreal width,
          const std::function<bool(const QDateTime &)> &hasWeather)
{
    Plan result;
    result.width = width;
    result.buttonHeight = metrics.buttonHeight;
    // extend starts stacking at the sentinel and reads the width from the plan, so both must be
    // set before the call.
    result.sentinelTop = result.buttonHeight;
    extend(result, days, metrics, hasWeather);
    return result;
}

void extend(Plan &plan, const QList<ListedDay> &days, const Metrics &metrics,
            const std::function<bool(const QDateTime &)> &hasWeather)
{
    // The new sections start where the old sentinel stood, not at the foot, so the sentinel's
    // height is not counted once per extension.
    qreal y = plan.sentinelTop;
    plan.sections.reserve(plan.sections.size() + days.size());
    for (const ListedDay &day : days) {
        // An empty hasWeather function means that no badge reserves room for weather.
        SectionPlan section =
            planSection(day, metrics, plan.width, hasWeather && hasWeather(day.day));
        section.top = y;
        y += section.height;
        plan.sections.append(std::move(section));
    }
    plan.sentinelTop = y;
    plan.footTop = y + kSentinelHeight;
    plan.height = plan.footTop + metrics.footHeight;
}

std::optional<qsizetype> Plan::sectionAt(qreal y) const
{
    if (sections.isEmpty())
        return std::nullopt;
    // The last section whose top is at or above y.
    const auto after = std::upper_bound(
        sections.cbegin(), sections.cend(), y,
        [](qreal value, const SectionPlan &section) { return value < section.top; });
    // With tops 40, 111 and 182, a y of 111 finds 182 as the first later top and gives section 1,
    // while a y of 20 gives 0.
    return after == sections.cbegin() ? 0 : qsizetype(after - sections.cbegin()) - 1;
}

std::pair<qsizetype, qsizetype> Plan::sectionsIn(qreal top, qreal bottom) const
{
    const std::optional<qsizetype> first = sectionAt(top);
    if (!first)
        return {0, 0};
    // `bottom` is exclusive: with tops 40, 111 and 182, the span from 50 to 182 gives {0, 2}. A
    // span ending at or above the first top gives an empty range.
    qsizetype last = *first;
    while (last < sections.size() && sections[last].top < bottom)
        ++last;
    return {*first, last};
}

// Meant for a section that shows its month. Without the header nothing was added to contentTop,
// and the height comes out as -24.
QRectF Plan::headerRect(qsizetype section) const
{
    const SectionPlan &plan = sections[section];
    return {kHeaderSide, plan.top + kHeaderTop, width - 2 * kHeaderSide,
            plan.contentTop - kSectionVertical - kHeaderTop - kHeaderBottom};
}

QRectF Plan::badgeRect(qsizetype section) const
{
    const SectionPlan &plan = sections[section];
    return {kSectionSide, plan.top + plan.contentTop, kBadgeWidth, plan.badgeHeight};
}

// The height is the larger of badge and rows, so on a short day this reaches below the last row.
QRectF Plan::rowsRect(qsizetype section) const
{
    const SectionPlan &plan = sections[section];
    const qreal rows = plan.height - plan.contentTop - kSectionVertical - kDividerHeight;
    return {kSectionSide + kBadgeWidth + kBadgeSpacing, plan.top + plan.contentTop,
            rowsWidth(width), rows};
}

// Both indexes must exist; a day without events has no valid row.
QRectF Plan::rowRect(qsizetype section, qsizetype row) const
{
    const SectionPlan &plan = sections[section];
    return {kSectionSide + kBadgeWidth + kBadgeSpacing, plan.top + plan.rowTops[row],
            rowsWidth(width), plan.rowHeights[row]};
}

qreal Plan::dividerY(qsizetype section) const
{
    const SectionPlan &plan = sections[section];
    return plan.top + plan.height - kDividerHeight;
}

std::optional<Plan::Hit> Plan::rowAt(const QPointF &point) const
{
    const std::optional<qsizetype> section = sectionAt(point.y());
    if (!section)
        return std::nullopt;
    const SectionPlan &plan = sections[*section];
    // sectionAt also returns a section for points above or below them all, so each row's rectangle
    // is tested in full. That also rules out the badge and the gaps between rows.
    for (qsizetype row = 0; row < plan.rowTops.size(); ++row) {
        if (rowRect(*section, row).contains(point))
            return Hit{*section, row};
    }
    return std::nullopt;
}

} // namespace Agenda
