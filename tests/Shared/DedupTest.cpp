/*
 * Covers the joining of event copies that come from several calendars: reducing titles to a
 * comparable form, giving each event a time slot, merging the copies that share a slot and a UID
 * or title, and sorting the result for display. Small builder functions turn compact literals into
 * events, which the tests pass to Dedup together with the calendar mirrors. Local times and
 * all-day slots depend on the time zone in force, so the fixture pins one, and the zone test pins
 * its own in each turn of its loop.
 */
#include "Dedup.h"

#include "Printers.h"
#include "TempDatabase.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

QDateTime utc(const char *text)
{
    return QDateTime::fromString(QString::fromLatin1(text), Qt::ISODateWithMs).toUTC();
}

QDateTime local(int year, int month, int day, int hour = 0, int minute = 0, int second = 0)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second));
}

qint64 seconds(const QDateTime &instant)
{
    return instant.toSecsSinceEpoch();
}

QStringList strings(std::initializer_list<const char *> texts)
{
    QStringList list;
    for (const char *text : texts)
        list.append(QString::fromUtf8(text));
    return list;
}

// Days and slots follow the local zone: pin one with a DST change on 8 March 2026.
class DedupTest : public ::testing::Test {
    // A member rather than a line in each test, so the zone is set before the body builds its
    // first local time and stays until the body ends.
    const testing_support::ScopedTimeZone m_zone{"America/New_York"};
};

TEST_F(DedupTest, NormalizeKeepsOnlyFoldedLettersMarksAndNumbers)
{
    struct Row {
        const char *name;
        const char *title;
        const char *normalized;
    };
    // Folding differs by script and kind. Accents on Latin letters go, while the vowel signs in
    // the Hindi title stay. Full-width letters become plain ones, yet ½ isn't split into digits.
    // The letter beyond the basic plane takes two UTF-16 units in a QString, so a filter that
    // judged single units would see surrogates and lose it.
    const Row rows[] = {
        {"case", "TEAM Sync", "teamsync"},
        {"punctuation and spaces", "Team Sync!", "teamsync"},
        {"digits stay", "1:1 with Priya", "11withpriya"},
        {"accents", "Café Crème brûlée", "cafecremebrulee"},
        {"full-width letters", "Ｔｅａｍ　Ｓｙｎｃ", "teamsync"},
        {"emoji only", "🎉🎂", ""},
        {"emoji around words", "🎉 Party 🎉", "party"},
        {"punctuation only", " -- !? ", ""},
        {"the untitled placeholder", "(No title)", "notitle"},
        {"other scripts keep their marks", "हिंदी कक्षा", "हिंदीकक्षा"},
        {"Japanese", "田中 愛子 (Aiko)", "田中愛子aiko"},
        {"letters beyond the basic plane", "\xf0\x9d\x90\x80 plan", "\xf0\x9d\x90\x80plan"},
        {"fractions are numbers", "½ marathon", "½marathon"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // A title with nothing to keep gives an empty string. Merging has to tell that case apart,
        // as two emoji-only titles must not match.
        EXPECT_EQ(Dedup::normalize(QString::fromUtf8(row.title)),
                  QString::fromUtf8(row.normalized));
    }
}

TEST_F(DedupTest, SlotRoundsTimedEventsToTheMinuteAndTakesWholeDaysForAllDay)
{
    struct Row {
        const char *name;
        QDateTime start;
        QDateTime end;
        bool allDay = false;
        // Timed slots count minutes since the epoch; all-day slots hold the seconds of local
        // midnight at the start of the first and the last day. The numbers compare only between
        // slots of the same kind.
        Dedup::Slot expected;
    };
    const qint64 tenOClock = seconds(utc("2026-03-10T10:00:00Z")) / 60;
    const qint64 elevenOClock = tenOClock + 60;
    // Rounding uses the full milliseconds: 29.999 s stays below the half minute, though rounding
    // to whole seconds first would make it 30 s and push it up. A half goes away from zero, so -30
    // s gives minute -1 and -29 s gives 0.
    const Row rows[] = {
        {"timed, on the minute",
         utc("2026-03-10T10:00:00Z"),
         utc("2026-03-10T11:00:00Z"),
         false,
         {false, tenOClock, elevenOClock}},
        {"timed, 29 s rounds down",
         utc("2026-03-10T10:00:29Z"),
         utc("2026-03-10T11:00:00Z"),
         false,
         {false, tenOClock, elevenOClock}},
        {"timed, 30 s rounds up",
         utc("2026-03-10T10:00:30Z"),
         utc("2026-03-10T11:00:00Z"),
         false,
         {false, tenOClock + 1, elevenOClock}},
        {"timed, 29.999 s rounds down",
         utc("2026-03-10T10:00:29.999Z"),
         utc("2026-03-10T10:59:59.5Z"),
         false,
         {false, tenOClock, elevenOClock}},
        {"timed, before 1970: -30 s away from zero, -29 s toward it",
         utc("1969-12-31T23:59:30Z"),
         utc("1969-12-31T23:59:31Z"),
         false,
         {false, -1, 0}},
        {"timed, no length",
         utc("2026-03-10T10:00:00Z"),
         utc("2026-03-10T10:00:00Z"),
         false,
         {false, tenOClock, tenOClock}},
        {"all-day, one day",
         local(2026, 3, 10),
         local(2026, 3, 11),
         true,
         {true, seconds(local(2026, 3, 10)), seconds(local(2026, 3, 10))}},
        {"all-day, Monday to Wednesday",
         local(2026, 3, 9),
         local(2026, 3, 11),
         true,
         {true, seconds(local(2026, 3, 9)), seconds(local(2026, 3, 10))}},
        {"all-day, no length",
         local(2026, 3, 10),
         local(2026, 3, 10),
         true,
         {true, seconds(local(2026, 3, 10)), seconds(local(2026, 3, 10))}},
        {"all-day, over the DST change",
         local(2026, 3, 7),
         local(2026, 3, 9),
         true,
         {true, seconds(local(2026, 3, 7)), seconds(local(2026, 3, 8))}},
        {"all-day given in UTC",
         utc("2026-03-10T04:00:00Z"),
         utc("2026-03-11T04:00:00Z"),
         true,
         {true, seconds(local(2026, 3, 10)), seconds(local(2026, 3, 10))}},
    };
    // An all-day end is the midnight after the last day, so 9 to 11 March has the 10th as its last
    // day, and an event without length keeps its first day. Over 7 to 9 March, going back 24 hours
    // from the end would land at 23:00 on the 7th, because the 8th has only 23 hours; the last day
    // has to come from the calendar date. In the UTC row, 04:00 is midnight in New York.
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        CalEvent event;
        event.start = row.start;
        event.end = row.end;
        event.isAllDay = row.allDay;
        const Dedup::Slot slot = Dedup::slot(event);
        EXPECT_EQ(slot.allDay, row.expected.allDay);
        EXPECT_EQ(slot.start, row.expected.start);
        EXPECT_EQ(slot.end, row.expected.end);
    }

    // An all-day event and a timed one at the same midnight never share a slot.
    CalEvent allDay;
    allDay.start = local(2026, 3, 10);
    allDay.end = local(2026, 3, 11);
    allDay.isAllDay = true;
    CalEvent timed = allDay;
    timed.isAllDay = false;
    EXPECT_FALSE(Dedup::slot(allDay) == Dedup::slot(timed));
}

TEST(DedupZoneTest, AllDaySlotsFollowTheCurrentZoneWhateverItsForm)
{
    // Zone database names and a POSIX rule string (three hours east of UTC).
    for (const char *zone : {"Asia/Tokyo", "XYZ-3", "America/New_York"}) {
        SCOPED_TRACE(zone);
        // Pinned before the event is built, because local() reads the zone in force, and gone
        // again at the end of the turn.
        const testing_support::ScopedTimeZone pinned(zone);
        CalEvent event;
        event.isAllDay = true;
        event.start = local(2026, 3, 10);
        event.end = local(2026, 3, 12);
        const Dedup::Slot slot = Dedup::slot(event);
        EXPECT_EQ(slot.start, seconds(local(2026, 3, 10)));
        EXPECT_EQ(slot.end, seconds(local(2026, 3, 11)));
        // The same days given as instants in UTC.
        event.start = event.start.toUTC();
        event.end = event.end.toUTC();
        // slots() works on a whole list but has to agree with slot(). In Tokyo the start becomes
        // 15:00 UTC on the 9th, and the slot must still begin on the 10th.
        EXPECT_EQ(Dedup::slots({event}).front(), slot);
    }
}

// One copy of an event, as the fetch would build it: 10:00-11:00 UTC on 10 March 2026.
struct Copy {
    // Rows fill these fields by position: moving one would change what the tables below mean, and
    // a new one belongs at the end with a default.
    const char *id;       // event identifier
    const char *calendar; // its calendar identifier
    const char *title = "Standup";
    const char *externalID = nullptr;
    qint64 richness = 0;
    bool declined = false;
    const char *location = nullptr;
    int startSecond = 0; // seconds after 10:00:00
};

CalEvent displayEvent(const Copy &copy)
{
    CalEvent event;
    event.eventIdentifier = QString::fromUtf8(copy.id);
    event.start = utc("2026-03-10T10:00:00Z").addSecs(copy.startSecond);
    event.end = utc("2026-03-10T11:00:00Z");
    event.id = event.eventIdentifier + QLatin1Char('|') + QString::number(seconds(event.start));
    // A null pointer leaves the field at its default, which is how a row says that the copy has no
    // UID.
    if (copy.externalID)
        event.externalID = QString::fromUtf8(copy.externalID);
    event.title = QString::fromUtf8(copy.title);
    if (copy.location)
        event.location = QString::fromUtf8(copy.location);
    event.isDeclined = copy.declined;
    const QString calendar = QString::fromUtf8(copy.calendar);
    event.calendars = {CalendarRef{calendar, calendar.toUpper(), RGB{0.1, 0.2, 0.3}}};
    event.richness = copy.richness;
    return event;
}

QList<CalEvent> displayEvents(const QList<Copy> &copies)
{
    QList<CalEvent> events;
    for (const Copy &copy : copies)
        events.append(displayEvent(copy));
    return events;
}

QStringList calendarIds(const CalEvent &event)
{
    QStringList ids;
    for (const CalendarRef &calendar : event.calendars)
        ids.append(calendar.id);
    return ids;
}

TEST_F(DedupTest, MergeJoinsCopiesAndPicksTheOneToShow)
{
    // What one merged display event must look like.
    struct Merged {
        const char *shown; // event identifier of the copy shown
        // One calendar for each mirror group, in the order of the copies. It is the copy's own
        // calendar, not the group's key: where b1 wins by richness the list holds cal/b, though
        // cal/a comes first in the group.
        QStringList calendars;
        qint64 copies = 1;
        QStringList duplicateIDs = {};
        const char *location = nullptr;
        bool declined = false;
    };
    struct Row {
        const char *name;
        QList<Copy> copies;
        QList<QStringList> mirrors;
        QList<Merged> expected; // in display order
    };
    // Copies join when they share a slot and either a UID or a non-empty normalized title, and the
    // links chain. In the transitive row a1 and b1 share uid-1, b1 and c1 both normalize to sync,
    // so all three become one event although a1 and c1 share neither. A UID alone is not enough:
    // starts at 29 s and 31 s round to 10:00 and 10:01, and the two stay apart.
    const Row rows[] = {
        {"same UID, different titles, unrelated calendars",
         {{"a1", "cal/a", "Standup", "uid-1"}, {"b1", "cal/b", "Daily standup (moved)", "uid-1"}},
         {},
         {{"a1", strings({"cal/a", "cal/b"}), 2, strings({"b1"})}}},
        {"same title without UIDs",
         {{"b1", "cal/b", "team sync"}, {"a1", "cal/a", "Team Sync!"}},
         {},
         {{"a1", strings({"cal/a", "cal/b"}), 2, strings({"b1"})}}},
        {"different UIDs, same normalized title",
         {{"a1", "cal/a", "Standup", "uid-1"}, {"b1", "cal/b", "STANDUP", "uid-2"}},
         {},
         {{"a1", strings({"cal/a", "cal/b"}), 2, strings({"b1"})}}},
        {"different UIDs and titles stay apart",
         {{"b1", "cal/b", "Beta", "uid-2"}, {"a1", "cal/a", "Alpha", "uid-1"}},
         {},
         {{"a1", strings({"cal/a"})}, {"b1", strings({"cal/b"})}}},
        {"two events on one calendar differing in case and punctuation",
         {{"a1", "cal/a", "Design review"}, {"a2", "cal/a", "design review!"}},
         {},
         {{"a1", strings({"cal/a"}), 2, strings({"a2"})}}},
        {"transitive: A~B by UID, B~C by title",
         {{"a1", "cal/a", "Standup", "uid-1"},
          {"b1", "cal/b", "Sync", "uid-1"},
          {"c1", "cal/c", "sync"}},
         {},
         {{"a1", strings({"cal/a", "cal/b", "cal/c"}), 3, strings({"b1", "c1"})}}},
        {"untitled events merge",
         {{"a1", "cal/a", "(No title)"}, {"b1", "cal/b", "(No title)"}},
         {},
         {{"a1", strings({"cal/a", "cal/b"}), 2, strings({"b1"})}}},
        {"titles without letters or digits never match",
         {{"a1", "cal/a", "🎉"}, {"b1", "cal/b", "🎉"}},
         {},
         {{"a1", strings({"cal/a"})}, {"b1", strings({"cal/b"})}}},
        {"mirrored calendars count once; the lower rank shows",
         {{"a1", "cal/a", "Standup", "uid-1"}, {"b1", "cal/b", "Standup", "uid-1"}},
         {strings({"cal/b", "cal/a"})},
         {{"b1", strings({"cal/b"}), 2, strings({"a1"})}}},
        {"mirrored and unrelated calendars",
         {{"a1", "cal/a", "Standup"}, {"b1", "cal/b", "Standup"}, {"c1", "cal/c", "Standup"}},
         {strings({"cal/a", "cal/b"})},
         // The unrelated copy ranks 0, the mirrored one 1: c1 comes before b1.
         {{"a1", strings({"cal/a", "cal/c"}), 3, strings({"c1", "b1"})}}},
        {"richness decides before rank",
         {{"a1", "cal/a", "Standup", nullptr, 4}, {"b1", "cal/b", "Standup", nullptr, 5}},
         {strings({"cal/a", "cal/b"})},
         {{"b1", strings({"cal/b"}), 2, strings({"a1"})}}},
        {"the accepted copy shows before the declined one",
         {{"a1", "cal/a", "Standup", nullptr, 2, true}, {"b1", "cal/b", "Standup", nullptr, 2}},
         {},
         {{"b1", strings({"cal/b", "cal/a"}), 2, strings({"a1"})}}},
        {"declined on every calendar stays declined",
         {{"a1", "cal/a", "Standup", nullptr, 2, true},
          {"b1", "cal/b", "Standup", nullptr, 2, true}},
         {},
         {{"a1", strings({"cal/a", "cal/b"}), 2, strings({"b1"}), nullptr, true}}},
        {"location taken from the first other copy that has one",
         {{"a1", "cal/a", "Standup", nullptr, 4},
          {"b1", "cal/b", "Standup", nullptr, 3},
          {"c1", "cal/c", "Standup", nullptr, 2, false, "Room 1"},
          {"d1", "cal/d", "Standup", nullptr, 1, false, "Room 2"}},
         {},
         {{"a1", strings({"cal/a", "cal/b", "cal/c", "cal/d"}), 4, strings({"b1", "c1", "d1"}),
           "Room 1"}}},
        {"the shown copy keeps its own location",
         {{"a1", "cal/a", "Standup", nullptr, 4, false, "Room 9"},
          {"b1", "cal/b", "Standup", nullptr, 3, false, "Room 1"}},
         {},
         {{"a1", strings({"cal/a", "cal/b"}), 2, strings({"b1"}), "Room 9"}}},
        {"starts 29 s and 31 s past the minute fall in different slots",
         {{"a1", "cal/a", "Standup", "uid-1", 0, false, nullptr, 29},
          {"b1", "cal/b", "Standup", "uid-1", 0, false, nullptr, 31}},
         {},
         {{"a1", strings({"cal/a"})}, {"b1", strings({"cal/b"})}}},
        {"starts 10 s and 20 s past the minute share a slot",
         {{"a1", "cal/a", "Standup", "uid-1", 0, false, nullptr, 10},
          {"b1", "cal/b", "Standup", "uid-1", 0, false, nullptr, 20}},
         {},
         {{"a1", strings({"cal/a", "cal/b"}), 2, strings({"b1"})}}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // The copy with the higher richness shows. Among equally rich ones an accepted copy goes
        // before a declined one, a lower mirror rank before a higher, and the smaller identifier
        // settles the rest. With one unrelated calendar, a1 and c1 rank 0 and b1 ranks 1, which
        // gives a1, c1, b1.
        const QList<CalEvent> merged =
            Dedup::merge(displayEvents(row.copies), CalendarMirrors(row.mirrors));
        // ASSERT, not EXPECT: the loop below indexes both lists by the same position, so unequal
        // sizes could read past the end. It also leaves the whole test, and later rows don't run.
        ASSERT_EQ(merged.size(), row.expected.size());
        for (qsizetype i = 0; i < merged.size(); ++i) {
            const Merged &expected = row.expected[i];
            EXPECT_EQ(merged[i].eventIdentifier, QString::fromUtf8(expected.shown));
            EXPECT_EQ(calendarIds(merged[i]), expected.calendars);
            EXPECT_EQ(merged[i].copies, expected.copies);
            EXPECT_EQ(merged[i].duplicateIDs, expected.duplicateIDs);
            // A row without a location expects none at all. Wrapping fromUtf8(nullptr) would give
            // an optional that holds a null string, which isn't equal to an empty optional.
            EXPECT_EQ(merged[i].location, expected.location
                                              ? std::optional(QString::fromUtf8(expected.location))
                                              : std::nullopt);
            EXPECT_EQ(merged[i].isDeclined, expected.declined);
        }
    }
}

TEST_F(DedupTest, MergedEventKeepsTheShownCopysFieldsAndCarriesEarlierMerges)
{
    // Richness 6 against 2 makes this the shown copy whatever its place in the input, and it is
    // passed second below.
    CalEvent shown = displayEvent({"a1", "cal/a", "Standup", "uid-1", 6});
    shown.isTentative = true;
    CalEvent other = displayEvent({"b1", "cal/b", "Daily standup", "uid-1", 2});
    other.copies = 2; // itself already a merge of b1 and b2
    other.duplicateIDs = strings({"b2"});
    other.calendars.append(CalendarRef{QStringLiteral("cal/c"), QStringLiteral("C"), RGB{}});

    const QList<CalEvent> merged = Dedup::merge({other, shown}, {});
    ASSERT_EQ(merged.size(), 1);
    CalEvent expected = shown;
    expected.calendars.append(other.calendars.first()); // only a copy's first calendar counts
    // One for the shown copy and two carried by the other; adding one per input event would give 2
    // and lose the earlier merge.
    expected.copies = 3;
    expected.duplicateIDs = strings({"b1", "b2"});
    EXPECT_EQ(merged.first(), expected);
}

TEST_F(DedupTest, ListsOfFewerThanTwoComeBackUnchanged)
{
    EXPECT_TRUE(Dedup::merge({}, {}).isEmpty());
    CalEvent lone = displayEvent({"a1", "cal/a"});
    lone.calendars.clear(); // even without the calendar every event should carry
    // This event has no first calendar to rank or list, so a list of one has to come back without
    // anything asking for it.
    EXPECT_EQ(Dedup::merge({lone}, {}), QList<CalEvent>{lone});
    EXPECT_EQ(Dedup::combine({lone}, {}), lone);
}

TEST_F(DedupTest, DisplayOrderPutsAllDayFirstThenStartLongerTitleAndId)
{
    struct Entry {
        const char *id;
        QDateTime start;
        QDateTime end;
        bool allDay = false;
        const char *title = "Event";
    };
    const QDateTime nine = utc("2026-03-10T09:00:00Z");
    const QDateTime ten = utc("2026-03-10T10:00:00Z");
    const QDateTime eleven = utc("2026-03-10T11:00:00Z");
    const QDateTime noon = utc("2026-03-10T12:00:00Z");
    // Listed in the expected order; the input is this list reversed.
    const Entry expected[] = {
        {"holiday", local(2026, 3, 10), local(2026, 3, 11), true, "Holiday"},
        {"trip", local(2026, 3, 10), local(2026, 3, 11), true, "Trip"},
        {"early", nine, ten},
        {"long", ten, noon},
        {"room 9", ten, eleven, false, "Room 9"},
        {"room 10", ten, eleven, false, "room 10"},
        {"same title a", ten, eleven, false, "Standup"},
        {"same title b", ten, eleven, false, "Standup"},
        {"late", eleven, noon},
    };
    QList<CalEvent> events;
    // The titles pin down the comparison: without regard for numbers, room 10 would come before
    // Room 9, and with regard for case, Standup would come before room 10. Equal titles fall back
    // to the id.
    for (const Entry &entry : expected) {
        CalEvent event;
        event.id = QString::fromUtf8(entry.id);
        event.start = entry.start;
        event.end = entry.end;
        event.isAllDay = entry.allDay;
        event.title = QString::fromUtf8(entry.title);
        event.calendars = {CalendarRef{QStringLiteral("cal/") + event.id, QString(), RGB{}}};
        events.prepend(event);
    }

    const auto ids = [](const QList<CalEvent> &list) {
        QStringList result;
        for (const CalEvent &event : list)
            result.append(event.id);
        return result;
    };
    QStringList expectedIds;
    for (const Entry &entry : expected)
        expectedIds.append(QString::fromUtf8(entry.id));

    QList<CalEvent> sorted = events;
    Dedup::sortInDisplayOrder(sorted);
    EXPECT_EQ(ids(sorted), expectedIds);
    // Merging sorts the same way; the two equal titles of one slot become one event.
    QStringList mergedIds = expectedIds;
    mergedIds.removeOne(QStringLiteral("same title b"));
    EXPECT_EQ(ids(Dedup::merge(events, {})), mergedIds);
    EXPECT_TRUE(Dedup::inDisplayOrder(sorted[0], sorted[1]));
    EXPECT_FALSE(Dedup::inDisplayOrder(sorted[1], sorted[0]));
    // An event must not come before itself: standard sort algorithms need a strict order, and
    // their behaviour is undefined without it.
    EXPECT_FALSE(Dedup::inDisplayOrder(sorted[0], sorted[0]));
    // Sorting a shared list leaves the other owner's events alone.
    EXPECT_EQ(events.first().id, QStringLiteral("late"));
}

TEST_F(DedupTest, HolidayOnHundredsOfCalendarsMergesIntoOneEvent)
{
    constexpr int kCalendars = 400;
    QList<CalEvent> copies;
    QList<QStringList> groups; // calendars 0 and 1, 2 and 3, ... mirror each other
    for (int i = 0; i < kCalendars; ++i) {
        // Both byte arrays need names: Copy keeps bare pointers into them, which must stay valid
        // until displayEvent() has copied the text.
        const QByteArray calendar = "cal/" + QByteArray::number(i);
        const QByteArray id = "holiday-" + QByteArray::number(i);
        CalEvent copy = displayEvent({id.constData(), calendar.constData(), "Independence Day",
                                      i % 3 == 0 ? "uid-july-4" : nullptr});
        copy.isAllDay = true;
        copy.start = local(2026, 7, 4);
        copy.end = local(2026, 7, 5);
        copies.append(copy);
        // Runs at each odd calendar and pairs it with the one before. The even one stands first
        // and so has rank 0.
        if (i % 2 == 1)
            groups.append(
                {QString::fromLatin1("cal/%1").arg(i - 1), QString::fromLatin1(calendar)});
    }
    copies.append(displayEvent({"other", "cal/0", "Fireworks", nullptr}));

    const QList<CalEvent> merged = Dedup::merge(copies, CalendarMirrors(groups));
    ASSERT_EQ(merged.size(), 2);
    // The holiday comes first although it falls in July and the other event in March, because
    // all-day events go before timed ones.
    const CalEvent &holiday = merged.first();
    EXPECT_TRUE(holiday.isAllDay);
    EXPECT_EQ(holiday.eventIdentifier, QStringLiteral("holiday-0"));
    EXPECT_EQ(holiday.copies, kCalendars);
    // 400 calendars in mirrored pairs leave 200 to list, while the copies are still counted one by
    // one: 400 in all, 399 of them not shown.
    EXPECT_EQ(holiday.calendars.size(), kCalendars / 2);
    EXPECT_EQ(holiday.duplicateIDs.size(), kCalendars - 1);
    EXPECT_EQ(merged.last().title, QStringLiteral("Fireworks"));
}

} // namespace
