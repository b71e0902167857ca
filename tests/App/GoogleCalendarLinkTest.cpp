/*
 * Checks the links into Google Calendar: the eid token and event link, the day page, the ids they
 * are made from, the choice among an event's copies, and the percent-encoding of query values. The
 * small tables compare one function's result with a literal, while the link table builds Copy
 * values with the helpers above it and runs them through GoogleCalendarLink::link. That result is
 * decoded back to its two ids, so a row states readable ids and a failure shows which one differs.
 * Zones are passed in explicitly, so expected days and times do not depend on the machine's own
 * zone.
 */
#include "GoogleCalendarLink.h"
#include "../Shared/Printers.h"
#include "PercentEncoding.h"

#include <QUrlQuery>

#include <gtest/gtest.h>

namespace {

using namespace Qt::StringLiterals;

// Table rows print as their names.
template <typename Row>
requires requires(const Row &row)
{
    // The constraint limits the template to types that have a name. Without it, the template would
    // also be chosen for other types of this namespace and fail to compile on them.
    row.name;
}
// GoogleTest finds PrintTo by argument-dependent lookup, so it has to stay in the same namespace
// as the row types.
void PrintTo(const Row &row, std::ostream *out)
{
    *out << row.name;
}

const QTimeZone kBerlin("Europe/Berlin");

// Compares URLs in their escaped form. The default form of toString shows spaces and non-ASCII
// characters decoded, which would hide whether they were escaped.
QString encoded(const QUrl &url)
{
    return url.toString(QUrl::FullyEncoded);
}

// What an event link names: "<event id> <calendar id>", read back from its eid token.
QString namedBy(const QUrl &url)
{
    const QString prefix = u"https://calendar.google.com/calendar/event?eid="_s;
    QString token = encoded(url);
    // A day page or other URL comes back with a text in front, so the failed comparison shows the
    // whole URL instead of decoded garbage.
    if (!token.startsWith(prefix))
        return u"not an event link: "_s + token;
    token = token.mid(prefix.size());
    // The escapes have to go before decoding: fromBase64 skips characters outside its alphabet, so
    // "%2B" would lose only the percent sign and leave 2 and B as data.
    token.replace("%2B"_L1, "+"_L1).replace("%2F"_L1, "/"_L1);
    return QString::fromUtf8(QByteArray::fromBase64(token.toLatin1()));
}

// ---------------------------------------------------------------------------------------------
// Tokens and the event link.

struct EidRow {
    std::string name;
    QString eventID;
    QString calendarID;
    // The Base64 text without its "=" padding; link holds the same text as it stands in the URL,
    // where "+" and "/" are escaped.
    QString token;
    QString link;
};

class GoogleEidTest : public testing::TestWithParam<EidRow> {};

// Checks the token alone and inside the link, so a fault in the Base64 step can be told from one
// in the URL escaping.
TEST_P(GoogleEidTest, EncodesTheToken)
{
    const EidRow &row = GetParam();
    EXPECT_EQ(GoogleCalendarLink::eid(row.eventID, row.calendarID), row.token);
    EXPECT_EQ(encoded(GoogleCalendarLink::eventURL(row.eventID, row.calendarID)),
              u"https://calendar.google.com/calendar/event?eid="_s + row.link);
}

INSTANTIATE_TEST_SUITE_P(
    Google, GoogleEidTest,
    testing::Values(EidRow{"no_padding", u"abc"_s, u"x@y.z"_s, u"YWJjIHhAeS56"_s,
                           u"YWJjIHhAeS56"_s},
                    EidRow{"two_equals_removed", u"abcd"_s, u"x@y.z"_s, u"YWJjZCB4QHkueg"_s,
                           u"YWJjZCB4QHkueg"_s},
                    EidRow{"one_equals_removed", u"abcde"_s, u"x@y.z"_s, u"YWJjZGUgeEB5Lno"_s,
                           u"YWJjZGUgeEB5Lno"_s},
                    EidRow{"utf8", u"ü"_s, u"x@y.z"_s, u"w7wgeEB5Lno"_s, u"w7wgeEB5Lno"_s},
                    EidRow{"plus_and_slash_escaped", u"???~~~"_s, u"ab@c.d"_s,
                           u"Pz8/fn5+IGFiQGMuZA"_s, u"Pz8%2Ffn5%2BIGFiQGMuZA"_s}),
    [](const auto &row) { return row.param.name; });

TEST(GoogleDayURLTest, DayOfTheDateInTheZoneWithoutLeadingZeros)
{
    EXPECT_EQ(encoded(GoogleCalendarLink::dayURL(QDateTime(QDate(2026, 1, 5), QTime(9, 0), kBerlin),
                                                 kBerlin)),
              u"https://calendar.google.com/calendar/r/day/2026/1/5"_s);
    // 23:30 UTC on 31 December is already New Year's Day in Berlin.
    const QDateTime lateUtc(QDate(2025, 12, 31), QTime(23, 30), Qt::UTC);
    EXPECT_EQ(encoded(GoogleCalendarLink::dayURL(lateUtc, kBerlin)),
              u"https://calendar.google.com/calendar/r/day/2026/1/1"_s);
    // The same instant is 18:30 in New York, so the day is still 31 December there.
    EXPECT_EQ(encoded(GoogleCalendarLink::dayURL(lateUtc, QTimeZone("America/New_York"))),
              u"https://calendar.google.com/calendar/r/day/2025/12/31"_s);
}

// ---------------------------------------------------------------------------------------------
// Event and calendar ids.

TEST(GoogleIdsTest, BaseIdComesFromAGoogleUid)
{
    using GoogleCalendarLink::baseEventID;
    EXPECT_EQ(baseEventID(u"7kukuqrf@google.com"), u"7kukuqrf"_s);
    EXPECT_EQ(baseEventID(u"AbC_1@GOOGLE.COM"), u"AbC_1"_s); // suffix in any case, id kept
    EXPECT_EQ(baseEventID(u"abc@example.com"), std::nullopt);
    // With nothing before the suffix the result is no id, not an empty one.
    EXPECT_EQ(baseEventID(u"@google.com"), std::nullopt);
    EXPECT_EQ(baseEventID(u"a b@google.com"), std::nullopt);
    // U+2003 is a space outside ASCII, so a check for the plain space character alone would let it
    // through.
    EXPECT_EQ(baseEventID(u"ab\u2003@google.com"), std::nullopt);
    EXPECT_EQ(baseEventID(u""), std::nullopt);
}

struct AddressRow {
    std::string name;
    QString text;
    bool isAddress;
};

class GoogleAddressTest : public testing::TestWithParam<AddressRow> {};

TEST_P(GoogleAddressTest, TellsAnAddressForm)
{
    EXPECT_EQ(GoogleCalendarLink::looksLikeAddress(GetParam().text), GetParam().isAddress);
}

// The accepted form has one "@", text before it, and a later dot with text after it, with no
// whitespace anywhere. The newline row matters to a check by regular expression, where "$" also
// matches just before a final line break.
INSTANTIATE_TEST_SUITE_P(Google, GoogleAddressTest,
                         testing::Values(AddressRow{"plain", u"ana@example.com"_s, true},
                                         AddressRow{"group_calendar",
                                                    u"c_1a2b@group.calendar.google.com"_s, true},
                                         AddressRow{"no_dot_after_at", u"ana@localhost"_s, false},
                                         AddressRow{"two_ats", u"a@b@c.d"_s, false},
                                         AddressRow{"nothing_before_at", u"@b.c"_s, false},
                                         AddressRow{"nothing_after_dot", u"a@b."_s, false},
                                         AddressRow{"space", u"Ana B@c.d"_s, false},
                                         AddressRow{"no_break_space", u"Ana\u00a0B@c.d"_s, false},
                                         AddressRow{"trailing_newline", u"a@b.c\n"_s, false},
                                         AddressRow{"calendar_title", u"Work"_s, false}),
                         [](const auto &row) { return row.param.name; });

TEST(GoogleIdsTest, CalendarIdIsTheAddressTitleElseTheOwnAddress)
{
    using GoogleCalendarLink::calendarID;
    // A title that is an address wins over the account's own address.
    EXPECT_EQ(calendarID(u"ana@gmail.com", u"other@gmail.com"_s), u"ana@gmail.com"_s);
    EXPECT_EQ(calendarID(u"Work", u"ana@gmail.com"_s), u"ana@gmail.com"_s);
    EXPECT_EQ(calendarID(u"Work", std::nullopt), std::nullopt);
    // The fallback has to look like an address too; otherwise there is no calendar id.
    EXPECT_EQ(calendarID(u"Work", u"Ana"_s), std::nullopt);
}

TEST(GoogleIdsTest, OccurrenceIdsAddTheDateOrTheUtcTime)
{
    const QDateTime nineUtc(QDate(2026, 1, 5), QTime(9, 0), Qt::UTC);
    EXPECT_EQ(GoogleCalendarLink::occurrenceEventID(u"base", nineUtc, false, kBerlin),
              u"base_20260105T090000Z"_s);
    // Midnight on 5 January in Berlin is 23:00 UTC on the 4th, so an all-day id taken from the UTC
    // date would name the wrong day.
    EXPECT_EQ(GoogleCalendarLink::occurrenceEventID(
                  u"base", QDateTime(QDate(2026, 1, 5), QTime(0, 0), kBerlin), true, kBerlin),
              u"base_20260105"_s);
}

// ---------------------------------------------------------------------------------------------
// The link of an event's Google copies.

using GoogleCalendarLink::Copy;

// Constants at namespace scope are initialized in order of definition, so this has to come after
// kBerlin.
const QDateTime kStart(QDate(2026, 1, 5), QTime(10, 0), kBerlin); // 09:00 UTC

// A copy that can be linked as it stands: Google uid, a calendar, an address as its title and a
// valid start. The rows below change what they test and leave the rest linkable.
Copy single()
{
    Copy copy;
    copy.uid = u"evt1@google.com"_s;
    copy.start = kStart;
    copy.hasCalendar = true;
    copy.calendarTitle = u"ana@gmail.com"_s;
    return copy;
}

// The default occurrence is an invalid QDateTime, which stands for a series copy that names no
// occurrence; its id is then built from the start.
Copy recurring(bool allDay, const QDateTime &occurrence = {})
{
    Copy copy = single();
    copy.isRecurring = true;
    copy.isAllDay = allDay;
    if (allDay)
        copy.start = QDateTime(kStart.date(), QTime(0, 0), kBerlin);
    copy.occurrence = occurrence;
    return copy;
}

// "Work" is no address, so without ownAddress this copy yields no calendar id and cannot have an
// event link.
Copy titledWork(std::optional<QString> ownAddress = std::nullopt)
{
    Copy copy = single();
    copy.calendarTitle = u"Work"_s;
    copy.ownAddress = std::move(ownAddress);
    return copy;
}

// Takes the copy by value and returns it edited, so a table row can state its one difference
// inside an expression.
template <typename Change> Copy changed(Copy copy, Change change)
{
    change(copy);
    return copy;
}

// At most one of names and dayPage is filled in a row. With both empty the test expects no link at
// all.
struct LinkRow {
    std::string name;
    QList<Copy> copies;
    QString names;   // "<event id> <calendar id>" of the event link; empty for none
    QString dayPage; // the day page expected instead; empty for none
};

class GoogleLinkTest : public testing::TestWithParam<LinkRow> {};

TEST_P(GoogleLinkTest, LinksTheFirstCopyThatCanBeLinked)
{
    const LinkRow &row = GetParam();
    const std::optional<QUrl> url = GoogleCalendarLink::link(row.copies, kBerlin);
    if (!row.names.isEmpty()) {
        // Has to stop the test here, since the next line dereferences the optional.
        ASSERT_TRUE(url);
        EXPECT_EQ(namedBy(*url), row.names);
    } else if (!row.dayPage.isEmpty()) {
        ASSERT_TRUE(url);
        EXPECT_EQ(encoded(*url), row.dayPage);
    } else {
        EXPECT_EQ(url, std::nullopt);
    }
}

// The day page for kStart, which is 5 January in Berlin.
const QString kDay5 = u"https://calendar.google.com/calendar/r/day/2026/1/5"_s;

// An event link from any copy beats the day page, so a second copy is used when the first has no
// calendar id. The day page follows the first copy: the row with a second copy three days later
// still expects 5 January. A first copy without a start gives nothing, even though the copy after
// it could be linked.
INSTANTIATE_TEST_SUITE_P(
    Google, GoogleLinkTest,
    testing::Values(LinkRow{"single_event", {single()}, u"evt1 ana@gmail.com"_s, {}},
                    LinkRow{"upper_case_suffix",
                            {changed(single(), [](Copy &c) { c.uid = u"Evt1@Google.COM"_s; })},
                            u"Evt1 ana@gmail.com"_s,
                            {}},
                    LinkRow{"timed_occurrence",
                            {recurring(false, QDateTime(QDate(2026, 1, 12), QTime(9, 0), Qt::UTC))},
                            u"evt1_20260112T090000Z ana@gmail.com"_s,
                            {}},
                    LinkRow{"timed_series_without_occurrence_uses_start",
                            {recurring(false)},
                            u"evt1_20260105T090000Z ana@gmail.com"_s,
                            {}},
                    LinkRow{"all_day_occurrence",
                            {recurring(true, QDateTime(QDate(2026, 1, 12), QTime(0, 0), kBerlin))},
                            u"evt1_20260112 ana@gmail.com"_s,
                            {}},
                    LinkRow{"own_address_names_the_calendar",
                            {titledWork(u"ana@gmail.com"_s)},
                            u"evt1 ana@gmail.com"_s,
                            {}},
                    LinkRow{"second_copy_linked_when_first_cannot_be",
                            {titledWork(),
                             changed(single(), [](Copy &c) { c.uid = u"evt2@google.com"_s; })},
                            u"evt2 ana@gmail.com"_s,
                            {}},
                    LinkRow{"copy_without_calendar_skipped",
                            {changed(single(), [](Copy &c) { c.hasCalendar = false; })},
                            {},
                            kDay5},
                    LinkRow{"no_calendar_id_gives_the_day_page", {titledWork()}, {}, kDay5},
                    LinkRow{"uid_without_suffix_gives_the_day_page",
                            {changed(single(), [](Copy &c) { c.uid = u"evt1@example.com"_s; })},
                            {},
                            kDay5},
                    LinkRow{"day_page_of_the_first_copy",
                            {titledWork(),
                             changed(titledWork(), [](Copy &c) { c.start = c.start.addDays(3); })},
                            {},
                            kDay5},
                    LinkRow{"no_copies", {}, {}, {}},
                    LinkRow{"first_copy_without_start",
                            {changed(single(), [](Copy &c) { c.start = QDateTime(); }), single()},
                            {},
                            {}}),
    [](const auto &row) { return row.param.name; });

// ---------------------------------------------------------------------------------------------
// Query values from the user's text.

TEST(PercentEncodingTest, EncodesAllButUnreservedCharacters)
{
    // Escapes work on UTF-8 octets, so é becomes %C3%A9, and the line break becomes %0D%0A.
    EXPECT_EQ(PercentEncoding::component(u"C++ & co=1/2 é\r\n-._~"),
              "C%2B%2B%20%26%20co%3D1%2F2%20%C3%A9%0D%0A-._~");
}

TEST(PercentEncodingTest, QueryValuesArriveAsWritten)
{
    // The base URL's own query, old=1, is replaced and not extended.
    const QUrl url = PercentEncoding::withQuery(
        QUrl(u"https://maps.example.com/?old=1"_s),
        {{u"q"_s, u"C++ Meetup, Café #3"_s}, {u"ll"_s, u"52.52,13.405"_s}});
    // "+" has to be %2B because many servers read a bare plus as a space, and a bare "#" would end
    // the query and start the fragment.
    EXPECT_EQ(encoded(url), u"https://maps.example.com/"
                            "?q=C%2B%2B%20Meetup%2C%20Caf%C3%A9%20%233&ll=52.52%2C13.405"_s);
    const QUrlQuery query(url);
    EXPECT_EQ(query.queryItemValue(u"q"_s, QUrl::FullyDecoded), u"C++ Meetup, Café #3"_s);
    EXPECT_EQ(query.queryItemValue(u"ll"_s, QUrl::FullyDecoded), u"52.52,13.405"_s);
    // An empty base has to stay invalid instead of turning into a URL made of a query alone.
    EXPECT_FALSE(PercentEncoding::withQuery(QUrl(), {{u"q"_s, u"x"_s}}).isValid());
}

} // namespace
