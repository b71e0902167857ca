/*
 * Checks how an event's time reads on a given day, how it fades and is tinted, which days are
 * listed or jumped to, how the window of days grows and moves, and how dates are worded. Much of
 * it is table-driven: a row struct holds input and expected result, its stream operator prints the
 * row's name, and the lambda after the rows turns that name into the test's name. Times without a
 * zone are local, so results depend on the zone of the process, and tests of texts set a locale
 * before they call a formatter.
 */
#include "AgendaModel.h"
#include "Text/DateTexts.h"

#include "TempDatabase.h"

#include <QLocale>

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

using namespace Agenda;

namespace {

using testing_support::ScopedLocale;

// ICU writes a narrow no-break space between the time and "AM"/"PM".
const QString kNarrowSpace = QString(QChar(0x202F));

QDateTime at(int month, int day, int hour = 0, int minute = 0)
{
    return QDateTime(QDate(2026, month, day), QTime(hour, minute));
}

QDateTime day(int month, int dayOfMonth)
{
    return at(month, dayOfMonth);
}

// The event has two calendars, so tests can tell what comes from the first alone from what uses
// both. The first colour has a green of 0.5, which becomes 128 of 255 after rounding.
CalEvent event(const QDateTime &start, const QDateTime &end, bool allDay = false)
{
    CalEvent result;
    result.id = QStringLiteral("e|1");
    result.title = QStringLiteral("Event");
    result.start = start;
    result.end = end;
    result.isAllDay = allDay;
    result.calendars = {{QStringLiteral("a/b"), QStringLiteral("B"), {1.0, 0.5, 0.0}},
                        {QStringLiteral("c/d"), QStringLiteral("D"), {0.0, 0.0, 1.0}}};
    return result;
}

// Time texts, in America/New_York (the tests' zone). "~" stands for ICU's narrow space.
struct TimeTextRow {
    const char *name;
    QDateTime start;
    QDateTime end;
    // The day the text is shown for, not the day of the event: 22:00 to 2:00 reads 10:00 PM → on
    // the first day and → 2:00 AM on the second.
    QDateTime day;
    const char *expected;
    const char *locale = "en_US";
    bool allDay = false;
};

// GoogleTest uses this to print the parameter; without it a failure would show the raw bytes of
// the struct.
std::ostream &operator<<(std::ostream &out, const TimeTextRow &row)
{
    return out << row.name;
}

class TimeTextTest : public ::testing::TestWithParam<TimeTextRow> {};

TEST_P(TimeTextTest, ReadsAsExpected)
{
    const TimeTextRow &row = GetParam();
    const ScopedLocale locale(row.locale);
    const QString expected = QString::fromUtf8(row.expected).replace(u'~', kNarrowSpace);
    EXPECT_EQ(timeText(event(row.start, row.end, row.allDay), row.day), expected);
}

// An end at midnight still belongs to the day before, so 22:00 to 0:00 is a plain range with no
// arrow. On 4 March an event from the 3rd to the 5th neither starts nor ends, so it reads All day
// without being flagged as such. On 8 March clocks in New York jump from 2:00 to 3:00, and an end
// at 3:30 must keep its wall-clock time, which counting hours from midnight would turn into 2:30.
INSTANTIATE_TEST_SUITE_P(
    Rows, TimeTextTest,
    ::testing::Values(
        TimeTextRow{"within_the_day", at(3, 3, 9), at(3, 3, 10, 30), day(3, 3),
                    "9:00~AM – 10:30~AM"},
        TimeTextRow{"within_the_day_24_hours", at(3, 3, 9), at(3, 3, 10, 30), day(3, 3),
                    "09:00 – 10:30", "en_GB"},
        TimeTextRow{"across_midnight_first_day", at(3, 3, 22), at(3, 4, 2), day(3, 3),
                    "10:00~PM →"},
        TimeTextRow{"across_midnight_second_day", at(3, 3, 22), at(3, 4, 2), day(3, 4),
                    "→ 2:00~AM"},
        TimeTextRow{"ends_at_midnight", at(3, 3, 22), at(3, 4, 0), day(3, 3),
                    "10:00~PM – 12:00~AM"},
        TimeTextRow{"zero_length", at(3, 3, 9), at(3, 3, 9), day(3, 3), "9:00~AM – 9:00~AM"},
        TimeTextRow{"middle_day_of_long_event", at(3, 3, 9), at(3, 5, 17), day(3, 4), "All day"},
        TimeTextRow{"all_day", day(3, 3), day(3, 4), day(3, 3), "All day", "en_US", true},
        TimeTextRow{"across_spring_forward", at(3, 7, 23), at(3, 8, 3, 30), day(3, 8),
                    "→ 3:30~AM"}),
    [](const auto &row) { return std::string(row.param.name); });

struct OpacityRow {
    const char *name;
    bool declined;
    bool allDay;
    QDateTime end;
    qreal expected;
};

std::ostream &operator<<(std::ostream &out, const OpacityRow &row)
{
    return out << row.name;
}

class OpacityTest : public ::testing::TestWithParam<OpacityRow> {};

TEST_P(OpacityTest, FadesAsExpected)
{
    const OpacityRow &row = GetParam();
    // The start is one hour before the end in each row, so the end alone decides whether the event
    // is over at 12:00 on 3 March.
    CalEvent shown = event(row.end.addSecs(-3600), row.end, row.allDay);
    shown.isDeclined = row.declined;
    EXPECT_DOUBLE_EQ(opacity(shown, at(3, 3, 12)), row.expected);
}

// An event that ends exactly at 12:00 is not over yet, so the end must be strictly earlier than
// now to fade. Declined wins over past: the two values are not multiplied. An all-day event that
// is not declined keeps full opacity even after its end.
INSTANTIATE_TEST_SUITE_P(
    Rows, OpacityTest,
    ::testing::Values(OpacityRow{"upcoming", false, false, at(3, 3, 14), 1.0},
                      OpacityRow{"ended", false, false, at(3, 3, 11), kPastOpacity},
                      OpacityRow{"ending_now", false, false, at(3, 3, 12), 1.0},
                      OpacityRow{"declined_ended", true, false, at(3, 3, 11), kDeclinedOpacity},
                      OpacityRow{"declined_upcoming", true, false, at(3, 3, 14), kDeclinedOpacity},
                      OpacityRow{"all_day_ended", false, true, day(3, 2), 1.0}),
    [](const auto &row) { return std::string(row.param.name); });

TEST(AgendaRowTest, TintAndBorderUseTheFirstCalendar)
{
    const CalEvent timed = event(at(3, 3, 9), at(3, 3, 10));
    const CalEvent allDay = event(day(3, 3), day(3, 4), true);
    // rgb() leaves out the alpha, so the colour and the alpha are checked apart.
    EXPECT_EQ(tint(timed).rgb(), qRgb(255, 128, 0));
    EXPECT_NEAR(tint(timed).alphaF(), float(kTimedTint), 1e-3);
    EXPECT_EQ(tint(allDay).rgb(), qRgb(255, 128, 0));
    EXPECT_NEAR(tint(allDay).alphaF(), float(kAllDayTint), 1e-3);
    EXPECT_NEAR(tentativeBorder(timed).alphaF(), float(kTentativeBorderAlpha), 1e-3);
    EXPECT_EQ(tentativeBorder(timed).rgb(), qRgb(255, 128, 0));
    const QList<QColor> colors = calendarColors(timed);
    ASSERT_EQ(colors.size(), 2);
    EXPECT_EQ(colors[0].rgba(), qRgba(255, 128, 0, 255));
    EXPECT_EQ(colors[1].rgba(), qRgba(0, 0, 255, 255));
}

// Days as the store gives them: every day of the window with its events.
QList<Day> window(const QDateTime &from, int count, const QList<int> &busy)
{
    QList<Day> days;
    for (int i = 0; i < count; ++i) {
        const QDateTime d = from.addDays(i);
        // A busy day gets one event from 1:00 to 2:00; the others stay in the list with no events,
        // so the functions under test must skip them themselves.
        days.append({d, busy.contains(i) ? QList<CalEvent>{event(d.addSecs(3600), d.addSecs(7200))}
                                         : QList<CalEvent>{}});
    }
    return days;
}

struct ListedRow {
    const char *name;
    QList<int> busy; // days of the window (from 25 March, 20 days) with an event
    int today;       // day of the window that is today (outside: -100)
    QList<int> listed;
    QList<int> headers; // listed days that carry a month header
};

std::ostream &operator<<(std::ostream &out, const ListedRow &row)
{
    return out << row.name;
}

class ListedDaysTest : public ::testing::TestWithParam<ListedRow> {};

// Busy days, the first day of the window and today are listed. With {2, 8, 9} busy and today
// outside, days 0, 2, 8 and 9 are listed, and the headers fall on 0, the first listed, and 8, the
// first listed in April; the jump targets are 2, 8 and 9.
TEST_P(ListedDaysTest, ListsAndHeadsAsExpected)
{
    const ListedRow &row = GetParam();
    const QDateTime start = day(3, 25);
    const QList<ListedDay> listed =
        listedDays(window(start, 20, row.busy), start, start.addDays(row.today));
    QList<int> days;
    QList<int> headers;
    for (const ListedDay &listedDay : listed) {
        const int index = int(start.daysTo(listedDay.day));
        days.append(index);
        if (listedDay.showMonth)
            headers.append(index);
        EXPECT_EQ(listedDay.events.isEmpty(), !row.busy.contains(index)) << index;
    }
    EXPECT_EQ(days, row.listed);
    EXPECT_EQ(headers, row.headers);

    // A jump lands on days with events and today, never on the first day for being first.
    QList<int> targets;
    for (const QDateTime &target :
         targetDays(window(start, 20, row.busy), start.addDays(row.today)))
        targets.append(int(start.daysTo(target)));
    QList<int> expectedTargets = row.busy;
    // Today joins the targets only when it lies in the 20 days and is not busy already, so it
    // never appears twice; sorting then restores day order.
    if (row.today >= 0 && row.today < 20 && !row.busy.contains(row.today)) {
        expectedTargets.append(row.today);
        std::sort(expectedTargets.begin(), expectedTargets.end());
    }
    EXPECT_EQ(targets, expectedTargets);
}

// 25 March is day 0; 1 April is day 7.
INSTANTIATE_TEST_SUITE_P(
    Rows, ListedDaysTest,
    ::testing::Values(ListedRow{"empty_today_outside", {}, -100, {0}, {0}},
                      ListedRow{"empty_today_inside", {}, 3, {0, 3}, {0}},
                      ListedRow{"today_is_first_day", {}, 0, {0}, {0}},
                      ListedRow{"gap_within_a_month_shares_header", {2, 5}, -100, {0, 2, 5}, {0}},
                      ListedRow{"new_month_gets_header", {2, 8, 9}, -100, {0, 2, 8, 9}, {0, 8}},
                      ListedRow{"month_after_empty_days", {12}, -100, {0, 12}, {0, 12}},
                      ListedRow{"busy_first_day", {0, 1}, 1, {0, 1}, {0}}),
    [](const auto &row) { return std::string(row.param.name); });

struct TargetRow {
    const char *name;
    QDateTime date;
    QList<QDateTime> days;
    std::optional<QDateTime> expected;
};

std::ostream &operator<<(std::ostream &out, const TargetRow &row)
{
    return out << row.name;
}

class TargetTest : public ::testing::TestWithParam<TargetRow> {};

TEST_P(TargetTest, Lands)
{
    const TargetRow &row = GetParam();
    // The time of day is ignored: 15:00 on 5 March lands on that day's midnight entry. An unlisted
    // day goes to the next listed one, so 6 March gives 9 March, and a date after the last falls
    // back to the last.
    EXPECT_EQ(target(row.date, row.days), row.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, TargetTest,
    ::testing::Values(
        TargetRow{"listed_day", at(3, 5, 15), {day(3, 3), day(3, 5), day(3, 9)}, day(3, 5)},
        TargetRow{"empty_day_goes_to_next", at(3, 6), {day(3, 3), day(3, 5), day(3, 9)}, day(3, 9)},
        TargetRow{"before_all", at(2, 1), {day(3, 3), day(3, 5)}, day(3, 3)},
        TargetRow{"after_all_goes_to_last", at(4, 1), {day(3, 3), day(3, 5)}, day(3, 5)},
        TargetRow{"no_days", at(3, 3), {}, std::nullopt}),
    [](const auto &row) { return std::string(row.param.name); });

TEST(AgendaWindowTest, OpensOnTheAnchorsDayAndGrowsInSteps)
{
    // The window starts at midnight of the anchor's day, so the 15:30 is dropped, and its end is
    // exclusive.
    const Window opened = Window::around(at(3, 3, 15, 30));
    EXPECT_EQ(opened.start, day(3, 3));
    EXPECT_EQ(opened.end, day(3, 3).addDays(kInitialDays));
    const Window earlier = opened.extendedBack().extendedBack();
    EXPECT_EQ(earlier.start, day(3, 3).addDays(-2 * kBackDays));
    EXPECT_EQ(earlier.end, opened.end);
    const Window later = opened.extendedForward();
    EXPECT_EQ(later.start, opened.start);
    EXPECT_EQ(later.end, opened.end.addDays(kForwardDays));
}

struct MoveRow {
    const char *name;
    QDateTime anchor;
    Window expected;
};

std::ostream &operator<<(std::ostream &out, const MoveRow &row)
{
    return out << row.name;
}

class AgendaWindowMoveTest : public ::testing::TestWithParam<MoveRow> {};

// The window [1 March, 1 May) is 61 days long.
TEST_P(AgendaWindowMoveTest, Moves)
{
    const MoveRow &row = GetParam();
    const Window window{day(3, 1), day(5, 1)};
    EXPECT_EQ(window.movedTo(row.anchor), row.expected);
}

// The end is exclusive, so an anchor at 9:00 on 1 May lies outside and pushes the end to
// kForwardDays after the anchor itself, with its time of day kept. An anchor up to 61 days past
// either edge, the window's own length, still stretches it: 1 July does, 2 July does not. Beyond
// that a new window starts at the anchor's midnight, which keeps a jump over years from covering
// all the days between.
INSTANTIATE_TEST_SUITE_P(
    Rows, AgendaWindowMoveTest,
    ::testing::Values(MoveRow{"inside_stays", at(4, 10, 9), {day(3, 1), day(5, 1)}},
                      MoveRow{
                          "before_moves_start_to_its_day", at(2, 10, 9), {day(2, 10), day(5, 1)}},
                      MoveRow{"at_end_moves_end_past_the_anchor_itself",
                              at(5, 1, 9),
                              {day(3, 1), at(5, 1, 9).addDays(kForwardDays)}},
                      MoveRow{"one_window_length_after_stretches",
                              day(5, 1).addDays(61),
                              {day(3, 1), day(5, 1).addDays(61 + kForwardDays)}},
                      MoveRow{"just_past_one_window_length_starts_a_new_window",
                              day(5, 1).addDays(62),
                              {day(5, 1).addDays(62), day(5, 1).addDays(62 + kInitialDays)}},
                      MoveRow{"one_window_length_before_stretches",
                              day(3, 1).addDays(-61),
                              {day(3, 1).addDays(-61), day(5, 1)}},
                      MoveRow{"far_after_starts_a_new_window",
                              at(9, 1, 9),
                              {day(9, 1), day(9, 1).addDays(kInitialDays)}},
                      MoveRow{"years_before_starts_a_new_window",
                              QDateTime(QDate(2019, 6, 2), QTime(8, 0)),
                              {QDateTime(QDate(2019, 6, 2), QTime(0, 0)),
                               QDateTime(QDate(2019, 6, 2), QTime(0, 0)).addDays(kInitialDays)}}),
    [](const auto &row) { return std::string(row.param.name); });

TEST(AgendaFootTest, GrowsOnlyWhenTheFootComesIntoView)
{
    // Remembers whether the foot was in view at the last call and returns true only on the change
    // from out to in; a new watch counts as out.
    FootWatch foot;
    EXPECT_TRUE(foot.update(true));
    // Still in view after the window grew (an empty calendar): no second growth.
    EXPECT_FALSE(foot.update(true));
    EXPECT_FALSE(foot.update(true));
    // Leaving the view gives false but arms the watch for the next growth.
    EXPECT_FALSE(foot.update(false));
    EXPECT_TRUE(foot.update(true));
}

struct DateTextRow {
    const char *name;
    const char *locale;
    QString (*text)(const QDateTime &);
    const char *expected;
};

std::ostream &operator<<(std::ostream &out, const DateTextRow &row)
{
    return out << row.name;
}

class DateTextsTest : public ::testing::TestWithParam<DateTextRow> {};

TEST_P(DateTextsTest, Formats)
{
    const DateTextRow &row = GetParam();
    const ScopedLocale locale(row.locale);
    EXPECT_EQ(row.text(at(3, 3, 21, 5)),
              QString::fromUtf8(row.expected).replace(u'~', kNarrowSpace));
}

INSTANTIATE_TEST_SUITE_P(
    Rows, DateTextsTest,
    ::testing::Values(DateTextRow{"time_en_US", "en_US", DateTexts::shortTime, "9:05~PM"},
                      DateTextRow{"time_de_DE", "de_DE", DateTexts::shortTime, "21:05"},
                      DateTextRow{"month_en_US", "en_US", DateTexts::monthAndYear, "March 2026"},
                      DateTextRow{"month_de_DE", "de_DE", DateTexts::monthAndYear, "März 2026"},
                      DateTextRow{"weekday_en_GB", "en_GB", DateTexts::weekdayAbbreviation, "TUE"},
                      DateTextRow{"weekday_de_DE", "de_DE", DateTexts::weekdayAbbreviation, "DI"}),
    [](const auto &row) { return std::string(row.param.name); });

TEST(DateTextsZoneTest, FollowsTheZoneAndRejectsInvalidInput)
{
    const ScopedLocale locale("en_GB");
    // The instant is given in UTC but read in the zone of the process: 10:00 UTC is 5:00 in New
    // York, five hours behind before its clock change, and 19:00 in Tokyo.
    const QDateTime instant(QDate(2026, 3, 3), QTime(10, 0), Qt::UTC);
    EXPECT_EQ(DateTexts::shortTime(instant), QStringLiteral("05:00"));
    {
        const testing_support::ScopedTimeZone zone("Asia/Tokyo");
        EXPECT_EQ(DateTexts::shortTime(instant), QStringLiteral("19:00"));
    }
    // Asked again after the zone is restored, so a formatter kept from the Tokyo block would be
    // caught.
    EXPECT_EQ(DateTexts::shortTime(instant), QStringLiteral("05:00"));
    EXPECT_EQ(DateTexts::format(QDateTime(), u"jm"), QString());
    EXPECT_EQ(DateTexts::interval(at(3, 3, 9), at(3, 3, 11), u"jm"),
              QString::fromUtf8("09:00–11:00"));
}

// Days before the Gregorian reform are proleptic Gregorian days, as QDate counts them: the
// texts name the same day, month and weekday as the date, in plain and interval formats.
TEST(DateTextsZoneTest, EarlyDaysReadAsTheirProlepticGregorianDate)
{
    const ScopedLocale locale("en_US");
    // UTC has the same offset in every year, so noon stays noon even in year 1, where other zones
    // fall back on local mean time.
    const testing_support::ScopedTimeZone zone("UTC");
    struct Row {
        QDate day;
        const char *full;
        const char *month;
    };
    // ICU's Gregorian calendar by default switches to Julian days before 15 October 1582, and
    // would call the 4 October of QDate 24 September. The last row is the first day after that
    // switch, where no shift applies.
    for (const Row &row : {Row{QDate(1500, 3, 10), "Saturday, March 10, 1500", "March 1500"},
                           Row{QDate(1, 1, 1), "Monday, January 1, 1", "January 1"},
                           Row{QDate(1582, 10, 4), "Monday, October 4, 1582", "October 1582"},
                           Row{QDate(1582, 10, 15), "Friday, October 15, 1582", "October 1582"}}) {
        SCOPED_TRACE(row.day.toString(Qt::ISODate).toStdString());
        // Noon leaves room for the offset of Paris below, so the day number stays the same there.
        const QDateTime noon(row.day, QTime(12, 0));
        EXPECT_EQ(DateTexts::format(noon, u"yMMMMEEEEd"), QString::fromUtf8(row.full));
        EXPECT_EQ(DateTexts::monthAndYear(noon), QString::fromUtf8(row.month));
        EXPECT_EQ(DateTexts::formatPattern(noon, u"yyyy-MM-dd", QLocale("en_US"), QString()),
                  QDate(row.day).toString(u"yyyy-MM-dd"));
        EXPECT_EQ(DateTexts::format(noon, u"d", QLocale("en_US"), QTimeZone("Europe/Paris")),
                  QString::number(row.day.day()));
    }
    // Both ends share a month, so it is named once; thin spaces surround the dash.
    EXPECT_EQ(DateTexts::interval(QDateTime(QDate(1500, 3, 10), QTime(9, 0)),
                                  QDateTime(QDate(1500, 3, 12), QTime(9, 0)), u"MMMd"),
              QString::fromUtf8("Mar 10\u2009–\u200912"));
}

} // namespace
