/*
 * Checks how EventDetailInfo::build turns a list of copies of one event, which may sit in
 * different calendars and accounts, into a single record for display, editing and sharing. The
 * helpers in the anonymous namespace make events, calendars and people with plain defaults; a test
 * overrides what matters to it through a fill callback, then passes the list to build and compares
 * fields of the result. The order of that list is part of the input: copies are referred to by
 * their zero-based index, and several fields depend on which copy comes first. Mirror groups say
 * which calendars hold the same events and so share one row. Two parameterized suites cover
 * calendar rows and map links; the other tests cover replies, people, texts, the share record and
 * account names.
 */
#include "EventDetailInfo.h"

#include "TempDatabase.h"

#include <QUrlQuery>
#include <QUuid>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>

using caldb::Event;
using caldb::EventData;
using caldb::Participant;
using caldb::ParticipantStatus;

namespace {

// Zone and locale are fixed so that results do not depend on the settings of the machine running
// the tests.
const QTimeZone kNewYork("America/New_York");
const QLocale kEnglish(QLocale::English, QLocale::UnitedStates);

caldb::SourcePtr account(const QString &title, caldb::SourceType type = caldb::SourceType::CalDAV)
{
    auto source = std::make_shared<caldb::Source>();
    source->sourceIdentifier = title.toLower();
    source->title = title;
    source->sourceType = type;
    return source;
}

caldb::CalendarPtr calendar(const QString &id, const QString &title, bool writable,
                            caldb::SourcePtr source,
                            caldb::CalendarType type = caldb::CalendarType::CalDAV)
{
    auto result = std::make_shared<caldb::Calendar>();
    result->calendarIdentifier = id;
    result->title = title;
    result->allowsContentModifications = writable;
    result->source = std::move(source);
    result->type = type;
    return result;
}

// Runs fill after the defaults are set, so a callback can overwrite or clear them, and can derive
// values from the start date already in place. No calendar is set here; on() adds one.
Event copy(const std::function<void(EventData &)> &fill = {})
{
    QSharedDataPointer<EventData> data(new EventData);
    data->eventIdentifier = QStringLiteral("cal/item.ics");
    data->externalIdentifier = QStringLiteral("uid-1");
    data->title = QStringLiteral("Meeting");
    data->startDate = QDateTime(QDate(2026, 3, 10), QTime(14, 0), QTimeZone::utc());
    data->endDate = data->startDate.addSecs(3600);
    // An empty std::function throws when called, and the default argument is empty.
    if (fill)
        fill(*data);
    return Event(data);
}

Event on(const caldb::CalendarPtr &cal, const std::function<void(EventData &)> &fill = {})
{
    // Capturing by reference is fine because copy() runs the lambda before it returns. The
    // calendar is set first, so fill could still replace it.
    return copy([&](EventData &data) {
        data.calendar = cal;
        if (fill)
            fill(data);
    });
}

Participant participant(const QString &name, const QString &address,
                        ParticipantStatus status = ParticipantStatus::Accepted, bool me = false)
{
    Participant result;
    result.name = name;
    // The address exists only inside the mailto link; any e-mail or fallback name in the record
    // must be extracted from it.
    result.url = QUrl(QStringLiteral("mailto:") + address);
    result.participantStatus = status;
    result.isCurrentUser = me;
    return result;
}

// Wraps the call for tests that expect a record. If none comes back, the expectation fails and a
// default record is returned, so the test goes on without reading an empty optional.
EventDetailInfo build(const QList<Event> &copies, const CalendarMirrors &mirrors = {})
{
    std::optional<EventDetailInfo> info =
        EventDetailInfo::build(copies, mirrors, kNewYork, kEnglish);
    EXPECT_TRUE(info);
    return info.value_or(EventDetailInfo());
}

QStringList names(const QList<EventDetailInfo::Person> &people)
{
    QStringList result;
    for (const auto &person : people)
        result.append(person.name);
    return result;
}

// These constants are initialized from top to bottom and later ones read earlier ones, so their
// order must be kept. The tests share the objects they point to and must not modify them.
const caldb::SourcePtr kICloud = account(QStringLiteral("iCloud"));
const caldb::SourcePtr kGoogle = account(QStringLiteral("Google"));
// The only read-only calendar of the four; tests rely on this to see the copy to edit move on to a
// later one.
const caldb::CalendarPtr kWork =
    calendar(QStringLiteral("icloud/work"), QStringLiteral("Work"), false, kICloud);
const caldb::CalendarPtr kWorkMirror =
    calendar(QStringLiteral("icloud/work2"), QStringLiteral("Work 2"), true, kICloud);
const caldb::CalendarPtr kPrimary =
    calendar(QStringLiteral("google/primary"), QStringLiteral("Primary"), true, kGoogle);
const caldb::CalendarPtr kOther =
    calendar(QStringLiteral("google/other"), QStringLiteral("Other"), true, kGoogle);
// One group that spans both accounts. kOther is left out, so it gets a row of its own.
const CalendarMirrors kGroups({{kWork->calendarIdentifier, kWorkMirror->calendarIdentifier,
                                kPrimary->calendarIdentifier}});

} // namespace

TEST(EventDetailInfoTest, NoCopyNoRecord)
{
    EXPECT_FALSE(EventDetailInfo::build({}, {}, kNewYork, kEnglish));
}

TEST(EventDetailInfoTest, ReplyFollowsTheParticipantStatus)
{
    // Plain integers let the table include values by number. 0 and 1 both count as pending, 2 to 4
    // map to a definite answer, and the remaining listed values give other.
    const std::pair<int, Reply> table[] = {
        {0, Reply::pending},  {1, Reply::pending},   {2, Reply::accepted},
        {3, Reply::declined}, {4, Reply::tentative}, {5, Reply::other},
        {6, Reply::other},    {7, Reply::other},     {9, Reply::other}};
    for (const auto &[status, reply] : table)
        EXPECT_EQ(replyFor(ParticipantStatus(status)), reply) << "status " << status;
}

// One row per mirror group: the first calendar met names it, later members are listed by
// account or quoted title, and a writable member takes over the copy to edit.
struct CalendarRowsCase {
    // Becomes part of the test's name, so it may hold only letters, digits and underscores.
    const char *name;
    QList<caldb::CalendarPtr> calendars; // one copy per entry; null: a copy without calendar
    QStringList ids;
    QList<QStringList> alsoVia;
    // Index into the list given to build, not among the rows: with {kWork, kWorkMirror} the single
    // row has copy 1, since the copy at 0 is read-only.
    QList<qint64> copy;
    QList<bool> allowsEdits;
};

class CalendarRowsTest : public ::testing::TestWithParam<CalendarRowsCase> {};

TEST_P(CalendarRowsTest, CombineTheMembersOfAGroup)
{
    const CalendarRowsCase &row = GetParam();
    QList<Event> copies;
    for (const caldb::CalendarPtr &cal : row.calendars)
        copies.append(on(cal));
    // The rows are split into one list per field so that each mismatch is reported by field;
    // comparing whole lists also checks the number and order of rows.
    const EventDetailInfo info = build(copies, kGroups);
    QStringList ids;
    QList<QStringList> alsoVia;
    QList<qint64> copy;
    QList<bool> allowsEdits;
    for (const auto &item : info.calendars) {
        ids.append(item.id);
        alsoVia.append(item.alsoVia);
        copy.append(item.copy);
        allowsEdits.append(item.allowsEdits);
    }
    EXPECT_EQ(ids, row.ids);
    EXPECT_EQ(alsoVia, row.alsoVia);
    EXPECT_EQ(copy, row.copy);
    EXPECT_EQ(allowsEdits, row.allowsEdits);
}

// A mirror in the same account is listed by its quoted title, one in another account by the
// account name. In mirrorOnAnotherAccount the repeated kPrimary at index 2 neither lists Google
// twice nor moves the copy from 1. In copyWithoutCalendar the first entry gives no row but still
// takes index 0, so the row for kWork has copy 1.
INSTANTIATE_TEST_SUITE_P(
    EventDetailInfo, CalendarRowsTest,
    ::testing::Values(
        CalendarRowsCase{"oneCopy", {kOther}, {"google/other"}, {{}}, {0}, {true}},
        CalendarRowsCase{"readOnlyThenWritableMirrorOfOneAccount",
                         {kWork, kWorkMirror},
                         {"icloud/work"},
                         {{u"\u201CWork 2\u201D"_qs}},
                         {1},
                         {true}},
        CalendarRowsCase{"mirrorOnAnotherAccount",
                         {kWork, kPrimary, kPrimary},
                         {"icloud/work"},
                         {{"Google"}},
                         {1},
                         {true}},
        CalendarRowsCase{
            "sameCalendarTwice", {kOther, kOther}, {"google/other"}, {{}}, {0}, {true}},
        CalendarRowsCase{"unrelatedCalendars",
                         {kOther, kWork},
                         {"google/other", "icloud/work"},
                         {{}, {}},
                         {0, 1},
                         {true, false}},
        CalendarRowsCase{
            "copyWithoutCalendar", {nullptr, kWork}, {"icloud/work"}, {{}}, {1}, {false}}),
    [](const auto &row) { return std::string(row.param.name); });

TEST(EventDetailInfoTest, InvitationsOnePerGroupNotWhereTheUserOrganizes)
{
    // The tentative status shows up only through the orphan copy; invited() replaces it on its own
    // copy of the participant.
    const Participant me = participant("Me", "me@example.com", ParticipantStatus::Tentative, true);
    const auto invited = [&](const caldb::CalendarPtr &cal, ParticipantStatus status) {
        return on(cal, [&](EventData &data) {
            Participant mine = me;
            mine.participantStatus = status;
            data.attendees = {participant("Ann", "ann@example.com"), mine};
        });
    };
    const Event organized = on(kOther, [&](EventData &data) {
        data.organizer = participant("Me", "me@example.com", ParticipantStatus::Accepted, true);
        data.attendees = {me};
    });
    const Event orphan = copy([&](EventData &data) { data.attendees = {me}; });
    // A read-only copy, then a writable copy of the same group: the row edits the second,
    // its reply is still the first's.
    const EventDetailInfo info = build({invited(kWork, ParticipantStatus::Pending), organized,
                                        invited(kWorkMirror, ParticipantStatus::Declined), orphan,
                                        invited(kPrimary, ParticipantStatus::Accepted)},
                                       kGroups);
    // Five copies leave two invitations. Indices 0, 2 and 4 share a group and yield one, taken
    // from index 0; index 1 is dropped because the user organizes it; index 3 has no calendar and
    // stands alone. The assertion stops the test before the lists are indexed out of range.
    ASSERT_EQ(info.invitations.size(), 2);
    EXPECT_EQ(info.invitations[0],
              (EventDetailInfo::Invitation{0, "Work", Reply::pending, "icloud/work", {}}));
    // Without a calendar the title is empty and the copy's index, written as text, serves as the
    // id.
    EXPECT_EQ(info.invitations[1], (EventDetailInfo::Invitation{3, "", Reply::tentative, "3", {}}));
    ASSERT_EQ(info.calendars.size(), 2);
    // kPrimary at index 4 is writable too, but the first writable member, at index 2, keeps the
    // row.
    EXPECT_EQ(info.calendars[0].copy, 2);
    ASSERT_TRUE(info.invitation(info.calendars[0]));
    EXPECT_EQ(info.invitation(info.calendars[0])->copy, 0);
    EXPECT_FALSE(info.invitation(info.calendars[1])); // google/other: the user organizes
}

TEST(EventDetailInfoTest, PeopleComeFromTheFullestCopyOrganizerLeftOutAndSorted)
{
    // Keeps the default accepted status, so its place at the end of the list comes from being a
    // room, not from its reply.
    Participant room = participant("Room", "room@example.com");
    room.participantType = caldb::ParticipantType::Room;
    Participant optional = participant("Opt", "opt@example.com", ParticipantStatus::Delegated);
    optional.participantRole = caldb::ParticipantRole::Optional;
    const Event few = on(
        kWork, [](EventData &data) { data.attendees = {participant("Zed", "zed@example.com")}; });
    const Event many = on(kPrimary, [&](EventData &data) {
        // The organizer's name is its address, so its shown e-mail is absent: the filter must
        // still recognise it by the address of its link, in any case.
        data.organizer = participant("boss@example.com", "boss@example.com");
        data.attendees = {room,
                          participant("Dee", "dee@example.com", ParticipantStatus::Declined),
                          participant("Boss", "BOSS@example.com"),
                          optional,
                          participant("Pat", "pat@example.com", ParticipantStatus::Unknown),
                          participant("Me", "me@example.com", ParticipantStatus::Declined, true),
                          participant("Tia", "tia@example.com", ParticipantStatus::Tentative),
                          participant("", "ann@example.com")};
    });
    // The fuller copy is put second, so taking the attendees of the first copy would give only Zed
    // and fail.
    const EventDetailInfo info = build({few, many});
    ASSERT_TRUE(info.organizer);
    EXPECT_EQ(info.organizer->name, "boss@example.com");
    EXPECT_FALSE(info.organizer->email);
    EXPECT_EQ(info.organizer->reply, Reply::accepted);
    // Seven of the eight attendees remain once the organizer is removed. The current user leads
    // despite having declined and the room ends the list despite having accepted; between them
    // come accepted, tentative, delegated, unknown and declined.
    EXPECT_EQ(names(info.attendees),
              QStringList({"Me", "ann@example.com", "Tia", "Opt", "Pat", "Dee", "Room"}));
    EXPECT_EQ(info.attendees[1].email, "ann@example.com");
    // The id is the link followed by the name as stored, not as shown. Ann's stored name is empty,
    // so nothing follows her address, while Opt's id ends in Opt.
    EXPECT_EQ(info.attendees[1].id, "mailto:ann@example.com");
    EXPECT_EQ(info.attendees[3].id, "mailto:opt@example.comOpt");
    EXPECT_TRUE(info.attendees[3].isOptional);
    EXPECT_EQ(info.attendees[3].reply, Reply::other);
    EXPECT_TRUE(info.attendees[6].isRoom);
}

TEST(EventDetailInfoTest, OptionalTextsComeFromTheFirstCopyThatHasThem)
{
    const Event first = on(kWork, [](EventData &data) {
        data.title = QStringLiteral("   ");
        // Blank notes count as absent, so the search moves on to the next copy. This differs from
        // the markup case at the end of the test, where the raw text is not blank.
        data.notes = QStringLiteral("  \n ");
        data.alarms = {{std::nullopt, -900}};
    });
    const Event second = on(kPrimary, [](EventData &data) {
        data.location = QStringLiteral(" Meet at https://meet.example.com/x ");
        data.notes = QStringLiteral("<p>Agenda</p>");
        data.url = QUrl(QStringLiteral("https://example.com/e"));
        data.alarms = {{std::nullopt, -900}, {std::nullopt, 0}};
    });
    const Event third = on(kOther, [](EventData &data) {
        data.location = QStringLiteral("Elsewhere");
        data.notes = QStringLiteral("Other notes");
    });
    const EventDetailInfo info = build({first, second, third});
    // The title does not fall back to other copies: the second one is called Meeting, yet the
    // blank title of the first gives the placeholder.
    EXPECT_EQ(info.title, "(No title)");
    EXPECT_EQ(info.share.title, "(No title)");
    EXPECT_EQ(info.location, "Meet at https://meet.example.com/x");
    // The link may be surrounded by other words; the location keeps the trimmed text while the URL
    // holds just the link.
    EXPECT_TRUE(info.locationIsLink);
    EXPECT_EQ(info.locationURL, QUrl("https://meet.example.com/x"));
    EXPECT_EQ(info.notes, "Agenda");
    EXPECT_EQ(info.url, QUrl("https://example.com/e"));
    // The alarm at -900 seconds, 15 minutes, is in both copies but listed once, and the one at 0
    // appears although the first copy has alarms of its own.
    EXPECT_EQ(info.alerts, QStringList({"15 minutes before", "At time of event"}));
    // Indices of the copies in writable calendars; index 0 is in the read-only kWork.
    EXPECT_EQ(info.editableCopies, QList<qint64>({1, 2}));

    // Notes that turn into nothing leave none, whatever later copies hold.
    const Event markupOnly = on(kWork, [](EventData &data) { data.notes = "<br>"; });
    EXPECT_FALSE(build({markupOnly, third}).notes);
}

struct MapsCase {
    const char *name;
    std::optional<caldb::GeoLocation> position;
    const char *ll; // null: no "ll"
};

class MapsLinkTest : public ::testing::TestWithParam<MapsCase> {};

TEST_P(MapsLinkTest, WritesThePositionInItsShortestForm)
{
    const MapsCase &row = GetParam();
    // Text and position come from different copies, so the link has to combine them.
    const Event first = on(kWork, [](EventData &data) { data.location = "Cafe & Co"; });
    const Event placed = on(kOther, [&](EventData &data) { data.geoLocation = row.position; });
    const EventDetailInfo info = build({first, placed});
    ASSERT_TRUE(info.locationURL);
    EXPECT_FALSE(info.locationIsLink);
    EXPECT_EQ(info.locationURL->scheme(), "https");
    const QUrlQuery query(*info.locationURL);
    // The ampersand must be percent-encoded in the link; left raw, it would end the value after
    // "Cafe ".
    EXPECT_EQ(query.queryItemValue("q", QUrl::FullyDecoded), "Cafe & Co");
    EXPECT_EQ(query.hasQueryItem("ll"), row.ll != nullptr);
    if (row.ll) {
        EXPECT_EQ(query.queryItemValue("ll", QUrl::FullyDecoded), row.ll);
    }
}

// Whole numbers keep one decimal, as in 40.0, and 0.0001 stays in plain notation while 1e-05 takes
// an exponent of at least two digits. The zero case also shows that a coordinate of 0.0 is not
// taken for a missing position.
INSTANTIATE_TEST_SUITE_P(
    EventDetailInfo, MapsLinkTest,
    ::testing::Values(
        MapsCase{"noPosition", std::nullopt, nullptr},
        MapsCase{"wholeDegrees", caldb::GeoLocation{40.0, -74.0}, "40.0,-74.0"},
        MapsCase{"zero", caldb::GeoLocation{0.0, 0.0001}, "0.0,0.0001"},
        MapsCase{"belowPlainNotation", caldb::GeoLocation{1e-05, -1.5e-07}, "1e-05,-1.5e-07"},
        MapsCase{"fullPrecision", caldb::GeoLocation{51.50735, -0.1277583}, "51.50735,-0.1277583"}),
    [](const auto &row) { return std::string(row.param.name); });

TEST(EventDetailInfoTest, ShareRecordOfTheFirstCopy)
{
    const QDateTime now(QDate(2026, 1, 5), QTime(9, 0), QTimeZone::utc());
    const Event withUID = on(kWork, [](EventData &data) {
        // The end falls one minute before the start; the share record must raise it to the start
        // rather than pass on a negative duration.
        data.endDate = data.startDate.addSecs(-60);
        data.location = "Room";
        data.isSeries = true;
        data.occurrenceDate = data.startDate.addDays(-1);
    });
    ICSEvent share = build({withUID}).share;
    EXPECT_EQ(share.uid, "uid-1");
    EXPECT_EQ(share.end, share.start);
    EXPECT_EQ(share.location, "Room");
    // For a series the occurrence is the stored occurrence date, here one day before the start,
    // and not the start itself.
    EXPECT_EQ(share.occurrence, withUID.startDate().addDays(-1));

    const Event withoutUID = copy([](EventData &data) {
        data.externalIdentifier.clear();
        data.startDate = {};
        data.endDate = {};
        data.isDetached = true;
    });
    // Calls the real function instead of the helper in order to pass a fixed current time. It
    // replaces the missing start and end, and the detached copy without an occurrence date gets it
    // as its occurrence too.
    share = EventDetailInfo::build({withoutUID}, {}, kNewYork, kEnglish, now)->share;
    EXPECT_EQ(share.uid, "cal/item.ics");
    EXPECT_EQ(share.start, now);
    EXPECT_EQ(share.end, now);
    EXPECT_EQ(share.occurrence, now);

    const Event anonymous = copy([](EventData &data) {
        data.externalIdentifier.clear();
        data.eventIdentifier.clear();
    });
    // Last step of the uid fallback: external identifier, then event identifier, then a generated
    // UUID. fromString gives a null UUID for malformed text, so this checks the format without
    // knowing the value.
    EXPECT_FALSE(QUuid::fromString(build({anonymous}).share.uid).isNull());
}

TEST(EventDetailInfoTest, AccountNames)
{
    const auto name = [](caldb::CalendarType type, caldb::SourcePtr source) {
        return EventDetailInfo::accountName(*calendar("a/b", "B", true, std::move(source), type));
    };
    // Subscriptions and birthdays are named by the calendar type, which wins over the iCloud
    // account they are given here.
    EXPECT_EQ(name(caldb::CalendarType::Subscription, kICloud), "Subscribed");
    EXPECT_EQ(name(caldb::CalendarType::Birthday, kICloud), "Contacts");
    // A calendar without a source yields an empty name rather than a crash.
    EXPECT_EQ(name(caldb::CalendarType::CalDAV, nullptr), "");
    // The fixed wording replaces the source's own title, Local; an ordinary account, as in the
    // next check, shows its title unchanged.
    EXPECT_EQ(name(caldb::CalendarType::Local, account("Local", caldb::SourceType::Local)),
              "On This Computer");
    EXPECT_EQ(name(caldb::CalendarType::CalDAV, kGoogle), "Google");
}
