/*
 * Checks how calendar accounts are sorted into kinds such as iCloud, Google or Exchange, and what
 * the account list makes of the result. The plain rules are tested on hand-made values; sniffing
 * and grouping run against a TempDatabase that each test fills with account folders, calendars and
 * iCalendar items before opening an EventStore on it. Sniffing yields a yes or no from event
 * identifiers, which feeds into the kind, which in turn decides an account's section, title and
 * sync link. The grouping test replaces the sniffing with a callback, so it needs no events.
 */
#include "AccountKind.h"

#include "CalendarDatabase/EventStore.h"

#include "TempDatabase.h"

#include <QUrlQuery>

#include <gtest/gtest.h>

#include <optional>

using testing_support::calendarText;
using testing_support::TempDatabase;

namespace {

using caldb::SourceType;
using namespace Qt::StringLiterals;

// The sampling window of every sniffing test reaches from 31 December 2025 to 30 April 2026.
const QDateTime kNow = QDateTime::fromString(QStringLiteral("2026-03-01T12:00:00Z"), Qt::ISODate);

QString qs(const char *text)
{
    // Decoding as UTF-8 matters for the section titles below: their middle dot takes two bytes,
    // which Latin-1 would read as two characters.
    return QString::fromUtf8(text);
}

// A daily series of `count` half-hour occurrences at `hourUtc`, from `firstDay` on.
void addDailySeries(TempDatabase &db, const QString &account, const QString &calendar,
                    const QByteArray &uid, int count, int hourUtc = 8,
                    const QByteArray &firstDay = "20260101")
{
    // The template below would write an event even for a count of zero, while rows such as "three
    // of three" need the other calendar to stay empty.
    if (count <= 0)
        return;
    // iCalendar times need two digits for the hour, so 8 becomes "08" and the start reads
    // 20260101T080000Z.
    const QByteArray hour = QByteArray::number(hourUtc).rightJustified(2, '0');
    // A series is a single item whose RRULE stands for all its occurrences, so a count of 50
    // writes one file, not 50. The hex form of the UID keeps characters such as "@" out of the
    // file name.
    db.addItem(account, calendar, QString::fromLatin1(uid.toHex()) + QStringLiteral(".ics"),
               calendarText("BEGIN:VEVENT\nUID:" + uid + "\nDTSTAMP:20251201T000000Z\nDTSTART:"
                            + firstDay + "T" + hour + "0000Z\nDTEND:" + firstDay + "T" + hour
                            + "3000Z\nRRULE:FREQ=DAILY;COUNT=" + QByteArray::number(count)
                            + "\nSUMMARY:Stand-up\nEND:VEVENT"));
}

caldb::SourcePtr sourceNamed(const caldb::EventStore &store, const QString &identifier)
{
    for (const caldb::SourcePtr &source : store.sources()) {
        if (source->sourceIdentifier == identifier)
            return source;
    }
    // sniffGoogle answers false for a null source, so a mistyped identifier can look like a
    // genuine "not Google". The threshold test therefore asserts the source before using it.
    return nullptr;
}

// One line per group, so a failed comparison shows the whole section list.
QString describe(const AccountGroup &group)
{
    QStringList titles;
    for (const caldb::CalendarPtr &calendar : group.calendars)
        titles.append(calendar->title);
    // The fields are id, name, kind, calendar titles and sync link. A "-" marks a missing kind or
    // link, which keeps it apart from an empty text. The link is printed fully encoded, so the
    // comparison sees its escapes.
    return group.id + u" | "_s + group.name + u" | "_s
           + (group.kind ? AccountKinds::rawValue(*group.kind) : QStringLiteral("-")) + u" | "_s
           + titles.join(u", ") + u" | "_s
           + (group.googleSyncURL ? group.googleSyncURL->toString(QUrl::FullyEncoded)
                                  : QStringLiteral("-"));
}

} // namespace

TEST(AccountKindTest, KindFollowsTheSourceTypeAndCalDAVAccountsAreJudgedInOrder)
{
    struct Row {
        const char *name;
        SourceType type;
        const char *title;
        QStringList calendarTitles;
        bool sniffedGoogle;
        AccountKind expected;
    };
    const Row rows[] = {
        {"local", SourceType::Local, "Google", {}, true, AccountKind::local},
        {"exchange", SourceType::Exchange, "Gmail", {}, true, AccountKind::exchange},
        {"the platform's cloud type", SourceType::MobileMe, "Work", {}, false, AccountKind::iCloud},
        {"subscribed", SourceType::Subscribed, "Google", {}, false, AccountKind::subscribed},
        {"birthdays", SourceType::Birthdays, "Contacts", {}, false, AccountKind::birthdays},
        {"an unknown type", static_cast<SourceType>(42), "iCloud", {}, false, AccountKind::other},
        {"icloud in any case beats Google events",
         SourceType::CalDAV,
         "Work ICloud",
         {},
         true,
         AccountKind::iCloud},
        {"icloud beats gmail",
         SourceType::CalDAV,
         "iCloud via GMail",
         {},
         false,
         AccountKind::iCloud},
        {"gmail in the title",
         SourceType::CalDAV,
         "Someone@GMail.com",
         {},
         false,
         AccountKind::google},
        {"google in the title", SourceType::CalDAV, "My GOOGLE", {}, false, AccountKind::google},
        {"events look like Google's", SourceType::CalDAV, "Work", {}, true, AccountKind::google},
        {"calendar at a Google Mail address",
         SourceType::CalDAV,
         "Work",
         {qs("Home"), qs("Ana.Lima@Gmail.com")},
         false,
         AccountKind::google},
        {"calendar at the older Google Mail domain",
         SourceType::CalDAV,
         "Work",
         {qs("ana@googlemail.com")},
         false,
         AccountKind::google},
        {"secondary Google calendar",
         SourceType::CalDAV,
         "Work",
         {qs("c_9f2k1@group.calendar.google.com")},
         false,
         AccountKind::google},
        {"calendar titles that only mention Google's domains",
         SourceType::CalDAV,
         "Work",
         {qs("gmail.com fans"), qs("ana@gmail.co"), qs("calendar.google.com notes")},
         false,
         AccountKind::calDAV},
        {"no calendar titles", SourceType::CalDAV, "Nextcloud", {}, false, AccountKind::calDAV},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        caldb::Source source;
        source.sourceIdentifier = QStringLiteral("account");
        source.title = qs(row.title);
        source.sourceType = row.type;
        EXPECT_EQ(AccountKinds::of(source, row.calendarTitles, row.sniffedGoogle), row.expected);
    }
}

TEST(AccountKindTest, GoogleIsSniffedWhenAtLeastThreeAndHalfTheSampleCarryGoogleIds)
{
    struct Row {
        const char *name;
        int google; // daily occurrences with a Google event identifier, at 08:00 UTC
        int other;  // daily occurrences with another identifier, at 09:00 UTC
        bool expected;
    };
    // Two conditions must hold together: at least three Google identifiers, and at least half of
    // the sample. 50 of 100 passes and 49 of 100 does not. 2 of 3 is well over half but fails the
    // minimum, while 3 of 6 meets both limits exactly. In the last row both series run daily from
    // 1 January, so the first 100 days supply the 200 sampled events. The longer series ends on 25
    // April, still inside the window, so the cap on the sample is what decides, not the dates.
    const Row rows[] = {
        {"half of a hundred", 50, 50, true},
        {"one short of half", 49, 51, false},
        {"two of three", 2, 1, false},
        {"three of six", 3, 3, true},
        {"three of three", 3, 0, true},
        {"no events", 0, 0, false},
        // The first 200 by start hold 100 of each; all 215 would fall short of half.
        {"only the first two hundred count", 100, 115, true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        TempDatabase db;
        db.addAccount(QStringLiteral("work"), QStringLiteral("caldav"), QStringLiteral("Work"));
        db.addCalendar(QStringLiteral("work"), QStringLiteral("team"));
        db.addCalendar(QStringLiteral("work"), QStringLiteral("mine"));
        // Case does not matter in the identifier; the two kinds sit on different calendars,
        // which are sampled together.
        addDailySeries(db, QStringLiteral("work"), QStringLiteral("team"), "4KQ1C0MPL3X@Google.COM",
                       row.google, 8);
        // This identifier contains "google.com" in front of the "@" but belongs to example.com, so
        // a plain substring search would count it and break the rows that expect false.
        addDailySeries(db, QStringLiteral("work"), QStringLiteral("mine"),
                       "google.com-4kq1@example.com", row.other, 9);
        const caldb::EventStore store(db.root());
        const caldb::SourcePtr source = sourceNamed(store, QStringLiteral("work"));
        ASSERT_TRUE(source);
        EXPECT_EQ(AccountKinds::sniffGoogle(store, source, kNow), row.expected);
    }
}

TEST(AccountKindTest, SniffingLooksOnlyAtCalDAVCalendarsOfCalDAVAccountsWithinTheWindow)
{
    // Each account below holds ten Google events and nothing else, which would pass the threshold
    // easily. A false answer can therefore come only from the one property in which the account
    // differs from the control: date, calendar type or account type.
    TempDatabase db;
    // Google events, but outside the window: from 15 May, past now + 60 days.
    db.addAccount(QStringLiteral("later"), QStringLiteral("caldav"));
    db.addCalendar(QStringLiteral("later"), QStringLiteral("cal"));
    addDailySeries(db, QStringLiteral("later"), QStringLiteral("cal"), "a@google.com", 10, 8,
                   "20260515");
    // Google events on a subscription calendar of a CalDAV account.
    db.addAccount(QStringLiteral("feeds"), QStringLiteral("caldav"));
    db.addCalendar(QStringLiteral("feeds"), QStringLiteral("holidays"));
    // The type file turns this one calendar into a subscription while its account stays CalDAV,
    // which separates the check on the calendar from the check on the account.
    db.writeFile(QStringLiteral("feeds/holidays/type"), "subscription");
    addDailySeries(db, QStringLiteral("feeds"), QStringLiteral("holidays"), "b@google.com", 10);
    // Google events in an Exchange account.
    db.addAccount(QStringLiteral("office"), QStringLiteral("exchange"));
    db.addCalendar(QStringLiteral("office"), QStringLiteral("cal"));
    addDailySeries(db, QStringLiteral("office"), QStringLiteral("cal"), "c@google.com", 10);
    // The same events, in the window of a CalDAV calendar: the control.
    db.addAccount(QStringLiteral("google"), QStringLiteral("caldav"));
    db.addCalendar(QStringLiteral("google"), QStringLiteral("cal"));
    // With the default start these ten days run from 1 to 10 January, inside the window that opens
    // on 31 December. Without this positive case, a sniffer that answered false to everything
    // would pass.
    addDailySeries(db, QStringLiteral("google"), QStringLiteral("cal"), "d@google.com", 10);

    const caldb::EventStore store(db.root());
    EXPECT_FALSE(
        AccountKinds::sniffGoogle(store, sourceNamed(store, QStringLiteral("later")), kNow));
    EXPECT_FALSE(
        AccountKinds::sniffGoogle(store, sourceNamed(store, QStringLiteral("feeds")), kNow));
    EXPECT_FALSE(
        AccountKinds::sniffGoogle(store, sourceNamed(store, QStringLiteral("office")), kNow));
    // A null source is a permitted argument and counts as not Google.
    EXPECT_FALSE(AccountKinds::sniffGoogle(store, nullptr, kNow));
    EXPECT_TRUE(
        AccountKinds::sniffGoogle(store, sourceNamed(store, QStringLiteral("google")), kNow));
}

TEST(AccountKindTest, GroupsFollowSectionOrderWithCalendarsByTitle)
{
    TempDatabase db;
    // Folder order differs from section order on purpose.
    db.addAccount(QStringLiteral("bday"), QStringLiteral("birthdays"));
    db.addCalendar(QStringLiteral("bday"), QStringLiteral("contacts"), QStringLiteral("Contacts"));
    db.addAccount(QStringLiteral("exchange"), QStringLiteral("exchange"), QStringLiteral("Work"));
    db.addCalendar(QStringLiteral("exchange"), QStringLiteral("inbox"), QStringLiteral("Inbox"));
    db.addCalendar(QStringLiteral("exchange"), QStringLiteral("bd"), QStringLiteral("Birthdays"));
    // A birthday calendar leaves its account's section: this one ends up under "other", next to
    // the calendar of the birthdays account, and Exchange keeps just its inbox.
    db.writeFile(QStringLiteral("exchange/bd/type"), "birthday");
    db.addAccount(QStringLiteral("gmail"), QStringLiteral("caldav"),
                  QStringLiteral("me@gmail.com"));
    db.addCalendar(QStringLiteral("gmail"), QStringLiteral("personal"), QStringLiteral("Personal"));
    db.addAccount(QStringLiteral("icloud-a"), QStringLiteral("caldav"),
                  QStringLiteral("Zed's iCloud"));
    // These titles tell the sort orders apart. Comparing plain characters would put "Room 10"
    // before "Room 9" and the lower-case "room 8" last; the expected order is room 8, Room 9, Room
    // 10, so case is ignored and digits compare as numbers.
    db.addCalendar(QStringLiteral("icloud-a"), QStringLiteral("r10"), QStringLiteral("Room 10"));
    db.addCalendar(QStringLiteral("icloud-a"), QStringLiteral("r9"), QStringLiteral("Room 9"));
    db.addCalendar(QStringLiteral("icloud-a"), QStringLiteral("r8"), QStringLiteral("room 8"));
    db.addCalendar(QStringLiteral("icloud-a"), QStringLiteral("hol"), QStringLiteral("Holidays"));
    // As a subscription, Holidays moves out of the iCloud section into the shared "subscribed"
    // one.
    db.writeFile(QStringLiteral("icloud-a/hol/type"), "subscription");
    // The folder icloud-b sorts after icloud-a but its title sorts before, which shows that
    // accounts of one kind are ordered by title.
    db.addAccount(QStringLiteral("icloud-b"), QStringLiteral("caldav"),
                  QStringLiteral("Ann's ICLOUD"));
    db.addCalendar(QStringLiteral("icloud-b"), QStringLiteral("home"), QStringLiteral("Home"));
    db.addAccount(QStringLiteral("local"), QStringLiteral("local"), QStringLiteral("Laptop"));
    db.addCalendar(QStringLiteral("local"), QStringLiteral("cal"), QStringLiteral("Calendar"));
    db.addAccount(QStringLiteral("nextcloud"), QStringLiteral("caldav"),
                  QStringLiteral("Nextcloud"));
    db.addCalendar(QStringLiteral("nextcloud"), QStringLiteral("tasks"), QStringLiteral("Tasks"));
    // Neither this title nor its calendar's hints at Google, so the account becomes google solely
    // through the callback's answer.
    db.addAccount(QStringLiteral("sniffed"), QStringLiteral("caldav"),
                  QStringLiteral("Work Calendar"));
    db.addCalendar(QStringLiteral("sniffed"), QStringLiteral("work"), QStringLiteral("Work"));
    db.addAccount(QStringLiteral("subs"), QStringLiteral("subscribed"), QStringLiteral("Feeds"));
    db.addCalendar(QStringLiteral("subs"), QStringLiteral("us"), QStringLiteral("US Holidays"));
    // A Google calendar that this account only subscribes to still tells the account's kind.
    db.addAccount(QStringLiteral("team"), QStringLiteral("caldav"), QStringLiteral("Team"));
    db.addCalendar(QStringLiteral("team"), QStringLiteral("plan"), QStringLiteral("Planning"));
    db.addCalendar(QStringLiteral("team"), QStringLiteral("g"),
                   QStringLiteral("c_91x@group.calendar.google.com"));
    // The calendar itself is still listed under "subscribed"; it lends its account the kind and
    // the sync link, but not a row in the account's section.
    db.writeFile(QStringLiteral("team/g/type"), "subscription");

    const caldb::EventStore store(db.root());
    // Without full access there would be no groups at all, so this stops the test before a long
    // and misleading comparison.
    ASSERT_EQ(store.authorizationStatus(), caldb::AuthorizationStatus::FullAccess);
    QStringList asked;
    // The callback takes the place of sniffing and says yes for one account alone. It also notes
    // each account it is asked about, for the check at the end.
    const QList<AccountGroup> groups =
        AccountKinds::accountGroups(store, [&asked](const caldb::SourcePtr &source) {
            asked.append(source->sourceIdentifier);
            return source->sourceIdentifier == QStringLiteral("sniffed");
        });

    QStringList described;
    for (const AccountGroup &group : groups)
        described.append(describe(group));
    const QString sync = QStringLiteral("https://calendar.google.com/calendar/syncselect");
    const QStringList expected = {
        u"source:icloud-b | Ann's ICLOUD | iCloud | Home | -"_s,
        u"source:icloud-a | Zed's iCloud | iCloud | room 8, Room 9, Room 10 | -"_s,
        u"source:gmail | me@gmail.com | google | Personal | "_s + sync
            + u"?authuser=me@gmail.com"_s,
        u"source:team | Team | google | Planning | "_s + sync,
        u"source:sniffed | Work Calendar | google | Work | "_s + sync,
        u"source:exchange | Work | exchange | Inbox | -"_s,
        u"source:nextcloud | Nextcloud | calDAV | Tasks | -"_s,
        u"source:local | On This Computer | local | Calendar | -"_s,
        u"subscribed | Subscribed | subscribed | "
        u"c_91x@group.calendar.google.com, Holidays, US Holidays | -"_s,
        u"other | Other | - | Birthdays, Contacts | -"_s,
    };
    EXPECT_EQ(described, expected);

    // Every account is judged once, whatever its type.
    asked.sort();
    EXPECT_EQ(asked, QStringList({u"exchange"_s, u"gmail"_s, u"icloud-a"_s, u"icloud-b"_s,
                                  u"local"_s, u"nextcloud"_s, u"sniffed"_s, u"team"_s}));
}

TEST(AccountKindTest, NoGroupsWithoutAccess)
{
    TempDatabase db;
    // Nothing creates this path, so the store has no database to open and does not report full
    // access.
    const caldb::EventStore store(db.path(QStringLiteral("missing")));
    ASSERT_NE(store.authorizationStatus(), caldb::AuthorizationStatus::FullAccess);
    bool asked = false;
    // The result has to be empty without the callback being consulted; the flag catches a version
    // that judges the accounts first and throws the groups away afterwards.
    EXPECT_TRUE(AccountKinds::accountGroups(store, [&asked](const caldb::SourcePtr &) {
                    asked = true;
                    return true;
                }).isEmpty());
    EXPECT_FALSE(asked);
}

TEST(AccountKindTest, SectionTitleAddsTheLabelUnlessTheNameSaysTheKind)
{
    struct Row {
        const char *name;
        std::optional<AccountKind> kind;
        const char *expected;
    };
    // An empty name gives the bare label, and a missing kind or other gives the bare name.
    // Otherwise the label is added unless the name already holds it as a word of its own:
    // "Exchange (2)" does, "Googler" does not. For google the word "GMail" counts too, in any
    // case, and a hyphen ends a word. The label must belong to the account's own kind, so "CalDAV"
    // on an Exchange account still gets one. The local label is compared with its case, hence the
    // repetition in the last row.
    const Row rows[] = {
        {"", AccountKind::google, "Google"},
        {"Google", AccountKind::google, "Google"},
        {"Anything at all", std::nullopt, "Anything at all"},
        {"", std::nullopt, ""},
        {"Anything at all", AccountKind::other, "Anything at all"},
        {"Family", AccountKind::iCloud, "Family \u00B7 iCloud"},
        {"Work", AccountKind::exchange, "Work \u00B7 Exchange"},
        {"My Google Account", AccountKind::google, "My Google Account"},
        {"jo's GMail-sync", AccountKind::google, "jo's GMail-sync"},
        {"Googler", AccountKind::google, "Googler \u00B7 Google"},
        // An address is never read for words, though it holds "gmail".
        {"me@gmail.com", AccountKind::google, "me@gmail.com \u00B7 Google"},
        {"Exchange (2)", AccountKind::exchange, "Exchange (2)"},
        {"CalDAV", AccountKind::exchange, "CalDAV \u00B7 Exchange"},
        {"On This Computer", AccountKind::local, "On This Computer"},
        {"Laptop", AccountKind::local, "Laptop \u00B7 On This Computer"},
        {"on this computer", AccountKind::local, "on this computer \u00B7 On This Computer"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(AccountKinds::sectionTitle(qs(row.name), row.kind), qs(row.expected));
    }
}

TEST(AccountKindTest, EmailAddressTestIsLoose)
{
    struct Row {
        const char *text;
        bool expected;
    };
    const Row rows[] = {
        {"a@b.c", true},    {"first.last+tag@example.co.uk", true},
        {"a@b", false},     {"@b.c", false},
        {"a@b@c.d", false}, {"a b@c.d", false},
        {"", false},        {"no at sign.com", false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(AccountKinds::isEmailAddress(qs(row.text)), row.expected);
    }
}

TEST(AccountKindTest, SyncLinkNamesTheAccountOnlyForAnAddress)
{
    struct Row {
        const char *name;
        std::optional<QString> account;
        const char *encodedQuery; // nullptr: no query
        const char *authuser;     // the value Google reads back
    };
    // Blanks around the account are trimmed before it is tested, and anything that is not an
    // address yields the bare link instead of a wrong authuser. Within an address, "+", "&", "="
    // and "#" are escaped while "@" stays as it is.
    const Row rows[] = {
        {"no account", std::nullopt, nullptr, nullptr},
        {"a title that is no address", u"Work"_s, nullptr, nullptr},
        {"only blanks", u" \t "_s, nullptr, nullptr},
        {"an address in blanks", u" \tme@gmail.com  "_s, "authuser=me@gmail.com", "me@gmail.com"},
        // "+" would read as a space and choose another signed-in account.
        {"a plus in the address", u"me+cal@gmail.com"_s, "authuser=me%2Bcal@gmail.com",
         "me+cal@gmail.com"},
        {"query delimiters in the address", u"a&b=c#d@example.com"_s,
         "authuser=a%26b%3Dc%23d@example.com", "a&b=c#d@example.com"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const QUrl url = AccountKinds::googleSyncURL(row.account);
        EXPECT_EQ(url.adjusted(QUrl::RemoveQuery).toString(),
                  u"https://calendar.google.com/calendar/syncselect"_s);
        if (!row.encodedQuery) {
            EXPECT_FALSE(url.hasQuery());
            // Rows without a query leave authuser null as well, so there is nothing further to
            // compare.
            continue;
        }
        EXPECT_EQ(url.query(QUrl::FullyEncoded), qs(row.encodedQuery));
        const QUrlQuery query(url);
        EXPECT_EQ(query.queryItems(QUrl::FullyDecoded).size(), 1);
        EXPECT_EQ(query.queryItemValue(u"authuser"_s, QUrl::FullyDecoded), qs(row.authuser));
    }
}

TEST(AccountKindTest, RawValuesRoundTripAndNothingElseIsAccepted)
{
    // The kinds are listed by hand, in the same order as the expected texts below, so a new kind
    // has to be added to both lists to be covered.
    const AccountKind all[] = {AccountKind::iCloud, AccountKind::google,     AccountKind::exchange,
                               AccountKind::calDAV, AccountKind::subscribed, AccountKind::birthdays,
                               AccountKind::local,  AccountKind::other};
    QStringList raw;
    for (const AccountKind kind : all) {
        raw.append(AccountKinds::rawValue(kind));
        EXPECT_EQ(AccountKinds::fromRawValue(raw.last()), kind);
    }
    // The round trip alone would still pass if a text were renamed on both sides; this comparison
    // pins the exact spelling.
    EXPECT_EQ(raw, QStringList({u"iCloud"_s, u"google"_s, u"exchange"_s, u"calDAV"_s,
                                u"subscribed"_s, u"birthdays"_s, u"local"_s, u"other"_s}));
    // Reading is strict: different case, a blank on either side or an empty text gives no kind,
    // not other. The text is streamed into the message because this loop sets no trace.
    for (const char *text : {"icloud", "Google", "caldav", " local", "local ", ""})
        EXPECT_EQ(AccountKinds::fromRawValue(qs(text)), std::nullopt) << text;
}
