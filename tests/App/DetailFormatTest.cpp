/*
 * Compares the exact strings that DetailFormat, LinkDetector and DateTexts return for fixed input
 * with the text a reader should see. The table-driven suites pair a row struct with a
 * parameterized test whose body runs once per row, the row's name becoming the test's name. Small
 * builders such as at and rule make the dates and recurrence rules the rows hold. Expected texts
 * are UTF-8 literals decoded by utf8, and results carrying clock times or ranges pass through
 * spaced first. The when and recurrence suites install a default locale through ScopedLocale
 * before calling, while the others that need a locale pass one in.
 */
#include "Detail/DetailFormat.h"
#include "Detail/LinkDetector.h"
#include "Text/DateTexts.h"

#include "TempDatabase.h"

#include <QLocale>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <optional>

// Readable texts in failure messages.
void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace {

using caldb::RecurrenceDayOfWeek;
using caldb::RecurrenceEnd;
using caldb::RecurrenceFrequency;
using caldb::RecurrenceRule;
using testing_support::ScopedLocale;

// ICU writes U+202F before "AM" and U+2009 around the dash of a range; the tables write
// plain spaces.
QString spaced(QString text)
{
    // The parameter is a copy, so replacing in place leaves the caller's string alone. The dash
    // itself is not touched: the rows still have to match an en dash.
    return text.replace(QChar(0x202F), u' ').replace(QChar(0x2009), u' ');
}

// Dashes, bullets, accents and emoji in the tables span several bytes each, so the literals must
// be decoded as UTF-8; read as Latin-1 they would turn into several wrong characters.
QString utf8(const char *text)
{
    return QString::fromUtf8(text);
}

// Plays the calendar's zone throughout. It has to stay above kWinter and kSummer, which are built
// from it before main runs: objects in one source file are initialized in the order they are
// written.
const QTimeZone kNewYork("America/New_York");

// The time is wall-clock time in the given zone, so at(2026, 1, 5, 23, 0, UTC) is 18:00 in New
// York. Leaving out the time gives midnight, which is how the all-day rows are written.
QDateTime at(int year, int month, int day, int hour = 0, int minute = 0,
             const QTimeZone &zone = kNewYork)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute), zone);
}

// --- when ---------------------------------------------------------------------------------

struct WhenRow {
    // Becomes part of the test's name, so it may hold only letters, digits and low lines and must
    // be unique within its table; GoogleTest rejects other names. The same goes for the other row
    // structs.
    const char *name;
    QDateTime start;
    // For all-day events the end is exclusive: January 5 to January 8 covers the 5th, 6th and 7th.
    QDateTime end;
    bool allDay;
    // The first line of the result. For a timed event over several days it holds the start's date
    // and time with a trailing dash, and the second line holds the end.
    const char *date;
    const char *time;
    // The default lets a row leave the locale out, so a row names one just where it differs from
    // en_US.
    const char *locale = "en_US";
};

// GoogleTest prints the parameter when a test fails; without this operator it would fall back to
// dumping the struct's raw bytes, pointers included.
std::ostream &operator<<(std::ostream &out, const WhenRow &row)
{
    return out << row.name;
}

class WhenTest : public ::testing::TestWithParam<WhenRow> {};

TEST_P(WhenTest, Lines)
{
    const WhenRow &row = GetParam();
    // Must precede the call below: QLocale() takes whatever default locale is current at that
    // moment, and that is how the row's locale reaches the formatter.
    const ScopedLocale locale(row.locale);
    const DetailFormat::When when =
        DetailFormat::when(row.start, row.end, row.allDay, kNewYork, QLocale());
    EXPECT_EQ(spaced(when.date), utf8(row.date));
    EXPECT_EQ(spaced(when.time), utf8(row.time));
}

// An end at or before the start shows the start time alone, and an all-day event of zero length
// still counts as one day. An end at exactly midnight adds no second day: 22:00 to 00:00 keeps the
// date of January 5. In the last row 23:00 to 01:00 UTC crosses midnight in UTC, but at UTC-5 it
// is 18:00 to 20:00, so one date line is expected.
INSTANTIATE_TEST_SUITE_P(
    Rows, WhenTest,
    ::testing::Values(
        WhenRow{"timed", at(2026, 1, 5, 9), at(2026, 1, 5, 10, 30), false, "Monday, Jan 5, 2026",
                "9:00 – 10:30 AM"},
        WhenRow{"timed_en_GB", at(2026, 1, 5, 9), at(2026, 1, 5, 10, 30), false,
                "Monday, 5 Jan 2026", "09:00–10:30", "en_GB"},
        WhenRow{"timed_across_noon", at(2026, 1, 5, 11), at(2026, 1, 5, 13), false,
                "Monday, Jan 5, 2026", "11:00 AM – 1:00 PM"},
        WhenRow{"ends_at_midnight_stays_one_day", at(2026, 1, 5, 22), at(2026, 1, 6), false,
                "Monday, Jan 5, 2026", "10:00 PM – 12:00 AM"},
        WhenRow{"zero_length", at(2026, 1, 5, 9), at(2026, 1, 5, 9), false, "Monday, Jan 5, 2026",
                "9:00 AM"},
        WhenRow{"end_before_start", at(2026, 1, 5, 9), at(2026, 1, 5, 8), false,
                "Monday, Jan 5, 2026", "9:00 AM"},
        WhenRow{"all_day", at(2026, 1, 5), at(2026, 1, 6), true, "Monday, Jan 5, 2026", "All day"},
        WhenRow{"all_day_zero_length", at(2026, 1, 5), at(2026, 1, 5), true, "Monday, Jan 5, 2026",
                "All day"},
        WhenRow{"all_day_three_days", at(2026, 1, 5), at(2026, 1, 8), true,
                "Mon, Jan 5 – Wed, Jan 7, 2026", "All day · 3 days"},
        WhenRow{"all_day_three_days_en_GB", at(2026, 1, 5), at(2026, 1, 8), true,
                "Mon, 5 – Wed, 7 Jan 2026", "All day · 3 days", "en_GB"},
        WhenRow{"multi_day_same_year", at(2026, 1, 5, 10), at(2026, 1, 7, 9), false,
                "Mon, Jan 5, 10:00 AM –", "Wed, Jan 7, 2026, 9:00 AM"},
        WhenRow{"multi_day_across_years", at(2025, 12, 30, 10), at(2026, 1, 2, 9), false,
                "Tue, Dec 30, 2025, 10:00 AM –", "Fri, Jan 2, 2026, 9:00 AM"},
        WhenRow{"multi_day_en_GB", at(2025, 12, 30, 10), at(2026, 1, 2, 9), false,
                "Tue, 30 Dec 2025, 10:00 –", "Fri, 2 Jan 2026, 09:00", "en_GB"},
        // Days are the calendar's: 02:00 in New York is the day before in Los Angeles.
        WhenRow{"days_follow_the_calendar_zone", at(2026, 1, 5, 23, 0, QTimeZone("UTC")),
                at(2026, 1, 6, 1, 0, QTimeZone("UTC")), false, "Monday, Jan 5, 2026",
                "6:00 – 8:00 PM"}),
    [](const auto &row) { return std::string(row.param.name); });

// --- timeZoneNote -------------------------------------------------------------------------

struct NoteRow {
    const char *name;
    QDateTime start;
    QDateTime end;
    // Empty for an event that names no zone of its own; no note is then expected.
    std::optional<QTimeZone> zone;
    // Empty when there should be no note at all, which differs from a note with empty text.
    std::optional<const char *> note;
};

std::ostream &operator<<(std::ostream &out, const NoteRow &row)
{
    return out << row.name;
}

class TimeZoneNoteTest : public ::testing::TestWithParam<NoteRow> {};

TEST_P(TimeZoneNoteTest, Note)
{
    const NoteRow &row = GetParam();
    const std::optional<QString> note = DetailFormat::timeZoneNote(
        row.start, row.end, row.zone, kNewYork, QLocale(QLocale::English, QLocale::UnitedStates));
    // Has to be an ASSERT: it leaves the test on a mismatch, so the row's text is not dereferenced
    // below when the row has none. The streamed value shows which note came unexpectedly.
    ASSERT_EQ(note.has_value(), row.note.has_value()) << note.value_or(QString()).toStdString();
    if (note) {
        EXPECT_EQ(spaced(*note), utf8(*row.note));
    }
}

// A note is due when the zone's offset differs from New York's at the start or at the end. In
// Bogotá's row both clocks read 1:00 at the start; New York then skips an hour, so its 4:00 is
// 08:00 UTC and 3:00 in Bogotá. Days are named when the range crosses midnight in the event's
// zone, not in New York: 20:00 to 02:00 falls within one Berlin day, whereas noon to noon becomes
// 2:00 to 2:00 over two Tokyo days.
INSTANTIATE_TEST_SUITE_P(
    Rows, TimeZoneNoteTest,
    ::testing::Values(
        NoteRow{"no_zone", at(2026, 1, 5, 12), at(2026, 1, 5, 13), std::nullopt, std::nullopt},
        NoteRow{"same_offset", at(2026, 1, 5, 12), at(2026, 1, 5, 13), QTimeZone("America/Toronto"),
                std::nullopt},
        NoteRow{"other_zone", at(2026, 1, 5, 12), at(2026, 1, 5, 13, 30),
                QTimeZone("America/Los_Angeles"), "9:00 – 10:30 AM Pacific Time"},
        // Bogotá keeps UTC-5 while New York moves to daylight time during the event.
        NoteRow{"offsets_differ_only_at_the_end", at(2026, 3, 8, 1), at(2026, 3, 8, 4),
                QTimeZone("America/Bogota"), "1:00 – 3:00 AM Colombia Standard Time"},
        // Two days at home, one in Berlin.
        NoteRow{"one_day_in_the_zone", at(2026, 1, 5, 20), at(2026, 1, 6, 2),
                QTimeZone("Europe/Berlin"), "2:00 – 8:00 AM Central European Time"},
        NoteRow{"days_apart_in_the_zone", at(2026, 1, 5, 12), at(2026, 1, 6, 12),
                QTimeZone("Asia/Tokyo"),
                "Tue, Jan 6, 2:00 AM – Wed, Jan 7, 2:00 AM Japan Standard Time"}),
    [](const auto &row) { return std::string(row.param.name); });

// --- eventZone ----------------------------------------------------------------------------

struct ZoneRow {
    const char *name;
    // The zones of one event in the order they are considered; an empty entry is a floating time,
    // one without a zone.
    QList<std::optional<QTimeZone>> zones;
    // The moment at which offsets are compared, since zones may agree in one season and differ in
    // another.
    QDateTime start;
    std::optional<const char *> expected;
};

std::ostream &operator<<(std::ostream &out, const ZoneRow &row)
{
    return out << row.name;
}

class EventZoneTest : public ::testing::TestWithParam<ZoneRow> {};

TEST_P(EventZoneTest, Picks)
{
    const ZoneRow &row = GetParam();
    const std::optional<QTimeZone> zone = DetailFormat::eventZone(row.zones, row.start, kNewYork);
    ASSERT_EQ(zone.has_value(), row.expected.has_value());
    if (zone) {
        // Comparing ids rather than offsets tells apart zones that share an offset, so picking a
        // different zone with the same clock would still fail.
        EXPECT_EQ(zone->id(), QByteArray(*row.expected));
    }
}

// Noon in New York on a day of standard time and, below, on a day of daylight time. London is
// level with UTC on the first and an hour ahead on the second.
const QDateTime kWinter = at(2026, 1, 5, 12);
const QDateTime kSummer = at(2026, 7, 6, 12);

// UTC under its various names counts as no zone, yet London is kept in winter although its offset
// is zero then, so the choice cannot rest on the offset from UTC. Floating entries are passed over
// and the first remaining zone wins: Tokyo before Paris. A single zone at the calendar's own
// offset, here Toronto, yields nothing even though Tokyo stands ahead of it.
INSTANTIATE_TEST_SUITE_P(
    Rows, EventZoneTest,
    ::testing::Values(
        ZoneRow{"none", {}, kWinter, std::nullopt},
        ZoneRow{"floating_only", {std::nullopt, std::nullopt}, kWinter, std::nullopt},
        ZoneRow{"utc_and_aliases",
                {QTimeZone("UTC"), QTimeZone("Etc/UTC"), QTimeZone("GMT"), QTimeZone("Zulu"),
                 QTimeZone("Universal"), QTimeZone("UCT"), QTimeZone("Greenwich"),
                 QTimeZone::utc()},
                kWinter,
                std::nullopt},
        ZoneRow{"london_in_winter_stays",
                {QTimeZone("UTC"), QTimeZone("Europe/London")},
                kWinter,
                "Europe/London"},
        ZoneRow{"london_in_summer", {QTimeZone("Europe/London")}, kSummer, "Europe/London"},
        ZoneRow{"first_kept_zone",
                {std::nullopt, QTimeZone("Asia/Tokyo"), QTimeZone("Europe/Paris")},
                kWinter,
                "Asia/Tokyo"},
        ZoneRow{"calendar_offset_among_them",
                {QTimeZone("Asia/Tokyo"), QTimeZone("America/Toronto")},
                kWinter,
                std::nullopt}),
    [](const auto &row) { return std::string(row.param.name); });

// --- recurrence ---------------------------------------------------------------------------

RecurrenceDayOfWeek day(int weekday, int weekNumber = 0)
{
    // Weekdays run from 1 for Sunday to 7 for Saturday. Week number 0 names no particular week, 2
    // the second such day of the period and -1 the last.
    return {weekday, weekNumber};
}

// Sets just the frequency and interval and leaves the rest at its defaults. The helpers below take
// a rule by value and return it changed, so a row can nest them in one expression.
RecurrenceRule rule(RecurrenceFrequency frequency, int interval = 1)
{
    RecurrenceRule made;
    made.frequency = frequency;
    made.interval = interval;
    return made;
}

// Set positions choose among the matching days: Monday with position 1 is the first Monday. They
// are a second way to say what a day's own week number says, and the rows cover both. Calling this
// replaces both lists, so leaving the positions out clears earlier ones.
RecurrenceRule withDays(RecurrenceRule made, QList<RecurrenceDayOfWeek> days,
                        QList<int> setPositions = {})
{
    made.daysOfTheWeek = std::move(days);
    made.setPositions = std::move(setPositions);
    return made;
}

RecurrenceRule withCount(RecurrenceRule made, int count)
{
    // An end holds a date and a count; here the date is absent. A count of 0 is the same as no
    // count, which the count_zero row checks by expecting no ending in the sentence.
    made.recurrenceEnd = RecurrenceEnd{std::nullopt, count};
    return made;
}

RecurrenceRule withUntil(RecurrenceRule made, const QDateTime &until)
{
    // The 0 marks the count as unused, so the sentence ends with the date. The rows pass a late
    // local time, 23:59, on the last day.
    made.recurrenceEnd = RecurrenceEnd{until, 0};
    return made;
}

// Monday to Friday, as weekday 1 is Sunday. The shorthand "Every weekday" is expected for exactly
// this set, in whatever order the days come.
const QList<RecurrenceDayOfWeek> kMondayToFriday = {day(2), day(3), day(4), day(5), day(6)};

// Negative days count back from the month's end, so {1, 22, -1} reads "1st, 22nd, and last day".
// An empty list adds no days to the sentence.
RecurrenceRule monthly(QList<int> days)
{
    RecurrenceRule made = rule(RecurrenceFrequency::Monthly);
    made.daysOfTheMonth = std::move(days);
    return made;
}

// Either list may be empty and then drops out of the sentence: {} with {3, 9} gives "in March and
// September" without a day.
RecurrenceRule yearly(QList<int> days, QList<int> months)
{
    RecurrenceRule made = rule(RecurrenceFrequency::Yearly);
    made.daysOfTheMonth = std::move(days);
    made.monthsOfTheYear = std::move(months);
    return made;
}

struct RecurrenceRow {
    const char *name;
    RecurrenceRule rule;
    const char *expected;
    const char *locale = "en_US";
};

std::ostream &operator<<(std::ostream &out, const RecurrenceRow &row)
{
    return out << row.name;
}

class RecurrenceTest : public ::testing::TestWithParam<RecurrenceRow> {};

TEST_P(RecurrenceTest, Sentence)
{
    const RecurrenceRow &row = GetParam();
    const ScopedLocale locale(row.locale);
    // Compared without spaced, as these sentences hold at most a date, with no clock time and no
    // range in which ICU would put its special spaces.
    EXPECT_EQ(DetailFormat::recurrence(row.rule, kNewYork, QLocale()), utf8(row.expected));
}

// "Every weekday" needs all five days and an interval of 1; four days, or every 2 weeks, are
// listed by name. The until rows fix the zone: 23:59 on March 3 in New York is 04:59 UTC on March
// 4, and March 3 is expected. Week number 7 has no word and is written "#7", several set positions
// name none, and a count of 1 reads "once". A frequency value the formatter does not know gives a
// bare "Repeats", its interval dropped but its days kept.
INSTANTIATE_TEST_SUITE_P(
    Rows, RecurrenceTest,
    ::testing::Values(
        RecurrenceRow{"daily", rule(RecurrenceFrequency::Daily), "Every day"},
        RecurrenceRow{"every_3_days", rule(RecurrenceFrequency::Daily, 3), "Every 3 days"},
        RecurrenceRow{"every_weekday",
                      withDays(rule(RecurrenceFrequency::Weekly), kMondayToFriday),
                      "Every weekday"},
        RecurrenceRow{"every_weekday_in_any_order_with_count",
                      withCount(withDays(rule(RecurrenceFrequency::Weekly),
                                         {day(6), day(2), day(4), day(3), day(5)}),
                                10),
                      "Every weekday, 10 times"},
        RecurrenceRow{"weekdays_every_2_weeks",
                      withDays(rule(RecurrenceFrequency::Weekly, 2), kMondayToFriday),
                      "Every 2 weeks on Monday, Tuesday, Wednesday, Thursday, and Friday"},
        RecurrenceRow{"four_weekdays",
                      withDays(rule(RecurrenceFrequency::Weekly),
                               {day(2), day(3), day(4), day(5)}),
                      "Every week on Monday, Tuesday, Wednesday, and Thursday"},
        RecurrenceRow{"interval_with_until",
                      withUntil(withDays(rule(RecurrenceFrequency::Weekly, 2), {day(2), day(4)}),
                                at(2026, 3, 3, 23, 59)),
                      "Every 2 weeks on Monday and Wednesday, until Mar 3, 2026"},
        RecurrenceRow{"interval_with_until_en_GB",
                      withUntil(withDays(rule(RecurrenceFrequency::Weekly, 2),
                                         {day(2), day(4), day(6)}),
                                at(2026, 3, 3, 23, 59)),
                      "Every 2 weeks on Monday, Wednesday and Friday, until 3 Mar 2026",
                      "en_GB"},
        RecurrenceRow{"first_monday",
                      withDays(rule(RecurrenceFrequency::Monthly), {day(2)}, {1}),
                      "Every month on the first Monday"},
        RecurrenceRow{"last_friday_by_week_number",
                      withDays(rule(RecurrenceFrequency::Monthly), {day(6, -1)}),
                      "Every month on the last Friday"},
        RecurrenceRow{"second_to_last_friday",
                      withDays(rule(RecurrenceFrequency::Monthly), {day(6)}, {-2}),
                      "Every month on the second to last Friday"},
        RecurrenceRow{"positions_two_to_five",
                      withDays(rule(RecurrenceFrequency::Monthly),
                               {day(1, 2), day(2, 3), day(3, 4), day(7, 5)}),
                      "Every month on the second Sunday, third Monday, fourth Tuesday, "
                      "and fifth Saturday"},
        RecurrenceRow{"week_number_7", withDays(rule(RecurrenceFrequency::Monthly), {day(6, 7)}),
                      "Every month on the #7 Friday"},
        RecurrenceRow{"several_set_positions_name_none",
                      withDays(rule(RecurrenceFrequency::Monthly), {day(2)}, {1, 3}),
                      "Every month on the Monday"},
        RecurrenceRow{"days_of_the_month", monthly({1, 22, -1}),
                      "Every month on the 1st, 22nd, and last day"},
        RecurrenceRow{"yearly_with_month_and_count", withCount(yearly({5}, {3}), 10),
                      "Every year on the 5th in March, 10 times"},
        RecurrenceRow{"yearly_in_two_months", yearly({}, {3, 9}),
                      "Every year in March and September"},
        RecurrenceRow{"months_only_for_yearly",
                      [] {
                          // Built by hand because monthly takes no months. The month is expected
                          // to vanish from the sentence, as months are written for yearly rules
                          // alone.
                          RecurrenceRule made = monthly({});
                          made.monthsOfTheYear = {3};
                          return made;
                      }(),
                      "Every month"},
        RecurrenceRow{"once", withCount(rule(RecurrenceFrequency::Daily), 1),
                      "Every day, once"},
        RecurrenceRow{"count_zero", withCount(rule(RecurrenceFrequency::Daily), 0), "Every day"},
        RecurrenceRow{"unsupported_frequency", rule(RecurrenceFrequency(7), 2), "Repeats"},
        RecurrenceRow{"unsupported_frequency_with_days",
                      withDays(rule(RecurrenceFrequency(7)), {day(2)}), "Repeats on the Monday"}),
    [](const auto &row) { return std::string(row.param.name); });

// --- alarm --------------------------------------------------------------------------------

struct AlarmRow {
    const char *name;
    // Seconds from the event's start, negative before it. An all-day event starts at midnight, so
    // 9 hours means 9:00 on the day itself.
    double offset;
    bool allDay;
    const char *expected;
    const char *locale = "en_US";
};

std::ostream &operator<<(std::ostream &out, const AlarmRow &row)
{
    return out << row.name;
}

class AlarmTest : public ::testing::TestWithParam<AlarmRow> {};

TEST_P(AlarmTest, Offset)
{
    const AlarmRow &row = GetParam();
    // A timed event at 10:00, an all-day event on the same day.
    const QDateTime start = row.allDay ? at(2026, 1, 5) : at(2026, 1, 5, 10);
    const QString text = DetailFormat::alarm(row.offset, row.allDay, start, kNewYork,
                                             QLocale(QLatin1String(row.locale)));
    EXPECT_EQ(spaced(text), utf8(row.expected));
}

// Floating point so that the rows can use fractions: -1.5 * kHour is -5400 seconds, an hour and a
// half before.
constexpr double kHour = 3600;
constexpr double kDay = 24 * kHour;

// Offsets round to whole minutes: 29.9 seconds is still the event's time, while 30 seconds is a
// minute. At most two units are named, so 9 days and 3 hours become "1 week, 2 days". Rounding can
// carry upward: 6 days and 23.6 hours become 6 days and 24 hours, which is a week. All-day alarms
// count calendar days and give the clock time: 15 hours before midnight is 9:00 the day before,
// and 39 hours before is 9:00 two days before.
INSTANTIATE_TEST_SUITE_P(
    Rows, AlarmTest,
    ::testing::Values(
        AlarmRow{"at_time", 0, false, "At time of event"},
        AlarmRow{"under_30_seconds_before", -29, false, "At time of event"},
        AlarmRow{"under_30_seconds_after", 29.9, false, "At time of event"},
        AlarmRow{"30_seconds_before", -30, false, "1 minute before"},
        AlarmRow{"hour_after", kHour, false, "1 hour after"},
        AlarmRow{"hour_and_a_half_before", -1.5 * kHour, false, "1 hour, 30 minutes before"},
        AlarmRow{"day_and_minutes_before", -(kDay + 30 * 60), false, "1 day, 30 minutes before"},
        AlarmRow{"two_units_at_most", -(7 * kDay + 2 * kDay + 3 * kHour), false,
                 "1 week, 2 days before"},
        AlarmRow{"rounding_carries", -(6 * kDay + 23.6 * kHour), false, "1 week before"},
        AlarmRow{"week_en_GB", -2 * 7 * kDay, false, "2 weeks before", "en_GB"},
        AlarmRow{"all_day_before", -15 * kHour, true, "1 day before at 9:00 AM"},
        AlarmRow{"all_day_on_the_day", 9 * kHour, true, "On the day at 9:00 AM"},
        AlarmRow{"all_day_days_before", -(kDay + 15 * kHour), true, "2 days before at 9:00 AM"},
        AlarmRow{"all_day_after", kDay + 9 * kHour, true, "1 day after at 9:00 AM"},
        AlarmRow{"all_day_days_after", 3 * kDay + 9 * kHour, true, "3 days after at 9:00 AM"},
        AlarmRow{"all_day_en_GB", -15 * kHour, true, "1 day before at 09:00", "en_GB"}),
    [](const auto &row) { return std::string(row.param.name); });

// Covers the overload that takes a moment instead of an offset. The time is converted to the given
// zone: 9:00 in New York in January is 14:00 UTC and so 14:00 in London, on the same date.
TEST(AlarmDateTest, AbbreviatedDateAndShortTime)
{
    EXPECT_EQ(spaced(DetailFormat::alarm(at(2026, 1, 5, 9), kNewYork,
                                         QLocale(QLocale::English, QLocale::UnitedStates))),
              QStringLiteral("Jan 5, 2026, 9:00 AM"));
    EXPECT_EQ(spaced(DetailFormat::alarm(at(2026, 1, 5, 9), QTimeZone("Europe/London"),
                                         QLocale(QLocale::English, QLocale::UnitedKingdom))),
              QStringLiteral("5 Jan 2026, 14:00"));
}

// --- links, addresses and initials --------------------------------------------------------

struct LinkRow {
    const char *name;
    const char *text;
    // Empty when no web link should be returned, even if the text holds one further on.
    std::optional<const char *> url;
};

std::ostream &operator<<(std::ostream &out, const LinkRow &row)
{
    return out << row.name;
}

class LinkTest : public ::testing::TestWithParam<LinkRow> {};

TEST_P(LinkTest, FirstWebLink)
{
    const LinkRow &row = GetParam();
    const std::optional<QUrl> url = DetailFormat::link(utf8(row.text));
    ASSERT_EQ(url.has_value(), row.url.has_value())
        << url.value_or(QUrl()).toString().toStdString();
    if (url) {
        // The fully encoded form is plain ASCII, so it can be compared with a Latin-1 literal and
        // shows every escape that was added or lost.
        EXPECT_EQ(url->toString(QUrl::FullyEncoded), QLatin1String(*row.url));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, LinkTest,
    ::testing::Values(
        LinkRow{"none", "Room 4, second floor", std::nullopt},
        LinkRow{"https", "Join: https://meet.example.com/abc-defg?pwd=1",
                "https://meet.example.com/abc-defg?pwd=1"},
        LinkRow{"sentence_end", "See https://a.org/x.", "https://a.org/x"},
        LinkRow{"in_brackets", "(https://a.org/x)", "https://a.org/x"},
        LinkRow{"brackets_of_its_own", "https://en.wikipedia.org/wiki/Mercury_(planet), then",
                "https://en.wikipedia.org/wiki/Mercury_(planet)"},
        LinkRow{"www", "Details at www.example.org/page", "http://www.example.org/page"},
        LinkRow{"upper_case_scheme", "HTTPS://A.ORG/x", "https://a.org/x"},
        LinkRow{"mailto_first", "mailto:ann@example.org or https://a.org", std::nullopt},
        LinkRow{"bare_address_first", "Write to ann@example.org, or see https://a.org",
                std::nullopt},
        LinkRow{"other_scheme_first", "ftp://files.example.org then https://a.org", std::nullopt},
        LinkRow{"bare_scheme_is_no_link", "https:// then https://a.org", "https://a.org"},
        LinkRow{"not_an_address", "version 1.2@3.4 at https://a.org", "https://a.org"},
        LinkRow{"inside_a_word", "xhttps://a.org", std::nullopt}),
    [](const auto &row) { return std::string(row.param.name); });

TEST(LinkDetectorTest, FindsBareAddressesAsMailto)
{
    const QString text = QStringLiteral("Ask ann.lee+cal@example.co.uk. Thanks");
    const std::optional<LinkDetector::Link> found = LinkDetector::find(text);
    ASSERT_TRUE(found.has_value());
    // Start and length mark the address in the source text without the sentence's full stop, while
    // the URL adds a mailto scheme that the text does not have.
    EXPECT_EQ(text.sliced(found->start, found->length),
              QStringLiteral("ann.lee+cal@example.co.uk"));
    EXPECT_EQ(found->url.toString(), QStringLiteral("mailto:ann.lee+cal@example.co.uk"));
    // Searching on from the end of the last link is how a caller walks through a text; here just
    // ". Thanks" remains.
    EXPECT_FALSE(LinkDetector::find(text, found->start + found->length).has_value());
}

TEST(LinkDetectorTest, ReadsPastBrokenTextAndFalseCandidates)
{
    // A lone surrogate (from a damaged file) and many addresses without a top-level domain.
    QString text = QString(QChar(0xD800)) + QStringLiteral(" see ");
    // Each of these looks like an address up to its last part, where a digit stands in place of a
    // top-level domain. The real link after 2000 of them must still be found.
    for (int i = 0; i < 2000; ++i)
        text += QStringLiteral("v%1@host.1 ").arg(i);
    text += QStringLiteral("https://a.org/x");
    const std::optional<LinkDetector::Link> found = LinkDetector::find(text);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->url, QUrl(QStringLiteral("https://a.org/x")));
    EXPECT_EQ(found->start, text.size() - 15);
    // The other half of a surrogate pair, alone before markup: it becomes the replacement
    // character U+FFFD and the tags after it are still removed.
    EXPECT_EQ(DetailFormat::plainNotes(QString(QChar(0xDC00)) + QStringLiteral("<b>x</b>")),
              QString(QChar(0xFFFD)) + u'x');
}

struct EmailRow {
    const char *name;
    const char *url;
    // Empty when the URL names no address, be it a web link, an empty URL or a mailto with nothing
    // but a query.
    std::optional<const char *> address;
};

std::ostream &operator<<(std::ostream &out, const EmailRow &row)
{
    return out << row.name;
}

class EmailTest : public ::testing::TestWithParam<EmailRow> {};

TEST_P(EmailTest, Address)
{
    const EmailRow &row = GetParam();
    const std::optional<QString> address = DetailFormat::email(QUrl(utf8(row.url)));
    ASSERT_EQ(address.has_value(), row.address.has_value())
        << address.value_or(QString()).toStdString();
    if (address) {
        EXPECT_EQ(*address, utf8(*row.address));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, EmailTest,
    ::testing::Values(
        EmailRow{"plain", "mailto:ann@example.org", "ann@example.org"},
        EmailRow{"escaped_at_and_query", "mailto:ann%40example.org?subject=Hi", "ann@example.org"},
        EmailRow{"query_only", "mailto:?subject=Hi", std::nullopt},
        EmailRow{"empty", "mailto:", std::nullopt},
        EmailRow{"upper_case_scheme", "MAILTO:Ann@Example.org", "Ann@Example.org"},
        EmailRow{"utf8_escapes", "mailto:J%C3%B6rg@example.de", "Jörg@example.de"},
        EmailRow{"escaped_question_mark_stays", "mailto:a%3Fb@example.org?x=1", "a?b@example.org"},
        EmailRow{"bad_utf8_kept", "mailto:%FF@example.org", "%FF@example.org"},
        EmailRow{"web_link", "https://example.org", std::nullopt},
        EmailRow{"no_url", "", std::nullopt}),
    [](const auto &row) { return std::string(row.param.name); });

struct InitialsRow {
    const char *name;
    const char *input;
    const char *expected;
};

std::ostream &operator<<(std::ostream &out, const InitialsRow &row)
{
    return out << row.name;
}

class InitialsTest : public ::testing::TestWithParam<InitialsRow> {};

TEST_P(InitialsTest, Letters)
{
    EXPECT_EQ(DetailFormat::initials(utf8(GetParam().input)), utf8(GetParam().expected));
}

INSTANTIATE_TEST_SUITE_P(
    Rows, InitialsTest,
    ::testing::Values(InitialsRow{"two_words", "ada lovelace", "AL"},
                      InitialsRow{"three_words", "Ada King Lovelace", "AK"},
                      InitialsRow{"one_word", "ada", "A"},
                      InitialsRow{"address", "ada.lovelace@example.org", "A"},
                      InitialsRow{"address_with_low_line", "_ada_l@example.org", "A"},
                      InitialsRow{"low_line_and_full_stop", "ada_king.l", "AK"},
                      InitialsRow{"empty", "", ""}, InitialsRow{"separators_only", " ._ ", ""},
                      InitialsRow{"accent", "élodie durand", "ÉD"},
                      InitialsRow{"grapheme_cluster", "👍🏽 Team", "👍🏽T"},
                      InitialsRow{"sharp_s", "ßa x", "SSX"}),
    [](const auto &row) { return std::string(row.param.name); });

// --- plainNotes ---------------------------------------------------------------------------

struct NotesRow {
    const char *name;
    const char *html;
    const char *expected;
};

std::ostream &operator<<(std::ostream &out, const NotesRow &row)
{
    return out << row.name;
}

class PlainNotesTest : public ::testing::TestWithParam<NotesRow> {};

TEST_P(PlainNotesTest, Text)
{
    EXPECT_EQ(DetailFormat::plainNotes(utf8(GetParam().html)), utf8(GetParam().expected));
}

// Text without known tags is not read as HTML: entities and <c> stay, and just line ends and outer
// blanks are tidied. An anchor reads as its label followed by the target in brackets, or as the
// target alone when the label is empty or repeats it, with or without the scheme. Entities are
// decoded after the tags are gone, and once: &amp;lt; ends as the text &lt; and never becomes a
// tag. Runs of line ends shrink to two.
INSTANTIATE_TEST_SUITE_P(
    Rows, PlainNotesTest,
    ::testing::Values(
        NotesRow{"not_html_untouched", "  a < b &amp; <c>\r\nnext &lt;\r\n\n ",
                 "a < b &amp; <c>\nnext &lt;"},
        NotesRow{"anchor_with_label", "<a href=\"https://zoom.us/j/1\">Agenda</a>",
                 "Agenda (https://zoom.us/j/1)"},
        NotesRow{"anchor_label_is_target_without_scheme",
                 "See <A class='x' HREF='https://example.com/x' target=_blank>example.com/x</A>",
                 "See https://example.com/x"},
        NotesRow{"anchor_label_is_target", "<a href=\"https://a.org\">https://a.org</a>",
                 "https://a.org"},
        NotesRow{"anchor_without_label", "<a href='https://a.org'><img src=x> \t</a> end",
                 "https://a.org end"},
        NotesRow{"anchor_label_with_tags_over_lines", "<a href=\"u\">\n<b>Join</b> <i>now</i></a>",
                 "Join now (u)"},
        NotesRow{"two_anchors", "<a href=\"1\">One</a> and <a href=\"2\">Two</a>",
                 "One (1) and Two (2)"},
        NotesRow{"last_href_counts", "<a data-href=\"x\" href=\"y\">Y</a>", "Y (y)"},
        NotesRow{"unclosed_anchor", "<a href=\"x\">never closed <b>bold</b>", "never closed bold"},
        NotesRow{"anchor_without_target", "<a name=\"top\">Top</a>", "Top"},
        NotesRow{"list", "<ul><li>One</li><li class=\"x\">Two</li></ul>After",
                 "• One\n• Two\n\nAfter"},
        NotesRow{"line_breaks", "A<br>B<br/>C<BR />D", "A\nB\nC\nD"},
        NotesRow{"paragraphs", "<p>A</p><p>B</p><h2>C</h2>D", "A\nB\nC\nD"},
        NotesRow{"many_line_ends_become_two", "A<br><br><br><br>B", "A\n\nB"},
        NotesRow{"blanks_before_line_ends", "<div>A \t </div>B", "A\nB"},
        NotesRow{"entities_decoded_last",
                 "<b>&amp;lt;b&amp;gt;</b> &LT;script&GT; &quot;q&quot; "
                 "&#39;s&apos; a&nbsp;b",
                 "&lt;b&gt; <script> \"q\" 's' a b"},
        NotesRow{"crlf", "<p>A</p>\r\n<p>B</p>", "A\n\nB"},
        NotesRow{"empty_brackets_stay", "<b>a <> b</b>", "a <> b"}),
    [](const auto &row) { return std::string(row.param.name); });

// --- the zone-aware date texts the detail builds on ---------------------------------------

TEST(DateTextsInZoneTest, UsesTheGivenZoneAndLocale)
{
    // One moment written in several zones: 10:00 UTC is 19:00 in Tokyo, 15:30 at five and a half
    // hours ahead, and 5:00 in New York, where daylight time has not begun on March 3.
    const QDateTime instant(QDate(2026, 3, 3), QTime(10, 0), Qt::UTC);
    const QLocale british(QLocale::English, QLocale::UnitedKingdom);
    // In ICU's skeletons "j" stands for the locale's own hour style, so the same pattern gives
    // 24-hour time in British English and AM or PM in American.
    EXPECT_EQ(DateTexts::format(instant, u"jm", british, QTimeZone("Asia/Tokyo")),
              QStringLiteral("19:00"));
    // A zone ICU has no name for is written by its offset.
    EXPECT_EQ(DateTexts::format(instant, u"jm", british, QTimeZone(5 * 3600 + 1800)),
              QStringLiteral("15:30"));
    // A default-constructed QTimeZone is invalid, and the answer to it is an empty text rather
    // than a time in some other zone.
    EXPECT_EQ(DateTexts::format(instant, u"jm", british, QTimeZone()), QString());
    // The process's zone is untouched by the overloads.
    EXPECT_EQ(DateTexts::format(instant, u"jm", QLocale(QLocale::English, QLocale::UnitedStates),
                                kNewYork),
              QString::fromUtf8("5:00\u202fAM"));
}

} // namespace
