/*
 * Condenses the stored copies of one event into the single record the detail view shows. The build
 * function takes title, times and recurrence from the first copy, then lets a series of fill
 * helpers search all copies for what the first may lack: place, calendars, invitations, people,
 * link, notes and alerts. Calendars and invitations are grouped by the same mirror key, which
 * later lets a calendar row find its invitation. Copies are referred to by their index in the
 * input list, so the record is meaningful only beside that list in the same order. The share
 * record comes last because it reuses fields filled before it.
 */
#include "EventDetailInfo.h"

#include "DetailFormat.h"
#include "PercentEncoding.h"

#include <QSet>
#include <QUuid>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <tuple>
#include <utility>

namespace {

using caldb::Event;

const QString kNoTitle = QStringLiteral("(No title)");
const QUrl kMapsBase(QStringLiteral("https://maps.google.com/"));

// A text trimmed of white space; none when nothing is left.
std::optional<QString> trimmedText(const QString &text)
{
    QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}

// The participant's address as its link gives it, lower-cased: what tells two entries of one
// person apart, whatever name either shows.
std::optional<QString> rawAddress(const caldb::Participant &participant)
{
    std::optional<QString> address = DetailFormat::email(participant.url);
    if (!address || address->isEmpty())
        return std::nullopt;
    return address->toLower();
}

// The name falls back from the trimmed name to the address and then to "Unknown", so it is never
// empty unless the address itself is.
EventDetailInfo::Person person(const caldb::Participant &participant, Reply reply)
{
    const std::optional<QString> address = DetailFormat::email(participant.url);
    const QString trimmed = participant.name.trimmed();
    EventDetailInfo::Person result;
    if (!trimmed.isEmpty())
        result.name = trimmed;
    else if (address)
        result.name = *address;
    else
        result.name = QStringLiteral("Unknown");
    // The address is left out when the given name already spells it exactly, so it is not shown
    // twice. A person without a name is not caught by this test and keeps the address in both
    // fields.
    if (!(address && *address == trimmed))
        result.email = address;
    // Link and name together form the id: two entries with one link but different names stay
    // distinct, while identical entries share an id.
    result.id = participant.url.toString(QUrl::FullyEncoded) + trimmed;
    result.reply = reply;
    result.isMe = participant.isCurrentUser;
    result.isOptional = participant.participantRole == caldb::ParticipantRole::Optional
                        || participant.participantRole == caldb::ParticipantRole::NonParticipant;
    result.isRoom = participant.participantType == caldb::ParticipantType::Room
                    || participant.participantType == caldb::ParticipantType::Resource;
    return result;
}

// Lower ranks are listed first: yes, maybe, no clear answer, no. The return after the switch
// covers a value outside the enumeration.
int replyRank(Reply reply)
{
    switch (reply) {
    case Reply::accepted:
        return 0;
    case Reply::tentative:
        return 1;
    case Reply::pending:
    case Reply::other:
        return 2;
    case Reply::declined:
        return 3;
    }
    return 2;
}

// The first copy with a non-blank place decides the text, and the later steps depend on it.
void fillLocation(EventDetailInfo &info, const QList<Event> &copies)
{
    for (const Event &copy : copies) {
        if ((info.location = trimmedText(copy.location())))
            break;
    }
    if (!info.location)
        return;
    // A place that is itself a link, such as a meeting address, is opened directly and needs no
    // map search.
    if (std::optional<QUrl> link = DetailFormat::link(*info.location)) {
        info.locationURL = std::move(link);
        info.locationIsLink = true;
        return;
    }
    // The position is searched separately, so it may come from another copy than the text.
    std::optional<caldb::GeoLocation> position;
    for (const Event &copy : copies) {
        if ((position = copy.geoLocation()))
            break;
    }
    info.locationURL = EventDetail::mapsURL(*info.location, position);
}

// Builds one row per mirror group, in the order the copies first reach each group. Further
// calendars of a group only extend its row.
void fillCalendars(EventDetailInfo &info, const QList<Event> &copies,
                   const CalendarMirrors &mirrors)
{
    for (qsizetype i = 0; i < copies.size(); ++i) {
        const caldb::CalendarPtr &calendar = copies[i].calendar();
        if (!calendar)
            continue;
        const QString &id = calendar->calendarIdentifier;
        const QString group = mirrors.key(id);
        const QString label = EventDetailInfo::accountName(*calendar);
        const auto row = std::find_if(info.calendars.begin(), info.calendars.end(),
                                      [&](const auto &item) { return item.group == group; });
        if (row == info.calendars.end()) {
            info.calendars.append({id,
                                   calendar->title,
                                   label,
                                   RGB::from(calendar->color),
                                   calendar->allowsContentModifications,
                                   i,
                                   {},
                                   group});
            continue;
        }
        if (row->id == id)
            continue;
        // The account name is enough to tell a mirror apart unless it equals the row's own. With a
        // row on account "Work", a mirror on "Home" is listed as Home, but a second "Work"
        // calendar titled "Team" is listed by its title in quotation marks.
        const QString via = label == row->account ? u'\u201C' + calendar->title + u'\u201D' : label;
        if (!row->alsoVia.contains(via))
            row->alsoVia.append(via);
        // An editable mirror makes the whole row editable, and the row's copy index moves to it so
        // that edits reach a writable copy. If copy 0 is read-only and copy 2 is its first
        // writable mirror, the row ends with copy 2 while its title and account stay those of copy
        // 0.
        if (!row->allowsEdits && calendar->allowsContentModifications) {
            row->allowsEdits = true;
            row->copy = i;
        }
    }
}

// Collects one invitation per mirror group, skipping copies the user organizes or is not listed
// on. Skipped copies do not mark their group as seen, so a later mirror that does list the user
// can still supply the invitation.
void fillInvitations(EventDetailInfo &info, const QList<Event> &copies,
                     const CalendarMirrors &mirrors)
{
    QSet<QString> seen;
    for (qsizetype i = 0; i < copies.size(); ++i) {
        const Event &copy = copies[i];
        if (!copy.hasAttendees() || (copy.organizer() && copy.organizer()->isCurrentUser))
            continue;
        const caldb::Participant *mine = copy.currentUserAttendee();
        if (!mine)
            continue;
        // A calendar identifier always holds "/", so an index never stands for a calendar.
        const QString group =
            copy.calendar() ? mirrors.key(copy.calendar()->calendarIdentifier) : QString::number(i);
        if (seen.contains(group))
            continue;
        seen.insert(group);
        info.invitations.append({i, copy.calendar() ? copy.calendar()->title : QString(),
                                 replyFor(mine->participantStatus), group, std::nullopt});
    }
    // The address files matter only when no copy offers an invitation to answer.
    if (!info.invitations.isEmpty())
        return;
    for (const Event &copy : copies) {
        if (!copy.lacksOwnAddressesToReply())
            continue;
        const QString file = copy.calendar()->ownAddressesFile();
        if (!info.replyAddressFiles.contains(file))
            info.replyAddressFiles.append(file);
    }
}

// Takes the attendees from the copy that lists the most, the earliest one on a tie, since another
// copy may hold only part of the list. Needs at least one copy, which the build function ensures.
void fillPeople(EventDetailInfo &info, const QList<Event> &copies)
{
    const Event *people = &copies.first();
    for (const Event &copy : copies) {
        if (copy.attendees().size() > people->attendees().size())
            people = &copy;
    }
    // The organizer of the chosen copy is preferred, else the first one found on any copy. If none
    // has one, this ends on an empty optional, never on a null pointer.
    const std::optional<caldb::Participant> *organizer = &people->organizer();
    for (const Event &copy : copies) {
        if (*organizer)
            break;
        organizer = &copy.organizer();
    }
    std::optional<QString> organizerAddress;
    if (*organizer) {
        // The organizer is shown as accepted, whatever status is stored.
        info.organizer = person(**organizer, Reply::accepted);
        organizerAddress = rawAddress(**organizer);
    }
    struct Entry {
        EventDetailInfo::Person person;
        qsizetype position = 0;
    };
    QList<Entry> entries;
    entries.reserve(people->attendees().size());
    const QList<caldb::Participant> &attendees = people->attendees();
    for (qsizetype i = 0; i < attendees.size(); ++i) {
        const caldb::Participant &attendee = attendees[i];
        // The organizer has an own entry, so the matching attendee is dropped. Addresses are
        // compared, not names, and without an organizer address nobody is dropped.
        if (organizerAddress && rawAddress(attendee) == organizerAddress)
            continue;
        entries.append({person(attendee, replyFor(attendee.participantStatus)), i});
    }
    // False sorts before true, so the user comes first, then people, then rooms, each by reply. A
    // person who said maybe has the key (1, 0, 1) and precedes a room that accepted, (1, 1, 0);
    // the user leads even after declining, (0, 0, 3). Stability keeps the stored order among
    // equals.
    std::stable_sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) {
        const auto key = [](const Entry &e) {
            return std::tuple(!e.person.isMe, e.person.isRoom, replyRank(e.person.reply));
        };
        return key(a) < key(b);
    });
    info.attendees.reserve(entries.size());
    for (Entry &entry : entries)
        info.attendees.append(std::move(entry.person));
}

// Link and notes each come from a single copy, while alerts are merged from all of them.
void fillTexts(EventDetailInfo &info, const QList<Event> &copies, const QDateTime &start,
               const QTimeZone &calendar, const QLocale &locale)
{
    for (const Event &copy : copies) {
        if (copy.url().isValid() && !copy.url().isEmpty()) {
            info.url = copy.url();
            break;
        }
    }
    for (const Event &copy : copies) {
        const std::optional<QString> notes = trimmedText(copy.notes());
        if (!notes)
            continue;
        // The first copy with non-blank notes settles the matter: if no plain text remains of
        // them, later copies are not consulted.
        if (QString plain = DetailFormat::plainNotes(*notes); !plain.isEmpty())
            info.notes = std::move(plain);
        break;
    }
    for (const Event &copy : copies) {
        const QDateTime copyStart = copy.startDate().isValid() ? copy.startDate() : start;
        for (const caldb::Alarm &alarm : copy.alarms()) {
            QString text = alarm.absoluteDate
                               ? DetailFormat::alarm(*alarm.absoluteDate, calendar, locale)
                               : DetailFormat::alarm(alarm.relativeOffset, copy.isAllDay(),
                                                     copyStart, calendar, locale);
            // Alerts are compared by their displayed text, so the same reminder set on two mirrors
            // appears once.
            if (!info.alerts.contains(text))
                info.alerts.append(std::move(text));
        }
    }
}

// Relies on title, place, notes and link being filled already. The identifier falls back from the
// external one to the local one and then to a random one, which differs on every build.
ICSEvent shareRecord(const EventDetailInfo &info, const Event &base, const QDateTime &start)
{
    ICSEvent share;
    if (!base.calendarItemExternalIdentifier().isEmpty())
        share.uid = base.calendarItemExternalIdentifier();
    else if (!base.eventIdentifier().isEmpty())
        share.uid = base.eventIdentifier();
    else
        share.uid = QUuid::createUuid().toString(QUuid::WithoutBraces);
    share.title = info.title;
    share.start = start;
    const QDateTime end = base.endDate().isValid() ? base.endDate() : start;
    // The shared event never ends before it starts: a start at 10:00 with an end at 9:00 is shared
    // as ending at 10:00.
    share.end = end > start ? end : start;
    share.isAllDay = base.isAllDay();
    share.location = info.location;
    share.notes = info.notes;
    share.url = info.url;
    // Names which occurrence of a series is shared. The occurrence date is preferred because a
    // moved occurrence may start at another time than the one its series gave it.
    if (base.hasRecurrenceRules() || base.isDetached())
        share.occurrence = base.occurrenceDate().isValid() ? base.occurrenceDate() : start;
    return share;
}

} // namespace

// An unknown status counts as not yet answered; any status without a case of its own becomes the
// catch-all reply.
Reply replyFor(caldb::ParticipantStatus status)
{
    switch (status) {
    case caldb::ParticipantStatus::Unknown:
    case caldb::ParticipantStatus::Pending:
        return Reply::pending;
    case caldb::ParticipantStatus::Accepted:
        return Reply::accepted;
    case caldb::ParticipantStatus::Declined:
        return Reply::declined;
    case caldb::ParticipantStatus::Tentative:
        return Reply::tentative;
    default:
        return Reply::other;
    }
}

std::optional<EventDetailInfo> EventDetailInfo::build(const QList<caldb::Event> &copies,
                                                      const CalendarMirrors &mirrors,
                                                      const QTimeZone &calendar,
                                                      const QLocale &locale, const QDateTime &now)
{
    if (copies.isEmpty())
        return std::nullopt;
    // The first copy sets the title, status and times, so the order of the list matters to the
    // caller.
    const Event &base = copies.first();
    EventDetailInfo info;
    info.title = trimmedText(base.title()).value_or(kNoTitle);
    info.isCanceled = base.status() == caldb::EventStatus::Canceled;
    fillLocation(info, copies);

    // Without a stored start the given current time stands in, and a missing end collapses to the
    // start, so the formatting below gets valid dates as long as that time is valid.
    const QDateTime start = base.startDate().isValid() ? base.startDate() : now;
    const QDateTime end = base.endDate().isValid() ? base.endDate() : start;
    const DetailFormat::When when =
        DetailFormat::when(start, end, base.isAllDay(), calendar, locale);
    info.dateLine = when.date;
    info.timeLine = when.time;
    // Only the first recurrence rule is described.
    if (!base.recurrenceRules().isEmpty())
        info.recurrence =
            DetailFormat::recurrence(base.recurrenceRules().first(), calendar, locale);
    // All-day events get no time-zone note. For the others, the zones of all copies are handed
    // over, including absent ones, and the event's zone is chosen from them.
    if (!base.isAllDay()) {
        QList<std::optional<QTimeZone>> zones;
        zones.reserve(copies.size());
        for (const Event &copy : copies)
            zones.append(copy.timeZone());
        info.timeZoneNote = DetailFormat::timeZoneNote(
            start, end, DetailFormat::eventZone(zones, start, calendar), calendar, locale);
    }

    fillCalendars(info, copies, mirrors);
    fillInvitations(info, copies, mirrors);
    fillPeople(info, copies);
    fillTexts(info, copies, start, calendar, locale);
    // Unlike the calendar rows, this lists every writable copy, mirrors included.
    for (qsizetype i = 0; i < copies.size(); ++i) {
        if (copies[i].calendar() && copies[i].calendar()->allowsContentModifications)
            info.editableCopies.append(i);
    }
    info.share = shareRecord(info, base, start);
    return info;
}

// The calendar's type is tested before its source, so subscriptions and birthdays get their fixed
// label even without a source. Any other calendar without one has an empty account name.
QString EventDetailInfo::accountName(const caldb::Calendar &calendar)
{
    if (calendar.type == caldb::CalendarType::Subscription)
        return QStringLiteral("Subscribed");
    if (calendar.type == caldb::CalendarType::Birthday)
        return QStringLiteral("Contacts");
    if (!calendar.source)
        return {};
    if (calendar.source->sourceType == caldb::SourceType::Local)
        return caldb::kLocalAccountName;
    return calendar.source->title;
}

// Matches by mirror group, so a row finds the reply even when it was read from another calendar of
// the group. An invitation without a calendar has an index as its group and matches no row. The
// pointer refers into this record's list and lasts only as long as that list is unchanged.
const EventDetailInfo::Invitation *EventDetailInfo::invitation(const CalendarItem &row) const
{
    for (const Invitation &invitation : invitations) {
        if (invitation.group == row.group)
            return &invitation;
    }
    return nullptr;
}

// Gives one colour per calendar row, in row order, so a mirror group contributes a single colour.
QList<QColor> EventDetailInfo::colors() const
{
    QList<QColor> result;
    result.reserve(calendars.size());
    for (const CalendarItem &row : calendars)
        result.append(QColor::fromRgbF(float(row.rgb.r), float(row.rgb.g), float(row.rgb.b)));
    return result;
}

namespace EventDetail {

std::optional<QUrl> mapsURL(const QString &place, const std::optional<caldb::GeoLocation> &position)
{
    QList<std::pair<QString, QString>> items{{QStringLiteral("q"), place}};
    if (position)
        items.append({QStringLiteral("ll"),
                      coordinate(position->latitude) + u',' + coordinate(position->longitude)});
    QUrl url = PercentEncoding::withQuery(kMapsBase, items);
    if (!url.isValid() || url.isEmpty())
        return std::nullopt;
    return url;
}

// Writes the shortest digits that read back as the same number, with a point whatever the locale,
// which a web address needs.
QString coordinate(double value)
{
    std::array<char, 64> buffer{};
    // Tiny values switch to exponent form: 0.00005 becomes "5e-05", while 0.0001 is still written
    // out. Zero is tested separately because it would otherwise fall below the threshold.
    const bool plain = value == 0 || std::abs(value) >= 0.0001;
    const auto [end, error] =
        std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                      plain ? std::chars_format::fixed : std::chars_format::scientific);
    // Written out in full, a huge value can exceed the buffer; 1e70 needs 71 digits. Seventeen
    // significant digits still identify such a double exactly.
    if (error != std::errc())
        return QString::number(value, 'g', 17);
    QString text = QString::fromLatin1(buffer.data(), end - buffer.data());
    // Whole numbers come out without a point, so 12 is completed to "12.0".
    if (plain && !text.contains(u'.'))
        text += QStringLiteral(".0");
    return text;
}

} // namespace EventDetail
