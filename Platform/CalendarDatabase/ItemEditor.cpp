#include "ItemEditor.h"

#include "ItemTimes.h"

#include <QSet>

#include <algorithm>
#include <utility>
#include <vector>

namespace caldb {

namespace {

using ItemTimes::TimeForm;

constexpr const char *kProductId = "-//Quillmere//Quillmere//EN";
// How libical's note on a property without a value begins.
constexpr QByteArrayView kEmptyValueNote("No value for ");

void removeProperty(icalcomponent *component, icalproperty *property)
{
    icalcomponent_remove_property(component, property);
    icalproperty_free(property);
}

void removeProperties(icalcomponent *component, icalproperty_kind kind)
{
    for (icalproperty *property : ical::properties(component, kind))
        removeProperty(component, property);
}

void removeExtensionProperties(icalcomponent *component, const char *name)
{
    for (icalproperty *property : ical::properties(component, ICAL_X_PROPERTY)) {
        const char *xName = icalproperty_get_x_name(property);
        if (xName && qstricmp(xName, name) == 0)
            removeProperty(component, property);
    }
}

void removeComponent(icalcomponent *parent, icalcomponent *child)
{
    icalcomponent_remove_component(parent, child);
    icalcomponent_free(child);
}

QString uidOf(icalcomponent *vevent)
{
    const icalproperty *property = icalcomponent_get_first_property(vevent, ICAL_UID_PROPERTY);
    const char *uid = property ? icalproperty_get_uid(property) : nullptr;
    return uid ? QString::fromUtf8(uid) : QString();
}

bool hasRecurrenceId(icalcomponent *vevent)
{
    return icalcomponent_get_first_property(vevent, ICAL_RECURRENCEID_PROPERTY) != nullptr;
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
    return instant.isValid() && instant.toSecsSinceEpoch() == occurrence.toSecsSinceEpoch();
}

// The X-LIC-ERROR notes libical leaves where it dropped a line, with their components.
void collectErrorNotes(icalcomponent *component,
                       std::vector<std::pair<icalcomponent *, icalproperty *>> &notes)
{
    for (icalproperty *note : ical::properties(component, ICAL_XLICERROR_PROPERTY))
        notes.emplace_back(component, note);
    for (icalcomponent *child : ical::children(component, ICAL_ANY_COMPONENT))
        collectErrorNotes(child, notes);
}

int errorLineCount(const QByteArray &text)
{
    static constexpr QByteArrayView kName("X-LIC-ERROR");
    int count = 0;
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
    icalcomponent_add_property(calendar.get(), icalproperty_new_version("2.0"));
    icalcomponent_add_property(calendar.get(), icalproperty_new_prodid(kProductId));
    return calendar;
}

void collectTimeZoneNames(icalcomponent *component, QSet<QByteArray> &names)
{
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
    std::vector<icalproperty *> existing = ical::properties(component, kind);
    if (existing.empty()) {
        icalproperty *property = icalproperty_new(kind);
        icalproperty_set_value(property, value);
        icalcomponent_add_property(component, property);
        return property;
    }
    icalproperty *first = existing.front();
    icalproperty_set_value(first, value);
    for (auto it = existing.begin() + 1; it != existing.end(); ++it)
        removeProperty(component, *it);
    return first;
}

void setText(icalcomponent *vevent, icalproperty_kind kind, const QString &text)
{
    if (text.isEmpty()) {
        removeProperties(vevent, kind);
        return;
    }
    // iCalendar text knows only "\n" as a line break.
    QString lines = text;
    lines.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(u'\r', u'\n');
    icalproperty *property =
        setSingleValue(vevent, kind, icalvalue_new_text(lines.toUtf8().constData()));
    // An alternative representation would still show the old text.
    icalproperty_remove_parameter_by_kind(property, ICAL_ALTREP_PARAMETER);
}

void setUrl(icalcomponent *vevent, const QUrl &url)
{
    if (url.isEmpty() || !url.isValid()) {
        removeProperties(vevent, ICAL_URL_PROPERTY);
        return;
    }
    const QByteArray text = url.toString(QUrl::FullyEncoded).toUtf8();
    setSingleValue(vevent, ICAL_URL_PROPERTY, icalvalue_new_uri(text.constData()));
}

void setUtcTime(icalcomponent *vevent, icalproperty_kind kind, const icaltimetype &time)
{
    icalproperty *property = setSingleValue(vevent, kind, icalvalue_new_datetime(time));
    icalproperty_remove_parameter_by_kind(property, ICAL_TZID_PARAMETER);
    icalproperty_remove_parameter_by_kind(property, ICAL_VALUE_PARAMETER);
}

void setTime(icalcomponent *vevent, icalproperty_kind kind, const TimeForm &form,
             const icaltimetype &value)
{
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
    if (!me || !calendar || !calendar->source)
        return false;
    bool written = false;
    for (icalproperty *attendee : ical::properties(vevent, ICAL_ATTENDEE_PROPERTY)) {
        const char *address = icalproperty_get_attendee(attendee);
        icalparameter *email = icalproperty_get_first_parameter(attendee, ICAL_EMAIL_PARAMETER);
        const char *emailText = email ? icalparameter_get_email(email) : nullptr;
        if (!calendar->source->isOwnParticipant(QString::fromUtf8(address),
                                                QString::fromUtf8(emailText)))
            continue;
        icalproperty_set_parameter(attendee,
                                   icalparameter_new_partstat(partStat(me->participantStatus)));
        icalproperty_remove_parameter_by_kind(attendee, ICAL_RSVP_PARAMETER);
        written = true;
    }
    return written;
}

// The last day of an all-day event is the day of its last instant, so an end at midnight
// and an end at 23:59:59 (as callers set it) both mean that day; the written end is the
// day after, and an event lasts at least one day.
QDate exclusiveEndDay(const QDateTime &start, const QDateTime &end)
{
    const QDate startDay = start.toLocalTime().date();
    const QDateTime lastInstant = end > start ? end.addSecs(-1) : start;
    return std::max(lastInstant.toLocalTime().date().addDays(1), startDay.addDays(1));
}

QDateTime localMidnight(const QDate &day)
{
    return QDateTime(day, QTime(0, 0), Qt::LocalTime);
}

} // namespace

ItemEditor::ItemEditor(ical::ComponentPtr calendar, bool lossy)
    : m_calendar(std::move(calendar))
    , m_lossy(lossy)
{
    for (icalcomponent *vtimezone : ical::children(m_calendar.get(), ICAL_VTIMEZONE_COMPONENT)) {
        const ical::StringPtr text(icalcomponent_as_ical_string_r(vtimezone));
        if (text)
            m_zones.add(zones::fromVtimezone(QByteArrayView(text.get())));
    }
}

std::optional<ItemEditor> ItemEditor::parse(const QByteArray &text)
{
    ical::ensureInitialized();
    static constexpr QByteArrayView kByteOrderMark("\xEF\xBB\xBF");
    const QByteArray source =
        text.startsWith(kByteOrderMark) ? text.mid(kByteOrderMark.size()) : text;
    // libical reads a C string: a NUL would end the text early, silently.
    if (source.contains('\0'))
        return std::nullopt;
    ical::ComponentPtr root(icalparser_parse_string(source.constData()));
    if (!root)
        return std::nullopt;
    switch (icalcomponent_isa(root.get())) {
    case ICAL_VCALENDAR_COMPONENT:
        break;
    case ICAL_VEVENT_COMPONENT: {
        ical::ComponentPtr calendar = newCalendarComponent();
        icalcomponent_add_component(calendar.get(), root.release());
        root = std::move(calendar);
        break;
    }
    default:
        return std::nullopt;
    }
    const bool lossy = dropsLines(root.get(), source);
    return ItemEditor(std::move(root), lossy);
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
    return static_cast<int>(std::count_if(
        events.begin(), events.end(), [&](icalcomponent *vevent) { return uidOf(vevent) == uid; }));
}

icalcomponent *ItemEditor::findMaster(const QString &uid) const
{
    for (icalcomponent *vevent : ical::children(m_calendar.get(), ICAL_VEVENT_COMPONENT)) {
        if (uidOf(vevent) == uid && !hasRecurrenceId(vevent))
            return vevent;
    }
    return nullptr;
}

icalcomponent *ItemEditor::findOverride(const QString &uid, const QDateTime &occurrence) const
{
    for (icalcomponent *vevent : ical::children(m_calendar.get(), ICAL_VEVENT_COMPONENT)) {
        icalproperty *recurrenceId =
            icalcomponent_get_first_property(vevent, ICAL_RECURRENCEID_PROPERTY);
        if (recurrenceId && uidOf(vevent) == uid
            && namesOccurrence(recurrenceId, m_zones, occurrence))
            return vevent;
    }
    return nullptr;
}

icalcomponent *ItemEditor::addOverride(icalcomponent *master, const QDateTime &occurrence)
{
    icalproperty *masterStart = icalcomponent_get_first_property(master, ICAL_DTSTART_PROPERTY);
    if (!masterStart || !occurrence.isValid())
        return nullptr;
    const TimeForm form = ItemTimes::formOf(masterStart, m_zones);
    const QDateTime masterStartInstant = ItemTimes::instantOf(masterStart, m_zones);
    if (!masterStartInstant.isValid())
        return nullptr;
    const icaltimetype occurrenceValue = ItemTimes::valueAt(form, occurrence);

    icalcomponent *copy = icalcomponent_new_clone(master);
    for (const icalproperty_kind kind :
         {ICAL_RRULE_PROPERTY, ICAL_RDATE_PROPERTY, ICAL_EXDATE_PROPERTY, ICAL_EXRULE_PROPERTY})
        removeProperties(copy, kind);

    // The copy keeps the master's length. An all-day end moves by whole days, so that a
    // change of daylight saving time in between leaves it on a date.
    if (icalproperty *end = icalcomponent_get_first_property(copy, ICAL_DTEND_PROPERTY)) {
        const TimeForm endForm = ItemTimes::formOf(end, m_zones);
        if (form.kind == TimeForm::Kind::Date && endForm.kind == TimeForm::Kind::Date) {
            const qint64 days =
                masterStartInstant.toLocalTime().date().daysTo(occurrence.toLocalTime().date());
            const QDateTime endInstant = ItemTimes::instantOf(end, m_zones);
            if (endInstant.isValid()) {
                const QDate endDay = endInstant.toLocalTime().date().addDays(days);
                ItemTimes::setValue(end, endForm,
                                    ItemTimes::valueAt(endForm, localMidnight(endDay)));
            }
        } else {
            const QDateTime endInstant = ItemTimes::instantOf(end, m_zones);
            if (endInstant.isValid()) {
                const QDateTime moved = occurrence.addSecs(masterStartInstant.secsTo(endInstant));
                ItemTimes::setValue(end, endForm, ItemTimes::valueAt(endForm, moved));
            }
        }
    }
    // An occurrence that an RDATE gives as a period keeps that period's own end.
    if (const std::optional<QDateTime> periodEnd = periodEndOf(master, occurrence)) {
        removeProperties(copy, ICAL_DURATION_PROPERTY);
        setTime(copy, ICAL_DTEND_PROPERTY, form, ItemTimes::valueAt(form, *periodEnd));
    }
    ItemTimes::setValue(icalcomponent_get_first_property(copy, ICAL_DTSTART_PROPERTY), form,
                        occurrenceValue);
    icalcomponent_add_property(
        copy, ItemTimes::newProperty(ICAL_RECURRENCEID_PROPERTY, form, occurrenceValue));
    icalcomponent_add_component(m_calendar.get(), copy);
    return copy;
}

std::optional<QDateTime> ItemEditor::periodEndOf(icalcomponent *master,
                                                 const QDateTime &occurrence) const
{
    for (icalproperty *rdate : ical::properties(master, ICAL_RDATE_PROPERTY)) {
        const icaldatetimeperiodtype value = icalproperty_get_rdate(rdate);
        if (icaltime_is_null_time(value.period.start))
            continue;
        const TimeForm form = ItemTimes::formOf(rdate, m_zones);
        const QDateTime start = ItemTimes::instantOf(form, value.period.start);
        if (!start.isValid() || start.toSecsSinceEpoch() != occurrence.toSecsSinceEpoch())
            continue;
        if (!icaltime_is_null_time(value.period.end))
            return ItemTimes::instantOf(form, value.period.end);
        return start.addSecs(icaldurationtype_as_int(value.period.duration));
    }
    return std::nullopt;
}

bool ItemEditor::excludeOccurrence(icalcomponent *master, const QDateTime &occurrence)
{
    icalproperty *masterStart = icalcomponent_get_first_property(master, ICAL_DTSTART_PROPERTY);
    if (!masterStart || !occurrence.isValid())
        return false;
    for (icalproperty *exclusion : ical::properties(master, ICAL_EXDATE_PROPERTY)) {
        if (namesOccurrence(exclusion, m_zones, occurrence))
            return true;
    }
    const TimeForm form = ItemTimes::formOf(masterStart, m_zones);
    icalcomponent_add_property(
        master,
        ItemTimes::newProperty(ICAL_EXDATE_PROPERTY, form, ItemTimes::valueAt(form, occurrence)));
    return true;
}

bool ItemEditor::dropOverride(const QString &uid, const QDateTime &occurrence)
{
    bool dropped = false;
    while (icalcomponent *found = findOverride(uid, occurrence)) {
        removeComponent(m_calendar.get(), found);
        dropped = true;
    }
    return dropped;
}

void ItemEditor::removeEvent(const QString &uid)
{
    for (icalcomponent *vevent : ical::children(m_calendar.get(), ICAL_VEVENT_COMPONENT)) {
        if (uidOf(vevent) == uid)
            removeComponent(m_calendar.get(), vevent);
    }
}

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
        icalcomponent_remove_component(m_calendar.get(), child);
        icalcomponent_add_component(m_calendar.get(), child);
    }
}

ItemEditor::ChangeOutcome ItemEditor::applyChanges(icalcomponent *vevent, const Event &event,
                                                   quint32 fields)
{
    const EventData &data = event.data();
    if (fields & FieldTitle)
        setText(vevent, ICAL_SUMMARY_PROPERTY, data.title);
    if (fields & kTimeFields) {
        const QDateTime start = data.startDate;
        const QDateTime end = data.endDate.isValid() && data.endDate > start ? data.endDate : start;
        icalproperty *oldStart = icalcomponent_get_first_property(vevent, ICAL_DTSTART_PROPERTY);
        // A rewrite keeps the way the file names the zone (an Outlook zone name, say),
        // unless the event changes its zone or becomes timed.
        const bool keepForm = !data.allDay && !(fields & (FieldAllDay | FieldTimeZone)) && oldStart
                              && !ItemTimes::valueOf(oldStart).is_date;
        const TimeForm form = keepForm ? ItemTimes::formOf(oldStart, m_zones)
                                       : ItemTimes::eventForm(data.allDay, data.timeZone,
                                                              m_calendar.get(), m_zones, start);
        const bool allDay = form.kind == TimeForm::Kind::Date;
        const QDateTime writtenEnd = allDay ? localMidnight(exclusiveEndDay(start, end)) : end;
        setTime(vevent, ICAL_DTSTART_PROPERTY, form, ItemTimes::valueAt(form, start));
        removeProperties(vevent, ICAL_DURATION_PROPERTY);
        setTime(vevent, ICAL_DTEND_PROPERTY, form, ItemTimes::valueAt(form, writtenEnd));
        // Invitees learn from a higher SEQUENCE that the times changed.
        if (oldStart)
            icalcomponent_set_sequence(vevent, icalcomponent_get_sequence(vevent) + 1);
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
    if ((fields & FieldOwnStatus) && !writeOwnStatus(vevent, event))
        return ChangeOutcome::NoOwnAttendee;
    markModified(vevent);
    return ChangeOutcome::Applied;
}

void ItemEditor::markModified(icalcomponent *vevent)
{
    const icaltimetype now = ItemTimes::utcNow();
    setUtcTime(vevent, ICAL_DTSTAMP_PROPERTY, now);
    setUtcTime(vevent, ICAL_LASTMODIFIED_PROPERTY, now);
}

ItemEditor ItemEditor::copyOfEvent(const QString &uid) const
{
    // Built anew rather than pruned: removing a VTIMEZONE from a parsed calendar would
    // leave libical's zone index pointing at it.
    ical::ComponentPtr copy(icalcomponent_new(ICAL_VCALENDAR_COMPONENT));
    for (icalproperty *property : ical::properties(m_calendar.get(), ICAL_ANY_PROPERTY))
        icalcomponent_add_property(copy.get(), icalproperty_new_clone(property));

    QSet<QByteArray> usedZones;
    std::vector<icalcomponent *> events;
    for (icalcomponent *vevent : ical::children(m_calendar.get(), ICAL_VEVENT_COMPONENT)) {
        if (uidOf(vevent) != uid)
            continue;
        events.push_back(vevent);
        collectTimeZoneNames(vevent, usedZones);
    }
    for (icalcomponent *vtimezone : ical::children(m_calendar.get(), ICAL_VTIMEZONE_COMPONENT)) {
        if (usedZones.contains(timeZoneName(vtimezone)))
            icalcomponent_add_component(copy.get(), icalcomponent_new_clone(vtimezone));
    }
    for (icalcomponent *vevent : events)
        icalcomponent_add_component(copy.get(), icalcomponent_new_clone(vevent));
    return ItemEditor(std::move(copy), m_lossy);
}

QByteArray ItemEditor::text() const
{
    const ical::StringPtr text(icalcomponent_as_ical_string_r(m_calendar.get()));
    return text ? QByteArray(text.get()) : QByteArray();
}

} // namespace caldb
