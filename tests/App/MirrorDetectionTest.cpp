/*
 * Checks how calendars that carry the same events are recognised as mirrors and put into groups.
 * The first tests build occurrences in memory, run them through detect() under the default rules
 * and compare the result with a literal from groups(). The scan tests write calendar files into a
 * temporary database, open it through an EventStore and pass the current time in. There an empty
 * set of groups and a missing result are different answers.
 */
#include "MirrorDetection.h"

#include "CalendarDatabase/EventStore.h"
#include "DemoDatabase.h"

#include "TempDatabase.h"

#include <QDir>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <utility>

using MirrorDetection::CalendarInfo;
using testing_support::calendarText;
using testing_support::TempDatabase;

// Found by argument-dependent lookup, so it lives in CalendarMirrors' namespace.
[[maybe_unused]] static void PrintTo(const CalendarMirrors &mirrors, std::ostream *out)
{
    *out << '[';
    for (const QStringList &group : mirrors.groups())
        *out << '[' << group.join(QStringLiteral(", ")).toStdString() << ']';
    *out << ']';
}

namespace {

// The text needs its trailing Z. Without an offset Qt reads an ISO date as local time, and toUTC
// would then move it by the zone of the machine.
QDateTime utc(const char *text)
{
    return QDateTime::fromString(QString::fromLatin1(text), Qt::ISODate).toUTC();
}

CalendarInfo editable(const char *id, const char *title = "")
{
    return {QString::fromUtf8(id), QString::fromUtf8(title), true, false};
}

// Builds the occurrences detection compares. Each series gets slots of its own: weekly at
// 10:00 UTC from Monday 2 March 2026 plus the series' number in days.
class Occurrences {
public:
    // Rows fill this by position, so the order of the fields matters to the tables below. The
    // pointers are only borrowed: series() copies the text, and the bytes must stay alive until it
    // returns.
    struct Placement {
        const char *calendar;
        int weeks = 4;               // how many weekly occurrences this calendar carries
        int shiftSeconds = 0;        // moves its starts (not its ends)
        const char *uid = "";        // "" gives the series' own UID; nullptr none
        const char *title = nullptr; // nullptr gives the series' own title
    };

    // A series on the given calendars. Returns its number.
    int series(const QList<Placement> &placements)
    {
        // Numbers start at 0, and series 0 falls on Mondays from 2 March. With four weeks each,
        // series 7 begins on 9 March and meets series 0 on three dates (9, 16 and 23 March), where
        // the UID and the title tell them apart.
        const int number = m_series++;
        const QDateTime first = utc("2026-03-02T10:00:00Z").addDays(number);
        for (const Placement &placement : placements) {
            for (int week = 0; week < placement.weeks; ++week) {
                CalEvent event;
                event.start = first.addDays(7 * week).addSecs(placement.shiftSeconds);
                event.end = first.addDays(7 * week).addSecs(3600);
                // The null test has to come before the pointer is read. For series 3, nullptr
                // leaves the event without a UID, an empty text gives uid-3 and any other text is
                // taken as it is.
                if (!placement.uid)
                    event.externalID = std::nullopt;
                else if (*placement.uid)
                    event.externalID = QString::fromUtf8(placement.uid);
                else
                    event.externalID = QStringLiteral("uid-%1").arg(number);
                event.title = placement.title ? QString::fromUtf8(placement.title)
                                              : QStringLiteral("Series %1").arg(number);
                // Each calendar gets events of its own with a single reference, never one event
                // that names several. A series of four weeks on two calendars therefore adds eight
                // events.
                event.calendars = {
                    CalendarRef{QString::fromUtf8(placement.calendar), QString(), RGB{}}};
                m_events.append(event);
            }
        }
        return number;
    }

    // `count` series carried alike by every calendar given.
    void shared(int count, const QList<const char *> &calendars)
    {
        QList<Placement> placements;
        for (const char *calendar : calendars)
            placements.append({calendar});
        for (int i = 0; i < count; ++i)
            series(placements);
    }

    [[nodiscard]] const QList<CalEvent> &events() const { return m_events; }

private:
    QList<CalEvent> m_events;
    int m_series = 0;
};

// Uses the default rules, whose values the first test pins; the counts in the tables are chosen
// around them.
CalendarMirrors detect(const Occurrences &occurrences, const QList<CalendarInfo> &calendars)
{
    return MirrorDetection::detect(occurrences.events(), calendars, MirrorDetection::Rules{});
}

CalendarMirrors groups(const QList<QStringList> &raw)
{
    return CalendarMirrors(raw);
}

TEST(MirrorDetectionTest, RulesHoldTheThresholdsOfEveryRun)
{
    const MirrorDetection::Rules rules;
    EXPECT_EQ(rules.minSeries, 5);
    EXPECT_EQ(rules.minSeriesSameTitle, 3);
    EXPECT_EQ(rules.minShare, 0.9);
    EXPECT_EQ(rules.minShareSameTitle, 0.8);
}

TEST(MirrorDetectionTest, PairsAreLinkedWhenEnoughSeriesMatchBothWays)
{
    // A calendar's share is shared / (shared + its own). The default titles differ, so a row that
    // sets none is held to the stricter limits: five series and a share of 0.9.
    struct Row {
        const char *name;
        int shared; // series on both calendars
        int onlyA;  // series on calendar a alone
        int onlyB;  // series on calendar b alone
        bool linked;
        const char *titleA = "Alpha";
        const char *titleB = "Beta";
    };
    // 9 of 10 is exactly 0.9 and links; 8 of 9 is 0.889 and does not. With equal titles 8 of 10
    // links, while 7 of 9 is 0.778 and does not. In the subset row a has 5 of 5 but b only 5 of
    // 10, and both sides must pass. The picture titles normalize to nothing, so three series fall
    // short of five.
    const Row rows[] = {
        {"five shared series", 5, 0, 0, true},
        {"four shared series", 4, 0, 0, false},
        {"four shared series on a calendar with more", 4, 0, 3, false},
        {"equal titles: three series suffice", 3, 0, 0, true, "Family", "family!"},
        {"equal titles: two series do not", 2, 0, 0, false, "Family", "family!"},
        {"share of 0.9 just met", 9, 1, 1, true},
        {"share of 8 in 9 just missed", 8, 1, 1, false},
        {"equal titles: share of 0.8 just met", 8, 2, 2, true, "Family", "Family"},
        {"equal titles: share of 7 in 9 just missed", 7, 2, 2, false, "Family", "Family"},
        {"a subset of a busier calendar", 5, 0, 5, false},
        {"titles without letters are not equal titles", 3, 0, 0, false, "📅", "📅"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        Occurrences occurrences;
        occurrences.shared(row.shared, {"cal/a", "cal/b"});
        occurrences.shared(row.onlyA, {"cal/a"});
        occurrences.shared(row.onlyB, {"cal/b"});
        const CalendarMirrors found =
            detect(occurrences, {editable("cal/a", row.titleA), editable("cal/b", row.titleB)});
        EXPECT_EQ(found, row.linked ? groups({{"cal/a", "cal/b"}}) : groups({}));
    }
}

TEST(MirrorDetectionTest, ASeriesCountsAsSharedWhenHalfItsOccurrencesFoundAPartner)
{
    // Calendar b passes either way, since its one occurrence of the fifth series has a partner;
    // the side of a decides.
    for (const int weeksOnA : {2, 3}) {
        SCOPED_TRACE(weeksOnA);
        Occurrences occurrences;
        occurrences.shared(4, {"cal/a", "cal/b"});
        // Only the first week of this series lies on b.
        occurrences.series({{"cal/a", weeksOnA}, {"cal/b", 1}});
        const CalendarMirrors found =
            detect(occurrences, {editable("cal/a", "A"), editable("cal/b", "B")});
        // 1 of 2 is half (5 of 5 series shared); 1 of 3 is not (4 of 5, under 0.9).
        EXPECT_EQ(found, weeksOnA == 2 ? groups({{"cal/a", "cal/b"}}) : groups({}));
    }
}

TEST(MirrorDetectionTest, OccurrencesMatchByUidOrNormalizedTitleWithinOneSlot)
{
    using Placement = Occurrences::Placement;
    struct Row {
        const char *name;
        Placement onA;
        Placement onB;
        bool linked;
    };
    // Either key is enough within a slot: the UID under different titles, or the title under
    // different UIDs. The last two rows share both, so time alone decides: 10:00:10 and 10:00:20
    // fall in one slot, 10:00:00 and 10:01:00 do not.
    const Row rows[] = {
        {"same UID, different titles",
         {"cal/a", 4, 0, "", "Standup"},
         {"cal/b", 4, 0, "", "Daily standup"},
         true},
        {"no UIDs, titles differing in case, accents and punctuation",
         {"cal/a", 4, 0, nullptr, "Team Sync!"},
         {"cal/b", 4, 0, nullptr, "team sync"},
         true},
        {"different UIDs, equal titles", {"cal/a", 4, 0, "a"}, {"cal/b", 4, 0, "b"}, true},
        {"a UID against none, equal titles", {"cal/a", 4, 0, ""}, {"cal/b", 4, 0, nullptr}, true},
        {"different UIDs, different titles",
         {"cal/a", 4, 0, "a", "One"},
         {"cal/b", 4, 0, "b", "Two"},
         false},
        {"starts 10 s and 20 s past the hour", {"cal/a", 4, 10}, {"cal/b", 4, 20}, true},
        {"starts a minute apart", {"cal/a", 4, 0}, {"cal/b", 4, 60}, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        Occurrences occurrences;
        for (int i = 0; i < 5; ++i) {
            // Each series needs titles of its own on a calendar, or they would be one series.
            const QByteArray suffix = " " + QByteArray::number(i);
            // These arrays own the text that the placements point to, so they have to live until
            // series() has copied it.
            const QByteArray titleA = QByteArray(row.onA.title ? row.onA.title : "Series") + suffix;
            const QByteArray titleB = QByteArray(row.onB.title ? row.onB.title : "Series") + suffix;
            const QByteArray uidA = QByteArray(row.onA.uid) + suffix;
            const QByteArray uidB = QByteArray(row.onB.uid) + suffix;
            Placement onA = row.onA;
            Placement onB = row.onB;
            onA.title = titleA.constData();
            onB.title = titleB.constData();
            // Only a UID with text gets the suffix: "a" becomes "a 0" to "a 4". Null must still
            // mean no UID, and an empty text the series' own.
            if (onA.uid && *onA.uid)
                onA.uid = uidA.constData();
            if (onB.uid && *onB.uid)
                onB.uid = uidB.constData();
            occurrences.series({onA, onB});
        }
        const CalendarMirrors found =
            detect(occurrences, {editable("cal/a", "A"), editable("cal/b", "B")});
        EXPECT_EQ(found, row.linked ? groups({{"cal/a", "cal/b"}}) : groups({}));
    }
}

TEST(MirrorDetectionTest, UntitledEventsWithoutUidsNeverMatch)
{
    Occurrences occurrences;
    occurrences.shared(5, {"cal/a", "cal/b"});
    // One more series on each side at the same times; as a match it would make 6 of 6.
    occurrences.series({{"cal/a", 4, 0, nullptr, "🎉"}, {"cal/b", 4, 0, nullptr, "🎉"}});
    // The sixth series finds no match but still counts: 5 of 6 is 0.83, under 0.9. Were it left
    // out of the count, 5 of 5 would link the two.
    EXPECT_EQ(detect(occurrences, {editable("cal/a", "A"), editable("cal/b", "B")}), groups({}));
}

TEST(MirrorDetectionTest, CalendarsJoinAGroupThroughAnyMember)
{
    // b shares 18 of its 20 series with a and 18 with c; a and c share only 16.
    Occurrences occurrences;
    // The batches add up to 20 series per calendar, so 18 shared is exactly 0.9 and 16 shared is
    // 0.8.
    occurrences.shared(2, {"cal/a", "cal/b"});
    occurrences.shared(16, {"cal/a", "cal/b", "cal/c"});
    occurrences.shared(2, {"cal/b", "cal/c"});
    occurrences.shared(2, {"cal/a"});
    occurrences.shared(2, {"cal/c"});

    // The three titles have to differ. With equal ones a share of 0.8 would be enough, and a and c
    // would be linked without b.
    const QList<CalendarInfo> all = {editable("cal/a", "A"), editable("cal/b", "B"),
                                     editable("cal/c", "C")};
    EXPECT_EQ(detect(occurrences, all), groups({{"cal/a", "cal/b", "cal/c"}}));
    EXPECT_EQ(detect(occurrences, {all[0], all[2]}), groups({}));
}

TEST(MirrorDetectionTest, MembersAreOrderedEditableThenOwnedThenByTitleAndGroupsByKey)
{
    Occurrences occurrences;
    occurrences.shared(5, {"cal/a", "cal/b", "cal/c", "cal/d", "cal/e"});
    occurrences.shared(5, {"zz/2", "zz/1"});
    occurrences.shared(5, {"aa/1", "aa/2"});
    const QList<CalendarInfo> calendars = {
        {QStringLiteral("zz/2"), QStringLiteral("Same"), true, false},
        {QStringLiteral("zz/1"), QStringLiteral("Same"), true, false},
        {QStringLiteral("cal/a"), QStringLiteral("Zulu"), false, false},
        {QStringLiteral("cal/b"), QStringLiteral("Alpha"), false, true},
        {QStringLiteral("cal/c"), QStringLiteral("Room 9"), true, false},
        {QStringLiteral("cal/d"), QStringLiteral("room 10"), true, false},
        {QStringLiteral("cal/e"), QStringLiteral("Room 9"), true, true},
        {QStringLiteral("aa/1"), QStringLiteral("B"), true, false},
        {QStringLiteral("aa/2"), QStringLiteral("A"), true, false},
    };
    // The first flag puts c, d and e ahead of a and b; the second puts e behind c and d, although
    // it shares its title with c. Room 9 stands before room 10, which a comparison that ignores
    // case but takes digits one at a time would turn round. zz/1 and zz/2 tie on everything but
    // the key.
    EXPECT_EQ(detect(occurrences, calendars), groups({{"aa/2", "aa/1"},
                                                      {"cal/c", "cal/d", "cal/e", "cal/a", "cal/b"},
                                                      {"zz/1", "zz/2"}}));
}

TEST(MirrorDetectionTest, EventsOffTheListAndTooFewCalendarsGiveNoGroups)
{
    Occurrences occurrences;
    occurrences.shared(5, {"cal/a", "cal/b", "cal/unknown"});
    // A copy, so clearing its calendars leaves the builder's list as it was. An event on no
    // calendar has to be passed over.
    CalEvent withoutCalendar = occurrences.events().first();
    withoutCalendar.calendars.clear();
    QList<CalEvent> events = occurrences.events();
    events.append(withoutCalendar);

    const MirrorDetection::Rules rules;
    EXPECT_EQ(
        MirrorDetection::detect(events, {editable("cal/a", "A"), editable("cal/b", "B")}, rules),
        groups({{"cal/a", "cal/b"}}));
    EXPECT_EQ(MirrorDetection::detect(events, {editable("cal/a", "A")}, rules), groups({}));
    EXPECT_EQ(MirrorDetection::detect(events, {}, rules), groups({}));
    EXPECT_EQ(MirrorDetection::detect({}, {editable("cal/a"), editable("cal/b")}, rules),
              groups({}));
}

// A database of two calendars with different titles carrying the same five weekly series,
// which begin on 2 to 6 March 2026 and end on 20 to 24 April.
void fillMirroredDatabase(TempDatabase &db)
{
    db.addAccount(QStringLiteral("icloud"));
    db.addAccount(QStringLiteral("google"));
    db.addCalendar(QStringLiteral("icloud"), QStringLiteral("family"), QStringLiteral("Family"));
    // The titles differ, so the scan needs all five series; losing one at the edge of the window
    // is enough to lose the link.
    db.addCalendar(QStringLiteral("google"), QStringLiteral("family"),
                   QStringLiteral("Morgan Family"));
    for (int i = 0; i < 5; ++i) {
        const QByteArray day = QByteArray::number(2 + i).rightJustified(2, '0');
        // Both calendars get the same bytes, so UID, title and times agree. COUNT=8 puts the last
        // occurrence 49 days after the first: 2 March leads to 20 April, 6 March to 24 April.
        const QByteArray item = calendarText(
            "BEGIN:VEVENT\nDTSTAMP:20260101T000000Z\nUID:weekly-" + QByteArray::number(i)
            + "\nDTSTART:202603" + day + "T150000Z\nDTEND:202603" + day
            + "T160000Z\nRRULE:FREQ=WEEKLY;COUNT=8\nSUMMARY:Weekly " + QByteArray::number(i)
            + "\nEND:VEVENT");
        const QString file = QStringLiteral("weekly-%1.ics").arg(i);
        db.addItem(QStringLiteral("icloud"), QStringLiteral("family"), file, item);
        db.addItem(QStringLiteral("google"), QStringLiteral("family"), file, item);
    }
}

const QDateTime kNow = QDateTime(QDate(2026, 3, 10), QTime(12, 0));

TEST(MirrorDetectionScanTest, ComparesTheWindowFrom28DaysBeforeTodayTo60DaysAfter)
{
    TempDatabase db;
    fillMirroredDatabase(db);
    const caldb::EventStore store(db.root());
    struct Row {
        const char *name;
        QDate today;
        bool found;
    };
    // 60 days lead from 6 January to 7 March and from 5 January to 6 March. Only the first takes
    // in the series that begins on 6 March, so the end day is not part of the window. The first
    // day is: 28 days before 18 May is 20 April, which still counts, while 19 May gives 21 April
    // and loses the Monday series.
    const Row rows[] = {
        {"around the series", QDate(2026, 3, 10), true},
        {"window ends on 7 March: every series' first week", QDate(2026, 1, 6), true},
        {"window ends on 6 March: four series", QDate(2026, 1, 5), false},
        {"window begins on 20 April: every series' last week", QDate(2026, 5, 18), true},
        {"window begins on 21 April: four series", QDate(2026, 5, 19), false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const auto found = MirrorDetection::scan(store, QDateTime(row.today, QTime(12, 0)));
        ASSERT_TRUE(found.has_value());
        EXPECT_EQ(*found, row.found ? groups({{"icloud/family", "google/family"}}) : groups({}));
    }
}

TEST(MirrorDetectionScanTest, TooLittleToCompareGivesAnEmptyResult)
{
    TempDatabase db;
    db.addAccount(QStringLiteral("local"));
    db.addCalendar(QStringLiteral("local"), QStringLiteral("calendar"));
    const caldb::EventStore store(db.root());
    const auto single = MirrorDetection::scan(store, kNow);
    ASSERT_TRUE(single.has_value());
    EXPECT_EQ(*single, groups({}));
}

// The store keeps its groups when a scan had nothing to read: "could not read" must not look
// like "no mirrors".
TEST(MirrorDetectionScanTest, AnUnreadableDatabaseGivesNoResult)
{
    TempDatabase db;
    fillMirroredDatabase(db);

    const caldb::EventStore missing(db.path(QStringLiteral("missing")));
    EXPECT_EQ(MirrorDetection::scan(missing, kNow), std::nullopt);

    const caldb::EventStore notAFolder(db.path(QStringLiteral("icloud/family/weekly-0.ics")));
    EXPECT_EQ(notAFolder.authorizationStatus(), caldb::AuthorizationStatus::Denied);
    EXPECT_EQ(MirrorDetection::scan(notAFolder, kNow), std::nullopt);

    // The root goes away after the store read it once.
    const caldb::EventStore store(db.root());
    // The first scan must succeed, so that the missing result after the removal can only come from
    // the removal.
    ASSERT_EQ(MirrorDetection::scan(store, kNow), groups({{"icloud/family", "google/family"}}));
    ASSERT_TRUE(QDir(db.root()).removeRecursively());
    EXPECT_EQ(MirrorDetection::scan(store, kNow), std::nullopt);

    EXPECT_EQ(MirrorDetection::scan(store, QDateTime()), std::nullopt);
}

TEST(MirrorDetectionScanTest, BackgroundScanRunsOnAnotherThreadAndAgrees)
{
    TempDatabase db;
    fillMirroredDatabase(db);
    const caldb::EventStore store(db.root());
    QFuture<std::optional<CalendarMirrors>> future = MirrorDetection::scanInBackground(store, kNow);
    future.waitForFinished();
    // The result is held against a direct scan and against the literal, so two scans that are
    // wrong in the same way do not pass.
    ASSERT_EQ(future.resultCount(), 1);
    EXPECT_EQ(future.result(), MirrorDetection::scan(store, kNow));
    EXPECT_EQ(future.result(), groups({{"icloud/family", "google/family"}}));
}

TEST(MirrorDetectionScanTest, DemoDatabaseHasOneMirroredPairAndAPartialMirrorOutside)
{
    // One date feeds both the generator and the scan, so the generated events keep their place in
    // the window whatever day the test runs on.
    const QDate anchor(2026, 3, 2);
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString root = folder.filePath(QStringLiteral("demo"));
    const demo::Result generated = demo::generate(root, demo::Options{1, anchor});
    ASSERT_TRUE(generated.ok) << generated.error.toStdString();

    const caldb::EventStore store(root);
    const auto found = MirrorDetection::scan(store, anchor.startOfDay());
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(*found, groups({{QString::fromLatin1(demo::kMirroredCalendar),
                               QString::fromLatin1(demo::kMirrorCalendar)}}));
    EXPECT_FALSE(found->index().contains(QString::fromLatin1(demo::kPartialMirrorCalendar)));
}

} // namespace
