/*
 * Computes what the four-week grid shows and where, from dates, sizes and events passed in. The
 * anchor is reduced to its week start, page starts are laid out around that, and each page start
 * expands into rows of days. Pager is the one piece that keeps state: follow() takes anchor
 * changes from outside, scrolledTo() takes paging by the user, and both record the page on screen.
 * Drawing and hit testing share the same cell geometry, so they must change together.
 */
#include "FourWeeksModel.h"

#include "Formatting.h"
#include "Text/DateTexts.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>

namespace FourWeeks {
namespace {

// DateTexts formats in the process's local time; noon there lies on the same date whatever
// zone the calendar counts in.
QDateTime localNoon(QDate day)
{
    return QDateTime(day, QTime(12, 0));
}

// Free functions have no class to supply a translation context, so it is named here; a string
// without a translation comes back unchanged.
QString tr(const char *text)
{
    return QCoreApplication::translate("FourWeeks", text);
}

} // namespace

QString title(const QDateTime &anchor, const DayCalendar &calendar)
{
    const DateInterval span = interval(anchor, calendar);
    const QDate first = calendar.date(span.start);
    // The span's end is exclusive, so the last day shown is the one before it: March 9 to April 6
    // ends on April 5 and reads as two months. For an empty span, stepping back would put the last
    // day before the first.
    const QDate last = span.end > span.start ? calendar.date(span.end).addDays(-1) : first;
    if (first.year() == last.year() && first.month() == last.month())
        return DateTexts::format(localNoon(first), u"yMMMM");
    const QString dash = QStringLiteral(" \u2013 ");
    const QString from = first.year() == last.year() ? DateTexts::format(localNoon(first), u"MMM")
                                                     : DateTexts::format(localNoon(first), u"yMMM");
    return from + dash + DateTexts::format(localNoon(last), u"yMMM");
}

// Uses the calendar's weekStart(), not the free function here: that one falls back to the day
// itself near year 1, which would put another weekday in the first column.
QList<QList<QDateTime>> weeks(const QDateTime &from, const DayCalendar &calendar)
{
    // Counted in plain dates from the week's real first day, which may lie before year 1,
    // so that every column keeps its weekday.
    const QDate start = calendar.weekStart(calendar.date(from));
    QList<QList<QDateTime>> rows;
    for (int row = 0; row < kWeeks; ++row) {
        QList<QDateTime> days;
        for (int column = 0; column < kDaysPerWeek; ++column) {
            const QDate day = start.addDays(kDaysPerWeek * row + column);
            // An invalid instant holds the place of a day out of range, so a page keeps four rows
            // of seven.
            days.append(DayCalendar::handles(day) ? calendar.startOfDay(day) : QDateTime());
        }
        rows.append(days);
    }
    return rows;
}

QList<QDateTime> pageStarts(const QDateTime &center, const DayCalendar &calendar)
{
    QList<QDateTime> pages;
    pages.reserve(kPageCount);
    // Steps of 28 days, from -1680 to +1680. Starts out of reach are skipped, so the list can be
    // shorter than kPageCount and the centre need not be in its middle.
    for (int k = -kPagesEachSide; k <= kPagesEachSide; ++k) {
        if (const std::optional<QDateTime> page =
                calendar.addDays(center, k * kWeeks * kDaysPerWeek)) {
            // Taken back to the start of its day, as the centre's day may begin at another hour
            // than this one; follow() compares exact instants.
            pages.append(calendar.startOfDay(*page));
        }
    }
    return pages;
}

Pager Pager::around(const QDateTime &anchor, const DayCalendar &calendar)
{
    Pager pager;
    pager.center = weekStart(anchor, calendar);
    pager.scrolled = pager.center;
    pager.pages = pageStarts(pager.center, calendar);
    return pager;
}

Pager::Move Pager::follow(const QDateTime &anchor, const DayCalendar &calendar)
{
    const QDateTime week = weekStart(anchor, calendar);
    if (scrolled == week)
        return Move::None;
    scrolled = week;
    // Only starts a multiple of four weeks from the centre are pages. With the centre at March 2,
    // March 30 slides, while March 9 lies inside a page and lays the pages out afresh.
    if (pages.contains(week))
        return Move::Slide;
    center = week;
    pages = pageStarts(center, calendar);
    return Move::Recentre;
}

std::optional<QDateTime> Pager::scrolledTo(const QDateTime &page, const QDateTime &anchor,
                                           const DayCalendar &calendar)
{
    // Recorded even when no new anchor results. Once the caller moves the anchor to `page`,
    // follow() finds that week on screen and asks for no second move.
    scrolled = page;
    if (weekStart(anchor, calendar) == page)
        return std::nullopt;
    return page;
}

CellLines cellLines(qreal cellHeight, qsizetype events)
{
    const qreal room = (cellHeight - kCellHeaderHeight - kCellHeaderGap) / kLineHeight;
    // The clamp keeps the conversion to int in range, and a height that is not finite counts as no
    // lines.
    const int lines = std::isfinite(room) ? int(std::clamp<qreal>(std::trunc(room), -1, 1e6)) : 0;
    const int capacity = lines >= 1 ? lines : 0;
    if (capacity >= events)
        return {int(events), 0};
    // The overflow line takes one of the lines. A height of 84 has room for 4: four events give 4
    // chips, six give 3 chips and "+3". With no room at all, every event counts as overflow.
    const int chips = std::max(lines - 1, 0);
    return {chips, int(events - chips)};
}

QRectF cellRect(const QSizeF &size, int row, int column)
{
    const qreal width = std::max<qreal>(0, size.width() - (kDaysPerWeek - 1) * kDivider);
    const qreal height = std::max<qreal>(0, size.height() - kWeeks * kDivider);
    // Edges are rounded, not widths, so rounding errors do not add up. At a width of 106, 100 is
    // shared out: column 0 spans 0 to 14 and column 1 spans 15 to 30, and the last column still
    // ends at 106.
    const qreal left = std::round(width * column / kDaysPerWeek) + column * kDivider;
    const qreal right = std::round(width * (column + 1) / kDaysPerWeek) + column * kDivider;
    const qreal top = std::round(height * row / kWeeks) + row * kDivider;
    const qreal bottom = std::round(height * (row + 1) / kWeeks) + row * kDivider;
    return {left, top, right - left, bottom - top};
}

std::optional<std::pair<int, int>> cellAt(const QSizeF &size, const QPointF &point)
{
    for (int row = 0; row < kWeeks; ++row) {
        for (int column = 0; column < kDaysPerWeek; ++column) {
            // A cell answers up to its divider, so no click falls between two cells.
            const QRectF rect = cellRect(size, row, column).adjusted(0, 0, kDivider, kDivider);
            if (rect.contains(point))
                return std::pair{row, column};
        }
    }
    return std::nullopt;
}

qreal chipOpacity(const CalEvent &event, const QDateTime &now)
{
    // Tested first, so a declined event that has also ended takes the declined opacity. An event
    // ending exactly at `now` has not ended yet.
    if (event.isDeclined)
        return kDeclinedOpacity;
    if (!event.isAllDay && event.end < now)
        return kEndedOpacity;
    return 1.0;
}

QString accessibilityText(const QDateTime &day, bool isToday, const QList<CalEvent> &events,
                          const DayCalendar &calendar)
{
    QString text = DateTexts::format(localNoon(calendar.date(day)), u"EEEEMMMMd");
    if (isToday)
        text += tr(", today");
    if (events.size() == 1)
        return text + tr(", 1 event: ") + events.first().title;
    if (events.isEmpty())
        return text;
    QStringList titles;
    // At most three titles are read out, though the count names all events: five give ", 5 events:
    // A, B, C".
    for (qsizetype i = 0; i < std::min<qsizetype>(events.size(), 3); ++i)
        titles.append(events[i].title);
    // The count is filled in before the titles are joined on, so a "%1" inside a title stays as it
    // is.
    return text + tr(", %1 events: ").arg(events.size()) + titles.join(QStringLiteral(", "));
}

QString cellIdentifier(const QDateTime &day, const DayCalendar &calendar)
{
    // The key is made from the calendar's date, which can differ from the process's local date at
    // the same instant.
    return QStringLiteral("fourWeeksDay-") + Fmt::dayKey(localNoon(calendar.date(day)));
}

} // namespace FourWeeks
