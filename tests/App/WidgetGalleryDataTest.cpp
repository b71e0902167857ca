/*
 * Tests the data behind the widget gallery: its clock, its page, the list of instants it shows and
 * the events it draws. The first half feeds texts and launch arguments to static functions and
 * compares the results with tables. The second half writes calendar files to a temporary database,
 * loads a calendar store over it and asks a gallery object for events. There the gallery's answers
 * depend on the store's access, load state and revision, and a fetch counter shows when they were
 * read anew.
 */
#include "WidgetGalleryData.h"

#include "CalendarStore.h"
#include "Defaults/UserDefaults.h"

#include "StoreTesting.h"
#include "TempDatabase.h"

#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <ostream>
#include <string>

using testing_support::calendarText;
using testing_support::TempDatabase;

namespace {

using store_testing::item;
using store_testing::loaded;

// Gives a time in 2026 in the process's own zone, so the rows that cross a clock change hold only
// under New York rules.
QDateTime local(int month, int day, int hour, int minute = 0)
{
    return QDateTime(QDate(2026, month, day), QTime(hour, minute));
}

// The clock of every case: Tuesday 10 March 2026, 12:00 in New York.
const QDateTime kCurrent = local(3, 10, 12);

// An absent text is a switch that was not given, which is distinct from an empty one. An absent
// result means that the text is refused.
struct ClockCase {
    std::string name;
    std::optional<QString> text;
    std::optional<QDateTime> expected;
};

void PrintTo(const ClockCase &row, std::ostream *out)
{
    *out << row.name;
}

class ParseNowTest : public ::testing::TestWithParam<ClockCase> {};

TEST_P(ParseNowTest, readsTheClockSwitch)
{
    const ClockCase &row = GetParam();
    const std::optional<QDateTime> parsed = WidgetGalleryData::parseNow(row.text, kCurrent);
    // Stops the case here on a mismatch, since the comparison below dereferences both optionals.
    ASSERT_EQ(parsed.has_value(), row.expected.has_value())
        << (parsed ? parsed->toString(Qt::ISODate).toStdString() : "nothing");
    if (row.expected) {
        EXPECT_EQ(*parsed, *row.expected) << parsed->toString(Qt::ISODate).toStdString();
    }
}

// Hours and minutes are added up from midnight without a range check: 8:75 is 480 + 75 = 555
// minutes, or 9:15, and -1:00 lands on the evening before. Day keys roll over too: February 2026
// has 28 days, so its day 30 is 2 March. A text with a T needs exactly two non-empty pieces around
// it. The long numbers sit at the 64-bit limit: 153722867280912930 * 60 still fits, one hour more
// does not, and the last row overflows only when its minutes are added.
INSTANTIATE_TEST_SUITE_P(
    Table, ParseNowTest,
    ::testing::Values(
        ClockCase{"clock_only", QStringLiteral("9:30"), local(3, 10, 9, 30)},
        ClockCase{"day_key_and_clock", QStringLiteral("2026-03-12T9:30"), local(3, 12, 9, 30)},
        ClockCase{"rolled_over_day_key", QStringLiteral("2026-02-30T1:30"), local(3, 2, 1, 30)},
        ClockCase{"trailing_T_is_dropped", QStringLiteral("2026-03-12T9:30T"), local(3, 12, 9, 30)},
        ClockCase{"no_day_key_before_T", QStringLiteral("soonT9:30"), std::nullopt},
        ClockCase{"three_pieces_at_T", QStringLiteral("2026-03-12T9T30"), std::nullopt},
        ClockCase{"leading_T_leaves_one_piece", QStringLiteral("T9:30"), std::nullopt},
        ClockCase{"three_numbers", QStringLiteral("9:30:00"), std::nullopt},
        ClockCase{"one_number", QStringLiteral("9"), std::nullopt},
        ClockCase{"non_numbers_are_skipped", QStringLiteral("9:xx:30"), local(3, 10, 9, 30)},
        ClockCase{"empty_pieces_are_skipped", QStringLiteral(":9::30:"), local(3, 10, 9, 30)},
        ClockCase{"blanks_make_no_number", QStringLiteral("9 :30"), std::nullopt},
        ClockCase{"signs", QStringLiteral("+9:+30"), local(3, 10, 9, 30)},
        ClockCase{"hours_past_the_day", QStringLiteral("25:00"), local(3, 11, 1)},
        ClockCase{"negative_hours", QStringLiteral("-1:00"), local(3, 9, 23)},
        ClockCase{"minutes_past_the_hour", QStringLiteral("8:75"), local(3, 10, 9, 15)},
        // Elapsed time from midnight: 3:00 after the spring-forward night is 4:00 by the clock.
        ClockCase{"across_the_dst_change", QStringLiteral("2026-03-08T3:00"), local(3, 8, 4)},
        ClockCase{"empty_text", QString(), std::nullopt},
        ClockCase{"no_text", std::nullopt, std::nullopt},
        ClockCase{"beyond_year_9999", QStringLiteral("99999999999:00"), std::nullopt},
        ClockCase{"number_beyond_64_bits", QStringLiteral("99999999999999999999:00"), std::nullopt},
        ClockCase{"hours_in_minutes_overflow", QStringLiteral("153722867280912931:0"),
                  std::nullopt},
        ClockCase{"most_negative_hours", QStringLiteral("-9223372036854775808:0"), std::nullopt},
        ClockCase{"minutes_in_milliseconds_overflow", QStringLiteral("0:9223372036854775807"),
                  std::nullopt},
        ClockCase{"sum_overflows", QStringLiteral("153722867280912930:9223372036854775807"),
                  std::nullopt}),
    [](const ::testing::TestParamInfo<ClockCase> &entry) { return entry.param.name; });

TEST(WidgetGalleryTimesTest, followsTheClockWithTheGalleryTimesOfItsDay)
{
    const QDateTime now = local(3, 10, 16, 5);
    const QList<QDateTime> all = {now,
                                  local(3, 10, 8),
                                  local(3, 10, 9, 35),
                                  local(3, 10, 12, 20),
                                  local(3, 10, 14, 40),
                                  local(3, 10, 21, 30)};
    // The clock comes first, followed by the five fixed times of its day, including those already
    // past at 16:05. The second argument is an upper limit: 9 still gives six entries, and zero or
    // less gives none.
    EXPECT_EQ(WidgetGalleryData::times(now, 6), all);
    EXPECT_EQ(WidgetGalleryData::times(now, 2), all.first(2));
    EXPECT_EQ(WidgetGalleryData::times(now, 4), all.first(4));
    EXPECT_EQ(WidgetGalleryData::times(now, 9), all);
    EXPECT_TRUE(WidgetGalleryData::times(now, 0).isEmpty());
    EXPECT_TRUE(WidgetGalleryData::times(now, -1).isEmpty());

    // A clock on a gallery time is listed twice.
    const QList<QDateTime> atEight = WidgetGalleryData::times(local(3, 10, 8), 2);
    EXPECT_EQ(atEight, QList<QDateTime>({local(3, 10, 8), local(3, 10, 8)}));

    // Elapsed time from midnight, as the clock switch counts it.
    EXPECT_EQ(WidgetGalleryData::times(local(3, 8, 12), 2).last(), local(3, 8, 9));
}

struct SwitchCase {
    std::string name;
    QStringList arguments;
    QString page;
    QDateTime now;
};

void PrintTo(const SwitchCase &row, std::ostream *out)
{
    *out << row.name;
}

class LaunchSwitchTest : public ::testing::TestWithParam<SwitchCase> {};

TEST_P(LaunchSwitchTest, readsPageAndClock)
{
    const SwitchCase &row = GetParam();
    QTemporaryDir settings;
    ASSERT_TRUE(settings.isValid());
    // The program name takes the first place, as in a real argument list, so the switches start at
    // the second.
    QStringList arguments{QStringLiteral("quillmere")};
    arguments.append(row.arguments);
    const UserDefaults defaults(settings.filePath(QStringLiteral("defaults.ini")), arguments);
    EXPECT_EQ(WidgetGalleryData::readPage(defaults), row.page);
    // kCurrent is the fallback for a missing clock and for one that parseNow refuses, such as the
    // text starting with T in the last row.
    EXPECT_EQ(WidgetGalleryData::readNow(defaults, kCurrent), row.now);
}

INSTANTIATE_TEST_SUITE_P(
    Table, LaunchSwitchTest,
    ::testing::Values(SwitchCase{"absent", {}, QStringLiteral("all"), kCurrent},
                      SwitchCase{"given",
                                 {QStringLiteral("-widgetGalleryPage"), QStringLiteral("lock"),
                                  QStringLiteral("-widgetGalleryNow"),
                                  QStringLiteral("2026-03-12T14:40")},
                                 QStringLiteral("lock"),
                                 local(3, 12, 14, 40)},
                      // A page that names none is passed on as it is; the view shows "all" for it.
                      SwitchCase{"unknown_page_and_bad_clock",
                                 {QStringLiteral("-widgetGalleryPage"), QStringLiteral("standbyX"),
                                  QStringLiteral("-widgetGalleryNow"), QStringLiteral("T9:30")},
                                 QStringLiteral("standbyX"),
                                 kCurrent}),
    [](const ::testing::TestParamInfo<SwitchCase> &entry) { return entry.param.name; });

// A store over two calendars, the user's address on one account, the clock at kCurrent.
class WidgetGalleryEventsTest : public ::testing::Test {
protected:
    // The files mark the edges of a window of fifteen days, 10 to 24 March. One event ends the day
    // before. One lies on the first day but before the noon clock, and still counts. One is late
    // on the last day, and one starts at 00:00 on the 25th, the first instant outside. The event
    // named hidden is an ordinary one; a test hides its calendar later.
    WidgetGalleryEventsTest()
        : m_defaults(m_settingsDir.filePath(QStringLiteral("defaults.ini")))
    {
        m_db.addAccount(QStringLiteral("work"), {}, {}, QStringLiteral("me@example.com"));
        m_db.addCalendar(QStringLiteral("work"), QStringLiteral("main"));
        m_db.addCalendar(QStringLiteral("home"), QStringLiteral("family"));
        addWork("before.ics", item("before", "Yesterday", "20260309T100000", "20260309T110000"));
        addWork("early.ics", item("early", "Early today", "20260310T070000", "20260310T080000"));
        addWork("last.ics", item("last", "Last day", "20260324T220000", "20260324T230000"));
        addWork("after.ics", item("after", "Too late", "20260325T000000", "20260325T010000"));
        // The declining attendee has the address given to the work account above, which makes this
        // the user's own refusal.
        addWork("declined.ics", calendarText("BEGIN:VEVENT\nUID:declined\nSUMMARY:Declined\n"
                                             "DTSTART:20260312T090000\nDTEND:20260312T100000\n"
                                             "ORGANIZER:mailto:boss@example.com\n"
                                             "ATTENDEE;PARTSTAT=DECLINED:mailto:me@example.com\n"
                                             "END:VEVENT"));
        m_db.addItem(QStringLiteral("home"), QStringLiteral("family"), QStringLiteral("h.ics"),
                     item("hidden", "Hidden calendar", "20260311T190000", "20260311T200000"));
    }

    void addWork(const char *file, const QByteArray &text)
    {
        m_db.addItem(QStringLiteral("work"), QStringLiteral("main"), QString::fromLatin1(file),
                     text);
    }

    // Returns while the store may still be loading. Tests that need events use makeStore, which
    // waits for the load.
    std::unique_ptr<CalendarStore> startStore(const QString &root)
    {
        return std::make_unique<CalendarStore>(
            store_testing::fixedDependencies(root, kCurrent, m_defaults.defaults()));
    }

    std::unique_ptr<CalendarStore> makeStore()
    {
        auto store = startStore(m_db.root());
        EXPECT_TRUE(loaded(*store));
        return store;
    }

    // Keeps the order of the events, so comparing title lists checks the sorting as well.
    static QStringList titles(const QList<CalEvent> &events)
    {
        QStringList result;
        for (const CalEvent &event : events)
            result.append(event.title);
        return result;
    }

    // The settings directory must be declared before the defaults, whose file path is taken from
    // it in the constructor.
    TempDatabase m_db;
    QTemporaryDir m_settingsDir;
    ScopedStandardUserDefaults m_defaults;
};

TEST_F(WidgetGalleryEventsTest, coversFifteenDaysOfEveryCalendarWithoutDeclinedEvents)
{
    const auto store = makeStore();
    store->setHiddenCalendarIDs({QStringLiteral("home/family")});
    store->setShowDeclined(true);
    // Proves that the hidden calendar is really hidden in the store: its event is the only one on
    // 11 March. The gallery must list it all the same, and must leave out the declined event
    // although the store is set to show those.
    ASSERT_EQ(store->events(local(3, 11, 12)), QList<CalEvent>());

    WidgetGalleryData gallery(*store, m_defaults.defaults(), kCurrent);
    EXPECT_EQ(titles(gallery.events()),
              QStringList({QStringLiteral("Early today"), QStringLiteral("Hidden calendar"),
                           QStringLiteral("Last day")}));
}

TEST_F(WidgetGalleryEventsTest, fetchesAgainOnlyWhenTheStoreChanges)
{
    const auto store = makeStore();
    WidgetGalleryData gallery(*store, m_defaults.defaults(), kCurrent);
    ASSERT_EQ(gallery.events().size(), 3);
    ASSERT_EQ(gallery.events().size(), 3);
    // Two requests, one fetch: the second was answered from the events already held.
    EXPECT_EQ(gallery.fetchCount(), 1u);

    // A new file: nothing new is read until the store tells of the change.
    addWork("new.ics", item("new", "New", "20260313T090000", "20260313T100000"));
    EXPECT_EQ(gallery.events().size(), 3);
    EXPECT_EQ(gallery.fetchCount(), 1u);
    // The spy has to exist before the wait, which runs the event loop until the signal comes or
    // ten seconds pass.
    QSignalSpy revision(store.get(), &CalendarStore::revisionChanged);
    ASSERT_TRUE(revision.wait(10000));
    EXPECT_TRUE(titles(gallery.events()).contains(QStringLiteral("New")));
    EXPECT_EQ(gallery.fetchCount(), 2u);

    // No file has changed here, yet the gallery reads once more: it goes by the store's notice,
    // not by a comparison of content.
    store->invalidate();
    EXPECT_EQ(gallery.events().size(), 4);
    EXPECT_EQ(gallery.fetchCount(), 3u);
    EXPECT_EQ(gallery.events().size(), 4);
    EXPECT_EQ(gallery.fetchCount(), 3u);
}

TEST_F(WidgetGalleryEventsTest, mergesCopiesByTheStoresMirrorGroups)
{
    addWork("sync.ics", item("sync", "Sync", "20260313T090000", "20260313T100000"));
    m_db.addItem(QStringLiteral("home"), QStringLiteral("family"), QStringLiteral("sync.ics"),
                 item("sync", "Sync", "20260313T090000", "20260313T100000"));
    const auto store = makeStore();
    WidgetGalleryData gallery(*store, m_defaults.defaults(), kCurrent);
    // Counts the calendars merged into the event. Each call asks the gallery again, so a changed
    // store is noticed; 0 means that the event is missing.
    const auto calendarsOfSync = [&gallery]() -> qsizetype {
        for (const CalEvent &event : gallery.events()) {
            if (event.title == QLatin1String("Sync"))
                return event.calendars.size();
        }
        return 0;
    };
    EXPECT_EQ(calendarsOfSync(), 2);

    // The two copies were one event with two calendars. Once the calendars are declared mirrors,
    // they count as one, and the change alone causes the second fetch.
    store->setMirrors(
        CalendarMirrors({{QStringLiteral("work/main"), QStringLiteral("home/family")}}));
    EXPECT_EQ(calendarsOfSync(), 1);
    EXPECT_EQ(gallery.fetchCount(), 2u);
}

TEST_F(WidgetGalleryEventsTest, showsNothingWithoutAccess)
{
    const auto store = makeStore();
    ASSERT_EQ(store->status(), caldb::AuthorizationStatus::FullAccess);
    // A folder that does not exist leaves the access undetermined, whereas the existing database
    // above gives full access.
    const auto missing = startStore(m_db.path(QStringLiteral("missing")));
    ASSERT_EQ(missing->status(), caldb::AuthorizationStatus::NotDetermined);

    WidgetGalleryData gallery(*missing, m_defaults.defaults(), kCurrent);
    EXPECT_TRUE(gallery.events().isEmpty());
}

TEST_F(WidgetGalleryEventsTest, waitsForTheStoresLoad)
{
    const auto store = startStore(m_db.root());
    store_testing::HeldThreads held;
    ASSERT_TRUE(store->isLoading());
    WidgetGalleryData gallery(*store, m_defaults.defaults(), kCurrent);
    EXPECT_TRUE(gallery.events().isEmpty());

    // Must come before the wait for the load. The same gallery object then has to give three
    // events, so the empty answer from the loading phase may not stick.
    held.release();
    ASSERT_TRUE(loaded(*store));
    EXPECT_EQ(gallery.events().size(), 3);
}

TEST_F(WidgetGalleryEventsTest, readsTheStandardLaunchSwitches)
{
    m_defaults.defaults().setString(QStringLiteral("widgetGalleryPage"), QStringLiteral("large"));
    m_defaults.defaults().setString(QStringLiteral("widgetGalleryNow"),
                                    QStringLiteral("2026-03-12T8:00"));
    const auto store = makeStore();
    // Given only a store, the gallery takes page and clock from the standard defaults, so both are
    // written before it is made. Its clock of 8:00 is also a fixed gallery time and is therefore
    // listed twice.
    const WidgetGalleryData gallery(*store);
    EXPECT_EQ(gallery.page(), QStringLiteral("large"));
    EXPECT_EQ(gallery.now(), local(3, 12, 8));
    EXPECT_EQ(gallery.times(2), QList<QDateTime>({local(3, 12, 8), local(3, 12, 8)}));
}

} // namespace
