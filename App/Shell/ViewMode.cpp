#include "ViewMode.h"

#include "TimeGrid/TimeGridDays.h"

#include <QCoreApplication>

namespace ViewModes {

namespace {

struct ModeInfo {
    ViewMode mode;
    const char *raw;
    // Empty for the work week, whose title counts its days.
    const char *title;
    const char *symbol;
    int visibleDays;
    int pagingStep;
};

constexpr std::array<ModeInfo, 6> kInfo = {{
    {ViewMode::Agenda, "agenda", QT_TRANSLATE_NOOP("ViewMode", "Agenda"), "list.bullet", 1, 7},
    {ViewMode::Day, "day", QT_TRANSLATE_NOOP("ViewMode", "Day"), "1.square", 1, 1},
    {ViewMode::ThreeDay, "threeDay", QT_TRANSLATE_NOOP("ViewMode", "3 Day"), "3.square", 3, 3},
    {ViewMode::WorkWeek, "workWeek", "", "", 7, 7},
    {ViewMode::Week, "week", QT_TRANSLATE_NOOP("ViewMode", "Week"), "7.square", 7, 7},
    {ViewMode::FourWeeks, "fourWeeks", QT_TRANSLATE_NOOP("ViewMode", "4 Weeks"), "calendar", 28,
     28},
}};

const ModeInfo &info(ViewMode mode)
{
    return kInfo[static_cast<std::size_t>(mode)];
}

// The start of the week whose page the time grid shows for the day starting at `day`: the
// grid shows whole weeks, and a day without a column (a weekend day of the work week) shows
// the page of the next day that has one.
QDateTime shownWeekStart(ViewMode mode, const QDateTime &day, const DayCalendar &calendar)
{
    const QDateTime weekStart = calendar.startOfDay(calendar.weekStart(calendar.date(day)));
    if (mode != ViewMode::WorkWeek)
        return weekStart;
    const TimeGridDays days = TimeGridDays::forSpan(TimeGridSpan::workWeek(), calendar, weekStart);
    // The first day from `day` on that has a column.
    const QDateTime shown = days.date(days.index(day));
    return shown.isValid() ? calendar.startOfDay(calendar.weekStart(calendar.date(shown)))
                           : weekStart;
}

} // namespace

QString rawValue(ViewMode mode)
{
    return QString::fromLatin1(info(mode).raw);
}

std::optional<ViewMode> fromRawValue(QStringView raw)
{
    for (const ModeInfo &entry : kInfo) {
        if (raw == QLatin1StringView(entry.raw))
            return entry.mode;
    }
    return std::nullopt;
}

QString title(ViewMode mode, const DayCalendar &calendar, const QDateTime &now)
{
    if (mode == ViewMode::WorkWeek) {
        return QCoreApplication::translate("ViewMode", "%1 Day")
            .arg(TimeGridDays::workDaysPerWeek(calendar, now));
    }
    return QCoreApplication::translate("ViewMode", info(mode).title);
}

QString symbol(ViewMode mode, const DayCalendar &calendar, const QDateTime &now)
{
    if (mode == ViewMode::WorkWeek)
        return QString::number(TimeGridDays::workDaysPerWeek(calendar, now))
               + QStringLiteral(".square");
    return QString::fromLatin1(info(mode).symbol);
}

int pagingStep(ViewMode mode)
{
    return info(mode).pagingStep;
}

DateInterval interval(ViewMode mode, const QDateTime &anchor, const DayCalendar &calendar)
{
    QDateTime start = calendar.startOfDay(anchor);
    if (mode == ViewMode::FourWeeks)
        return FourWeeks::interval(start, calendar);
    if (mode == ViewMode::Week || mode == ViewMode::WorkWeek)
        start = shownWeekStart(mode, start, calendar);
    const std::optional<QDateTime> end = calendar.addDays(start, info(mode).visibleDays);
    return {start, end ? calendar.startOfDay(*end) : start};
}

bool isOnPage(ViewMode mode, const QDateTime &anchor, const QDateTime &day,
              const DayCalendar &calendar)
{
    const DateInterval page = interval(mode, anchor, calendar);
    return page.start <= day && day < page.end;
}

} // namespace ViewModes
