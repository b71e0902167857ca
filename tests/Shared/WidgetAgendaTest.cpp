/*
 * Checks how WidgetAgenda places events on today and the days before a fourteen-day horizon, and
 * how WidgetTime words clock times. Helpers turn day offsets and New York clock texts into events
 * around one fixed now, Tuesday 14:00, so expected results do not depend on the day the tests run.
 * Several tests walk a table of rows, each traced by name, then build an agenda from events, a now
 * and a zone and compare its lists, labels or sentences. The texts depend on Qt's default locale,
 * which the whole process shares, so it is pinned by a guard before the agenda is built and put
 * back when the guard goes.
 */
#include "WidgetAgenda.h"

#include "Printers.h"

#include <QLocale>
#include <QStringList>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <optional>

namespace {

// Pins the default locale for one test and restores the one before.
class PinnedLocale {
public:
    explicit PinnedLocale(const char *name)
    {
        QLocale::setDefault(QLocale(QString::fromLatin1(name)));
    }
    // Guards may be nested: they go in reverse order, so an inner German one gives back the
    // fixture's en_US before the fixture gives back the process's own locale.
    ~PinnedLocale() { QLocale::setDefault(m_previous); }
    PinnedLocale(const PinnedLocale &) = delete;
    PinnedLocale &operator=(const PinnedLocale &) = delete;

private:
    // A default-constructed QLocale takes the default of that moment. Members are built before the
    // constructor body runs, so this holds the old locale and not the pinned one.
    QLocale m_previous;
};

const QTimeZone kNewYork("America/New_York");

// Tuesday 10 March 2026, 14:00 in New York.
const QDate kToday(2026, 3, 10);

// Days are added to the date and not to an instant, so at(-1, "22:00") is Monday 9 March at 22:00
// whatever the clocks do in between. The text must be one QTime parses, with or without seconds.
QDateTime at(int dayOffset, const char *clock, const QTimeZone &zone = kNewYork)
{
    return QDateTime(kToday.addDays(dayOffset), QTime::fromString(QString::fromLatin1(clock)),
                     zone);
}

// Must stay below kNewYork and kToday: objects at namespace scope are built in the order they are
// declared, and at() reads both.
const QDateTime kNow = at(0, "14:00");

// Each event gets one calendar in the fallback colour, and its eventIdentifier equals its id, so
// tests need only vary what they are about.
CalEvent event(const char *id, const QDateTime &start, const QDateTime &end, bool allDay = false,
               const char *title = "Event")
{
    CalEvent result;
    result.id = QString::fromLatin1(id);
    result.eventIdentifier = result.id;
    result.title = QString::fromUtf8(title);
    result.start = start;
    result.end = end;
    result.isAllDay = allDay;
    result.calendars = {{QStringLiteral("cal"), QStringLiteral("Calendar"), RGB::fallback()}};
    return result;
}

// The end day is exclusive: allDay("a", 0, 1) covers today alone, allDay("a", 1, 4) covers three
// days from tomorrow, and equal days make an event of no length.
CalEvent allDay(const char *id, int firstDay, int endDay)
{
    return event(id, at(firstDay, "00:00"), at(endDay, "00:00"), true);
}

// Keeps the list's order, so comparing the result checks both which events are there and how they
// are sorted.
QStringList ids(const QList<CalEvent> &events)
{
    QStringList result;
    for (const CalEvent &e : events)
        result.append(e.id);
    return result;
}

// Where the agenda put one event: "today", "day+N" (days after today), "dropped", or
// "listed N times" when it shows up more than once.
QString placement(const WidgetAgenda &agenda, const QString &id)
{
    QStringList places;
    const auto look = [&](const WidgetAgenda::Day &day, const QString &name) {
        // Searches both lists of a day, so an event filed as all-day and as timed counts twice.
        for (const CalEvent &e : day.allDay + day.timed) {
            if (e.id == id)
                places.append(name);
        }
    };
    look(agenda.today, QStringLiteral("today"));
    for (const WidgetAgenda::Day &day : agenda.upcoming)
        look(day, QStringLiteral("day+%1").arg(kToday.daysTo(day.day.date())));
    if (places.isEmpty())
        return QStringLiteral("dropped");
    // A single expected word such as "day+1" therefore also proves that an event spanning several
    // days is listed on one of them only.
    if (places.size() > 1)
        return QStringLiteral("listed %1 times").arg(places.size());
    return places.first();
}

class WidgetAgendaTest : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture for every test, so the locale is en_US before the test body
    // makes its first agenda.
    PinnedLocale m_locale{"en_US"};
};

TEST_F(WidgetAgendaTest, EventsLandOnTheirDayOrAreDropped)
{
    struct Row {
        const char *name;
        CalEvent event;
        const char *expected;
    };
    // The rows pin the edges. The horizon is the start of day 14 and is exclusive: a start at
    // 23:59:59 on day 13 is kept, one at 00:00 on day 14 is not. An event that began earlier
    // counts for today while it still runs. A timed event ending exactly at now is over, but one
    // of no length at now is kept. All-day events are measured against today's start instead, so
    // one of no length today stays although now is 14:00.
    const Row rows[] = {
        {"began yesterday, still running", event("a", at(-1, "22:00"), at(0, "15:00")), "today"},
        {"began yesterday, over", event("a", at(-1, "22:00"), at(0, "09:00")), "dropped"},
        {"ends exactly at now", event("a", at(0, "13:00"), kNow), "dropped"},
        {"zero length exactly at now", event("a", kNow, kNow), "today"},
        {"zero length earlier today", event("a", at(0, "09:00"), at(0, "09:00")), "dropped"},
        {"later today", event("a", at(0, "16:00"), at(0, "17:00")), "today"},
        {"today past midnight", event("a", at(0, "23:00"), at(1, "01:00")), "today"},
        {"tomorrow past midnight", event("a", at(1, "23:00"), at(2, "01:00")), "day+1"},
        {"a second before the horizon", event("a", at(13, "23:59:59"), at(14, "01:00")), "day+13"},
        {"at the horizon", event("a", at(14, "00:00"), at(14, "01:00")), "dropped"},
        {"all day, yesterday to tomorrow", allDay("a", -1, 2), "today"},
        {"all day, ended at today's start", allDay("a", -1, 0), "dropped"},
        {"all day, today until midnight", allDay("a", 0, 1), "today"},
        {"all day, no length, today", allDay("a", 0, 0), "today"},
        {"all day, no length, in three days", allDay("a", 3, 3), "day+3"},
        {"all day, three days from tomorrow", allDay("a", 1, 4), "day+1"},
        {"all day, last day before the horizon", allDay("a", 13, 14), "day+13"},
        {"all day, at the horizon", allDay("a", 14, 15), "dropped"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const WidgetAgenda agenda({row.event}, kNow, kNewYork);
        EXPECT_EQ(placement(agenda, row.event.id), QString::fromLatin1(row.expected));
        // Holds in every row: today keeps its midnight even when the event is dropped or lies on
        // another day.
        EXPECT_EQ(agenda.today.day, at(0, "00:00"));
        for (const WidgetAgenda::Day &day : agenda.upcoming)
            EXPECT_EQ(day.day.time(), QTime(0, 0));
    }
}

TEST_F(WidgetAgendaTest, TodayIsDoneOnlyWhenTodaysTimedEventsAreAllOver)
{
    struct Row {
        const char *name;
        QList<CalEvent> events;
        bool done;
    };
    // Done needs at least one timed event that reached into today, and none of those left. Last
    // night's event ending at 09:00 counts; one ending at 00:00 sharp never touched today and does
    // not. All-day events and tomorrow's are ignored.
    const Row rows[] = {
        {"no events", {}, false},
        {"began yesterday, ended this morning",
         {event("a", at(-1, "22:00"), at(0, "09:00"))},
         true},
        {"one over, one to come",
         {event("a", at(0, "09:00"), at(0, "10:00")), event("b", at(0, "16:00"), at(0, "17:00"))},
         false},
        {"only all-day events", {allDay("a", 0, 1)}, false},
        {"ended at today's start", {event("a", at(-1, "22:00"), at(0, "00:00"))}, false},
        {"only tomorrow's events", {event("a", at(1, "09:00"), at(1, "10:00"))}, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const WidgetAgenda agenda(row.events, kNow, kNewYork);
        EXPECT_EQ(agenda.todayIsDone, row.done);
        // The note depends on todayIsDone alone and not on whether today's list is empty: the row
        // with an event at 16:00 still gives "No events today".
        EXPECT_EQ(agenda.emptyTodayNote(), row.done ? QStringLiteral("No more events today")
                                                    : QStringLiteral("No events today"));
    }
}

TEST_F(WidgetAgendaTest, ListsFollowTheAgendaOrder)
{
    const QDateTime start = at(1, "09:00");
    // Given out of order on purpose. Timed events sort by start, then the longer first, then
    // title, then id. "long" is titled "Zed" yet precedes the items because it ends at 12:00, and
    // "Item 2" precedes "Item 10" because digits compare as numbers.
    const QList<CalEvent> events = {
        event("late", at(1, "11:00"), at(1, "12:00")),
        event("item10", start, at(1, "10:00"), false, "Item 10"),
        event("twin-b", start, at(1, "10:00"), false, "Twin"),
        event("long", start, at(1, "12:00"), false, "Zed"),
        event("item2", start, at(1, "10:00"), false, "Item 2"),
        event("twin-a", start, at(1, "10:00"), false, "Twin"),
        event("early", at(1, "08:00"), at(1, "08:30"), false, "Zed"),
        allDay("all-day-long", 1, 3),
        allDay("all-day", 1, 2),
    };
    const WidgetAgenda agenda(events, kNow, kNewYork);
    // Must stop the test on failure, since first() needs a non-empty list. The size also shows
    // that an all-day event running into day 2 opens no entry for that second day.
    ASSERT_EQ(agenda.upcoming.size(), 1);
    EXPECT_EQ(ids(agenda.upcoming.first().allDay), (QStringList{"all-day-long", "all-day"}));
    EXPECT_EQ(ids(agenda.upcoming.first().timed),
              (QStringList{"early", "long", "item2", "item10", "twin-a", "twin-b", "late"}));
}

TEST_F(WidgetAgendaTest, TitlesTheCollatorCallsEqualStillHaveOneOrder)
{
    const QDateTime start = at(1, "09:00");
    const QDateTime end = at(1, "10:00");
    struct Row {
        const char *name;
        const char *first;
        const char *second;
    };
    // Case and leading zeros do not matter to the collator; the code units decide.
    const Row rows[] = {
        {"case only", "Item", "item"},
        {"leading zero", "Room 02", "Room 2"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // The ids run against the expected order, "z" before "a", so falling through to the id
        // tie-break would fail the test.
        const CalEvent first = event("z", start, end, false, row.first);
        const CalEvent second = event("a", start, end, false, row.second);
        EXPECT_TRUE(WidgetAgenda::agendaLess(first, second));
        // A sort needs a strict order, so exactly one direction may be true. "I" has a lower code
        // unit than "i", and "0" a lower one than "2".
        EXPECT_FALSE(WidgetAgenda::agendaLess(second, first));
        // Passed in the wrong order, so a stable sort that took the titles as equal would leave
        // them reversed.
        const WidgetAgenda agenda({second, first}, kNow, kNewYork);
        EXPECT_EQ(ids(agenda.upcoming.first().timed), (QStringList{"z", "a"}));
    }
}

TEST_F(WidgetAgendaTest, LabelsNameTodayTomorrowAndOtherDays)
{
    const WidgetAgenda agenda({}, kNow, kNewYork);
    // A label depends on the calendar day and not the hour: 00:00 and 23:59 both give "Today",
    // although one lies before now and one after.
    EXPECT_EQ(agenda.label(at(0, "00:00")), QStringLiteral("Today"));
    EXPECT_EQ(agenda.label(at(0, "23:59")), QStringLiteral("Today"));
    EXPECT_EQ(agenda.label(at(1, "18:00")), QStringLiteral("Tomorrow"));
    // English as ICU writes it: the day of the month before the weekday.
    EXPECT_EQ(agenda.label(at(2, "00:00")), QStringLiteral("12 Thu"));
    // Day 22 is 1 April, in another month than now, and here the label names the month too.
    EXPECT_EQ(agenda.label(at(22, "00:00")), QStringLiteral("Wed, Apr 1"));
    // The day is the zone's: 01:00 in New York is still the evening before in Los Angeles.
    const WidgetAgenda west({}, kNow, QTimeZone("America/Los_Angeles"));
    // In Los Angeles now is 11:00 on the 10th and the labelled instant is 22:00 on the 11th, hence
    // "Tomorrow". Read in New York it would be the 12th.
    EXPECT_EQ(west.label(at(2, "01:00")), QStringLiteral("Tomorrow"));
}

TEST_F(WidgetAgendaTest, DayLabelsFollowTheLocale)
{
    // Pinned before the agenda is built, so the labels are German whether the locale is read on
    // construction or on each call.
    const PinnedLocale german("de_DE");
    const WidgetAgenda agenda({}, kNow, kNewYork);
    EXPECT_EQ(agenda.label(at(2, "00:00")), QStringLiteral("Do., 12."));
    EXPECT_EQ(agenda.label(at(22, "00:00")), QStringLiteral("Mi., 1. Apr."));
}

// Before the Gregorian reform the labels still name the day the agenda lists, counted as
// QDate counts it.
TEST_F(WidgetAgendaTest, EarlyLabelsNameTheirOwnDay)
{
    const QTimeZone utc = QTimeZone::utc();
    const WidgetAgenda agenda({}, QDateTime(QDate(1500, 2, 20), QTime(9, 0), utc), utc);
    // QDate carries the Gregorian rules back without a break, and that calendar repeats every 400
    // years: 10 March 1500 is a Saturday, as 10 March 1900 was. A calendar that switches to Julian
    // rules would name another weekday.
    EXPECT_EQ(agenda.label(QDateTime(QDate(1500, 3, 10), QTime(12, 0), utc)),
              QStringLiteral("Sat, Mar 10"));
    const WidgetAgenda first({}, QDateTime(QDate(1, 1, 1), QTime(9, 0), utc), utc);
    // Only the beginning is compared, because the summary goes on after the date with the year or
    // the notes on events left to other tests.
    EXPECT_TRUE(first.accessibilitySummary(0).startsWith(QStringLiteral("Monday, January 1")))
        << first.accessibilitySummary(0).toStdString();
}

TEST_F(WidgetAgendaTest, DaysAreCalendarDaysAcrossClockChanges)
{
    // New York moves its clocks forward on 8 March 2026: fourteen days after 1 March end at
    // midnight on the 15th, not an hour later.
    const QDateTime now(QDate(2026, 3, 1), QTime(12, 0), kNewYork);
    // Starts half an hour before the horizon and ends half an hour after it: the start decides, so
    // it is listed.
    const CalEvent lastEvening =
        event("last", QDateTime(QDate(2026, 3, 14), QTime(23, 30), kNewYork),
              QDateTime(QDate(2026, 3, 15), QTime(0, 30), kNewYork));
    // Falls between midnight and 01:00 on the 15th. Counting fourteen times 24 hours from the
    // start of 1 March would put the horizon at 01:00 and wrongly let this one in.
    const CalEvent atHorizon =
        event("horizon", QDateTime(QDate(2026, 3, 15), QTime(0, 30), kNewYork),
              QDateTime(QDate(2026, 3, 15), QTime(1, 0), kNewYork));
    const WidgetAgenda agenda({lastEvening, atHorizon}, now, kNewYork);
    ASSERT_EQ(agenda.upcoming.size(), 1);
    EXPECT_EQ(ids(agenda.upcoming.first().timed), QStringList{"last"});

    // Santiago skips from midnight to 01:00 on 6 September 2026: that day starts at 01:00.
    const QTimeZone santiago("America/Santiago");
    const QDateTime saturday(QDate(2026, 9, 5), QTime(12, 0), santiago);
    const QDateTime sundayStart(QDate(2026, 9, 6), QTime(1, 0), santiago);
    // Checks the premise first: with time zone rules that lack this gap, the test stops here with
    // its own message instead of blaming the agenda.
    ASSERT_EQ(QDate(2026, 9, 6).startOfDay(santiago), sundayStart) << "zone data changed";
    const WidgetAgenda chile({event("s", sundayStart, sundayStart.addSecs(1800))}, saturday,
                             santiago);
    ASSERT_EQ(chile.upcoming.size(), 1);
    // The start of a day is its first existing instant, so code that takes every day to begin at
    // 00:00 breaks here.
    EXPECT_EQ(chile.upcoming.first().day, sundayStart);
    EXPECT_EQ(chile.label(sundayStart), QStringLiteral("Tomorrow"));
    // The closing note goes by the list passed in, not by the agenda's events: an empty list gets
    // a section although the agenda has an event tomorrow. That section's day must respect the gap
    // as well.
    EXPECT_EQ(chile.withClosingNote({}).first().day, sundayStart);
}

TEST_F(WidgetAgendaTest, SectionsCarryLabelsEventsAndNotes)
{
    const QList<CalEvent> events = {
        event("meeting", at(0, "16:00"), at(0, "17:00")),
        allDay("holiday", 0, 1),
        event("dentist", at(3, "09:00"), at(3, "10:00")),
        allDay("trip", 3, 5),
    };
    const WidgetAgenda agenda(events, kNow, kNewYork);
    const QList<WidgetAgenda::Section> sections = agenda.sections();
    ASSERT_EQ(sections.size(), 2);

    EXPECT_EQ(sections[0].day, at(0, "00:00"));
    // Today has no header, only a continuation text, whereas a later day carries the same label in
    // both. Callers must handle the missing value.
    EXPECT_EQ(sections[0].header, std::nullopt);
    EXPECT_EQ(sections[0].continuation, QStringLiteral("Today"));
    EXPECT_EQ(ids(sections[0].events), (QStringList{"holiday", "meeting"}));
    // Set although today has two events, so a note alone does not mean that the section is empty;
    // look at its events.
    EXPECT_EQ(sections[0].emptyNote, QStringLiteral("No events today"));

    EXPECT_EQ(sections[1].day, at(3, "00:00"));
    EXPECT_EQ(sections[1].header, QStringLiteral("13 Fri"));
    EXPECT_EQ(sections[1].continuation, QStringLiteral("13 Fri"));
    EXPECT_EQ(ids(sections[1].events), (QStringList{"trip", "dentist"}));
    EXPECT_EQ(sections[1].emptyNote, std::nullopt);

    EXPECT_EQ(agenda.upcomingSections().size(), 1);
    // A list that already has a section comes back without a closing note.
    EXPECT_EQ(agenda.withClosingNote(agenda.upcomingSections()).size(), 1);
    // Timed events run on across days, today's meeting and then the dentist on day 3, with both
    // all-day events left out.
    EXPECT_EQ(ids(agenda.nextTimedEvents()), (QStringList{"meeting", "dentist"}));
}

TEST_F(WidgetAgendaTest, AnEmptyFortnightClosesWithANote)
{
    // The event today does not count towards the fortnight: upcomingSections() leaves today out,
    // so the list is empty and the note is added.
    const WidgetAgenda agenda({event("a", at(0, "16:00"), at(0, "17:00"))}, kNow, kNewYork);
    const QList<WidgetAgenda::Section> closing = agenda.withClosingNote(agenda.upcomingSections());
    ASSERT_EQ(closing.size(), 1);
    // The closing section is dated tomorrow, the first day it speaks for, though nothing is listed
    // there.
    EXPECT_EQ(closing[0].day, at(1, "00:00"));
    EXPECT_EQ(closing[0].header, std::nullopt);
    EXPECT_EQ(closing[0].continuation, QString());
    EXPECT_TRUE(closing[0].events.isEmpty());
    EXPECT_EQ(closing[0].emptyNote, QStringLiteral("Nothing in the next two weeks"));
}

TEST_F(WidgetAgendaTest, DescriptionsSayAllDayNowOrAt)
{
    // The agenda is empty because describe() works on the event it is given and does not look it
    // up.
    const WidgetAgenda agenda({}, kNow, kNewYork);
    EXPECT_EQ(agenda.describe(allDay("a", 0, 1)), QStringLiteral("Event, all day"));
    // 14:00 lies between 13:00 and 15:30, so the end is spoken instead of the start. An event of
    // no length at now has no end worth naming and keeps the "at" form.
    EXPECT_EQ(agenda.describe(event("a", at(0, "13:00"), at(0, "15:30"))),
              QStringLiteral("Event, now until 3:30 PM"));
    EXPECT_EQ(agenda.describe(event("a", kNow, kNow)), QStringLiteral("Event at 2:00 PM"));
    EXPECT_EQ(agenda.describe(event("a", at(1, "09:05"), at(1, "10:00"))),
              QStringLiteral("Event at 9:05 AM"));
    // A title that looks like a placeholder stays as it is.
    EXPECT_EQ(agenda.describe(event("a", at(1, "09:05"), at(1, "10:00"), false, "%2 sync")),
              QStringLiteral("%2 sync at 9:05 AM"));
}

TEST_F(WidgetAgendaTest, SummarySpeaksTheDateThenUpToTheLimit)
{
    const QList<CalEvent> busy = {
        event("a", at(0, "15:00"), at(0, "16:00"), false, "Standup"),
        event("b", at(0, "17:00"), at(0, "18:00"), false, "Review"),
        event("c", at(1, "12:00"), at(1, "13:00"), false, "Lunch"),
        event("d", at(1, "15:00"), at(1, "16:00"), false, "Gym"),
    };
    struct Row {
        const char *name;
        QList<CalEvent> events;
        int limit;
        const char *expected;
    };
    // The limit counts events over all days, not per day: 3 takes both of today's and Lunch, and
    // Gym is left out. "No events today" is said only if today has none, so the busy day at limit
    // 0 gives the bare date and no false claim. Semicolons part events within a day, full stops
    // part days.
    const Row rows[] = {
        {"nothing today, limit 0", {}, 0, "Tuesday, March 10. No events today"},
        {"nothing today, events tomorrow",
         {busy[2]},
         3,
         "Tuesday, March 10. No events today. Tomorrow: Lunch at 12:00 PM"},
        {"busy, limit 0", busy, 0, "Tuesday, March 10"},
        {"busy, limit 3", busy, 3,
         "Tuesday, March 10. Standup at 3:00 PM; Review at 5:00 PM. Tomorrow: Lunch at 12:00 PM"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const WidgetAgenda agenda(row.events, kNow, kNewYork);
        EXPECT_EQ(agenda.accessibilitySummary(row.limit), QString::fromUtf8(row.expected));
    }
}

TEST_F(WidgetAgendaTest, SampleEventsFollowTheHourOfNow)
{
    struct Row {
        const char *name;
        const char *now;
        const char *focusStart;
        const char *gymStart;
        // A full date and time, unlike the clock texts beside it, because the late row's gym ends
        // at 00:30 on the next day.
        QDateTime gymEnd;
    };
    // The first sample moves with now, but not one for one: from 06:00 to 12:40 it shifts by four
    // hours only. The minutes of now do not carry over, and the gym starts four hours after the
    // first sample in all three rows.
    const Row rows[] = {
        {"early morning", "06:00", "07:30", "11:30", at(0, "12:30")},
        {"midday", "12:40", "11:30", "15:30", at(0, "16:30")},
        {"late evening", "23:00", "19:30", "23:30", at(1, "00:30")},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const QList<CalEvent> samples = WidgetAgenda::sampleEvents(at(0, row.now), kNewYork);
        // Stops before the indexing below could run past the end of a shorter list.
        ASSERT_EQ(samples.size(), 9);
        EXPECT_EQ(samples[0].start, at(0, row.focusStart));
        EXPECT_EQ(samples[0].end, samples[0].start.addSecs(90 * 60));
        EXPECT_EQ(samples[3].start, at(0, row.gymStart));
        EXPECT_EQ(samples[3].end, row.gymEnd);
    }

    const QList<CalEvent> samples = WidgetAgenda::sampleEvents(at(0, "06:00"), kNewYork);
    ASSERT_EQ(samples.size(), 9);
    for (int i = 0; i < samples.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(samples[i].id, QStringLiteral("sample-%1").arg(i));
        EXPECT_EQ(samples[i].eventIdentifier, samples[i].id);
        EXPECT_EQ(samples[i].externalID, std::nullopt);
        EXPECT_FALSE(samples[i].isDeclined || samples[i].isTentative || samples[i].isCanceled);
        EXPECT_EQ(samples[i].copies, 1);
        EXPECT_EQ(samples[i].richness, 0);
        EXPECT_TRUE(samples[i].duplicateIDs.isEmpty());
    }
    const CalendarRef work{"sample-work", "Work", {0.2, 0.47, 0.96}};
    const CalendarRef home{"sample-home", "Home", {0.95, 0.55, 0.15}};
    const CalendarRef family{"sample-family", "Family", {0.3, 0.75, 0.4}};
    EXPECT_EQ(samples[2].title, QStringLiteral("Design review"));
    EXPECT_EQ(samples[2].location, QStringLiteral("Room 4B"));
    // List equality includes the order, so work must come before family.
    EXPECT_EQ(samples[2].calendars, (QList<CalendarRef>{work, family}));
    EXPECT_EQ(samples[4].title, QStringLiteral("Mom's birthday"));
    EXPECT_TRUE(samples[4].isAllDay);
    EXPECT_EQ(samples[4].start, at(1, "00:00"));
    // The end is the following midnight, exclusive as in the allDay() helper.
    EXPECT_EQ(samples[4].end, at(2, "00:00"));
    EXPECT_EQ(samples[5].start, at(1, "09:30"));
    EXPECT_EQ(samples[5].end, at(1, "09:45"));
    EXPECT_EQ(samples[5].calendars, (QList<CalendarRef>{work, home}));
    EXPECT_EQ(samples[8].title, QStringLiteral("Dinner"));
    EXPECT_EQ(samples[8].location, QStringLiteral("Nopa"));
    EXPECT_EQ(samples[8].start, at(2, "19:30"));
    EXPECT_EQ(samples[8].end, at(2, "21:00"));
    EXPECT_EQ(samples[8].calendars, QList<CalendarRef>{family});
}

TEST(WidgetTimeTest, HourCycleComesFromTheLocale)
{
    EXPECT_TRUE(WidgetTime::clockUses12h(QLocale(QStringLiteral("en_US"))));
    EXPECT_FALSE(WidgetTime::clockUses12h(QLocale(QStringLiteral("en_GB"))));
    EXPECT_FALSE(WidgetTime::clockUses12h(QLocale(QStringLiteral("de_DE"))));
    // Decided once: a later change of locale does not change the process's clock.
    const bool first = WidgetTime::uses12h();
    // The cached answer depends on the locale at the first call in the process, which may have
    // come from an earlier test. The pin therefore picks whichever locale has the opposite clock,
    // so a fresh reading would differ.
    const PinnedLocale other(first ? "en_GB" : "en_US");
    EXPECT_EQ(WidgetTime::uses12h(), first);
    // The overload without a flag must use the cached answer and not the locale just pinned.
    EXPECT_EQ(WidgetTime::shortTime(kNow, kNewYork), WidgetTime::shortTime(kNow, kNewYork, first));
}

TEST(WidgetTimeTest, TwelveHourTextsAreCompact)
{
    const PinnedLocale english("en_US");
    struct Row {
        const char *start;
        const char *end;
        const char *shortText;
        const char *rangeText;
    };
    // Full hours drop their minutes, and hour 0 and hour 12 both read as 12. A range names the
    // half of the day once when both ends share it, "9–10:30a", and twice when it crosses noon,
    // "11a–12p".
    const Row rows[] = {
        {"00:00", "01:00", "12a", "12–1a"},     {"00:05", "00:30", "12:05a", "12:05–12:30a"},
        {"09:00", "10:30", "9a", "9–10:30a"},   {"10:00", "11:00", "10a", "10–11a"},
        {"11:00", "12:00", "11a", "11a–12p"},   {"11:30", "13:00", "11:30a", "11:30a–1p"},
        {"12:00", "12:45", "12p", "12–12:45p"}, {"13:05", "23:59", "1:05p", "1:05–11:59p"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.start);
        EXPECT_EQ(WidgetTime::shortTime(at(0, row.start), kNewYork, true),
                  QString::fromUtf8(row.shortText));
        EXPECT_EQ(WidgetTime::range(at(0, row.start), at(0, row.end), kNewYork, true),
                  QString::fromUtf8(row.rangeText));
    }
    // The clock is read in the zone given (Berlin is five hours ahead that week).
    EXPECT_EQ(WidgetTime::shortTime(at(0, "13:05"), QTimeZone("Europe/Berlin"), true),
              QStringLiteral("6:05p"));
}

TEST(WidgetTimeTest, OtherDayPeriodMarkersFollowTheHour)
{
    const PinnedLocale chinese("zh_CN");
    // Built after the pin, so it is the Chinese locale; the expected markers come from Qt rather
    // than being spelled out here.
    const QLocale locale;
    EXPECT_EQ(WidgetTime::shortTime(at(0, "09:00"), kNewYork, true),
              QStringLiteral("9 ") + locale.amText());
    // These markers follow a space, unlike the compact "9a", and the range crosses noon, so it
    // carries both.
    EXPECT_EQ(WidgetTime::range(at(0, "11:00"), at(0, "13:30"), kNewYork, true),
              QStringLiteral("11 ") + locale.amText() + QStringLiteral("–1:30 ") + locale.pmText());
}

TEST(WidgetTimeTest, TwentyFourHourTextsArePadded)
{
    const PinnedLocale british("en_GB");
    EXPECT_EQ(WidgetTime::shortTime(at(0, "09:00"), kNewYork, false), QStringLiteral("09:00"));
    EXPECT_EQ(WidgetTime::shortTime(at(0, "21:45"), kNewYork, false), QStringLiteral("21:45"));
    EXPECT_EQ(WidgetTime::shortTime(at(0, "00:00"), kNewYork, false), QStringLiteral("00:00"));
    EXPECT_EQ(WidgetTime::range(at(0, "09:00"), at(0, "10:30"), kNewYork, false),
              QStringLiteral("09:00–10:30"));
    // An invalid time still gives a text, midnight, rather than an empty string.
    EXPECT_EQ(WidgetTime::shortTime(QDateTime(), kNewYork, false), QStringLiteral("00:00"));
}

TEST(WidgetTimeTest, FirstCharactersNeverSplitACharacter)
{
    struct Row {
        const char *name;
        const char *text;
        int count;
        const char *expected;
    };
    // The count is in characters as a reader sees them, not in QChars. Three characters outside
    // the basic plane take six QChars, an accent stays with its letter, and in the last row the
    // joined emoji is the first character and the space after it the second. A count beyond the
    // end gives the whole text.
    const Row rows[] = {
        {"plain", "Tomorrow", 3, "Tom"},
        {"shorter than the count", "Mo", 3, "Mo"},
        {"nothing asked", "Tomorrow", 0, ""},
        {"combining accent", "Sa\xcc\x88m", 2, "Sa\xcc\x88"},
        {"outside the basic plane",
         "\xf0\x9d\x92\x9c\xf0\x9d\x92\x9e\xf0\x9d\x92\x9f\xf0\x9d\x92\xa0", 3,
         "\xf0\x9d\x92\x9c\xf0\x9d\x92\x9e\xf0\x9d\x92\x9f"},
        {"emoji sequence", "\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x92\xbb ab", 2,
         "\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x92\xbb "},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(WidgetTime::firstCharacters(QString::fromUtf8(row.text), row.count),
                  QString::fromUtf8(row.expected));
    }
}

} // namespace
