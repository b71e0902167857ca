#pragma once

// A small calendar database for the event detail's tests, and a store over it.
//
// Accounts and calendars (the user is me@example.com in every account):
// - "icloud" (CalDAV, "iCloud"): "icloud/work" "Work", read-only; "icloud/home" "Home".
// - "google" (CalDAV, "Google"): "google/primary" titled "me@example.com"; "google/team" "Team".
// - "local" (local): "local/cal" "Calendar".
// Mirror groups (mirrors()): icloud/work with google/primary (a mirrored pair, which carries
// every event of both), icloud/home with google/team (a partial mirror: only "Review" is on
// both).
// Events, times in UTC, the zone pinned to New York:
// - "Planning" (UID planning@google.com), 10 Mar 2026 14:00-15:00, on icloud/work (read-only,
//   first in the store's order), google/primary and local/cal; an invitation from Boss with
//   every reply state, the user's own still pending; the Google copy knows one more attendee
//   (a room); both mirror copies carry a 15-minute alarm.
// - "Standup" (UID standup), daily 13:00-13:15 from 9 Mar, five times, on local/cal; its
//   11 Mar occurrence moved to 13:30-13:45 by an override.
// - "Review" (UID review), 12 Mar 2026 18:00-19:00, on icloud/home (organized by the user)
//   and google/team (the user invited, tentative).
// - "Lunch" (UID lunch), 13 Mar 2026 16:00-17:00, only on icloud/home.

#include "Bundle/Bundle.h"
#include "CalendarStore.h"
#include "Defaults/UserDefaults.h"
#include "StoreTesting.h"
#include "TempDatabase.h"

#include <QDateTime>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <memory>

namespace detail_fixture {

inline QDateTime utc(int month, int day, int hour, int minute = 0)
{
    return QDateTime(QDate(2026, month, day), QTime(hour, minute), QTimeZone::utc());
}

inline QByteArray planning(bool withRoom)
{
    QByteArray body =
        "BEGIN:VEVENT\nUID:planning@google.com\nSUMMARY:Planning\n"
        "DTSTART:20260310T140000Z\nDTEND:20260310T150000Z\n"
        "LOCATION:Room 4\nGEO:40.0;-74.0\n"
        "ORGANIZER;CN=boss@example.com:mailto:boss@example.com\n"
        "ATTENDEE;CN=Boss;PARTSTAT=ACCEPTED:mailto:BOSS@example.com\n"
        "ATTENDEE;CN=Dee;PARTSTAT=DECLINED:mailto:dee@example.com\n"
        "ATTENDEE;CN=Pat;PARTSTAT=NEEDS-ACTION:mailto:pat@example.com\n"
        "ATTENDEE;CN=Ann;PARTSTAT=ACCEPTED:mailto:ann@example.com\n"
        "ATTENDEE;CN=Me;PARTSTAT=NEEDS-ACTION:mailto:me@example.com\n"
        "ATTENDEE;CN=Tom;PARTSTAT=TENTATIVE;ROLE=OPT-PARTICIPANT:mailto:tom@example.com\n"
        "ATTENDEE;PARTSTAT=DELEGATED:mailto:del@example.com\n";
    if (withRoom)
        body += "ATTENDEE;CN=Big Room;CUTYPE=ROOM;PARTSTAT=ACCEPTED:mailto:room@example.com\n";
    body += "BEGIN:VALARM\nACTION:DISPLAY\nTRIGGER:-PT15M\nEND:VALARM\nEND:VEVENT";
    return testing_support::calendarText(body);
}

inline QByteArray review(const char *ownStatus, bool userOrganizes)
{
    const QByteArray organizer =
        userOrganizes ? "mailto:me@example.com" : "mailto:boss@example.com";
    return testing_support::calendarText(
        "BEGIN:VEVENT\nUID:review\nSUMMARY:Review\nDTSTART:20260312T180000Z\n"
        "DTEND:20260312T190000Z\nORGANIZER:"
        + organizer + "\nATTENDEE;PARTSTAT=" + ownStatus
        + ":mailto:me@example.com\nATTENDEE;PARTSTAT=ACCEPTED:mailto:ann@example.com\nEND:VEVENT");
}

// The database above, a store over it (private defaults, no mirror scan) and its groups.
class DetailFixture : public ::testing::Test {
protected:
    DetailFixture()
    {
        const QString me = QStringLiteral("me@example.com");
        m_db.addAccount(QStringLiteral("icloud"), QStringLiteral("caldav"),
                        QStringLiteral("iCloud"), me);
        m_db.addAccount(QStringLiteral("google"), QStringLiteral("caldav"),
                        QStringLiteral("Google"), me);
        m_db.addAccount(QStringLiteral("local"), QStringLiteral("local"), {}, me);
        m_db.addCalendar(QStringLiteral("icloud"), QStringLiteral("work"), QStringLiteral("Work"),
                         QStringLiteral("#FF0000"));
        m_db.writeFile(QStringLiteral("icloud/work/readonly"), {});
        m_db.addCalendar(QStringLiteral("icloud"), QStringLiteral("home"), QStringLiteral("Home"));
        m_db.addCalendar(QStringLiteral("google"), QStringLiteral("primary"), me);
        m_db.addCalendar(QStringLiteral("google"), QStringLiteral("team"), QStringLiteral("Team"));
        m_db.addCalendar(QStringLiteral("local"), QStringLiteral("cal"),
                         QStringLiteral("Calendar"));

        add("icloud/work/planning.ics", planning(false));
        add("google/primary/planning.ics", planning(true));
        add("local/cal/planning.ics", planning(false));
        add("local/cal/standup.ics",
            testing_support::calendarText(
                "BEGIN:VEVENT\nUID:standup\nSUMMARY:Standup\nDTSTART:20260309T130000Z\n"
                "DTEND:20260309T131500Z\nRRULE:FREQ=DAILY;COUNT=5\nEND:VEVENT\n"
                "BEGIN:VEVENT\nUID:standup\nSUMMARY:Standup\nRECURRENCE-ID:20260311T130000Z\n"
                "DTSTART:20260311T133000Z\nDTEND:20260311T134500Z\nEND:VEVENT"));
        add("icloud/home/review.ics", review("ACCEPTED", true));
        add("google/team/review.ics", review("TENTATIVE", false));
        add("icloud/home/lunch.ics",
            store_testing::item("lunch", "Lunch", "20260313T160000Z", "20260313T170000Z"));
    }

    void add(const char *path, const QByteArray &text)
    {
        m_db.writeFile(QString::fromLatin1(path), text);
    }

    // An invitation to the user on an account that does not list the user's addresses.
    void addInvitationWithoutTheUsersAddresses()
    {
        m_db.addAccount(QStringLiteral("fastmail"), QStringLiteral("caldav"),
                        QStringLiteral("Fastmail"));
        m_db.addCalendar(QStringLiteral("fastmail"), QStringLiteral("cal"),
                         QStringLiteral("Fastmail"));
        add("fastmail/cal/board.ics",
            testing_support::calendarText(
                "BEGIN:VEVENT\nUID:board\nSUMMARY:Board\nDTSTART:20260313T200000Z\n"
                "DTEND:20260313T210000Z\nORGANIZER:mailto:boss@example.com\n"
                "ATTENDEE;PARTSTAT=NEEDS-ACTION:mailto:me@example.com\nEND:VEVENT"));
    }

    [[nodiscard]] static CalendarMirrors mirrors()
    {
        return CalendarMirrors({{QStringLiteral("icloud/work"), QStringLiteral("google/primary")},
                                {QStringLiteral("icloud/home"), QStringLiteral("google/team")}});
    }

    // A store that has read the database, with the groups above.
    std::unique_ptr<CalendarStore> makeStore()
    {
        CalendarStore::Dependencies dependencies;
        dependencies.databaseRoot = m_db.root();
        dependencies.now = [] { return utc(3, 10, 12); };
        dependencies.defaults = &m_defaults.defaults();
        dependencies.startInitialScan = false;
        auto store = std::make_unique<CalendarStore>(std::move(dependencies));
        EXPECT_TRUE(store_testing::loaded(*store));
        store->setMirrors(mirrors());
        return store;
    }

    // The display event titled `title` on the day holding `instant`.
    static std::optional<CalEvent> shown(CalendarStore &store, const QDateTime &instant,
                                         const QString &title)
    {
        for (const CalEvent &event : store.events(instant.toLocalTime())) {
            if (event.title == title)
                return event;
        }
        return std::nullopt;
    }

    testing_support::ScopedTimeZone m_zone{"America/New_York"};
    testing_support::TempDatabase m_db;
    QTemporaryDir m_settingsDir;
    ScopedStandardUserDefaults m_defaults{m_settingsDir.filePath(QStringLiteral("defaults.ini"))};
    ScopedMainBundle m_bundle{{{QString::fromLatin1(BundleKey::kKeychainGroup), QString()}}};
};

} // namespace detail_fixture
