// Reading item files, the harder cases: whether an event repeats, the organizer's own attendee
// line, files that repeat a component, rules in other calendar scales, and durations that run
// past the supported years.

#include "ItemFileFixture.h"

#include <gtest/gtest.h>

#include <algorithm>

// Readable failure messages for Qt strings.
static void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace {

using caldb::Event;
using caldb::ItemFile;
using caldb::ItemFilePtr;
using caldb::ParticipantStatus;
using testing_support::calendarText;
using testing_support::ScopedTimeZone;

using item_file_testing::iso;
using item_file_testing::kPath;
using item_file_testing::makeCalendar;
using item_file_testing::utc;

// Rows of the tables below print as their name.
template <typename Row>
requires requires(const Row &row)
{
    // The constraint limits this overload to types with a `name` member, so a QString still goes
    // to the function above and other types keep gtest's own printing.
    row.name;
}
// gtest finds this overload by argument-dependent lookup, so it has to stand in the same unnamed
// namespace as the row structs. Declared elsewhere, it would be passed over and a failure would
// dump the row's raw bytes.
void PrintTo(const Row &row, std::ostream *out)
{
    *out << row.name;
}

// Names rows of a parameterized table by their `name` field.
struct RowName {
    // gtest allows ASCII letters, digits and underscores in these names, and two rows of one suite
    // may not share a name. Hence names like "daily_rule"; one with a space or a duplicate would
    // be refused when the tests are registered.
    template <typename Row> std::string operator()(const ::testing::TestParamInfo<Row> &info) const
    {
        return info.param.name;
    }
};

using ItemFileReading = item_file_testing::ItemFileFixture;

// --- Whether an event repeats ----------------------------------------------------------------

struct RepeatCase {
    std::string name;
    QByteArray body;
    // Expected of isSeries() and hasRecurrenceRules() on the occurrences and of recurs() on the
    // file.
    bool repeats;
    // May be 0 while `repeats` is true: a series made by RDATE alone, or by an hourly rule, has no
    // entry in that list.
    qsizetype rules;       // entries of recurrenceRules()
    qsizetype occurrences; // in January 2024
};

class ItemFileRepeats : public ItemFileReading, public ::testing::WithParamInterface<RepeatCase> {};

// Asks the same question of the file and of the occurrences it lists, overrides included, since
// callers may hold either one. A repeating event must not look single just because its rule cannot
// be listed.
TEST_P(ItemFileRepeats, EveryOccurrenceGivesOneAnswer)
{
    const RepeatCase &row = GetParam();
    const ItemFilePtr file = parse(row.body);
    ASSERT_TRUE(file);
    const QList<Event> events = between(file, "2024-01-01T00:00:00Z", "2024-02-01T00:00:00Z");
    // Fatal on purpose: with an empty list the loop below would check nothing and the row would
    // pass.
    ASSERT_EQ(events.size(), row.occurrences);
    for (const Event &event : events) {
        SCOPED_TRACE(iso(event.startDate()).toStdString());
        EXPECT_EQ(event.isSeries(), row.repeats);
        EXPECT_EQ(event.hasRecurrenceRules(), row.repeats);
        EXPECT_EQ(event.recurrenceRules().size(), row.rules);
    }
    EXPECT_EQ(file->recurs(), row.repeats);
}

// In "dates_only" the start and two RDATEs make three occurrences without a rule. An hourly rule
// expands to 09:00, 10:00 and 11:00 but is not listed, so `rules` is 0. An hourly rule on a date
// has no hours to step through; the event keeps its start and counts as not repeating, although
// the file has an RRULE. The override row still gives three: January 1, the moved January 2 and
// January 3.
INSTANTIATE_TEST_SUITE_P(
    Cases, ItemFileRepeats,
    ::testing::Values(
        RepeatCase{"daily_rule",
                   "BEGIN:VEVENT\nUID:r\nDTSTART:20240101T090000Z\nRRULE:FREQ=DAILY;COUNT=3\n"
                   "END:VEVENT",
                   true, 1, 3},
        RepeatCase{"dates_only",
                   "BEGIN:VEVENT\nUID:r\nDTSTART:20240101T090000Z\n"
                   "RDATE:20240105T090000Z,20240110T090000Z\nEND:VEVENT",
                   true, 0, 3},
        RepeatCase{"hourly_rule",
                   "BEGIN:VEVENT\nUID:r\nDTSTART:20240101T090000Z\nRRULE:FREQ=HOURLY;COUNT=3\n"
                   "END:VEVENT",
                   true, 0, 3},
        RepeatCase{"single_event", "BEGIN:VEVENT\nUID:r\nDTSTART:20240101T090000Z\nEND:VEVENT",
                   false, 0, 1},
        RepeatCase{"rule_that_cannot_expand",
                   "BEGIN:VEVENT\nUID:r\nDTSTART;VALUE=DATE:20240101\nRRULE:FREQ=HOURLY\n"
                   "END:VEVENT",
                   false, 0, 1},
        // The moved occurrence carries the series' answer and its rule.
        RepeatCase{"override_of_a_series",
                   "BEGIN:VEVENT\nUID:r\nDTSTART:20240101T090000Z\nRRULE:FREQ=DAILY;COUNT=3\n"
                   "END:VEVENT\nBEGIN:VEVENT\nUID:r\nRECURRENCE-ID:20240102T090000Z\n"
                   "DTSTART:20240102T150000Z\nEND:VEVENT",
                   true, 1, 3}),
    RowName());

// --- The organizer's own attendee line -------------------------------------------------------

struct OwnAttendeeCase {
    std::string name;
    QByteArray lines; // ORGANIZER and the user's ATTENDEE, in file order
    // Status of the user's own attendee line after the organizer's line has been taken into
    // account.
    ParticipantStatus expected;
};

class ItemFileOwnAttendee : public ItemFileReading,
                            public ::testing::WithParamInterface<OwnAttendeeCase> {};

// An attendee line without PARTSTAT normally means that a reply is pending. When the organizer is
// the user, the status comes from the ORGANIZER line instead, which counts as accepted if it has
// none. A PARTSTAT written on the user's own line wins over both.
TEST_P(ItemFileOwnAttendee, FollowsTheOrganizerOnlyOnTheUsersOwnMeeting)
{
    const OwnAttendeeCase &row = GetParam();
    // Ann's line comes before the row's lines, so attendees().first() below is hers in each case
    // and shows that the organizer's status does not spread to other people.
    const ItemFilePtr file = parse("BEGIN:VEVENT\nUID:m\nDTSTART:20240105T140000Z\n"
                                   "ATTENDEE:mailto:ann@example.com\n"
                                   + row.lines + "\nEND:VEVENT");
    ASSERT_TRUE(file);
    // With one UID in the file, the identifier is the calendar's identifier and the file name,
    // without a "#uid" suffix.
    const std::optional<Event> event = file->event(QStringLiteral("work/team/item.ics"));
    ASSERT_TRUE(event);
    ASSERT_TRUE(event->currentUserAttendee());
    EXPECT_EQ(event->currentUserAttendee()->participantStatus, row.expected);
    // Other people's lines without a reply still wait for one.
    EXPECT_EQ(event->attendees().first().participantStatus, ParticipantStatus::Pending);
}

// The rows vary one thing at a time: the order of the two lines and the letter case, an organizer
// known by EMAIL while the value is a urn, and an organizer's own PARTSTAT. An explicit
// NEEDS-ACTION stays pending although a missing PARTSTAT would become accepted, so the two must be
// kept apart while reading. With another organizer, or none, the user's line stays pending.
INSTANTIATE_TEST_SUITE_P(
    Cases, ItemFileOwnAttendee,
    ::testing::Values(
        OwnAttendeeCase{"organizer_without_status",
                        "ORGANIZER:mailto:me@example.com\n"
                        "ATTENDEE:mailto:me@example.com",
                        ParticipantStatus::Accepted},
        OwnAttendeeCase{"attendee_line_before_the_organizer",
                        "ATTENDEE;CN=Me:mailto:ME@example.com\nORGANIZER:mailto:me@example.com",
                        ParticipantStatus::Accepted},
        OwnAttendeeCase{"organizer_by_email_parameter",
                        "ORGANIZER;EMAIL=me@example.com:urn:uuid:77\n"
                        "ATTENDEE:mailto:me@example.com",
                        ParticipantStatus::Accepted},
        OwnAttendeeCase{"organizer_tentative",
                        "ORGANIZER;PARTSTAT=TENTATIVE:mailto:me@example.com\n"
                        "ATTENDEE:mailto:me@example.com",
                        ParticipantStatus::Tentative},
        OwnAttendeeCase{"own_reply_stands",
                        "ORGANIZER:mailto:me@example.com\n"
                        "ATTENDEE;PARTSTAT=NEEDS-ACTION:mailto:me@example.com",
                        ParticipantStatus::Pending},
        OwnAttendeeCase{"own_decline_stands",
                        "ORGANIZER:mailto:me@example.com\n"
                        "ATTENDEE;PARTSTAT=DECLINED:mailto:me@example.com",
                        ParticipantStatus::Declined},
        OwnAttendeeCase{"someone_elses_meeting",
                        "ORGANIZER:mailto:boss@example.com\nATTENDEE:mailto:me@example.com",
                        ParticipantStatus::Pending},
        OwnAttendeeCase{"no_organizer", "ATTENDEE:mailto:me@example.com",
                        ParticipantStatus::Pending}),
    RowName());

// --- Files that repeat a component -----------------------------------------------------------

QByteArray component(const char *uid, const char *title, const char *extra,
                     const char *start = "20240105T140000Z")
{
    // Builds one VEVENT that ends in a line break, so that results can be joined with + into a
    // file of several components.
    QByteArray text = "BEGIN:VEVENT\n";
    // An empty uid leaves the UID line out altogether, which is not the same as writing an empty
    // UID.
    if (*uid)
        text += QByteArray("UID:") + uid + '\n';
    // `extra` takes further property lines separated by line breaks. An override passes its
    // RECURRENCE-ID here and its new time as `start`.
    return text + "SUMMARY:" + title + "\nDTSTART:" + start + '\n' + extra + "\nEND:VEVENT\n";
}

struct DuplicateCase {
    std::string name;
    QByteArray body;
    QStringList titles; // of the occurrences in January 2024, by start
    // Overrides and superseded copies share the identifier of their UID, so this can be smaller
    // than the number of titles or components.
    qsizetype events;   // identifiers in the file
};

class ItemFileDuplicates : public ItemFileReading,
                           public ::testing::WithParamInterface<DuplicateCase> {};

// Copies compete when they share both UID and RECURRENCE-ID. The higher SEQUENCE wins, then the
// later DTSTAMP, then the later place in the file.
TEST_P(ItemFileDuplicates, OnlyTheLatestRevisionStands)
{
    const DuplicateCase &row = GetParam();
    const ItemFilePtr file = parse(row.body);
    ASSERT_TRUE(file);
    QStringList titles;
    for (const Event &event : between(file, "2024-01-01T00:00:00Z", "2024-02-01T00:00:00Z"))
        titles.append(event.title());
    // Compares the whole list, so a superseded copy that still expands shows up as an extra title.
    EXPECT_EQ(titles, row.titles);
    const QStringList identifiers = file->eventIdentifiers();
    // Fatal, because identifiers.first() below needs a list that is not empty.
    ASSERT_EQ(identifiers.size(), row.events);
    // The set drops duplicates, so an equal size means that the identifiers differ from one
    // another.
    EXPECT_EQ(QSet<QString>(identifiers.begin(), identifiers.end()).size(), row.events);
    // The lookup by identifier gives the same copy as the window.
    const std::optional<Event> first = file->event(identifiers.first());
    ASSERT_TRUE(first);
    // Holds because in each row the first identifier also belongs to the earliest occurrence. A
    // new row has to keep that order.
    EXPECT_EQ(first->title(), row.titles.first());
}

// A missing SEQUENCE ranks below 1, and SEQUENCE 3 with a stamp of 2020 beats 2 with a stamp of
// 2023. The republished series gives January 5 and 12; if the old endless rule still counted,
// January 19 and 26 would appear too. In the override row the series itself has no SEQUENCE and
// yet stays, because overrides compete only with copies for the same RECURRENCE-ID; its January 12
// shows once, moved to the 13th.
INSTANTIATE_TEST_SUITE_P(
    Cases, ItemFileDuplicates,
    ::testing::Values(
        DuplicateCase{"higher_sequence_first",
                      component("a", "New", "SEQUENCE:2") + component("a", "Old", "SEQUENCE:1"),
                      {"New"},
                      1},
        DuplicateCase{"higher_sequence_last",
                      component("a", "Old", "") + component("a", "New", "SEQUENCE:1"),
                      {"New"},
                      1},
        DuplicateCase{"sequence_before_stamp",
                      component("a", "New", "SEQUENCE:3\nDTSTAMP:20200101T000000Z")
                          + component("a", "Old", "SEQUENCE:2\nDTSTAMP:20230101T000000Z"),
                      {"New"},
                      1},
        DuplicateCase{"later_stamp_on_equal_sequence",
                      component("a", "New", "SEQUENCE:1\nDTSTAMP:20231201T090000Z")
                          + component("a", "Old", "SEQUENCE:1\nDTSTAMP:20231130T090000Z"),
                      {"New"},
                      1},
        DuplicateCase{"full_tie_takes_the_last",
                      component("a", "Old", "DTSTAMP:20231201T090000Z")
                          + component("a", "New", "DTSTAMP:20231201T090000Z"),
                      {"New"},
                      1},
        DuplicateCase{"republished_series_ends_earlier",
                      component("a", "Old", "SEQUENCE:0\nRRULE:FREQ=WEEKLY")
                          + component("a", "New", "SEQUENCE:1\nRRULE:FREQ=WEEKLY;COUNT=2"),
                      {"New", "New"},
                      1},
        DuplicateCase{
            "overrides_of_one_occurrence",
            component("a", "Series", "RRULE:FREQ=WEEKLY;COUNT=3")
                + component("a", "Moved new", "SEQUENCE:2\nRECURRENCE-ID:20240112T140000Z",
                            "20240113T140000Z")
                + component("a", "Moved old", "SEQUENCE:1\nRECURRENCE-ID:20240112T140000Z",
                            "20240112T160000Z"),
            {"Series", "Moved new", "Series"},
            1},
        DuplicateCase{"other_uids_stay",
                      component("a", "A", "")
                          + component("b", "B", "SEQUENCE:5", "20240106T140000Z"),
                      {"A", "B"},
                      2},
        DuplicateCase{"components_without_uid_stay_apart",
                      component("", "One", "") + component("", "Two", "", "20240106T140000Z")
                          + component("", "Three", "", "20240107T140000Z"),
                      {"One", "Two", "Three"},
                      3}),
    RowName());

// The middle component's real UID is "#2", which looks like a number given to a component without
// UID. Identifiers made up for the other two must not collide with it.
TEST_F(ItemFileReading, ComponentsWithoutUidKeepTheirOwnIdentifiers)
{
    const ItemFilePtr file = parse(component("", "One", "") + component("#2", "Looks numbered", "")
                                   + component("", "Two", "", "20240106T140000Z"));
    ASSERT_TRUE(file);
    const QStringList identifiers = file->eventIdentifiers();
    ASSERT_EQ(identifiers.size(), 3);
    QStringList titles;
    // Looks each identifier up again: if two components shared one, a title would appear twice and
    // another would be missing.
    for (const QString &identifier : identifiers) {
        const std::optional<Event> event = file->event(identifier);
        ASSERT_TRUE(event);
        titles.append(event->title());
    }
    // The order is that of the file. "One" and "Looks numbered" start at the same instant, so
    // their starts could not settle it.
    EXPECT_EQ(titles, QStringList({"One", "Looks numbered", "Two"}));
    EXPECT_EQ(file->componentCount(), 3);
}

// --- Rules in other calendar scales ---------------------------------------------------------

struct ScaleCase {
    std::string name;
    QByteArray lines; // DTSTART and RRULE
    // Both ends are UTC instants, while `dates` is read in the fixture's New York time.
    const char *from;
    const char *to;
    QStringList dates; // local dates of the occurrences in [from, to)
};

class ItemFileCalendarScales : public ItemFileReading,
                               public ::testing::WithParamInterface<ScaleCase> {};

// Rules with RSCALE count months and days in the named calendar, and SKIP says where a date goes
// that a year or month lacks. Results are compared as Gregorian dates.
TEST_P(ItemFileCalendarScales, ExpandAsTheirCalendarCounts)
{
    const ScaleCase &row = GetParam();
    const ItemFilePtr file = parse("BEGIN:VEVENT\nUID:s\n" + row.lines + "\nEND:VEVENT");
    ASSERT_TRUE(file);
    QStringList dates;
    const QList<Event> events = between(file, row.from, row.to);
    // Noon UTC is morning in New York and an all-day event starts at local midnight, so the local
    // date is the intended day in both kinds of row.
    for (const Event &event : events)
        dates.append(event.startDate().toLocalTime().date().toString(Qt::ISODate));
    EXPECT_EQ(dates, row.dates);
    // A single date does not tell whether the event repeats: the one-day window shows one date of
    // an endless series, while the unknown scale leaves the start alone. Both rows skip these
    // checks.
    if (row.dates.size() > 1) {
        // A series, but not one that RecurrenceRule can state.
        EXPECT_TRUE(events.first().hasRecurrenceRules());
        EXPECT_TRUE(events.first().recurrenceRules().isEmpty());
    }
}

// February 29 moves forward to March 1 in 2017 but stays in 2020; the 31st moves back to April 30.
// The Chinese rule has no BYMONTH, so it repeats the start's own Chinese date, which wanders
// between January and February. COUNT=3 includes the start and ends in 2015. The Hebrew rule's
// window runs to 2030, so it is UNTIL that stops it after 2024.
INSTANTIATE_TEST_SUITE_P(
    Cases, ItemFileCalendarScales,
    ::testing::Values(
        ScaleCase{
            "leap_day_skips_forward",
            "DTSTART:20160229T120000Z\n"
            "RRULE:FREQ=YEARLY;BYMONTH=2;BYMONTHDAY=29;RSCALE=GREGORIAN;SKIP=FORWARD",
            "2016-01-01T00:00:00Z",
            "2022-01-01T00:00:00Z",
            {"2016-02-29", "2017-03-01", "2018-03-01", "2019-03-01", "2020-02-29", "2021-03-01"}},
        // Listed from shortly before the window, not from the series' start, yet the skipped
        // date that lands at the window's start is there.
        ScaleCase{"skipped_date_at_the_window_start",
                  "DTSTART:20160229T120000Z\n"
                  "RRULE:FREQ=YEARLY;BYMONTH=2;BYMONTHDAY=29;RSCALE=GREGORIAN;SKIP=FORWARD",
                  "2033-03-01T00:00:00Z",
                  "2033-03-02T00:00:00Z",
                  {"2033-03-01"}},
        ScaleCase{"month_end_skips_backward",
                  "DTSTART:20240131T120000Z\n"
                  "RRULE:FREQ=MONTHLY;BYMONTHDAY=31;RSCALE=GREGORIAN;SKIP=BACKWARD",
                  "2024-01-01T00:00:00Z",
                  "2024-06-01T00:00:00Z",
                  {"2024-01-31", "2024-02-29", "2024-03-31", "2024-04-30", "2024-05-31"}},
        ScaleCase{
            "chinese_new_year",
            "DTSTART;VALUE=DATE:20130210\nRRULE:RSCALE=CHINESE;FREQ=YEARLY",
            "2020-01-01T00:00:00Z",
            "2026-01-01T00:00:00Z",
            {"2020-01-25", "2021-02-12", "2022-02-01", "2023-01-22", "2024-02-10", "2025-01-29"}},
        ScaleCase{"chinese_with_count",
                  "DTSTART;VALUE=DATE:20130210\nRRULE:RSCALE=CHINESE;FREQ=YEARLY;COUNT=3",
                  "2010-01-01T00:00:00Z",
                  "2030-01-01T00:00:00Z",
                  {"2013-02-10", "2014-01-31", "2015-02-19"}},
        ScaleCase{"hebrew_first_day_of_hanukkah",
                  "DTSTART;VALUE=DATE:20221219\n"
                  "RRULE:RSCALE=HEBREW;FREQ=YEARLY;BYMONTH=3;BYMONTHDAY=25;UNTIL=20241231",
                  "2020-01-01T00:00:00Z",
                  "2030-01-01T00:00:00Z",
                  {"2022-12-19", "2023-12-08", "2024-12-26"}},
        ScaleCase{"unknown_scale_keeps_the_start",
                  "DTSTART;VALUE=DATE:20130210\nRRULE:RSCALE=X-MOON;FREQ=YEARLY",
                  "2010-01-01T00:00:00Z",
                  "2030-01-01T00:00:00Z",
                  {"2013-02-10"}}),
    RowName());

// Scaled rules must respect the same limits as plain ones: an endless one is reported as endless,
// a dense one is capped, and one that would be too costly to search falls back to its start.
TEST_F(ItemFileReading, CalendarScaleSeriesKeepTheBounds)
{
    const ItemFilePtr yearly = parse("BEGIN:VEVENT\nUID:y\nDTSTART;VALUE=DATE:20130210\n"
                                     "RRULE:RSCALE=CHINESE;FREQ=YEARLY\nEND:VEVENT");
    ASSERT_TRUE(yearly);
    EXPECT_EQ(yearly->latestEnd(), ItemFile::kEndless);
    // Nearly four centuries after the start the yearly date is still found, exactly once in the
    // year.
    EXPECT_EQ(between(yearly, "2400-01-01T00:00:00Z", "2401-01-01T00:00:00Z").size(), 1);

    // Below a month the scale changes nothing, and the usual cap holds.
    const ItemFilePtr everySecond = parse("BEGIN:VEVENT\nUID:s\nDTSTART:20240101T000000Z\n"
                                          "RRULE:RSCALE=CHINESE;FREQ=SECONDLY\nEND:VEVENT");
    ASSERT_TRUE(everySecond);
    // The window holds 365 days of seconds, over 31 million, so the cap decides the size.
    EXPECT_EQ(between(everySecond, "2023-12-31T00:00:00Z", "2024-12-31T00:00:00Z").size(),
              ItemFile::kMaxOccurrencesPerSeries);

    // Rules whose dates most years lack would make libical search for centuries in one step;
    // they keep their start alone, as do rules that use a scale's days below a month.
    for (const char *rule : {"RSCALE=CHINESE;FREQ=YEARLY;BYMONTH=1L;BYMONTHDAY=30",
                             "RSCALE=CHINESE;FREQ=MONTHLY;BYMONTHDAY=1;BYDAY=2MO",
                             "RSCALE=CHINESE;FREQ=HOURLY;BYYEARDAY=385"}) {
        SCOPED_TRACE(rule);
        const ItemFilePtr file = parse(QByteArray("BEGIN:VEVENT\nUID:r\nDTSTART:20130210T000000Z\n"
                                                  "RRULE:")
                                       + rule + "\nEND:VEVENT");
        ASSERT_TRUE(file);
        // The window covers 17 years from the start of 2013, so one result means that the rule was
        // not expanded.
        EXPECT_EQ(between(file, "2010-01-01T00:00:00Z", "2030-01-01T00:00:00Z").size(), 1);
    }
}

// --- Durations past the supported years ------------------------------------------------------

struct FarEndCase {
    std::string name;
    QByteArray lines;
    const char *start;
    // Rows in UTC use this default. A row in another zone has to give its own value, because the
    // limit is a wall time there.
    const char *end = "9999-12-31T23:59:59Z"; // the last second of the event's own clock
};

class ItemFileFarEnd : public ItemFileReading, public ::testing::WithParamInterface<FarEndCase> {};

// A duration that overflows or leads beyond year 9999 is cut to the last supported second, rather
// than wrapping round or giving an invalid end.
TEST_P(ItemFileFarEnd, EndsWithTheSupportedYears)
{
    const FarEndCase &row = GetParam();
    const ItemFilePtr file = parse("BEGIN:VEVENT\nUID:far\n" + row.lines + "\nEND:VEVENT");
    ASSERT_TRUE(file);
    const std::optional<Event> event = file->event(QStringLiteral("work/team/item.ics"));
    ASSERT_TRUE(event);
    EXPECT_EQ(iso(event->startDate()), QString::fromLatin1(row.start));
    EXPECT_EQ(iso(event->endDate()), QString::fromLatin1(row.end));
    // At least, not equal: latestEnd() is a bound to search by and may lie later than the real
    // end.
    EXPECT_GE(file->latestEnd(), event->endDate().toSecsSinceEpoch());
    // Still there far later, with the same end.
    const QList<Event> later = between(file, "5000-01-01T00:00:00Z", "5000-01-02T00:00:00Z");
    // The event began in 2024 and is found on a day in the year 5000 because windows select by
    // overlap, not by start.
    ASSERT_EQ(later.size(), 1);
    EXPECT_EQ(later.first().endDate(), event->endDate());
}

// The weeks exceed 64 bits once turned into seconds. The other two fit but go too far: 3,000,000
// days are about 8,200 years and 99,999,999 hours about 11,400. Berlin is an hour ahead of UTC in
// December, so its 23:59:59 is 22:59:59Z.
INSTANTIATE_TEST_SUITE_P(
    Cases, ItemFileFarEnd,
    ::testing::Values(
        FarEndCase{"overflowing_weeks", "DTSTART:20240105T140000Z\nDURATION:P999999999999999999W",
                   "2024-01-05T14:00:00Z"},
        FarEndCase{"overflowing_weeks_in_a_zone",
                   "DTSTART;TZID=Europe/Berlin:20240105T140000\nDURATION:P999999999999999999W",
                   "2024-01-05T13:00:00Z", "9999-12-31T22:59:59Z"},
        FarEndCase{"days_past_the_last_year", "DTSTART:20240105T140000Z\nDURATION:P3000000D",
                   "2024-01-05T14:00:00Z"},
        FarEndCase{"hours_past_the_last_year", "DTSTART:20240105T140000Z\nDURATION:PT99999999H",
                   "2024-01-05T14:00:00Z"}),
    RowName());

// The cut applies to each occurrence, not just to the first.
TEST_F(ItemFileReading, SeriesWithAnOverflowingDurationKeepsValidEnds)
{
    const ItemFilePtr file = parse("BEGIN:VEVENT\nUID:far\nDTSTART:20240105T140000Z\n"
                                   "DURATION:P999999999999999999W\nRRULE:FREQ=YEARLY;COUNT=3\n"
                                   "END:VEVENT");
    ASSERT_TRUE(file);
    // This day lies after the last start, in 2026. All three are found because their ends reach
    // the year 9999.
    const QList<Event> events = between(file, "2030-01-01T00:00:00Z", "2030-01-02T00:00:00Z");
    EXPECT_EQ(startsOf(events), QStringList({"2024-01-05T14:00:00Z", "2025-01-05T14:00:00Z",
                                             "2026-01-05T14:00:00Z"}));
    for (const Event &event : events)
        EXPECT_EQ(iso(event.endDate()), QStringLiteral("9999-12-31T23:59:59Z"));
}

} // namespace
