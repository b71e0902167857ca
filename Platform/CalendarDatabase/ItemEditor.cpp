/*
 * Edits the events of one iCalendar file as a libical tree and writes them back with few changed
 * lines. parse() builds the tree and mapText() ties its properties and components to the file's
 * lines; the editing methods change only the tree, and patchedText() then copies, rewrites or
 * drops lines by comparing renderings. The ties are keyed by address, so the editing methods open
 * a TrashScope that keeps removed objects allocated. Dates of a series are compared as wall
 * seconds in the frame of its DTSTART. patchedText() parses its own result and refuses it when it
 * reads differently.
 */
#include "ItemEditor.h"

#include "CivilTime.h"
#include "ItemFile.h"
#include "ItemReadings.h"
#include "ItemText.h"
#include "ItemTimes.h"
#include "Recurrence.h"
#include "SafeRead.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <array>
#include <limits>
#include <utility>
#include <vector>

namespace caldb {

namespace {

using ItemTimes::TimeForm;

constexpr const char *kProductId = "-//Quillmere//Quillmere//EN";
// How libical's note on a property without a value begins.
constexpr QByteArrayView kEmptyValueNote("No value for ");
// The stamps that each save renews.
constexpr std::array kStampKinds{ICAL_DTSTAMP_PROPERTY, ICAL_LASTMODIFIED_PROPERTY};
// The properties that make a series, which its overrides do not carry.
constexpr std::array kSeriesKinds{ICAL_RRULE_PROPERTY, ICAL_RDATE_PROPERTY, ICAL_EXDATE_PROPERTY,
                                  ICAL_EXRULE_PROPERTY};

// Where the editor's own removals go while one of its changes runs: they stay allocated until
// the editor is dropped, so that no new property or component takes the address of one
// that the file's lines are mapped to.
thread_local icalcomponent *t_trash = nullptr;

// Makes `trash` the current thread's trash for its lifetime and then puts the previous one back,
// so scopes can nest: applyChanges() opens one, and markModified(), called inside it, opens
// another.
class TrashScope {
public:
    explicit TrashScope(icalcomponent *trash)
        : m_previous(std::exchange(t_trash, trash))
    {}
    ~TrashScope() { t_trash = m_previous; }
    TrashScope(const TrashScope &) = delete;
    TrashScope &operator=(const TrashScope &) = delete;

private:
    icalcomponent *m_previous;
};

// Without an active scope the property is freed at once. That is how dropsLines() discards notes
// while parsing, before any address has been tied to a line.
void removeProperty(icalcomponent *component, icalproperty *property)
{
    icalcomponent_remove_property(component, property);
    if (t_trash)
        icalcomponent_add_property(t_trash, property);
    else
        icalproperty_free(property);
}

void removeProperties(icalcomponent *component, icalproperty_kind kind)
{
    for (icalproperty *property : ical::properties(component, kind))
        removeProperty(component, property);
}

void removeExtensionProperties(icalcomponent *component, const char *name)
{
    // libical files all X- properties under one kind, so they can only be told apart by name;
    // iCalendar names ignore case.
    for (icalproperty *property : ical::properties(component, ICAL_X_PROPERTY)) {
        const char *xName = icalproperty_get_x_name(property);
        if (xName && qstricmp(xName, name) == 0)
            removeProperty(component, property);
    }
}

// The child moves to the trash with its whole subtree, so the addresses of its properties and
// alarms stay taken as well.
void removeComponent(icalcomponent *parent, icalcomponent *child)
{
    icalcomponent_remove_component(parent, child);
    if (t_trash)
        icalcomponent_add_component(t_trash, child);
    else
        icalcomponent_free(child);
}

QString uidOf(icalcomponent *vevent)
{
    const icalproperty *property = icalcomponent_get_first_property(vevent, ICAL_UID_PROPERTY);
    const char *uid = property ? icalproperty_get_uid(property) : nullptr;
    // Events without a UID give an empty string, so they compare equal and are handled as one
    // event by every method that selects by UID.
    return uid ? QString::fromUtf8(uid) : QString();
}

bool hasRecurrenceId(icalcomponent *vevent)
{
    return icalcomponent_get_first_property(vevent, ICAL_RECURRENCEID_PROPERTY) != nullptr;
}

// Of several copies of one component in a file, the one that the reader shows and so the
// one to edit.
icalcomponent *standingCopy(icalcomponent *standing, icalcomponent *candidate)
{
    // The first copy always stands at first; a later one takes its place only by superseding it.
    // Callers fold this over the events in file order.
    return !standing
                   || readings::supersedes(readings::revisionOf(candidate),
                                           readings::revisionOf(standing))
               ? candidate
               : standing;
}

// Whether a RECURRENCE-ID or EXDATE names `occurrence`. A DATE names a local day.
bool namesOccurrence(icalproperty *property, zones::FileZones &zones, const QDateTime &occurrence)
{
    const icaltimetype value = ItemTimes::valueOf(property);
    if (icaltime_is_null_time(value) || !occurrence.isValid())
        return false;
    if (value.is_date)
        return QDate(value.year, value.month, value.day) == occurrence.toLocalTime().date();
    const QDateTime instant = ItemTimes::instantOf(property, zones);
    // Both sides are compared as instants in whole seconds, so a RECURRENCE-ID in UTC matches an
    // occurrence given in another zone, and milliseconds in `occurrence` do not matter.
    return instant.isValid() && instant.toSecsSinceEpoch() == occurrence.toSecsSinceEpoch();
}

// The X-LIC-ERROR notes libical leaves where it dropped a line, with their components.
void collectErrorNotes(icalcomponent *component,
                       std::vector<std::pair<icalcomponent *, icalproperty *>> &notes)
{
    // A component's own notes come before those of its children. Each is stored with its parent,
    // because removing a note needs the component it sits in.
    for (icalproperty *note : ical::properties(component, ICAL_XLICERROR_PROPERTY))
        notes.emplace_back(component, note);
    for (icalcomponent *child : ical::children(component, ICAL_ANY_COMPONENT))
        collectErrorNotes(child, notes);
}

int errorLineCount(const QByteArray &text)
{
    static constexpr QByteArrayView kName("X-LIC-ERROR");
    int count = 0;
    // The text is still folded here, but a continuation line begins with a space or tab and cannot
    // match the name, so each note of the file counts once.
    for (const QByteArray &line : text.split('\n')) {
        if (line.size() >= kName.size()
            && QByteArrayView(line).first(kName.size()).compare(kName, Qt::CaseInsensitive) == 0)
            ++count;
    }
    return count;
}

// Whether libical dropped lines while parsing `text` into `root`. It drops a property with
// an empty value too ("SUMMARY:"), which loses nothing: such notes are taken out again, so
// that they are not written into the file. When the file holds X-LIC-ERROR lines of its
// own (another libical program kept them), only notes beyond those count.
bool dropsLines(icalcomponent *root, const QByteArray &text)
{
    std::vector<std::pair<icalcomponent *, icalproperty *>> notes;
    collectErrorNotes(root, notes);
    const int ownLines = errorLineCount(text);
    // With two notes in the file and three in the tree, one line was dropped; with two in both,
    // none was. No note is removed in this branch, because the file's own notes cannot be told
    // from new ones by their number.
    if (ownLines > 0)
        return static_cast<int>(notes.size()) > ownLines;
    bool lossy = false;
    for (const auto &[component, note] : notes) {
        const char *message = icalproperty_get_xlicerror(note);
        if (message && QByteArrayView(message).startsWith(kEmptyValueNote))
            removeProperty(component, note);
        else
            lossy = true;
    }
    return lossy;
}

ical::ComponentPtr newCalendarComponent()
{
    ical::ComponentPtr calendar(icalcomponent_new_vcalendar());
    // iCalendar requires both VERSION and PRODID in a VCALENDAR.
    icalcomponent_add_property(calendar.get(), icalproperty_new_version("2.0"));
    icalcomponent_add_property(calendar.get(), icalproperty_new_prodid(kProductId));
    return calendar;
}

void collectTimeZoneNames(icalcomponent *component, QSet<QByteArray> &names)
{
    // The whole subtree is searched, alarms included, so that copyOfEvent() takes along each
    // VTIMEZONE the event refers to. Walking with libical's cursor works here because nothing in
    // the loop removes a property or starts another walk over the same component.
    for (icalproperty *property = icalcomponent_get_first_property(component, ICAL_ANY_PROPERTY);
         property; property = icalcomponent_get_next_property(component, ICAL_ANY_PROPERTY)) {
        const icalparameter *tzid = icalproperty_get_first_parameter(property, ICAL_TZID_PARAMETER);
        if (tzid && icalparameter_get_tzid(tzid))
            names.insert(QByteArray(icalparameter_get_tzid(tzid)));
    }
    for (icalcomponent *child : ical::children(component, ICAL_ANY_COMPONENT))
        collectTimeZoneNames(child, names);
}

QByteArray timeZoneName(icalcomponent *vtimezone)
{
    const icalproperty *property = icalcomponent_get_first_property(vtimezone, ICAL_TZID_PROPERTY);
    const char *name = property ? icalproperty_get_tzid(property) : nullptr;
    return name ? QByteArray(name) : QByteArray();
}

// Sets the first property of `kind` to `value` (adding one when there is none) and drops
// any further ones. Takes ownership of `value`.
icalproperty *setSingleValue(icalcomponent *component, icalproperty_kind kind, icalvalue *value)
{
    // `existing` keeps the file's order, so the property that survives is the one that stands
    // first in the component.
    std::vector<icalproperty *> existing = ical::properties(component, kind);
    if (existing.empty()) {
        icalproperty *property = icalproperty_new(kind);
        icalproperty_set_value(property, value);
        icalcomponent_add_property(component, property);
        return property;
    }
    icalproperty *first = existing.front();
    // The existing property gets a new value instead of being replaced: its address is what ties
    // it to its line, so patchComponent() can rewrite that line in place, and its parameters stay.
    icalproperty_set_value(first, value);
    for (auto it = existing.begin() + 1; it != existing.end(); ++it)
        removeProperty(component, *it);
    return first;
}

void setText(icalcomponent *vevent, icalproperty_kind kind, const QString &text)
{
    // An empty text is stored as no property at all, so the line disappears from the file instead
    // of staying with an empty value.
    if (text.isEmpty()) {
        removeProperties(vevent, kind);
        return;
    }
    // iCalendar text knows only "\n" as a line break.
    QString lines = text;
    // CRLF has to be replaced first: if single CRs went first, each CRLF would turn into two line
    // breaks.
    lines.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(u'\r', u'\n');
    icalproperty *property =
        setSingleValue(vevent, kind, icalvalue_new_text(lines.toUtf8().constData()));
    // An alternative representation would still show the old text.
    icalproperty_remove_parameter_by_kind(property, ICAL_ALTREP_PARAMETER);
}

void setUrl(icalcomponent *vevent, const QUrl &url)
{
    // An invalid URL is treated like an empty one and removes the property; no broken value is
    // written.
    if (url.isEmpty() || !url.isValid()) {
        removeProperties(vevent, ICAL_URL_PROPERTY);
        return;
    }
    const QByteArray text = url.toString(QUrl::FullyEncoded).toUtf8();
    setSingleValue(vevent, ICAL_URL_PROPERTY, icalvalue_new_uri(text.constData()));
}

icalproperty *setUtcTime(icalcomponent *vevent, icalproperty_kind kind, const icaltimetype &time)
{
    icalproperty *property = setSingleValue(vevent, kind, icalvalue_new_datetime(time));
    // A TZID or VALUE=DATE left from the old value would contradict the UTC date-time just
    // written.
    icalproperty_remove_parameter_by_kind(property, ICAL_TZID_PARAMETER);
    icalproperty_remove_parameter_by_kind(property, ICAL_VALUE_PARAMETER);
    return property;
}

// Puts `property`, the last property of `component`, where `anchor` stands, just after it.
void moveAfter(icalcomponent *component, icalproperty *property, icalproperty *anchor)
{
    // icalcomponent_add_property() appends, so the order is made by moving what follows the anchor
    // to the end. With A, N, B, C, P, anchor N and new property P, taking out B and C and adding
    // them again gives A, N, P, B, C. The moved properties are not freed, so they keep their
    // addresses and with them their ties to lines.
    std::vector<icalproperty *> following;
    bool past = false;
    for (icalproperty *other : ical::properties(component, ICAL_ANY_PROPERTY)) {
        if (other == anchor)
            past = true;
        else if (past && other != property)
            following.push_back(other);
    }
    for (icalproperty *other : following)
        icalcomponent_remove_property(component, other);
    for (icalproperty *other : following)
        icalcomponent_add_property(component, other);
}

void setTime(icalcomponent *vevent, icalproperty_kind kind, const TimeForm &form,
             const icaltimetype &value)
{
    // An existing property is overwritten in place, which keeps its tie to its line. `value` must
    // already be expressed in `form`; nothing is converted here.
    if (icalproperty *property = icalcomponent_get_first_property(vevent, kind))
        ItemTimes::setValue(property, form, value);
    else
        icalcomponent_add_property(vevent, ItemTimes::newProperty(kind, form, value));
}

icalparameter_partstat partStat(ParticipantStatus status)
{
    switch (status) {
    case ParticipantStatus::Accepted:
        return ICAL_PARTSTAT_ACCEPTED;
    case ParticipantStatus::Declined:
        return ICAL_PARTSTAT_DECLINED;
    case ParticipantStatus::Tentative:
        return ICAL_PARTSTAT_TENTATIVE;
    case ParticipantStatus::Delegated:
        return ICAL_PARTSTAT_DELEGATED;
    case ParticipantStatus::Completed:
        return ICAL_PARTSTAT_COMPLETED;
    case ParticipantStatus::InProcess:
        return ICAL_PARTSTAT_INPROCESS;
    // A pending reply and an unknown status both leave the switch and are written as NEEDS-ACTION.
    // There is no default label, so compilers can warn when a status is added without a case.
    case ParticipantStatus::Unknown:
    case ParticipantStatus::Pending:
        break;
    }
    return ICAL_PARTSTAT_NEEDSACTION;
}

// Writes the current user's reply into every attendee entry with one of their addresses.
bool writeOwnStatus(icalcomponent *vevent, const Event &event)
{
    const Participant *me = event.currentUserAttendee();
    const CalendarPtr &calendar = event.calendar();
    // False means that nothing was written: the event has no attendee for the current user, there
    // is no source to recognise addresses, or no ATTENDEE matches. applyChanges() reports each of
    // these as NoOwnAttendee.
    if (!me || !calendar || !calendar->source)
        return false;
    bool written = false;
    for (icalproperty *attendee : ical::properties(vevent, ICAL_ATTENDEE_PROPERTY)) {
        const char *address = icalproperty_get_attendee(attendee);
        icalparameter *email = icalproperty_get_first_parameter(attendee, ICAL_EMAIL_PARAMETER);
        const char *emailText = email ? icalparameter_get_email(email) : nullptr;
        // Either text may be null here, which fromUtf8() turns into an empty string. The EMAIL
        // parameter is offered as well because the attendee value itself need not be one of the
        // user's addresses.
        if (!calendar->source->isOwnParticipant(QString::fromUtf8(address),
                                                QString::fromUtf8(emailText)))
            continue;
        icalproperty_set_parameter(attendee,
                                   icalparameter_new_partstat(partStat(me->participantStatus)));
        // RSVP asks for a reply, and the reply has just been given.
        icalproperty_remove_parameter_by_kind(attendee, ICAL_RSVP_PARAMETER);
        written = true;
    }
    return written;
}

icalcomponent *newDisplayAlarm(const Alarm &alarm)
{
    icalcomponent *valarm = icalcomponent_new_valarm();
    icalcomponent_add_property(valarm, icalproperty_new_action(ICAL_ACTION_DISPLAY));
    // RFC 5545 requires a DESCRIPTION in a DISPLAY alarm.
    icalcomponent_add_property(valarm, icalproperty_new_description("Reminder"));
    icaltriggertype trigger{icaltime_null_time(), icaldurationtype_null_duration()};
    icalproperty *property = nullptr;
    if (alarm.absoluteDate) {
        trigger.time = icaltime_from_timet_with_zone(alarm.absoluteDate->toSecsSinceEpoch(), 0,
                                                     icaltimezone_get_utc_timezone());
        property = icalproperty_new_trigger(trigger);
        // A TRIGGER is read as a duration unless its VALUE parameter says DATE-TIME, so an
        // absolute time has to carry it.
        icalproperty_add_parameter(property, icalparameter_new_value(ICAL_VALUE_DATETIME));
    } else {
        // The offset is in seconds from the event's start, negative before it: -900 becomes
        // -PT15M.
        trigger.duration = icaldurationtype_from_int(int(alarm.relativeOffset));
        property = icalproperty_new_trigger(trigger);
    }
    icalcomponent_add_property(valarm, property);
    return valarm;
}

// Makes the event's alarms `alarms`. `asRead` holds the alarm each VALARM gave the event as
// it was read (ItemFile::alarmsOf): a VALARM whose alarm is still asked for stays as it is
// (with whatever else it says, timed from the start or the end), one whose alarm is no
// longer asked for goes, one that gave none (the event never listed it) stays, and each
// alarm still missing is added.
void writeAlarms(icalcomponent *vevent, QList<Alarm> alarms,
                 const std::vector<std::optional<Alarm>> &asRead)
{
    const std::vector<icalcomponent *> valarms = ical::children(vevent, ICAL_VALARM_COMPONENT);
    // The two lists run in parallel: asRead[i] belongs to the i-th VALARM. `asRead` therefore has
    // to come from this same component while its alarms were still untouched.
    for (std::size_t index = 0; index < valarms.size() && index < asRead.size(); ++index) {
        const std::optional<Alarm> &alarm = asRead[index];
        if (!alarm)
            continue;
        // `alarms` is a private copy that serves as the list of what is still missing. Each VALARM
        // that stays uses up one entry: with two equal alarms in the file and one asked for, the
        // first stays and the second goes.
        if (const qsizetype kept = alarms.indexOf(*alarm); kept >= 0)
            alarms.removeAt(kept);
        else
            removeComponent(vevent, valarms[index]);
    }
    for (const Alarm &alarm : std::as_const(alarms))
        icalcomponent_add_component(vevent, newDisplayAlarm(alarm));
}

// The last day of an all-day event is the day of its last instant, so an end at midnight
// and an end at 23:59:59 (as callers set it) both mean that day; the written end is the
// day after, and an event lasts at least one day.
QDate exclusiveEndDay(const QDateTime &start, const QDateTime &end)
{
    const QDate startDay = start.toLocalTime().date();
    // An end at 3 May 00:00 has its last instant on 2 May, and so has an end at 2 May 23:59:59;
    // both give 3 May as the exclusive end. An end not after the start falls back to the start,
    // which gives the day after it.
    const QDateTime lastInstant = end > start ? end.addSecs(-1) : start;
    return std::max(lastInstant.toLocalTime().date().addDays(1), startDay.addDays(1));
}

QDateTime localMidnight(const QDate &day)
{
    return QDateTime(day, QTime(0, 0), Qt::LocalTime);
}

// --- A series as a whole ----------------------------------------------------------------------

// A time value's wall seconds, as written; a date stands for its midnight.
qint64 wallSecondsOf(const icaltimetype &value)
{
    // Wall seconds count the clock without any zone, so adding a day's seconds gives the same
    // clock time on the next day even across a change to summer time. Two values can only be
    // compared when both are in the frame of the same series.
    if (value.is_date)
        return civil::wallSeconds({{value.year, value.month, value.day}, 0, 0, 0});
    return civil::wallSeconds(
        {{value.year, value.month, value.day}, value.hour, value.minute, value.second});
}

// An UNTIL for the last instant `wall` of a series written in `form`: a date for a series of
// dates, UTC for a zoned or UTC one, a floating time for a floating one.
icaltimetype untilValue(const TimeForm &form, qint64 wall)
{
    const bool isDate = form.kind == TimeForm::Kind::Date;
    const icaltimetype value = ical::wallTimeValue(wall, isDate);
    if (isDate || form.kind == TimeForm::Kind::Floating)
        return value;
    // The wall time is read in the series' own zone and then written as UTC: 09:59:59 in a zone
    // two hours ahead becomes 07:59:59Z. untilWall() makes the way back.
    const QDateTime instant = ItemTimes::instantOf(form, value);
    return icaltime_from_timet_with_zone(time_t(instant.toSecsSinceEpoch()), 0,
                                         icaltimezone_get_utc_timezone());
}

// UNTIL as a wall time of the series that starts in `form`, by the reader's rule: a UTC UNTIL
// of a zoned series is converted, a date UNTIL of a timed series takes in its whole day.
std::optional<qint64> untilWall(const icaltimetype &until, const TimeForm &form)
{
    // An empty result means that there is no UNTIL, or below that its instant cannot be placed in
    // the series. Callers treat both alike, as a rule without a known end date.
    if (icaltime_is_null_time(until))
        return std::nullopt;
    if (until.is_date) {
        // For a timed series a date UNTIL of 4 May becomes 4 May 23:59:59, so an instance at any
        // time on that day still falls within the rule. In a series of dates, midnight is the
        // value itself.
        return wallSecondsOf(until)
               + (form.kind == TimeForm::Kind::Date ? 0 : civil::kSecondsPerDay - 1);
    }
    // Instances are compared by their wall time, so the UTC value has to enter the series' frame
    // first: 07:59:59Z in a zone two hours ahead becomes 09:59:59.
    if (icaltime_is_utc(until) && form.kind == TimeForm::Kind::Zoned) {
        const QDateTime instant = ItemTimes::instantOf(form, until);
        return instant.isValid() ? std::optional(wallSecondsOf(ItemTimes::valueAt(form, instant)))
                                 : std::nullopt;
    }
    return wallSecondsOf(until);
}

// How many instances of a COUNT rule fall before `split`; DTSTART counts as the first.
int instancesBefore(const icalrecurrencetype &ical, qint64 startWall, bool dateOnly, qint64 split)
{
    const std::optional<recurrence::Rule> rule = recurrence::ruleFromIcal(ical);
    // A rule that cannot be expanded counts as if all of its instances came before the split, so
    // endSeriesBefore() leaves its COUNT as it is. A split at or before the start has nothing
    // before it.
    if (!rule || split <= startWall)
        return split <= startWall ? 0 : ical.count;
    const recurrence::Expander expander(*rule, startWall, dateOnly, std::nullopt);
    if (!expander.isUsable())
        return ical.count;
    std::vector<qint64> found;
    (void)expander.expand(startWall + 1, split - 1, found, std::size_t(ical.count));
    // A daily rule from 1 May 09:00 with COUNT=10, split at 4 May 09:00: the expansion covers the
    // time after the start up to one second before the split and finds 2 and 3 May, and the start
    // itself makes 3.
    return std::min(ical.count, 1 + int(found.size()));
}

// Copies up to `size - 1` values into a libical BY list; the rest stays at its end mark.
template <std::size_t Size> void fillList(short (&list)[Size], const QList<int> &values)
{
    // One slot stays unused, so the end mark from icalrecurrencetype_clear() survives behind the
    // values. Without it a reader of the list would run past its end.
    const qsizetype written = std::min<qsizetype>(values.size(), qsizetype(Size) - 1);
    for (qsizetype i = 0; i < written; ++i)
        list[i] = short(values[i]);
}

// libical's form of `rule` for a series that starts at `start`; `untilWall` is where an
// end date falls in the series' wall time.
icalrecurrencetype icalRuleOf(const RecurrenceRule &rule, const TimeForm &form,
                              const std::optional<qint64> &untilWall)
{
    icalrecurrencetype result;
    // Clearing comes first: it puts the end marks into the BY lists that fillList() relies on, and
    // leaves no COUNT and no UNTIL.
    icalrecurrencetype_clear(&result);
    switch (rule.frequency) {
    case RecurrenceFrequency::Daily:
        result.freq = ICAL_DAILY_RECURRENCE;
        break;
    case RecurrenceFrequency::Weekly:
        result.freq = ICAL_WEEKLY_RECURRENCE;
        break;
    case RecurrenceFrequency::Monthly:
        result.freq = ICAL_MONTHLY_RECURRENCE;
        break;
    case RecurrenceFrequency::Yearly:
        result.freq = ICAL_YEARLY_RECURRENCE;
        break;
    }
    // libical stores the interval as a short. Zero and negative values become 1, larger ones stop
    // at the greatest short.
    result.interval = short(std::clamp(rule.interval, 1, int(std::numeric_limits<short>::max())));
    if (!rule.daysOfTheWeek.isEmpty()) {
        // libical keeps its encoding of a day and its position to itself: let it read them.
        static constexpr std::array<const char *, 7> kDayNames{"SU", "MO", "TU", "WE",
                                                               "TH", "FR", "SA"};
        // The FREQ in this text only makes it a complete rule; just by_day is copied from the
        // result. Days run from 1 for Sunday to 7 for Saturday, so day 2 with week number -1 is
        // written as "-1MO", the last Monday.
        QByteArray text("FREQ=DAILY;BYDAY=");
        for (qsizetype i = 0; i < rule.daysOfTheWeek.size(); ++i) {
            const RecurrenceDayOfWeek &day = rule.daysOfTheWeek[i];
            if (i > 0)
                text += ',';
            if (day.weekNumber != 0)
                text += QByteArray::number(day.weekNumber);
            text += kDayNames[std::size_t(std::clamp(day.dayOfTheWeek, 1, 7) - 1)];
        }
        const icalrecurrencetype days = icalrecurrencetype_from_string(text.constData());
        std::copy(std::begin(days.by_day), std::end(days.by_day), std::begin(result.by_day));
    }
    fillList(result.by_month_day, rule.daysOfTheMonth);
    fillList(result.by_year_day, rule.daysOfTheYear);
    fillList(result.by_week_no, rule.weeksOfTheYear);
    fillList(result.by_month, rule.monthsOfTheYear);
    fillList(result.by_set_pos, rule.setPositions);
    // libical's weekdays also run from 1 for Sunday to 7 for Saturday, so the number can be cast.
    // Any other number leaves the default week start.
    if (rule.firstDayOfTheWeek >= 1 && rule.firstDayOfTheWeek <= 7)
        result.week_start = icalrecurrencetype_weekday(rule.firstDayOfTheWeek);
    // A rule may carry COUNT or UNTIL but not both; a positive count takes precedence over the end
    // date.
    if (rule.recurrenceEnd && rule.recurrenceEnd->occurrenceCount > 0)
        result.count = rule.recurrenceEnd->occurrenceCount;
    else if (untilWall)
        result.until = untilValue(form, *untilWall);
    return result;
}

} // namespace

void ItemEditor::writeRules(icalcomponent *master, const QList<RecurrenceRule> &rules)
{
    const std::optional<SeriesStart> start = seriesStart(master);
    // Rule i is written into the i-th RRULE the file already has, so that line is rewritten where
    // it stands. Further rules get new lines, and lines beyond the last rule are removed.
    std::vector<icalproperty *> lines = ical::properties(master, ICAL_RRULE_PROPERTY);
    for (qsizetype i = 0; i < rules.size(); ++i) {
        const RecurrenceRule &rule = rules[i];
        std::optional<qint64> until;
        // An end date is only placed when the start can be read, because UNTIL has to be given in
        // its frame; a rule with a count needs none.
        if (start && rule.recurrenceEnd && rule.recurrenceEnd->endDate
            && rule.recurrenceEnd->occurrenceCount <= 0)
            until = wallOf(*start, *rule.recurrenceEnd->endDate);
        // The empty TimeForm only fills the place: without a start `until` is empty as well, and
        // the form is read for UNTIL alone.
        const icalrecurrencetype value = icalRuleOf(rule, start ? start->form : TimeForm{}, until);
        if (std::size_t(i) < lines.size())
            icalproperty_set_rrule(lines[std::size_t(i)], value);
        else
            icalcomponent_add_property(master, icalproperty_new_rrule(value));
    }
    // With an empty list this removes all RRULE lines, which is how setSeriesRules() ends the
    // repetition.
    for (std::size_t i = std::size_t(rules.size()); i < lines.size(); ++i)
        removeProperty(master, lines[i]);
}

void ItemEditor::raiseSequence(icalcomponent *vevent)
{
    // SEQUENCE goes up once for each component in the life of the editor: new times and new rules
    // in one applyChanges() are a single revision. The set is keyed by address, which holds
    // because removed components stay allocated in the trash.
    if (m_raisedSequences.contains(vevent))
        return;
    m_raisedSequences.insert(vevent);
    icalcomponent_set_sequence(vevent, icalcomponent_get_sequence(vevent) + 1);
}

bool ItemEditor::isInstance(icalcomponent *master, const SeriesStart &start, qint64 wall) const
{
    // Tells whether the start, an RDATE or a rule yields `wall`. In doubt the answer is yes,
    // because dropStrayOverrides() deletes an override when it is no. EXDATE is not looked at, so
    // an excluded date still counts as an instance.
    const qint64 startWall = wallSecondsOf(start.value);
    if (wall == startWall)
        return true;
    for (icalproperty *date : ical::properties(master, ICAL_RDATE_PROPERTY)) {
        if (wallInSeries(date, start) == wall)
            return true;
    }
    const bool dateOnly = start.form.kind == TimeForm::Kind::Date;
    for (icalproperty *rrule : ical::properties(master, ICAL_RRULE_PROPERTY)) {
        if (!ical::valueOfKind(rrule, ICAL_RECUR_VALUE))
            continue;
        const icalrecurrencetype ical = icalproperty_get_rrule(rrule);
        const std::optional<recurrence::Rule> rule = recurrence::ruleFromIcal(ical);
        if (!rule)
            return true; // a rule we cannot expand may well name it
        // The expander gets UNTIL but not COUNT, since the expansion below asks only about one
        // moment and cannot know how many instances came before it.
        const recurrence::Expander expander(*rule, startWall, dateOnly,
                                            untilWall(ical.until, start.form));
        if (!expander.isUsable())
            return true;
        std::vector<qint64> found;
        // Running out of steps says nothing about whether `wall` is an instance, so it counts as
        // one.
        if (expander.expand(wall, wall, found, 1) == recurrence::Expander::Status::OutOfSteps)
            return true;
        // This rule does not yield the moment, but another rule of the series still may.
        if (found.empty())
            continue;
        if (ical.count <= 0)
            return true;
        // COUNT is ours to apply: the start is the first of them.
        std::vector<qint64> counted;
        if (expander.expand(startWall + 1, wall, counted, std::size_t(ical.count))
            == recurrence::Expander::Status::OutOfSteps)
            return true;
        // With COUNT=5, the fifth instance has four found after the start up to itself, and 1 + 4
        // is within the count. For the sixth, five are found and 6 is beyond it. The limit passed
        // to expand() stops the search there, as more would not change the answer.
        if (1 + qint64(counted.size()) <= ical.count)
            return true;
    }
    return false;
}

void ItemEditor::dropStrayOverrides(const QString &uid, icalcomponent *master,
                                    const SeriesStart &start)
{
    for (icalcomponent *vevent : ical::children(m_calendar.get(), ICAL_VEVENT_COMPONENT)) {
        icalproperty *recurrenceId =
            icalcomponent_get_first_property(vevent, ICAL_RECURRENCEID_PROPERTY);
        if (!recurrenceId || uidOf(vevent) != uid)
            continue;
        const std::optional<qint64> wall = wallInSeries(recurrenceId, start);
        // Only an override that can be placed in the series and that no rule or date yields is
        // dropped. One whose RECURRENCE-ID cannot be placed stays.
        if (wall && !isInstance(master, start, *wall))
            removeComponent(m_calendar.get(), vevent);
    }
}

bool ItemEditor::setSeriesRules(const QString &uid, const QList<RecurrenceRule> &rules)
{
    const TrashScope trash(m_trash.get());
    icalcomponent *master = findMaster(uid);
    // The start is read before anything changes; without a readable DTSTART nothing is touched and
    // the result is false.
    const std::optional<SeriesStart> start = seriesStart(master);
    if (!start)
        return false;
    // The rules have to be written before stray overrides are looked for, because isInstance()
    // reads the RRULE properties of the master in the tree.
    writeRules(master, rules);
    raiseSequence(master);
    markModified(master);
    if (!rules.isEmpty()) {
        dropStrayOverrides(uid, master, *start);
        return true;
    }

    // No rules are left, so the series shrinks to one event. Remaining RDATEs would still repeat
    // it, and EXDATEs have nothing left to exclude.
    removeProperties(master, ICAL_RDATE_PROPERTY);
    removeProperties(master, ICAL_EXDATE_PROPERTY);
    const qint64 startWall = wallSecondsOf(start->value);
    icalcomponent *standing = nullptr;
    for (icalcomponent *vevent : ical::children(m_calendar.get(), ICAL_VEVENT_COMPONENT)) {
        icalproperty *recurrenceId =
            icalcomponent_get_first_property(vevent, ICAL_RECURRENCEID_PROPERTY);
        if (!recurrenceId || uidOf(vevent) != uid)
            continue;
        const std::optional<qint64> wall = wallInSeries(recurrenceId, *start);
        // Only the first override of the series' first occurrence is kept. Further copies of it,
        // overrides of other occurrences and those that cannot be placed are removed, since an
        // empty `wall` never equals `startWall`.
        if (!standing && wall == startWall)
            standing = vevent;
        else
            removeComponent(m_calendar.get(), vevent);
    }
    if (standing) {
        // The occurrence as the user saw it is the event now.
        removeProperties(standing, ICAL_RECURRENCEID_PROPERTY);
        // Without its RECURRENCE-ID the component is a master itself, and an RRULE in it would
        // make it repeat again.
        removeProperties(standing, ICAL_RRULE_PROPERTY);
        // Its revision follows both its own and the series'.
        raiseSequence(standing);
        // An override raised from 0 to 1 beside a master raised to 4 gets 4, so a program that
        // knows the series at 3 sees the event as newer.
        if (icalcomponent_get_sequence(standing) < icalcomponent_get_sequence(master))
            icalcomponent_set_sequence(standing, icalcomponent_get_sequence(master));
        // The former override now has the same UID and no RECURRENCE-ID either, so keeping the old
        // master would leave two copies of one event.
        removeComponent(m_calendar.get(), master);
        markModified(standing);
    }
    return true;
}

std::optional<ItemEditor::SeriesStart> ItemEditor::seriesStart(icalcomponent *master) const
{
    icalproperty *start =
        master ? icalcomponent_get_first_property(master, ICAL_DTSTART_PROPERTY) : nullptr;
    // Callers hand over the result of findMaster() unchecked: a missing master, a missing DTSTART
    // and a start that gives no instant all end in an empty result.
    if (!start)
        return std::nullopt;
    const icaltimetype value = ItemTimes::valueOf(start);
    if (icaltime_is_null_time(value) || !ItemTimes::instantOf(start, m_zones).isValid())
        return std::nullopt;
    return SeriesStart{value, ItemTimes::formOf(start, m_zones)};
}

qint64 ItemEditor::wallOf(const SeriesStart &start, const QDateTime &occurrence)
{
    // Puts an instant into the series' frame: 07:00 UTC is 09:00 wall time for a series in a zone
    // two hours ahead.
    return wallSecondsOf(ItemTimes::valueAt(start.form, occurrence));
}

std::optional<qint64> ItemEditor::wallInSeries(icalproperty *property,
                                               const SeriesStart &start) const
{
    icaltimetype value = ItemTimes::valueOf(property);
    // An RDATE may hold a period instead of a plain time; its start is then the date it adds to
    // the series.
    if (icaltime_is_null_time(value) && icalproperty_isa(property) == ICAL_RDATE_PROPERTY)
        value = icalproperty_get_rdate(property).period.start;
    if (icaltime_is_null_time(value))
        return std::nullopt;
    if (value.is_date) {
        // A date in a timed series stands for the series' time of day on it.
        const qint64 timeOfDay = start.value.is_date ? 0
                                                     : civil::floorMod(wallSecondsOf(start.value),
                                                                       civil::kSecondsPerDay);
        // In a series that starts at 09:30 the time of day is 34200 seconds, so a date value of 4
        // May stands for 4 May 09:30. In a series of dates nothing is added.
        return wallSecondsOf(value) + timeOfDay;
    }
    // The value is read in the property's own form and then moved into the series' frame, so an
    // EXDATE in UTC compares correctly with a start that names a zone.
    const QDateTime instant = ItemTimes::instantOf(ItemTimes::formOf(property, m_zones), value);
    if (!instant.isValid())
        return std::nullopt;
    return wallOf(start, instant);
}

bool ItemEditor::isFirstOccurrence(icalcomponent *master, const QDateTime &occurrence) const
{
    const std::optional<SeriesStart> start = seriesStart(master);
    // An occurrence before the start also counts as the first one. With no readable start the
    // answer is false.
    return start && wallOf(*start, occurrence) <= wallSecondsOf(start->value);
}

std::vector<icalcomponent *> ItemEditor::overridesFrom(const QString &uid,
                                                       const QDateTime &occurrence) const
{
    // Overrides are selected by their RECURRENCE-ID, the place the occurrence had in the series,
    // not by the DTSTART it may have been moved to.
    const std::optional<SeriesStart> start = seriesStart(findMaster(uid));
    std::vector<icalcomponent *> found;
    for (icalcomponent *vevent : ical::children(m_calendar.get(), ICAL_VEVENT_COMPONENT)) {
        icalproperty *recurrenceId =
            icalcomponent_get_first_property(vevent, ICAL_RECURRENCEID_PROPERTY);
        if (!recurrenceId || uidOf(vevent) != uid)
            continue;
        if (start) {
            const std::optional<qint64> wall = wallInSeries(recurrenceId, *start);
            // An override that cannot be placed is left out. For endSeriesBefore() that means it
            // stays, for startSeriesAt() that it is removed.
            if (wall && *wall >= wallOf(*start, occurrence))
                found.push_back(vevent);
            continue;
        }
        // Without a usable master there is no frame to compare in, as in a file that holds only
        // overrides, so plain instants decide.
        const QDateTime instant = ItemTimes::instantOf(recurrenceId, m_zones);
        if (instant.isValid() && instant >= occurrence)
            found.push_back(vevent);
    }
    return found;
}

bool ItemEditor::endSeriesBefore(const QString &uid, const QDateTime &occurrence)
{
    const TrashScope trash(m_trash.get());
    icalcomponent *master = findMaster(uid);
    const std::optional<SeriesStart> start = seriesStart(master);
    // A master whose start cannot be read is refused before anything changes. A file without a
    // master is accepted: only its overrides from `occurrence` on are removed.
    if (master && !start)
        return false;
    for (icalcomponent *later : overridesFrom(uid, occurrence))
        removeComponent(m_calendar.get(), later);
    if (!master)
        return true;

    // From here on everything is compared in the master's wall time. `split` itself belongs to the
    // part that goes.
    const qint64 split = wallOf(*start, occurrence);
    const bool dateOnly = start->form.kind == TimeForm::Kind::Date;
    for (icalproperty *rrule : ical::properties(master, ICAL_RRULE_PROPERTY)) {
        if (!ical::valueOfKind(rrule, ICAL_RECUR_VALUE))
            continue;
        icalrecurrencetype rule = icalproperty_get_rrule(rrule);
        if (rule.count > 0) {
            // At least 1 stays, because a COUNT of 0 would be taken as no COUNT at all and the
            // series would run on. A daily rule with COUNT=10 that is split at its fourth day
            // keeps 3.
            rule.count =
                std::max(1, instancesBefore(rule, wallSecondsOf(start->value), dateOnly, split));
        } else {
            // The latest moment an instance may still have: for a split at 4 May 09:00 that is
            // 08:59:59, for a series of dates it is 3 May.
            const qint64 last = split - (dateOnly ? civil::kSecondsPerDay : 1);
            const std::optional<qint64> written = untilWall(rule.until, start->form);
            // A rule that already ends earlier keeps its UNTIL; writing `last` would make the
            // series longer.
            if (written && *written <= last)
                continue;
            rule.until = untilValue(start->form, last);
        }
        icalproperty_set_rrule(rrule, rule);
    }
    for (const icalproperty_kind kind : {ICAL_RDATE_PROPERTY, ICAL_EXDATE_PROPERTY}) {
        for (icalproperty *date : ical::properties(master, kind)) {
            const std::optional<qint64> wall = wallInSeries(date, *start);
            // An RDATE at or after the split would carry the series on, and an EXDATE there has
            // nothing left to exclude. Dates that cannot be placed stay.
            if (wall && *wall >= split)
                removeProperty(master, date);
        }
    }
    markModified(master);
    return true;
}

bool ItemEditor::startSeriesAt(const QString &uid, const QDateTime &occurrence)
{
    const TrashScope trash(m_trash.get());
    icalcomponent *master = findMaster(uid);
    const std::optional<SeriesStart> start = seriesStart(master);
    if (!start)
        return false;
    // Both walls are taken from the old DTSTART. The steps below that place dates in the series
    // have to run before it is overwritten at the end.
    const qint64 startWall = wallSecondsOf(start->value);
    const qint64 split = wallOf(*start, occurrence);
    const bool dateOnly = start->form.kind == TimeForm::Kind::Date;

    // The master is not in this list, so the loop has to spare it by name. Every other component
    // of the event that is not from `occurrence` on is removed.
    const std::vector<icalcomponent *> later = overridesFrom(uid, occurrence);
    for (icalcomponent *vevent : ical::children(m_calendar.get(), ICAL_VEVENT_COMPONENT)) {
        if (vevent != master && uidOf(vevent) == uid
            && std::find(later.begin(), later.end(), vevent) == later.end())
            removeComponent(m_calendar.get(), vevent);
    }
    for (icalproperty *rrule : ical::properties(master, ICAL_RRULE_PROPERTY)) {
        if (!ical::valueOfKind(rrule, ICAL_RECUR_VALUE))
            continue;
        icalrecurrencetype rule = icalproperty_get_rrule(rrule);
        // UNTIL is a fixed moment and holds for the later part without change; only a COUNT has to
        // give up the instances that came before.
        if (rule.count <= 0)
            continue;
        // This is the other half of endSeriesBefore(): COUNT=10 split at the fourth day leaves 3
        // there and 7 here. The count stays at least 1, since 0 would mean no limit.
        rule.count = std::max(1, rule.count - instancesBefore(rule, startWall, dateOnly, split));
        icalproperty_set_rrule(rrule, rule);
    }
    // The new start stands for its own date: an RDATE there would repeat it.
    for (icalproperty *date : ical::properties(master, ICAL_RDATE_PROPERTY)) {
        const std::optional<qint64> wall = wallInSeries(date, *start);
        if (wall && *wall <= split)
            removeProperty(master, date);
    }
    for (icalproperty *date : ical::properties(master, ICAL_EXDATE_PROPERTY)) {
        const std::optional<qint64> wall = wallInSeries(date, *start);
        // An EXDATE exactly at the split stays, unlike an RDATE there: it still names a date of
        // the series that begins now.
        if (wall && *wall < split)
            removeProperty(master, date);
    }
    icalproperty *dtstart = icalcomponent_get_first_property(master, ICAL_DTSTART_PROPERTY);
    // DTEND moves first, by its distance from the old DTSTART, which the next statement
    // overwrites.
    keepLength(master, start->form, ItemTimes::instantOf(dtstart, m_zones), occurrence);
    ItemTimes::setValue(dtstart, start->form, ItemTimes::valueAt(start->form, occurrence));
    markModified(master);
    return true;
}

void ItemEditor::followStart(const QString &uid, const SeriesStart &before)
{
    const TrashScope trash(m_trash.get());
    // Expects the master to have its new DTSTART already; `before` is the start as it was. Without
    // a readable new start nothing is moved.
    icalcomponent *master = findMaster(uid);
    const std::optional<SeriesStart> after = seriesStart(master);
    if (!after)
        return;
    const qint64 beforeWall = wallSecondsOf(before.value);
    const qint64 afterWall = wallSecondsOf(after->value);
    const bool afterDate = after->form.kind == TimeForm::Kind::Date;
    // A new zone with the same clock time still goes on, since the dates then have to be rewritten
    // in the new zone.
    if (beforeWall == afterWall && before.form.kind == after->form.kind
        && before.form.tzid == after->form.tzid)
        return;
    // Each date keeps its distance from the start, in the new start's frame.
    const auto moved = [&](qint64 wall) {
        // When the start moves from 1 May 09:00 to 1 May 10:30, an EXDATE of 4 May 09:00 goes to 4
        // May 10:30: it stays three days after the start and so still names an instance.
        qint64 target = afterWall + (wall - beforeWall);
        // A series that is now all-day only has whole days, so the time of day is cut off.
        // floorDiv() also rounds negative seconds down to the day they fall in.
        if (afterDate)
            target = civil::floorDiv(target, civil::kSecondsPerDay) * civil::kSecondsPerDay;
        return ical::wallTimeValue(target, afterDate);
    };
    const auto move = [&](icalproperty *property) {
        // The date is placed with `before`, because it was written for the old start, and only
        // then shifted. One that cannot be placed stays as it is.
        if (const std::optional<qint64> wall = wallInSeries(property, before))
            ItemTimes::setValue(property, after->form, moved(*wall));
    };
    for (icalcomponent *vevent : ical::children(m_calendar.get(), ICAL_VEVENT_COMPONENT)) {
        if (vevent == master || uidOf(vevent) != uid)
            continue;
        if (icalproperty *recurrenceId =
                icalcomponent_get_first_property(vevent, ICAL_RECURRENCEID_PROPERTY))
            move(recurrenceId);
    }
    for (icalproperty *date : ical::properties(master, ICAL_EXDATE_PROPERTY))
        move(date);
    for (icalproperty *date : ical::properties(master, ICAL_RDATE_PROPERTY)) {
        // An RDATE that holds a period has no plain time value and keeps its period as written.
        if (!icaltime_is_null_time(ItemTimes::valueOf(date)))
            move(date);
    }
    for (icalproperty *rrule : ical::properties(master, ICAL_RRULE_PROPERTY)) {
        if (!ical::valueOfKind(rrule, ICAL_RECUR_VALUE))
            continue;
        icalrecurrencetype rule = icalproperty_get_rrule(rrule);
        // Read in the old form, for which it was written, then shifted like the dates and written
        // in the new form by untilValue(). An UNTIL that cannot be placed is left alone, and COUNT
        // needs no change.
        const std::optional<qint64> until = untilWall(rule.until, before.form);
        if (!until)
            continue;
        qint64 target = afterWall + (*until - beforeWall);
        if (afterDate)
            target = civil::floorDiv(target, civil::kSecondsPerDay) * civil::kSecondsPerDay;
        rule.until = untilValue(after->form, target);
        icalproperty_set_rrule(rrule, rule);
    }
}

void ItemEditor::renameEvent(const QString &uid, const QString &newUid)
{
    const QByteArray written = newUid.toUtf8();
    // The master and its overrides are renamed together, since the shared UID is what makes them
    // one event. The stamps are not renewed here.
    for (icalcomponent *vevent : ical::children(m_calendar.get(), ICAL_VEVENT_COMPONENT)) {
        if (uidOf(vevent) == uid)
            icalcomponent_set_uid(vevent, written.constData());
    }
}

ItemEditor::ItemEditor(ical::ComponentPtr calendar, bool lossy)
    : m_calendar(std::move(calendar))
    , m_lossy(lossy)
    , m_trash(icalcomponent_new(ICAL_XROOT_COMPONENT))
{
    // The file's own VTIMEZONEs go into m_zones before any time is read, as the methods that turn
    // a value into an instant resolve its TZID there.
    for (icalcomponent *vtimezone : ical::children(m_calendar.get(), ICAL_VTIMEZONE_COMPONENT)) {
        const ical::StringPtr text(icalcomponent_as_ical_string_r(vtimezone));
        if (text)
            m_zones.add(zones::fromVtimezone(QByteArrayView(text.get())));
    }
}

std::optional<ItemEditor> ItemEditor::parse(const QByteArray &text)
{
    // libical's zone table has to be filled before the first parse, which may run on several
    // threads.
    ical::ensureInitialized();
    static constexpr QByteArrayView kByteOrderMark("\xEF\xBB\xBF");
    const QByteArray source =
        text.startsWith(kByteOrderMark) ? text.mid(kByteOrderMark.size()) : text;
    // libical reads a C string: a NUL would end the text early, silently.
    if (source.contains('\0') || !safe::fitsParser(source))
        return std::nullopt;
    ical::ComponentPtr root(icalparser_parse_string(source.constData()));
    if (!root)
        return std::nullopt;
    switch (icalcomponent_isa(root.get())) {
    case ICAL_VCALENDAR_COMPONENT:
        // A calendar inside a calendar holds events that no edit here can find.
        if (icalcomponent_get_first_component(root.get(), ICAL_VCALENDAR_COMPONENT))
            return std::nullopt;
        break;
    case ICAL_VEVENT_COMPONENT: {
        // A bare event gets a calendar around it, so the other methods find events in the same
        // place in both cases. The wrapper has no line in the file, and that is how patchedText()
        // recognises such a file later.
        ical::ComponentPtr calendar = newCalendarComponent();
        // release() hands the event over to the calendar; leaving it in `root` would free it
        // twice.
        icalcomponent_add_component(calendar.get(), root.release());
        root = std::move(calendar);
        break;
    }
    default:
        // Anything else is refused, such as the XROOT that libical makes of several components
        // side by side.
        return std::nullopt;
    }
    // Runs before mapText(), because it removes and frees notes that would otherwise be in the
    // map.
    const bool lossy = dropsLines(root.get(), source);
    ItemEditor editor(std::move(root), lossy);
    // The mapping gets the file's full text, byte order mark included, since patches are made on
    // the file's own bytes.
    editor.mapText(text);
    return editor;
}

ItemEditor ItemEditor::newCalendar()
{
    ical::ensureInitialized();
    return ItemEditor(newCalendarComponent(), false);
}

QStringList ItemEditor::uids() const
{
    QStringList found;
    for (icalcomponent *vevent : ical::children(m_calendar.get(), ICAL_VEVENT_COMPONENT)) {
        // Master and overrides share a UID, so each is listed once, in the order of its first
        // appearance.
        const QString uid = uidOf(vevent);
        if (!found.contains(uid))
            found.append(uid);
    }
    return found;
}

int ItemEditor::eventCount() const
{
    return static_cast<int>(ical::children(m_calendar.get(), ICAL_VEVENT_COMPONENT).size());
}

int ItemEditor::componentCount(const QString &uid) const
{
    const auto events = ical::children(m_calendar.get(), ICAL_VEVENT_COMPONENT);
    // Counts the master, its overrides and any further copies of them.
    return static_cast<int>(std::count_if(
        events.begin(), events.end(), [&](icalcomponent *vevent) { return uidOf(vevent) == uid; }));
}

icalcomponent *ItemEditor::findMaster(const QString &uid) const
{
    icalcomponent *found = nullptr;
    for (icalcomponent *vevent : ical::children(m_calendar.get(), ICAL_VEVENT_COMPONENT)) {
        // Null when the file holds only overrides of this event; seriesStart() accepts that.
        if (uidOf(vevent) == uid && !hasRecurrenceId(vevent))
            found = standingCopy(found, vevent);
    }
    return found;
}

icalcomponent *ItemEditor::findOverride(const QString &uid, const QDateTime &occurrence) const
{
    icalcomponent *found = nullptr;
    for (icalcomponent *vevent : ical::children(m_calendar.get(), ICAL_VEVENT_COMPONENT)) {
        icalproperty *recurrenceId =
            icalcomponent_get_first_property(vevent, ICAL_RECURRENCEID_PROPERTY);
        if (recurrenceId && uidOf(vevent) == uid
            && namesOccurrence(recurrenceId, m_zones, occurrence))
            found = standingCopy(found, vevent);
    }
    return found;
}

icalcomponent *ItemEditor::addOverride(icalcomponent *master, const QDateTime &occurrence)
{
    const TrashScope trash(m_trash.get());
    icalproperty *masterStart = icalcomponent_get_first_property(master, ICAL_DTSTART_PROPERTY);
    if (!masterStart || !occurrence.isValid())
        return nullptr;
    // The new component is written in the master's form, so its start and RECURRENCE-ID name the
    // zone just as the series does.
    const TimeForm form = ItemTimes::formOf(masterStart, m_zones);
    const QDateTime masterStartInstant = ItemTimes::instantOf(masterStart, m_zones);
    if (!masterStartInstant.isValid())
        return nullptr;
    const icaltimetype occurrenceValue = ItemTimes::valueAt(form, occurrence);

    icalcomponent *copy = icalcomponent_new_clone(master);
    // The clone is tied to the master's lines before anything is added to it or removed from it,
    // because mapClone() pairs properties by their position. What stays unchanged can then be
    // copied from the file byte for byte.
    mapClone(master, copy, *this, true);
    for (const icalproperty_kind kind : kSeriesKinds)
        removeProperties(copy, kind);
    // The notes libical left about the master's lines are not the copy's to carry.
    removeProperties(copy, ICAL_XLICERROR_PROPERTY);

    // The copy keeps the master's length.
    keepLength(copy, form, masterStartInstant, occurrence);
    // An occurrence that an RDATE gives as a period keeps that period's own end.
    if (const std::optional<QDateTime> periodEnd = periodEndOf(master, occurrence)) {
        // An event may have DTEND or DURATION but not both.
        removeProperties(copy, ICAL_DURATION_PROPERTY);
        setTime(copy, ICAL_DTEND_PROPERTY, form, ItemTimes::valueAt(form, *periodEnd));
    }
    ItemTimes::setValue(icalcomponent_get_first_property(copy, ICAL_DTSTART_PROPERTY), form,
                        occurrenceValue);
    // A later change may move DTSTART; the RECURRENCE-ID keeps naming the occurrence that this
    // component stands for.
    icalcomponent_add_property(
        copy, ItemTimes::newProperty(ICAL_RECURRENCEID_PROPERTY, form, occurrenceValue));
    icalcomponent_add_component(m_calendar.get(), copy);
    return copy;
}

void ItemEditor::keepLength(icalcomponent *vevent, const TimeForm &form, const QDateTime &from,
                            const QDateTime &to) const
{
    icalproperty *end = icalcomponent_get_first_property(vevent, ICAL_DTEND_PROPERTY);
    // Without a DTEND there is nothing to move: a DURATION is measured from the start and follows
    // it by itself.
    if (!end)
        return;
    const TimeForm endForm = ItemTimes::formOf(end, m_zones);
    const QDateTime endInstant = ItemTimes::instantOf(end, m_zones);
    if (!endInstant.isValid())
        return;
    if (form.kind == TimeForm::Kind::Date && endForm.kind == TimeForm::Kind::Date) {
        // Whole days are counted rather than seconds, since a day with a change to or from summer
        // time lasts 23 or 25 hours and would push the end to a wrong date.
        const qint64 days = from.toLocalTime().date().daysTo(to.toLocalTime().date());
        const QDate endDay = endInstant.toLocalTime().date().addDays(days);
        ItemTimes::setValue(end, endForm, ItemTimes::valueAt(endForm, localMidnight(endDay)));
        return;
    }
    // The end keeps its distance to the start in real seconds and its own form: an event from
    // 09:00 to 10:00 moved to 14:00 ends at 15:00, even if the end is written in another zone.
    const QDateTime moved = to.addSecs(from.secsTo(endInstant));
    ItemTimes::setValue(end, endForm, ItemTimes::valueAt(endForm, moved));
}

std::optional<QDateTime> ItemEditor::periodEndOf(icalcomponent *master,
                                                 const QDateTime &occurrence) const
{
    icalproperty *masterStart = icalcomponent_get_first_property(master, ICAL_DTSTART_PROPERTY);
    // An empty result means that no period names the occurrence or that its end cannot be placed;
    // addOverride() then keeps the master's length.
    if (!masterStart || !occurrence.isValid())
        return std::nullopt;
    const TimeForm masterForm = ItemTimes::formOf(masterStart, m_zones);
    const icaltimetype masterValue = ItemTimes::valueOf(masterStart);
    // The occurrence as the series writes it: the reader places each period in that frame.
    const icaltimetype wall = ItemTimes::valueAt(masterForm, occurrence);
    for (icalproperty *rdate : ical::properties(master, ICAL_RDATE_PROPERTY)) {
        const icaldatetimeperiodtype value = icalproperty_get_rdate(rdate);
        const icaltimetype periodStart = value.period.start;
        if (icaltime_is_null_time(periodStart))
            continue;
        const TimeForm form = ItemTimes::formOf(rdate, m_zones);
        if (periodStart.is_date) {
            // A period of dates in a timed series starts at the series' time of day.
            const bool sameDay = periodStart.year == wall.year && periodStart.month == wall.month
                                 && periodStart.day == wall.day;
            const bool sameTime =
                masterValue.is_date
                || (wall.hour == masterValue.hour && wall.minute == masterValue.minute
                    && wall.second == masterValue.second);
            if (!sameDay || !sameTime)
                continue;
        } else {
            // A period with a time is matched as an instant, so it may be written in another zone
            // than the series.
            const QDateTime start = ItemTimes::instantOf(form, periodStart);
            if (!start.isValid() || start.toSecsSinceEpoch() != occurrence.toSecsSinceEpoch())
                continue;
        }
        // Its length, as the reader measures it: from start to end, or the duration with
        // its days counted on the series' calendar.
        if (!icaltime_is_null_time(value.period.end)) {
            const QDateTime start = ItemTimes::instantOf(form, periodStart);
            const QDateTime end = ItemTimes::instantOf(form, value.period.end);
            if (!start.isValid() || !end.isValid())
                return std::nullopt;
            // A period that ends before it starts counts as having no length.
            return occurrence.addSecs(std::max<qint64>(0, start.secsTo(end)));
        }
        const icaldurationtype duration = value.period.duration;
        // A negative or malformed duration likewise ends the occurrence where it starts.
        if (duration.is_neg || icaldurationtype_is_bad_duration(duration))
            return occurrence;
        icaltimetype endWall = wall;
        // Weeks and days move the calendar date, while hours, minutes and seconds are added below
        // as elapsed time. P1DT2H from 09:00 thus reaches 09:00 on the next day, even across a
        // change to summer time, and then adds two hours.
        icaltime_adjust(&endWall, int(duration.weeks * 7 + duration.days), 0, 0, 0);
        const QDateTime end = ItemTimes::instantOf(masterForm, endWall);
        if (!end.isValid())
            return std::nullopt;
        return end.addSecs(qint64(duration.hours) * 3600 + qint64(duration.minutes) * 60
                           + duration.seconds);
    }
    return std::nullopt;
}

bool ItemEditor::excludeOccurrence(icalcomponent *master, const QDateTime &occurrence)
{
    const TrashScope trash(m_trash.get());
    icalproperty *masterStart = icalcomponent_get_first_property(master, ICAL_DTSTART_PROPERTY);
    // False means that the exclusion could not be written. The stamps are not renewed here; that
    // is left to a separate markModified().
    if (!masterStart || !occurrence.isValid())
        return false;
    for (icalproperty *exclusion : ical::properties(master, ICAL_EXDATE_PROPERTY)) {
        // An occurrence that is already excluded is a success and gets no second EXDATE.
        if (namesOccurrence(exclusion, m_zones, occurrence))
            return true;
    }
    const TimeForm form = ItemTimes::formOf(masterStart, m_zones);
    // The EXDATE takes the form of DTSTART, so both have the same value type and zone.
    icalcomponent_add_property(
        master,
        ItemTimes::newProperty(ICAL_EXDATE_PROPERTY, form, ItemTimes::valueAt(form, occurrence)));
    return true;
}

bool ItemEditor::dropOverride(const QString &uid, const QDateTime &occurrence)
{
    const TrashScope trash(m_trash.get());
    bool dropped = false;
    // A file may hold several copies of one override. Removing only the one that stands would
    // bring an older copy to light, so the search is repeated until none is left; each turn takes
    // one out, which ends the loop.
    while (icalcomponent *found = findOverride(uid, occurrence)) {
        removeComponent(m_calendar.get(), found);
        dropped = true;
    }
    return dropped;
}

void ItemEditor::removeEvent(const QString &uid)
{
    const TrashScope trash(m_trash.get());
    for (icalcomponent *vevent : ical::children(m_calendar.get(), ICAL_VEVENT_COMPONENT)) {
        if (uidOf(vevent) == uid)
            removeComponent(m_calendar.get(), vevent);
    }
}

// Adds an event that has no DTSTART yet. applyChanges() takes that as the sign of a new event and
// writes its times without raising SEQUENCE.
icalcomponent *ItemEditor::addEvent(const QString &uid, const QString &title)
{
    const icaltimetype now = ItemTimes::utcNow();
    icalcomponent *vevent = icalcomponent_new_vevent();
    icalcomponent_add_property(vevent, icalproperty_new_uid(uid.toUtf8().constData()));
    icalcomponent_add_property(vevent, icalproperty_new_dtstamp(now));
    icalcomponent_add_property(vevent, icalproperty_new_created(now));
    icalcomponent_add_property(vevent, icalproperty_new_lastmodified(now));
    // libical reads "SUMMARY:" as an error, so an untitled event has none.
    if (!title.isEmpty())
        icalcomponent_add_property(vevent, icalproperty_new_summary(title.toUtf8().constData()));
    icalcomponent_add_component(m_calendar.get(), vevent);
    return vevent;
}

void ItemEditor::putTimeZonesFirst()
{
    for (icalcomponent *child : ical::children(m_calendar.get(), ICAL_ANY_COMPONENT)) {
        if (icalcomponent_isa(child) == ICAL_VTIMEZONE_COMPONENT)
            continue;
        // Taking each other component out and adding it again puts it at the end, so event, zone,
        // alarm-bearing event becomes zone, event, alarm-bearing event. The order among them
        // stays, and so do their addresses.
        icalcomponent_remove_component(m_calendar.get(), child);
        icalcomponent_add_component(m_calendar.get(), child);
    }
}

ItemEditor::ChangeOutcome ItemEditor::applyChanges(icalcomponent *vevent, const Event &event,
                                                   quint32 fields)
{
    // Writes only what `fields` names, taking the values from `event`. Removals in the steps below
    // go to the trash, so properties that remain keep their ties to lines.
    const TrashScope trash(m_trash.get());
    const EventData &data = event.data();
    // Read before the times change: an alarm timed from the end was shown at the old length.
    const std::vector<std::optional<Alarm>> alarmsAsRead =
        (fields & FieldAlarms) ? ItemFile::alarmsOf(vevent, m_zones)
                               : std::vector<std::optional<Alarm>>{};
    // A new event has no schedule yet that others know.
    const bool existing =
        icalcomponent_get_first_property(vevent, ICAL_DTSTART_PROPERTY) != nullptr;
    if (fields & FieldTitle)
        setText(vevent, ICAL_SUMMARY_PROPERTY, data.title);
    if (fields & kTimeFields) {
        const QDateTime start = data.startDate;
        // An end that is missing or lies before the start becomes the start.
        const QDateTime end = data.endDate.isValid() && data.endDate > start ? data.endDate : start;
        icalproperty *oldStart = icalcomponent_get_first_property(vevent, ICAL_DTSTART_PROPERTY);
        // A rewrite keeps the way the file names the zone (an Outlook zone name, say),
        // unless the event changes its zone or becomes timed.
        const bool keepForm = !data.allDay && !(fields & (FieldAllDay | FieldTimeZone)) && oldStart
                              && !ItemTimes::valueOf(oldStart).is_date;
        // The form is settled before setTime() changes the old start it is read from.
        const TimeForm form = keepForm ? ItemTimes::formOf(oldStart, m_zones)
                                       : ItemTimes::eventForm(data.allDay, data.timeZone,
                                                              m_calendar.get(), m_zones, start);
        const bool allDay = form.kind == TimeForm::Kind::Date;
        // An all-day event is written with the day after its last one as DTEND.
        const QDateTime writtenEnd = allDay ? localMidnight(exclusiveEndDay(start, end)) : end;
        setTime(vevent, ICAL_DTSTART_PROPERTY, form, ItemTimes::valueAt(form, start));
        // DTEND is written next, and the two must not stand in one event.
        removeProperties(vevent, ICAL_DURATION_PROPERTY);
        setTime(vevent, ICAL_DTEND_PROPERTY, form, ItemTimes::valueAt(form, writtenEnd));
        // New times are a new revision for those who know the event; raiseSequence() keeps this
        // and a rule change below to one step.
        if (existing)
            raiseSequence(vevent);
    }
    // Rules belong to the master. An override is one occurrence and would otherwise start a series
    // of its own.
    if ((fields & FieldRecurrence) && !hasRecurrenceId(vevent)) {
        writeRules(vevent, data.recurrenceRules);
        if (existing)
            raiseSequence(vevent);
    }
    if (fields & FieldLocation) {
        setText(vevent, ICAL_LOCATION_PROPERTY, data.location);
        // Both still describe the old place.
        removeExtensionProperties(vevent, "X-APPLE-STRUCTURED-LOCATION");
        removeProperties(vevent, ICAL_GEO_PROPERTY);
    }
    if (fields & FieldNotes) {
        setText(vevent, ICAL_DESCRIPTION_PROPERTY, data.notes);
        // Outlook's HTML copy of the notes would otherwise be shown instead of the new text.
        removeExtensionProperties(vevent, "X-ALT-DESC");
    }
    if (fields & FieldUrl)
        setUrl(vevent, data.url);
    // Here the method ends before the alarms and stamps are written, while the fields above are
    // already changed in the tree.
    if ((fields & FieldOwnStatus) && !writeOwnStatus(vevent, event))
        return ChangeOutcome::NoOwnAttendee;
    if (fields & FieldAlarms)
        writeAlarms(vevent, data.alarms, alarmsAsRead);
    markModified(vevent);
    return ChangeOutcome::Applied;
}

void ItemEditor::markModified(icalcomponent *vevent)
{
    const TrashScope trash(m_trash.get());
    const icaltimetype now = ItemTimes::utcNow();
    for (const icalproperty_kind kind : kStampKinds) {
        // Noted before setUtcTime() adds the property: only a stamp that is newly added may have
        // to take the place of a line that libical dropped.
        const bool existed = icalcomponent_get_first_property(vevent, kind) != nullptr;
        icalproperty *stamp = setUtcTime(vevent, kind, now);
        // Null tells renewStampLines() that the stamp already has its place among the properties.
        renewStampLines(vevent, kind, existed ? nullptr : stamp);
    }
}

void ItemEditor::renewStampLines(icalcomponent *vevent, icalproperty_kind kind, icalproperty *added)
{
    // Notes on stamps exist only where libical could not fully read a DTSTAMP or LAST-MODIFIED
    // line. With a new value that line may be replaced whole, so it is recorded as renewed and its
    // note leaves the tree, as the new text will not cause it again.
    if (m_stampNotes.empty() || !m_raw)
        return;
    const QByteArray name(icalproperty_kind_to_string(kind));
    bool renewed = false;
    for (icalproperty *note : ical::properties(vevent, ICAL_XLICERROR_PROPERTY)) {
        const auto found = m_stampNotes.find(note);
        // Only notes on a line of the kind being renewed are taken; the other stamp has its own
        // call.
        if (found == m_stampNotes.end() || m_raw->lines()[std::size_t(found->second)].name != name)
            continue;
        if (added) {
            // The new stamp stands where the file has the line it replaces.
            moveAfter(vevent, added, note);
            // One place is enough: if further lines of this stamp were dropped, the property does
            // not move again.
            added = nullptr;
        }
        // Both sets need `found`, so they are updated before the entry is erased.
        m_renewedStampLines.insert(found->second);
        m_notes.remove(note);
        m_stampNotes.erase(found);
        removeProperty(vevent, note);
        renewed = true;
    }
    // The file stops being lossy only when no other note is left. patchedText() compares this flag
    // with the one of the text it has written.
    if (renewed)
        m_lossy = m_lossy && !m_notes.isEmpty();
}

ItemEditor ItemEditor::copyOfEvent(const QString &uid) const
{
    // Built anew rather than pruned: removing a VTIMEZONE from a parsed calendar would
    // leave libical's zone index pointing at it.
    ical::ComponentPtr copy(icalcomponent_new(ICAL_VCALENDAR_COMPONENT));
    for (icalproperty *property : ical::properties(m_calendar.get(), ICAL_ANY_PROPERTY))
        icalcomponent_add_property(copy.get(), icalproperty_new_clone(property));

    // Collected from the master and all overrides of the event, so zones used by other events of
    // the file are left behind.
    QSet<QByteArray> usedZones;
    std::vector<icalcomponent *> events;
    for (icalcomponent *vevent : ical::children(m_calendar.get(), ICAL_VEVENT_COMPONENT)) {
        if (uidOf(vevent) != uid)
            continue;
        events.push_back(vevent);
        collectTimeZoneNames(vevent, usedZones);
    }
    // The pairs are kept because the clones can only be tied to lines once the new editor exists.
    // Zones come before events, so they also stand first in the copy.
    std::vector<std::pair<icalcomponent *, icalcomponent *>> clones; // source, clone
    for (icalcomponent *vtimezone : ical::children(m_calendar.get(), ICAL_VTIMEZONE_COMPONENT)) {
        if (usedZones.contains(timeZoneName(vtimezone)))
            clones.emplace_back(vtimezone, icalcomponent_new_clone(vtimezone));
    }
    for (icalcomponent *vevent : events)
        clones.emplace_back(vevent, icalcomponent_new_clone(vevent));
    for (const auto &[source, clone] : clones)
        icalcomponent_add_component(copy.get(), clone);

    ItemEditor editor(std::move(copy), m_lossy);
    // Without a map of this file the copy has none either, and only text() can write it.
    if (m_raw) {
        // The copy is a new file made of the lines of this one.
        editor.m_raw = m_raw;
        editor.m_unreadableLines = m_unreadableLines;
        editor.m_listValueCounts = m_listValueCounts;
        // The root is mapped without its children, since the copy has fewer of them and pairing by
        // position would go wrong; each cloned child is mapped with its known source instead. This
        // comes before PRODID is set, so the changed product shows as a difference from the file's
        // line.
        mapClone(m_calendar.get(), editor.m_calendar.get(), editor, false);
        for (const auto &[source, clone] : clones)
            mapClone(source, clone, editor, true);
    }
    // The new file is ours, whoever wrote the one it came from.
    if (icalproperty *product =
            icalcomponent_get_first_property(editor.m_calendar.get(), ICAL_PRODID_PROPERTY))
        icalproperty_set_prodid(product, kProductId);
    else
        icalcomponent_add_property(editor.m_calendar.get(), icalproperty_new_prodid(kProductId));
    return editor;
}

QByteArray ItemEditor::text() const
{
    // libical's own writing of the whole tree: line order and folding are libical's, not the
    // file's. patchedText() is the one that keeps the file's lines.
    const ical::StringPtr text(icalcomponent_as_ical_string_r(m_calendar.get()));
    return text ? QByteArray(text.get()) : QByteArray();
}

// --- Changing only the lines that change -------------------------------------------------------

namespace {

QByteArray propertyName(icalproperty *property)
{
    const ical::StringPtr name(icalproperty_get_property_name_r(property));
    return name ? QByteArray(name.get()).toUpper() : QByteArray();
}

bool namesComponent(icalcomponent *component, const QByteArray &rawName)
{
    const icalcomponent_kind kind = icalcomponent_isa(component);
    // libical knows one kind for all X- components, so the prefix is all that can be compared.
    if (kind == ICAL_X_COMPONENT)
        return rawName.startsWith("X-");
    return rawName == QByteArray(icalcomponent_kind_to_string(kind)).toUpper();
}

// A property as libical writes it, on one line without its line ending.
QByteArray renderedLine(icalproperty *property)
{
    // This is also the fingerprint that mapComponent() stores for each property: a property counts
    // as changed when its rendering differs from the stored one.
    const ical::StringPtr text(icalproperty_as_ical_string_r(property));
    if (!text)
        return {};
    QByteArray line(text.get());
    // libical folds long lines; joining them again lets renderings be compared with unfolded lines
    // and lets ItemText::fold() set the breaks anew.
    line.replace("\r\n ", "").replace("\r\n\t", "");
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    return line;
}

QByteArray escapedText(const char *text)
{
    QByteArray escaped;
    // The text is read once and written to another array, so the backslashes added here are not
    // escaped again. A null text gives an empty value; bytes of UTF-8 characters pass through
    // unchanged.
    for (const char *c = text; c && *c; ++c) {
        switch (*c) {
        case '\\':
            escaped += "\\\\";
            break;
        case ';':
            escaped += "\\;";
            break;
        case ',':
            escaped += "\\,";
            break;
        case '\n':
            escaped += "\\n";
            break;
        default:
            escaped += *c;
        }
    }
    return escaped;
}

// libical's text of a component, with each line's parameters in one order: a changed line
// keeps its parameters where the file had them, while libical moves a parameter it sets to
// the end. libical's notes about lines it could not read come after the other lines, in
// order: where a note stands among the properties depends on when its line was read.
QByteArrayList comparableText(icalcomponent *component)
{
    const ical::StringPtr text(icalcomponent_as_ical_string_r(component));
    QByteArrayList lines;
    if (!text)
        return lines;
    QByteArray unfolded(text.get());
    unfolded.replace("\r\n ", "").replace("\r\n\t", "");
    QByteArrayList notes;
    for (const QByteArray &line : unfolded.split('\n')) {
        ContentLine content = ContentLine::parse(line.endsWith('\r') ? line.chopped(1) : line);
        // Sorting only affects this comparison; nothing written to the file takes this order.
        std::sort(content.parameters.begin(), content.parameters.end());
        (content.name.compare("X-LIC-ERROR", Qt::CaseInsensitive) == 0 ? notes : lines)
            .append(content.text());
    }
    std::sort(notes.begin(), notes.end());
    return lines + notes;
}

bool isErrorNote(icalproperty *property)
{
    return icalproperty_isa(property) == ICAL_XLICERROR_PROPERTY;
}

// Whether libical's note says that it kept its property but dropped a parameter of it.
bool notesDroppedParameter(icalproperty *note)
{
    const icalparameter *type =
        icalproperty_get_first_parameter(note, ICAL_XLICERRORTYPE_PARAMETER);
    // A note without a type names no dropped parameter and is treated like one about a line that
    // was not read at all.
    if (!type)
        return false;
    const icalparameter_xlicerrortype kind = icalparameter_get_xlicerrortype(type);
    return kind == ICAL_XLICERRORTYPE_PARAMETERNAMEPARSEERROR
           || kind == ICAL_XLICERRORTYPE_PARAMETERVALUEPARSEERROR;
}

// A property line without a value ("SUMMARY:"), which libical drops without losing anything.
bool hasEmptyValue(const QByteArray &unfolded)
{
    return ContentLine::parse(unfolded).value.trimmed().isEmpty();
}

// The properties whose changed line is written from the line as it was, with a new value.
bool writesValueOnly(icalproperty_kind kind)
{
    // changedLine() has to handle these same kinds from the raw line. isWritableDespiteNote()
    // counts on that: a parameter that libical dropped survives only because the line is not
    // rendered by libical.
    return kind == ICAL_SUMMARY_PROPERTY || kind == ICAL_LOCATION_PROPERTY
           || kind == ICAL_DESCRIPTION_PROPERTY;
}

// Whether `name`, a property name in upper case, is that of one of `kinds`.
template <std::size_t N>
bool namesOneOf(const QByteArray &name, const std::array<icalproperty_kind, N> &kinds)
{
    return std::any_of(kinds.begin(), kinds.end(), [&name](icalproperty_kind kind) {
        return name == icalproperty_kind_to_string(kind);
    });
}

bool isStamp(const QByteArray &name)
{
    return namesOneOf(name, kStampKinds);
}

// The properties of a series that its overrides do not carry, or carry anew.
bool isLeftOutOfAnOverride(const QByteArray &name)
{
    return isStamp(name) || namesOneOf(name, kSeriesKinds);
}

// The notes libical leaves, as it writes them, when it reads the content line `unfolded`.
QByteArrayList notesOnReading(const QByteArray &unfolded)
{
    // libical parses components, so the line is put into an event of its own; whatever notes this
    // event then holds are about that line.
    const QByteArray text = "BEGIN:VEVENT\r\n" + unfolded + "\r\nEND:VEVENT\r\n";
    const ical::ComponentPtr component(icalparser_parse_string(text.constData()));
    QByteArrayList notes;
    if (!component)
        return notes;
    for (icalproperty *note : ical::properties(component.get(), ICAL_XLICERROR_PROPERTY))
        notes.append(renderedLine(note));
    return notes;
}

} // namespace

void ItemEditor::mapText(const QByteArray &text)
{
    auto raw = std::make_shared<const ItemText>(text);
    // An editor without a map can still be edited and written with text(), but patchedText()
    // refuses.
    if (!raw->isWellFormed())
        return;
    m_raw = raw;
    icalcomponent *root = m_calendar.get();
    const std::vector<int> &top = m_raw->topLevel();
    const auto first = std::find_if(top.begin(), top.end(), [&](int c) {
        return m_raw->components()[std::size_t(c)].name == "VCALENDAR";
    });
    bool mapped = false;
    if (first != top.end()) {
        // The first VCALENDAR of the text is tied to the root, and mapComponent() goes on from
        // there through its children.
        mapped = mapComponent(root, *first);
    } else if (!top.empty()) {
        // A bare VEVENT, which parse() wrapped in a calendar of its own.
        const auto events = ical::children(root, ICAL_VEVENT_COMPONENT);
        mapped = events.size() == 1 && mapComponent(events.front(), top.front());
    }
    // A map with gaps could make a patch lose or misplace lines. With m_raw reset, its absence
    // alone tells the other methods that there is no map.
    if (!mapped) {
        m_raw.reset();
        m_rawProperties.clear();
        m_rawComponents.clear();
        m_rawComponentOwners.clear();
        m_mappedLines.clear();
        m_unreadableLines.clear();
        m_droppedParameterLines.clear();
        m_notes.clear();
        m_stampNotes.clear();
    }
}

bool ItemEditor::mapComponent(icalcomponent *component, int rawIndex)
{
    // Ties `component` to one component of the text and then does the same for its children. False
    // means that a property or child of the tree has no lines in the file; mapText() then gives up
    // the whole map.
    const ItemText::Component &raw = m_raw->components()[std::size_t(rawIndex)];
    if (!namesComponent(component, raw.name))
        return false;
    m_rawComponents.emplace(component, rawIndex);
    m_rawComponentOwners.emplace(rawIndex, component);

    // Each line is matched to the first property of its name not matched yet: libical keeps
    // the file's order, except that it may move a property within its component.
    const std::vector<icalproperty *> properties = ical::properties(component, ICAL_ANY_PROPERTY);
    std::vector<QByteArray> names;
    names.reserve(properties.size());
    for (icalproperty *property : properties)
        names.push_back(propertyName(property));
    // lineOf[i] is the line of properties[i], or -1 while none is found. With two ATTENDEE lines
    // the first takes the first ATTENDEE of the tree and the second the next one.
    std::vector<int> lineOf(properties.size(), -1);
    for (const int line : raw.properties) {
        const ItemText::Line &rawLine = m_raw->lines()[std::size_t(line)];
        // An X-LIC-ERROR line of the file's own is told from libical's notes by its text.
        const bool ownNote = rawLine.name == "X-LIC-ERROR";
        for (std::size_t i = 0; i < properties.size(); ++i) {
            if (lineOf[i] < 0 && names[i] == rawLine.name
                && (!ownNote || renderedLine(properties[i]) == rawLine.unfolded.trimmed())) {
                lineOf[i] = line;
                break;
            }
        }
    }
    // libical makes several properties of one line that lists several values (RDATE,
    // EXDATE, CATEGORIES): the rest share the line of the one before them.
    QHash<QByteArray, int> lastLine;
    for (std::size_t i = 0; i < properties.size(); ++i) {
        if (lineOf[i] < 0 && isErrorNote(properties[i])) {
            // libical's note about a line it could not read, which names no line itself.
            m_notes.insert(properties[i]);
            // A note about a dropped parameter stands right behind the property it belongs to, so
            // the line is that of the property before it. That line counts as not fully read,
            // since writing it from the tree would lose the parameter.
            if (i > 0 && lineOf[i - 1] >= 0 && notesDroppedParameter(properties[i])) {
                m_unreadableLines.insert(lineOf[i - 1]);
                m_droppedParameterLines.insert(lineOf[i - 1]);
                if (isStamp(names[i - 1]))
                    m_stampNotes.emplace(properties[i], lineOf[i - 1]);
            }
            continue;
        }
        // For "EXDATE:a,b,c" libical makes three properties; the first is matched to the line
        // above, and the other two find none and take over the line of the one before.
        if (lineOf[i] < 0)
            lineOf[i] = lastLine.value(names[i], -1);
        // A property that is neither a note nor part of a known line cannot be placed in the file.
        if (lineOf[i] < 0)
            return false;
        // The first value makes no entry, the second sets the count to 2 and the third to 3. Lines
        // with a single value are therefore absent, and contains() tells whether a line is a list.
        if (lastLine.value(names[i], -1) == lineOf[i])
            m_listValueCounts[lineOf[i]] = m_listValueCounts.value(lineOf[i], 1) + 1;
        lastLine.insert(names[i], lineOf[i]);
        m_rawProperties.emplace(properties[i], RawProperty{lineOf[i], renderedLine(properties[i])});
        m_mappedLines.insert(lineOf[i]);
    }
    // The lines libical dropped, but for those without a value, which lose nothing.
    QList<int> droppedStamps;
    for (const int line : raw.properties) {
        const ItemText::Line &rawLine = m_raw->lines()[std::size_t(line)];
        // An unmatched line without a value stays out of the unreadable ones; patchComponent() may
        // later remove it.
        if (m_mappedLines.contains(line) || hasEmptyValue(rawLine.unfolded))
            continue;
        m_unreadableLines.insert(line);
        if (isStamp(rawLine.name))
            droppedStamps.append(line);
    }
    mapStampNotes(properties, droppedStamps);

    // Subcomponents likewise, by name.
    const std::vector<icalcomponent *> children = ical::children(component, ICAL_ANY_COMPONENT);
    std::vector<bool> childMatched(children.size(), false);
    // libical sorts zones and their observances: those are matched by their lines.
    for (const int child : raw.children) {
        const QByteArray &name = m_raw->components()[std::size_t(child)].name;
        const bool byLines = name == "VTIMEZONE" || name == "STANDARD" || name == "DAYLIGHT";
        int best = -1;
        int bestScore = -1;
        for (std::size_t i = 0; i < children.size(); ++i) {
            if (childMatched[i] || !namesComponent(children[i], name))
                continue;
            // Zones and their observances are given to the child that shares the most lines with
            // them. For other names the first free child is taken, since their order is the
            // file's.
            const int score = byLines ? sameLineCount(children[i], child) : 0;
            if (score > bestScore) {
                best = int(i);
                bestScore = score;
            }
            if (!byLines)
                break;
        }
        // A component of the text that the tree does not have gets no owner. patchComponent() then
        // leaves its lines as they are.
        if (best < 0)
            continue;
        if (!mapComponent(children[std::size_t(best)], child))
            return false;
        childMatched[std::size_t(best)] = true;
    }
    // The other direction is strict: each child in the tree must have found its lines.
    return std::all_of(childMatched.begin(), childMatched.end(), [](bool b) { return b; });
}

void ItemEditor::mapStampNotes(const std::vector<icalproperty *> &properties,
                               const QList<int> &lines)
{
    for (const int line : lines) {
        // The note that libical leaves on reading this line alone is the one about it.
        const QByteArrayList expected = notesOnReading(m_raw->lines()[std::size_t(line)].unfolded);
        // Only a line that leaves exactly one note can be linked to it. Otherwise the line stays
        // unreadable and is not renewed with the stamp.
        if (expected.size() != 1)
            continue;
        const auto note = std::find_if(properties.begin(), properties.end(), [&](auto *property) {
            // A note that is already linked is passed over, so two equal lines get two different
            // notes.
            return m_notes.contains(property) && !m_stampNotes.contains(property)
                   && renderedLine(property) == expected.front();
        });
        if (note != properties.end())
            m_stampNotes.emplace(*note, line);
    }
}

bool ItemEditor::isWritableDespiteNote(icalproperty *property, int line) const
{
    // A renewed stamp replaces its line whole, so nothing unread is kept wrongly. A text line with
    // a dropped parameter is rewritten from the raw line, where that parameter still stands.
    return m_renewedStampLines.contains(line)
           || (m_droppedParameterLines.contains(line)
               && writesValueOnly(icalproperty_isa(property)));
}

bool ItemEditor::leavesDroppedLineBehind(int rawIndex) const
{
    const auto &lines = m_raw->lines();
    const auto &properties = m_raw->components()[std::size_t(rawIndex)].properties;
    return std::any_of(properties.begin(), properties.end(), [&](int line) {
        // A clone holds only what libical read, so a line dropped from its source would silently
        // be missing in it. Stamps and series properties do not count, since an override does not
        // carry them or has them written anew.
        return m_unreadableLines.contains(line) && !m_mappedLines.contains(line)
               && !isLeftOutOfAnOverride(lines[std::size_t(line)].name);
    });
}

int ItemEditor::sameLineCount(icalcomponent *component, int rawIndex) const
{
    // This is the score by which mapComponent() tells zones and observances apart. Only lines that
    // libical writes exactly as the file does are counted, so it ranks candidates and need not
    // reach the full number.
    QSet<QByteArray> rendered;
    for (icalproperty *property : ical::properties(component, ICAL_ANY_PROPERTY))
        rendered.insert(renderedLine(property));
    int count = 0;
    for (const int line : m_raw->components()[std::size_t(rawIndex)].properties) {
        if (rendered.contains(m_raw->lines()[std::size_t(line)].unfolded.trimmed()))
            ++count;
    }
    return count;
}

void ItemEditor::mapClone(icalcomponent *source, icalcomponent *clone, ItemEditor &into,
                          bool children) const
{
    // The clone is entered apart from m_rawComponents: it has no lines of its own, and
    // patchComponent() would otherwise patch the lines of its source for it. newComponentBytes()
    // writes it instead.
    if (const auto raw = m_rawComponents.find(source); raw != m_rawComponents.end())
        into.m_clonedComponents.emplace(clone, raw->second);
    const auto sourceProperties = ical::properties(source, ICAL_ANY_PROPERTY);
    const auto cloneProperties = ical::properties(clone, ICAL_ANY_PROPERTY);
    // Pairing by position relies on a fresh clone having the same properties in the same order, so
    // this has to run before either side is changed.
    for (std::size_t i = 0; i < sourceProperties.size() && i < cloneProperties.size(); ++i) {
        if (const auto raw = m_rawProperties.find(sourceProperties[i]);
            raw != m_rawProperties.end())
            into.m_rawProperties.emplace(cloneProperties[i], raw->second);
    }
    if (!children)
        return;
    const auto sourceChildren = ical::children(source, ICAL_ANY_COMPONENT);
    const auto cloneChildren = ical::children(clone, ICAL_ANY_COMPONENT);
    for (std::size_t i = 0; i < sourceChildren.size() && i < cloneChildren.size(); ++i) {
        // Children such as alarms are entered as copied, which lets newComponentBytes() take all
        // their lines from the file at once.
        if (const auto raw = m_rawComponents.find(sourceChildren[i]); raw != m_rawComponents.end())
            into.m_copiedComponents.emplace(cloneChildren[i], raw->second);
    }
}

QByteArray ItemEditor::changedLine(icalproperty *property, const RawProperty &raw) const
{
    const QByteArray &ending = m_raw->lineEnding();
    // The unfolded line as the file has it is the starting point where only part of it changes, so
    // spelling and parameters that libical would write otherwise stay.
    ContentLine line = ContentLine::parse(m_raw->lines()[std::size_t(raw.line)].unfolded);
    switch (icalproperty_isa(property)) {
    case ICAL_SUMMARY_PROPERTY:
    case ICAL_LOCATION_PROPERTY:
    case ICAL_DESCRIPTION_PROPERTY: {
        // Written from the line as it was, so that its other parameters (LANG, say) stay.
        line.removeParameter("ALTREP");
        // ContentLine holds the value as written in the file, so the plain text from libical has
        // to be escaped again.
        line.value = escapedText(icalvalue_get_text(icalproperty_get_value(property)));
        return ItemText::fold(line.text(), ending);
    }
    case ICAL_ATTENDEE_PROPERTY: {
        // A reply changes the PARTSTAT and drops RSVP; the rest of the line stays.
        icalparameter *partstat =
            icalproperty_get_first_parameter(property, ICAL_PARTSTAT_PARAMETER);
        const char *value =
            partstat ? icalparameter_enum_to_string(icalparameter_get_partstat(partstat)) : nullptr;
        if (value)
            line.setParameter("PARTSTAT", QByteArray(value));
        // RSVP leaves the line only if it is gone from the tree.
        if (!icalproperty_get_first_parameter(property, ICAL_RSVP_PARAMETER))
            line.removeParameter("RSVP");
        return ItemText::fold(line.text(), ending);
    }
    default:
        // For other properties libical's rendering replaces the line, parameters included.
        return ItemText::fold(renderedLine(property), ending);
    }
}

std::vector<icalproperty *> ItemEditor::propertiesOnLine(icalcomponent *component, int line) const
{
    std::vector<icalproperty *> found;
    for (icalproperty *property : ical::properties(component, ICAL_ANY_PROPERTY)) {
        const auto raw = m_rawProperties.find(property);
        // Only the properties of `component` are looked at: after cloning, those of an override
        // and of its master can be tied to the same line.
        if (raw != m_rawProperties.end() && raw->second.line == line)
            found.push_back(property);
    }
    return found;
}

std::optional<QByteArray> ItemEditor::relistedLine(int line,
                                                   const std::vector<icalproperty *> &properties,
                                                   bool &refused) const
{
    // The number of values counts as well as their text: when one EXDATE of three is removed, the
    // other two render as before, but the line has to shrink. An empty result with `refused` unset
    // means that the line can stay or has no values left.
    bool unchanged = int(properties.size()) == m_listValueCounts.value(line);
    for (icalproperty *property : properties) {
        const auto raw = m_rawProperties.find(property);
        unchanged = unchanged && raw != m_rawProperties.end()
                    && renderedLine(property) == raw->second.rendering;
    }
    if (unchanged || properties.empty())
        return std::nullopt;
    ContentLine listed = ContentLine::parse(renderedLine(properties.front()));
    QByteArrayList values{listed.value};
    for (std::size_t i = 1; i < properties.size(); ++i) {
        ContentLine next = ContentLine::parse(renderedLine(properties[i]));
        // Values on one line share its parameters. If one of them now has another TZID or VALUE,
        // the list cannot be written as one line and the patch is refused.
        if (next.name != listed.name || next.parameters != listed.parameters) {
            refused = true;
            return std::nullopt;
        }
        values.append(next.value);
    }
    // With b removed, "EXDATE:a,b,c" becomes "EXDATE:a,c".
    listed.value = values.join(',');
    return ItemText::fold(listed.text(), m_raw->lineEnding());
}

QByteArray ItemEditor::propertyBytes(icalproperty *property) const
{
    // A property without a line is rendered, an unchanged one gets the bytes of its line with the
    // file's folding, and a changed one is rewritten by changedLine().
    const auto raw = m_rawProperties.find(property);
    if (raw == m_rawProperties.end())
        return ItemText::fold(renderedLine(property), m_raw->lineEnding());
    if (renderedLine(property) == raw->second.rendering)
        return m_raw->bytesOf(raw->second.line);
    return changedLine(property, raw->second);
}

std::optional<QByteArray> ItemEditor::newComponentBytes(icalcomponent *component) const
{
    const QByteArray &ending = m_raw->lineEnding();
    const QByteArray name(icalcomponent_kind_to_string(icalcomponent_isa(component)));
    QByteArray bytes = ItemText::fold("BEGIN:" + name, ending);
    // A clone whose source has a line that libical dropped cannot be written in full. The empty
    // result makes the caller refuse the patch instead of losing that line.
    if (const auto source = m_clonedComponents.find(component);
        source != m_clonedComponents.end() && leavesDroppedLineBehind(source->second))
        return std::nullopt;
    QSet<int> copiedLines; // a list line stands for several properties
    for (icalproperty *property : ical::properties(component, ICAL_ANY_PROPERTY)) {
        const auto raw = m_rawProperties.find(property);
        if (raw != m_rawProperties.end() && m_unreadableLines.contains(raw->second.line)) {
            // A new component is ours to write: a text whose parameter libical dropped goes
            // in as libical read it, and so does a stamp set anew. Nothing else that libical
            // could not read is carried into it.
            const bool setAnew =
                isStamp(propertyName(property)) && renderedLine(property) != raw->second.rendering;
            const bool readableText = m_droppedParameterLines.contains(raw->second.line)
                                      && writesValueOnly(icalproperty_isa(property));
            if (!setAnew && !readableText)
                return std::nullopt;
            bytes += ItemText::fold(renderedLine(property), ending);
            continue;
        }
        // Several properties stand for one line here, so the first of them writes the line for all
        // and the others are skipped.
        if (raw != m_rawProperties.end() && m_listValueCounts.contains(raw->second.line)) {
            if (copiedLines.contains(raw->second.line))
                continue;
            copiedLines.insert(raw->second.line);
            const std::vector<icalproperty *> listed =
                propertiesOnLine(component, raw->second.line);
            bool refused = false;
            const std::optional<QByteArray> relisted =
                relistedLine(raw->second.line, listed, refused);
            if (refused)
                return std::nullopt;
            // An unchanged list is copied from the file; a changed one is written with the values
            // that this component still has.
            bytes += relisted ? *relisted : m_raw->bytesOf(raw->second.line);
            continue;
        }
        if (raw != m_rawProperties.end() && renderedLine(property) == raw->second.rendering) {
            if (!copiedLines.contains(raw->second.line))
                bytes += m_raw->bytesOf(raw->second.line);
            copiedLines.insert(raw->second.line);
            continue;
        }
        bytes += propertyBytes(property);
    }
    for (icalcomponent *child : ical::children(component, ICAL_ANY_COMPONENT)) {
        // A child copied with its parent keeps its bytes; one added later, such as a new alarm, is
        // written by the same steps as this component.
        if (const auto copied = m_copiedComponents.find(child);
            copied != m_copiedComponents.end()) {
            bytes += m_raw->bytesOfComponent(copied->second);
            continue;
        }
        const std::optional<QByteArray> childBytes = newComponentBytes(child);
        if (!childBytes)
            return std::nullopt;
        bytes += *childBytes;
    }
    return bytes + ItemText::fold("END:" + name, ending);
}

bool ItemEditor::patchComponent(icalcomponent *component, int rawIndex, ItemPatch &patch,
                                PatchRefusal &why) const
{
    // Enters into `patch` what turns these lines of the file into `component`, and calls itself
    // for the children. On false `why` holds the reason, and the patch is incomplete and must not
    // be used.
    const ItemText::Component &raw = m_raw->components()[std::size_t(rawIndex)];
    const auto &lines = m_raw->lines();
    const std::vector<icalproperty *> present = ical::properties(component, ICAL_ANY_PROPERTY);
    const QSet<int> ownLines(raw.properties.begin(), raw.properties.end());
    // `touched` collects the names of properties that are written, changed or removed; `keptLines`
    // holds the lines that still have a property. Together they decide below what happens to the
    // lines left over.
    QSet<QByteArray> touched;
    QSet<int> keptLines;
    QByteArray added;
    QList<int> listLines; // kept lines that list several values
    // Renewed stamp lines that libical had dropped: the new stamp goes in their place.
    QMultiHash<QByteArray, int> renewedStamps;
    // These lines have no property in the tree, so the new stamp arrives below as an added one and
    // has to be led back to its old place by name.
    for (const int line : raw.properties) {
        if (m_renewedStampLines.contains(line) && !m_mappedLines.contains(line))
            renewedStamps.insert(lines[std::size_t(line)].name, line);
    }
    for (icalproperty *property : present) {
        if (m_notes.contains(property))
            continue; // the line it is about stays as it is
        const auto found = m_rawProperties.find(property);
        // A property with no line here is new to this component. Unless it is a stamp with a line
        // to replace, it is gathered in `added` and inserted at the end of the properties.
        if (found == m_rawProperties.end() || !ownLines.contains(found->second.line)) {
            const QByteArray name = propertyName(property);
            const QByteArray bytes = ItemText::fold(renderedLine(property), m_raw->lineEnding());
            touched.insert(name);
            if (const auto stamp = renewedStamps.constFind(name); stamp != renewedStamps.cend()) {
                patch.replace(stamp.value(), bytes);
                keptLines.insert(stamp.value());
                // Each replaced line is used up, so a further stamp of this name would be added as
                // a line of its own.
                renewedStamps.erase(stamp);
                continue;
            }
            added += bytes;
            continue;
        }
        const RawProperty &rawProperty = found->second;
        keptLines.insert(rawProperty.line);
        // A list line can only be judged with all its properties together, so it is noted here
        // once and dealt with after the loop.
        if (m_listValueCounts.contains(rawProperty.line)) {
            if (!listLines.contains(rawProperty.line))
                listLines.append(rawProperty.line);
            continue;
        }
        if (renderedLine(property) != rawProperty.rendering) {
            // Writing a line that libical did not fully read would lose the rest of it, so the
            // change is refused unless the line may be replaced.
            if (m_unreadableLines.contains(rawProperty.line)
                && !isWritableDespiteNote(property, rawProperty.line)) {
                why = PatchRefusal::UnreadableLine;
                return false;
            }
            patch.replace(rawProperty.line, changedLine(property, rawProperty));
            touched.insert(lines[std::size_t(rawProperty.line)].name);
        }
    }
    for (const int line : listLines) {
        bool refused = false;
        const std::optional<QByteArray> relisted =
            relistedLine(line, propertiesOnLine(component, line), refused);
        if (refused) {
            why = PatchRefusal::Unfaithful;
            return false;
        }
        if (!relisted)
            continue;
        // An unchanged list has already been passed over, so a line that was not fully read only
        // causes a refusal when it would be rewritten.
        if (m_unreadableLines.contains(line)) {
            why = PatchRefusal::UnreadableLine;
            return false;
        }
        patch.replace(line, *relisted);
        touched.insert(lines[std::size_t(line)].name);
    }
    // Lines of properties that are gone, and lines libical skipped ("SUMMARY:" without a
    // value) of a property that was written anew. A line libical could not read stays,
    // unless the change writes its property anew: that would rewrite what was not read.
    QList<int> skipped;
    for (const int line : raw.properties) {
        if (keptLines.contains(line))
            continue;
        // A mapped line without a property left had its property removed by an edit. An unmapped
        // one never had a property; whether it goes depends on `touched`, which is complete only
        // after this loop.
        if (m_mappedLines.contains(line)) {
            patch.remove(line);
            touched.insert(lines[std::size_t(line)].name);
        } else {
            skipped.append(line);
        }
    }
    for (const int line : skipped) {
        // With an empty "LOCATION:" in the file and a new location set, the new line is added and
        // the empty one goes here; otherwise two would stand in the event. If the location was not
        // changed, the empty line stays.
        if (!touched.contains(lines[std::size_t(line)].name))
            continue;
        if (m_unreadableLines.contains(line) && !m_renewedStampLines.contains(line)) {
            why = PatchRefusal::UnreadableLine;
            return false;
        }
        patch.remove(line);
    }
    if (!added.isEmpty()) {
        // New properties go behind the last property line of this component, or right behind its
        // BEGIN when it has none.
        const int after = raw.properties.empty() ? raw.begin : raw.properties.back();
        patch.insertBefore(after + 1, added);
    }

    QSet<icalcomponent *> current;
    for (icalcomponent *child : ical::children(component, ICAL_ANY_COMPONENT)) {
        current.insert(child);
        const auto mapped = m_rawComponents.find(child);
        if (mapped != m_rawComponents.end()) {
            // A child that came from the file is patched in place; a refusal there refuses the
            // whole patch.
            if (!patchComponent(child, mapped->second, patch, why))
                return false;
        } else {
            const std::optional<QByteArray> bytes = newComponentBytes(child);
            if (!bytes) {
                why = PatchRefusal::UnreadableLine;
                return false;
            }
            // New components go just before the END of their parent, behind what is already there.
            patch.insertBefore(raw.end, *bytes);
        }
    }
    for (const int child : raw.children) {
        const auto owner = m_rawComponentOwners.find(child);
        // A child of the file whose component is no longer in the tree was removed, and its lines
        // go from BEGIN to END. Children without an owner were never read and stay. Comparing
        // addresses works because removed components are still allocated in the trash.
        if (owner != m_rawComponentOwners.end() && !current.contains(owner->second)) {
            const ItemText::Component &gone = m_raw->components()[std::size_t(child)];
            patch.removeRange(gone.begin, gone.end);
        }
    }
    return true;
}

bool ItemEditor::patchBareEvent(ItemPatch &patch, PatchRefusal &why) const
{
    icalcomponent *root = m_calendar.get();
    const std::vector<icalcomponent *> children = ical::children(root, ICAL_ANY_COMPONENT);
    // The file's own event is the child that has lines; others were added by edits, such as an
    // override.
    const auto event = std::find_if(children.begin(), children.end(), [&](icalcomponent *child) {
        return m_rawComponents.contains(child);
    });
    if (event == children.end())
        return false; // the file's one event is gone: there is nothing to keep
    const int rawIndex = m_rawComponents.at(*event);
    if (!patchComponent(*event, rawIndex, patch, why))
        return false;
    QByteArray added;
    for (icalcomponent *child : children) {
        if (child == *event)
            continue;
        const std::optional<QByteArray> bytes = newComponentBytes(child);
        if (!bytes) {
            why = PatchRefusal::UnreadableLine;
            return false;
        }
        added += *bytes;
    }
    // As long as the event is alone, the file stays a bare VEVENT.
    if (added.isEmpty())
        return true;
    // A file holds one component: the event gets a calendar around it to have company.
    const QByteArray &ending = m_raw->lineEnding();
    const ItemText::Component &raw = m_raw->components()[std::size_t(rawIndex)];
    QByteArray header = "BEGIN:VCALENDAR" + ending;
    // These are the properties of the calendar that parse() made around the event, VERSION and
    // PRODID among them.
    for (icalproperty *property : ical::properties(root, ICAL_ANY_PROPERTY))
        header += ItemText::fold(renderedLine(property), ending);
    patch.insertBefore(raw.begin, header);
    QByteArray end = m_raw->bytesOf(raw.end);
    // The last line of a file may lack its line break, and the components that follow need one.
    if (!end.endsWith('\n'))
        end += ending;
    // The END of the event is replaced by itself, the other components and the END of the
    // calendar, all in one step, so their order is fixed.
    patch.replace(raw.end, end + added + "END:VCALENDAR" + ending);
    return true;
}

std::optional<QByteArray> ItemEditor::patchedText(PatchRefusal *why) const
{
    // `refusal` holds the reason that refuse() hands out. It starts as Unfaithful, which is also
    // the answer when there is no map of the file.
    PatchRefusal refusal = PatchRefusal::Unfaithful;
    const auto refuse = [&]() -> std::optional<QByteArray> {
        if (why)
            *why = refusal;
        return std::nullopt;
    };
    if (why)
        *why = PatchRefusal::None;
    if (!m_raw)
        return refuse();
    icalcomponent *root = m_calendar.get();
    QByteArray text;
    // Three cases: the root has lines and is patched; the editor is a copy and its text is put
    // together anew; or the file is a bare event inside a calendar it does not have.
    if (const auto mapped = m_rawComponents.find(root); mapped != m_rawComponents.end()) {
        ItemPatch patch(*m_raw);
        if (!patchComponent(root, mapped->second, patch, refusal))
            return refuse();
        text = patch.result();
    } else if (m_rawComponents.empty()) {
        // A copy into a new file: the lines libical could not read would be left behind.
        const std::optional<QByteArray> bytes =
            m_unreadableLines.isEmpty() ? newComponentBytes(root) : std::nullopt;
        if (!bytes) {
            refusal = PatchRefusal::UnreadableLine;
            return refuse();
        }
        text = *bytes;
    } else {
        ItemPatch patch(*m_raw);
        if (!patchBareEvent(patch, refusal))
            return refuse();
        text = patch.result();
    }
    // The new text must read back as exactly what was meant.
    refusal = PatchRefusal::Unfaithful;
    // Whatever way the text was made, it is parsed like a file from disk. This catches a patch
    // that is not valid iCalendar as well as one that says something else.
    const std::optional<ItemEditor> check = parse(text);
    // If the flags differ, the new text makes libical drop a line that was not dropped before, or
    // an unread line has got lost on the way.
    if (!check || check->isLossy() != m_lossy)
        return refuse();
    // The renderings of both trees must agree line by line, apart from the order of parameters and
    // the place of notes. Otherwise the caller gets no text rather than a wrong one.
    if (comparableText(m_calendar.get()) != comparableText(check->m_calendar.get()))
        return refuse();
    return text;
}

} // namespace caldb
