#include "ItemFile.h"

#include "CalendarLog.h"
#include "CivilTime.h"
#include "IcalHandles.h"
#include "ItemReadings.h"
#include "Recurrence.h"
#include "SafeRead.h"
#include "ZoneResolver.h"

#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QStringBuilder>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <tuple>

namespace caldb {

namespace {

using civil::kSecondsPerDay;
using recurrence::Expander;

constexpr std::size_t kMaxOccurrencesPerSeries = ItemFile::kMaxOccurrencesPerSeries;
// Instances counted to find where a COUNT rule ends; a larger COUNT ends there. A step of
// libical in ICU's Chinese calendar costs up to a millisecond, so the rules that libical
// expands are counted less far (500 months is over forty years).
constexpr int kMaxCountedOccurrences = 100'000;
constexpr int kMaxCountedInCalendarScale = 500;
// What counting may spend while one file loads, for all its COUNT rules together (a real file
// needs a few thousand); rules counted past it end early and the file counts as truncated.
constexpr qint64 kMaxCountedInstancesPerFile = 1'000'000;
constexpr qint64 kMaxCountedStepsPerFile = 10'000'000;
// Floating and all-day times become instants only at query time, in the zone of the moment;
// every real zone lies within a day of UTC.
constexpr qint64 kFloatingSlack = kSecondsPerDay;
// Wall times are within a day of their instants; windows in wall time are widened by this.
constexpr qint64 kWallSlack = 2 * kSecondsPerDay;
// A DST change can lengthen an occurrence given as a nominal duration by this much.
constexpr qint64 kDstSlack = 3600;
// The last second of the supported years, as an instant.
constexpr qint64 kLatestInstant = civil::kMaxWall;

// ---------------------------------------------------------------------------------------------
// Times

enum class TimeKind : quint8 {
    Date,     // all day, floating
    Floating, // local time wherever the user is
    Utc,
    Zoned, // a TZID that resolved to a zone
};

// One DATE or DATE-TIME value. `wall` is in the value's own frame: the local wall clock for
// dates, floating and zoned times, UTC seconds for UTC times.
struct TimeValue {
    qint64 wall = 0;
    TimeKind kind = TimeKind::Floating;
    ZonePtr zone;

    [[nodiscard]] bool followsLocalZone() const
    {
        return kind == TimeKind::Date || kind == TimeKind::Floating;
    }
};

// The local zone for one call: floating and all-day times become instants in the zone of
// the moment, so a change of zone moves them. The rules of the system zone are used when
// they are known; otherwise QDateTime converts.
class LocalClock {
public:
    LocalClock()
        : m_zone(zones::local())
    {}

    [[nodiscard]] qint64 toUtc(qint64 wall) const
    {
        return m_zone ? m_zone->toUtc(wall) : viaQDateTime(wall);
    }
    // Milliseconds since 1970 of a caller's bound. A local QDateTime asks the C library,
    // which looks at /etc/localtime on every call; the zone's rules answer the same.
    [[nodiscard]] qint64 msecsOf(const QDateTime &time) const
    {
        if (!m_zone || time.timeSpec() != Qt::LocalTime)
            return time.toMSecsSinceEpoch();
        const QDate date = time.date();
        const QTime clock = time.time();
        const qint64 wall = civil::wallSeconds({{date.year(), date.month(), date.day()},
                                                clock.hour(),
                                                clock.minute(),
                                                clock.second()});
        return m_zone->toUtc(wall) * 1000 + clock.msec();
    }
    [[nodiscard]] qint64 toWall(qint64 utc) const
    {
        return m_zone ? m_zone->toWall(utc)
                      : utc + QDateTime::fromSecsSinceEpoch(utc, Qt::LocalTime).offsetFromUtc();
    }

private:
    // A time that a change forward skips is read with the offset before the change (RFC
    // 5545); QDateTime calls it invalid.
    static qint64 viaQDateTime(qint64 wall)
    {
        const civil::DateTime t = civil::fromWallSeconds(wall);
        const QDate date(t.date.year, t.date.month, t.date.day);
        const QTime time(t.hour, t.minute, t.second);
        const QDateTime local(date, time, Qt::LocalTime);
        if (local.isValid())
            return local.toSecsSinceEpoch();
        const QDateTime dayBefore(date.addDays(-1), time, Qt::LocalTime);
        return wall - (dayBefore.isValid() ? dayBefore.offsetFromUtc() : 0);
    }

    ZonePtr m_zone;
};

// A wall time of `frame`'s kind and zone as an instant.
qint64 instantIn(const TimeValue &frame, qint64 wall, const LocalClock &clock)
{
    switch (frame.kind) {
    case TimeKind::Utc:
        return wall;
    case TimeKind::Zoned:
        return frame.zone->toUtc(wall);
    case TimeKind::Date:
    case TimeKind::Floating:
        break;
    }
    return clock.toUtc(wall);
}

qint64 instantOf(const TimeValue &value, const LocalClock &clock)
{
    return instantIn(value, value.wall, clock);
}

qint64 dayOf(qint64 wall)
{
    return civil::floorDiv(wall, kSecondsPerDay);
}

qint64 timeOfDay(qint64 wall)
{
    return civil::floorMod(wall, kSecondsPerDay);
}

// `value` as a wall time of `frame` (a series' DTSTART), for RDATE, EXDATE and RECURRENCE-ID
// values written in another form than the start. Times that follow the local zone and sit in
// a series of another kind are read in the zone of the moment of loading.
qint64 wallInFrame(const TimeValue &frame, const TimeValue &value, const LocalClock &clock)
{
    if (value.kind == TimeKind::Date)
        return frame.kind == TimeKind::Date ? value.wall : value.wall + timeOfDay(frame.wall);
    if (value.kind == TimeKind::Floating)
        return frame.kind == TimeKind::Date ? dayOf(value.wall) * kSecondsPerDay : value.wall;
    if (frame.kind == TimeKind::Date && value.kind == TimeKind::Zoned)
        return dayOf(value.wall) * kSecondsPerDay;
    const qint64 instant = instantOf(value, clock);
    switch (frame.kind) {
    case TimeKind::Utc:
        return instant;
    case TimeKind::Zoned:
        return frame.zone->toWall(instant);
    case TimeKind::Floating:
        return clock.toWall(instant);
    case TimeKind::Date:
        break;
    }
    return dayOf(clock.toWall(instant)) * kSecondsPerDay;
}

// What identifies an instance of a series: its instant for zoned and UTC series, its wall
// time for series that follow the local zone (so the match survives a change of zone).
qint64 keyInFrame(const TimeValue &frame, const TimeValue &value, const LocalClock &clock)
{
    if (frame.followsLocalZone())
        return wallInFrame(frame, value, clock);
    if (!value.followsLocalZone())
        return instantOf(value, clock);
    return instantIn(frame, wallInFrame(frame, value, clock), clock);
}

struct Duration {
    qint64 nominalDays = 0;  // calendar days, which DST may make 23 or 25 hours long
    qint64 exactSeconds = 0; // added after the days

    // At most this long, whatever DST does on the way.
    [[nodiscard]] qint64 longest() const
    {
        return nominalDays * kSecondsPerDay + exactSeconds + (nominalDays ? kDstSlack : 0);
    }
};

// The wall time `days` calendar days after `wall`, no later than the last expandable second
// (a duration may be written billions of weeks long).
qint64 wallAfterDays(qint64 wall, qint64 days)
{
    return std::min(wall + days * kSecondsPerDay, civil::kMaxWall);
}

qint64 endOf(const TimeValue &frame, qint64 startWall, qint64 startUtc, const Duration &duration,
             const LocalClock &clock)
{
    const qint64 end = duration.nominalDays
                           ? instantIn(frame, wallAfterDays(startWall, duration.nominalDays), clock)
                                 + duration.exactSeconds
                           : startUtc + duration.exactSeconds;
    // An end past the supported years ends with them, so that every occurrence has an end
    // that a date can hold.
    return std::max(std::min(end, kLatestInstant), startUtc);
}

Duration durationFrom(const icaldurationtype &value)
{
    if (value.is_neg || icaldurationtype_is_bad_duration(value))
        return {};
    return {qint64(value.weeks) * 7 + value.days,
            qint64(value.hours) * 3600 + qint64(value.minutes) * 60 + value.seconds};
}

// ---------------------------------------------------------------------------------------------
// Reading the text

struct TextScan {
    bool fitsParser = false;
    std::vector<QByteArrayView> timezones; // the text of each VTIMEZONE, BEGIN to END
};

bool lineStartsWith(QByteArrayView line, const char *keyword)
{
    const qsizetype length = qsizetype(std::strlen(keyword));
    if (line.size() < length || qstrnicmp(line.data(), keyword, length) != 0)
        return false;
    const QByteArrayView rest = line.sliced(length);
    return rest.isEmpty() || rest.trimmed().isEmpty();
}

// One pass over the raw text: checks that libical's parser may have it, and finds the
// VTIMEZONE components, whose text keys the shared zone objects.
TextScan scanText(const QByteArray &text)
{
    TextScan scan;
    const char *const textEnd = text.constData() + text.size();
    const char *timezoneStart = nullptr;
    scan.fitsParser = safe::fitsParser(text, [&](QByteArrayView line) {
        if (lineStartsWith(line, "BEGIN:VTIMEZONE")) {
            timezoneStart = line.data();
        } else if (timezoneStart && lineStartsWith(line, "END:VTIMEZONE")) {
            const char *stop = std::min(line.data() + line.size() + 1, textEnd);
            scan.timezones.emplace_back(timezoneStart, stop - timezoneStart);
            timezoneStart = nullptr;
        }
    });
    return scan;
}

// The TZIDs of one file, by the rule the writer follows too.
using ZoneLookup = zones::FileZones;

std::optional<TimeValue> readTime(icalproperty *property, const icaltimetype &time,
                                  ZoneLookup &zones)
{
    if (icaltime_is_null_time(time) || !civil::isValidDate(time.year, time.month, time.day))
        return std::nullopt;
    TimeValue value;
    if (time.is_date) {
        value.kind = TimeKind::Date;
        value.wall = civil::wallSeconds({{time.year, time.month, time.day}, 0, 0, 0});
        return value;
    }
    if (time.hour < 0 || time.hour > 23 || time.minute < 0 || time.minute > 59 || time.second < 0
        || time.second > 60)
        return std::nullopt;
    value.wall = civil::wallSeconds(
        {{time.year, time.month, time.day}, time.hour, time.minute, std::min(time.second, 59)});
    if (icaltime_is_utc(time)) {
        value.kind = TimeKind::Utc;
        return value;
    }
    icalparameter *tzid = icalproperty_get_first_parameter(property, ICAL_TZID_PARAMETER);
    const char *name = tzid ? icalparameter_get_tzid(tzid) : nullptr;
    // A TZID that resolves nowhere leaves the time floating: a defined reading of an
    // undefined case.
    value.zone = name && *name ? zones.resolve(name) : nullptr;
    value.kind = value.zone ? TimeKind::Zoned : TimeKind::Floating;
    return value;
}

QString textOf(const char *text)
{
    return text ? QString::fromUtf8(text) : QString();
}

ParticipantStatus statusFrom(icalparameter *partstat)
{
    switch (icalparameter_get_partstat(partstat)) {
    case ICAL_PARTSTAT_NEEDSACTION:
        return ParticipantStatus::Pending;
    case ICAL_PARTSTAT_ACCEPTED:
        return ParticipantStatus::Accepted;
    case ICAL_PARTSTAT_DECLINED:
        return ParticipantStatus::Declined;
    case ICAL_PARTSTAT_TENTATIVE:
        return ParticipantStatus::Tentative;
    case ICAL_PARTSTAT_DELEGATED:
        return ParticipantStatus::Delegated;
    case ICAL_PARTSTAT_COMPLETED:
        return ParticipantStatus::Completed;
    case ICAL_PARTSTAT_INPROCESS:
        return ParticipantStatus::InProcess;
    case ICAL_PARTSTAT_X: {
        // libical 3.0 spells RFC 5545's IN-PROCESS without the hyphen and keeps the real
        // spelling as an unknown value.
        const char *text = icalparameter_get_xvalue(partstat);
        return text && qstricmp(text, "IN-PROCESS") == 0 ? ParticipantStatus::InProcess
                                                         : ParticipantStatus::Unknown;
    }
    default:
        return ParticipantStatus::Unknown;
    }
}

ParticipantRole roleFrom(icalparameter_role role)
{
    switch (role) {
    case ICAL_ROLE_REQPARTICIPANT:
        return ParticipantRole::Required;
    case ICAL_ROLE_OPTPARTICIPANT:
        return ParticipantRole::Optional;
    case ICAL_ROLE_CHAIR:
        return ParticipantRole::Chair;
    case ICAL_ROLE_NONPARTICIPANT:
        return ParticipantRole::NonParticipant;
    default:
        return ParticipantRole::Unknown;
    }
}

ParticipantType typeFrom(icalparameter_cutype type)
{
    switch (type) {
    case ICAL_CUTYPE_INDIVIDUAL:
        return ParticipantType::Person;
    case ICAL_CUTYPE_ROOM:
        return ParticipantType::Room;
    case ICAL_CUTYPE_RESOURCE:
        return ParticipantType::Resource;
    case ICAL_CUTYPE_GROUP:
        return ParticipantType::Group;
    default:
        return ParticipantType::Unknown;
    }
}

// An ATTENDEE or ORGANIZER. An organizer without PARTSTAT counts as accepted: they called the
// meeting, and that is how calendar applications show them. `statusGiven`, when asked for,
// tells whether the line had a PARTSTAT.
Participant readParticipant(icalproperty *property, bool organizer, const Source *source,
                            bool *statusGiven = nullptr)
{
    Participant participant;
    participant.participantStatus =
        organizer ? ParticipantStatus::Accepted : ParticipantStatus::Pending;
    participant.participantRole = ParticipantRole::Required;
    participant.participantType = ParticipantType::Person;
    QString email;
    for (icalparameter *parameter = icalproperty_get_first_parameter(property, ICAL_ANY_PARAMETER);
         parameter; parameter = icalproperty_get_next_parameter(property, ICAL_ANY_PARAMETER)) {
        switch (icalparameter_isa(parameter)) {
        case ICAL_CN_PARAMETER:
            participant.name = textOf(icalparameter_get_cn(parameter));
            break;
        case ICAL_PARTSTAT_PARAMETER:
            participant.participantStatus = statusFrom(parameter);
            if (statusGiven)
                *statusGiven = true;
            break;
        case ICAL_ROLE_PARAMETER:
            participant.participantRole = roleFrom(icalparameter_get_role(parameter));
            break;
        case ICAL_CUTYPE_PARAMETER:
            participant.participantType = typeFrom(icalparameter_get_cutype(parameter));
            break;
        case ICAL_EMAIL_PARAMETER:
            email = textOf(icalparameter_get_email(parameter)).trimmed();
            break;
        default:
            break;
        }
    }
    const QString address = textOf(ical::stringValue(property)).trimmed();
    const QLatin1String mailto("mailto:");
    if (address.startsWith(mailto, Qt::CaseInsensitive))
        participant.url = QUrl(mailto + address.mid(mailto.size()), QUrl::TolerantMode);
    else if (!email.isEmpty())
        participant.url = QUrl(mailto + email, QUrl::TolerantMode);
    else if (!address.isEmpty())
        participant.url = QUrl(address, QUrl::TolerantMode);
    participant.isCurrentUser = source && source->isOwnParticipant(address, email);
    return participant;
}

std::optional<TimeValue> timeOf(icalproperty *property, ZoneLookup &zones)
{
    if (!property)
        return std::nullopt;
    return readTime(property, icalvalue_get_datetime(icalproperty_get_value(property)), zones);
}

// A VEVENT's length from `start`: DTEND, or DURATION, or a day for an all-day start.
Duration lengthOf(icalcomponent *vevent, const TimeValue &start, ZoneLookup &zones,
                  const LocalClock &clock)
{
    if (const std::optional<TimeValue> end =
            timeOf(icalcomponent_get_first_property(vevent, ICAL_DTEND_PROPERTY), zones)) {
        if (start.kind == TimeKind::Date) {
            const qint64 endDay =
                end->kind == TimeKind::Utc ? dayOf(clock.toWall(end->wall)) : dayOf(end->wall);
            return {std::max<qint64>(0, endDay - dayOf(start.wall)), 0};
        }
        qint64 seconds = 0;
        if (end->kind == TimeKind::Date)
            seconds = instantIn(start, end->wall, clock) - instantOf(start, clock);
        else if (start.kind == TimeKind::Floating && end->kind == TimeKind::Floating)
            seconds = end->wall - start.wall;
        else
            seconds = instantOf(*end, clock) - instantOf(start, clock);
        return {0, std::max<qint64>(0, seconds)}; // an end before the start becomes the start
    }
    icalproperty *duration = icalcomponent_get_first_property(vevent, ICAL_DURATION_PROPERTY);
    if (ical::valueOfKind(duration, ICAL_DURATION_VALUE))
        return durationFrom(icalproperty_get_duration(duration));
    return start.kind == TimeKind::Date ? Duration{1, 0} : Duration{};
}

// The alarm `valarm` gives an event of `duration`: a trigger timed from the end counts from the
// start, the event's length later; a floating trigger time is local.
std::optional<Alarm> readAlarm(icalcomponent *valarm, const Duration &duration,
                               const LocalClock &clock)
{
    const std::optional<readings::Trigger> trigger = readings::triggerOf(valarm);
    if (!trigger)
        return std::nullopt;
    Alarm alarm;
    switch (trigger->anchor) {
    case readings::Trigger::Anchor::Time: {
        const qint64 instant = trigger->utc ? trigger->wall : clock.toUtc(trigger->wall);
        alarm.absoluteDate = QDateTime::fromSecsSinceEpoch(instant, Qt::UTC);
        break;
    }
    case readings::Trigger::Anchor::End:
        alarm.relativeOffset =
            double(trigger->offset + duration.nominalDays * kSecondsPerDay + duration.exactSeconds);
        break;
    case readings::Trigger::Anchor::Start:
        alarm.relativeOffset = double(trigger->offset);
        break;
    }
    return alarm;
}

// ---------------------------------------------------------------------------------------------
// The kept form of a file

// Leaves a line saying that what the item file at `path` answers is cut short, and why.
void logTruncated(const QString &path, const char *why)
{
    qCInfo(lcCalendarDatabase).noquote() << "truncated" << QFileInfo(path).fileName()
                                         << QStringLiteral("(%1)").arg(QLatin1String(why));
}

struct RecurrenceDate {
    qint64 wall = 0;                  // in the series' frame
    std::optional<Duration> duration; // a PERIOD's own length
};

// The fields of an event that most VEVENTs leave empty, apart from the others so that an
// event without them costs a null pointer.
struct RareContents {
    QUrl url;
    QList<Participant> attendees;
    std::optional<Participant> organizer;
    QList<Alarm> alarms;
    QList<RecurrenceRule> recurrenceRules;
    std::optional<GeoLocation> geoLocation;
};

// What an event read from one VEVENT says, but its times, what it shares with its group (its
// identifier and UID) and with the whole file (its path, calendar and digest). Many thousands
// of these are kept for as long as the file is, so every field that is usually empty sits in
// `rare`.
struct KeptContents {
    QString title;
    QString location;
    QString notes;
    std::optional<QTimeZone> timeZone;
    std::unique_ptr<const RareContents> rare;
    EventStatus status = EventStatus::None;
    bool allDay = false;
    bool repeatsBeyondRules = false;
    bool isSeries = false;
    bool isDetached = false;

    static KeptContents from(const EventData &data)
    {
        KeptContents kept{data.title,    data.location,  data.notes,  data.timeZone,
                          nullptr,       data.status,    data.allDay, data.repeatsBeyondRules,
                          data.isSeries, data.isDetached};
        if (!data.url.isEmpty() || !data.attendees.isEmpty() || data.organizer
            || !data.alarms.isEmpty() || !data.recurrenceRules.isEmpty() || data.geoLocation)
            kept.rare = std::make_unique<const RareContents>(
                RareContents{data.url, data.attendees, data.organizer, data.alarms,
                             data.recurrenceRules, data.geoLocation});
        return kept;
    }

    void fill(EventData &data) const
    {
        data.title = title;
        data.location = location;
        data.notes = notes;
        data.timeZone = timeZone;
        data.status = status;
        data.allDay = allDay;
        data.repeatsBeyondRules = repeatsBeyondRules;
        data.isSeries = isSeries;
        data.isDetached = isDetached;
        if (!rare)
            return;
        data.url = rare->url;
        data.attendees = rare->attendees;
        data.organizer = rare->organizer;
        data.alarms = rare->alarms;
        data.recurrenceRules = rare->recurrenceRules;
        data.geoLocation = rare->geoLocation;
    }
};

// How a master repeats, all in the frame of its start. Most VEVENTs do not, and hold none.
struct SeriesParts {
    std::vector<Expander> rules;
    std::vector<Expander> exclusionRules; // EXRULE (deprecated, still written by old producers)
    std::vector<RecurrenceDate> dates;    // RDATE, sorted
    std::vector<qint64> excludedKeys;     // EXDATE, sorted (see keyInFrame)
    std::vector<qint64> excludedDays;     // EXDATE of whole days, sorted
    std::vector<qint64> overriddenKeys;   // RECURRENCE-IDs of the UID's overrides, sorted

    [[nodiscard]] bool isEmpty() const
    {
        return rules.empty() && exclusionRules.empty() && dates.empty() && excludedKeys.empty()
               && excludedDays.empty() && overriddenKeys.empty();
    }
};

// One VEVENT: a single event, the master of a series, or an override.
struct Component {
    // The event's fields while the file is read; once its group is complete, they are kept
    // in `contents` and this is let go.
    QSharedDataPointer<EventData> reading;
    KeptContents contents;
    TimeValue start;
    Duration duration;
    std::optional<TimeValue> recurrenceId; // set for overrides

    std::unique_ptr<SeriesParts> seriesParts; // a master's recurrence; null when it has none
    qint64 longest = 0;                       // the longest occurrence, in seconds

    // The revision, for files that hold several copies of one component.
    readings::Revision revision;

    [[nodiscard]] const SeriesParts &series() const
    {
        static const SeriesParts kNone;
        return seriesParts ? *seriesParts : kNone;
    }
    [[nodiscard]] SeriesParts &mutableSeries()
    {
        if (!seriesParts)
            seriesParts = std::make_unique<SeriesParts>();
        return *seriesParts;
    }
    [[nodiscard]] bool recurs() const
    {
        return seriesParts && (!seriesParts->rules.empty() || !seriesParts->dates.empty());
    }
};

// The VEVENTs of one UID (or a single VEVENT without UID). Where the file holds several
// copies of the master, or of the override of one occurrence, only the copy that stands is kept.
struct Group {
    // Null when the UID is the file's name without its extension (most files), which
    // ParsedItemFile::uidOf() gives back; so is `eventIdentifier` in a file of one event, whose
    // identifier ParsedItemFile::identifierOf() builds from the calendar and the file name.
    QString uid;
    QString eventIdentifier;
    std::vector<Component> masters; // at most one
    std::vector<Component> overrides;
    bool isSeries = false;
    bool uidIsFileStem = false;
};

bool overlaps(qint64 startUtc, qint64 endUtc, qint64 fromMs, qint64 toMs)
{
    const qint64 start = startUtc * 1000;
    const qint64 end = endUtc * 1000;
    return start < toMs && (end > fromMs || (end == start && start >= fromMs));
}

// One instance of a series as the expansion finds it.
struct Instance {
    qint64 wall = 0;
    qint64 startUtc = 0;
    qint64 endUtc = 0;
};

// What one file may spend of a query's budget (see QueryBudget). `cut` records that an answer
// stopped short: the budget ran out, or a series reached its cap.
class FileBudget {
public:
    explicit FileBudget(const QueryBudget &query)
        : m_instances(std::min(query.instancesLeft, QueryBudget::kInstancesPerFile))
        , m_steps(std::min(query.stepsLeft, QueryBudget::kStepsPerFile))
        , m_startInstances(m_instances)
        , m_startSteps(m_steps)
    {}

    [[nodiscard]] bool exhausted() const { return m_instances <= 0 || m_steps <= 0; }
    [[nodiscard]] bool wasCut() const { return m_cut; }
    void markCut() { m_cut = true; }

    // Expands `rule` over [low, high] into `out`, at most `cap` instances and what is left.
    void expand(const Expander &rule, qint64 low, qint64 high, std::vector<qint64> &out,
                std::size_t cap)
    {
        if (exhausted()) {
            m_cut = true;
            return;
        }
        const std::size_t room = std::min(cap, std::size_t(m_instances));
        const std::size_t before = out.size();
        int steps = 0;
        const auto status =
            rule.expand(low, high, out, room,
                        int(std::min<qint64>(m_steps, Expander::kDefaultStepBudget)), &steps);
        m_instances -= qint64(out.size() - before);
        m_steps -= steps;
        // Reaching the series' cap is judged by the caller, which asks for one more.
        if (status == Expander::Status::OutOfSteps
            || (status == Expander::Status::Capped && room < cap))
            m_cut = true;
    }
    // Takes one instance that needs no expansion (a date, a single event, an override);
    // false when nothing is left.
    bool take()
    {
        if (m_instances <= 0) {
            m_cut = true;
            return false;
        }
        --m_instances;
        return true;
    }
    // Hands back to the query what the file did not spend.
    void settle(QueryBudget &query) const
    {
        query.instancesLeft -= m_startInstances - m_instances;
        query.stepsLeft -= m_startSteps - m_steps;
    }

private:
    qint64 m_instances;
    qint64 m_steps;
    const qint64 m_startInstances;
    const qint64 m_startSteps;
    bool m_cut = false;
};

// Calls `visit` with each instance of `master` that starts within [lowUtc, highUtc] (give or
// take a day of slack), minus exclusions and overridden ones, in increasing order, spending
// `budget` on the instances it expands.
template <typename Visit>
void forEachInstance(const Component &master, qint64 lowUtc, qint64 highUtc,
                     const LocalClock &clock, FileBudget &budget, Visit &&visit)
{
    const SeriesParts &series = master.series();
    const qint64 low = lowUtc - kWallSlack;
    const qint64 high = highUtc + kWallSlack;
    // One more than the cap tells whether a series goes on beyond it.
    constexpr std::size_t kAsked = kMaxOccurrencesPerSeries + 1;
    std::vector<qint64> excludedWalls;
    for (const Expander &rule : series.exclusionRules)
        budget.expand(rule, low, high, excludedWalls, kAsked);
    std::sort(excludedWalls.begin(), excludedWalls.end());
    // False when the visitor wants no more.
    const auto visitWall = [&](qint64 wall) {
        if (std::binary_search(series.excludedDays.begin(), series.excludedDays.end(), dayOf(wall))
            || std::binary_search(excludedWalls.begin(), excludedWalls.end(), wall))
            return true;
        const qint64 startUtc = instantIn(master.start, wall, clock);
        const qint64 key = master.start.followsLocalZone() ? wall : startUtc;
        if (std::binary_search(series.excludedKeys.begin(), series.excludedKeys.end(), key)
            || std::binary_search(series.overriddenKeys.begin(), series.overriddenKeys.end(), key))
            return true;
        Duration duration = master.duration;
        const auto date = std::lower_bound(
            series.dates.begin(), series.dates.end(), wall,
            [](const RecurrenceDate &entry, qint64 value) { return entry.wall < value; });
        if (date != series.dates.end() && date->wall == wall && date->duration)
            duration = *date->duration;
        return visit(
            Instance{wall, startUtc, endOf(master.start, wall, startUtc, duration, clock)});
    };

    const bool startInRange = master.start.wall >= low && master.start.wall <= high;
    if (!master.recurs()) {
        if (startInRange && budget.take())
            visitWall(master.start.wall);
        return;
    }
    std::vector<qint64> walls;
    if (startInRange && budget.take())
        walls.push_back(master.start.wall); // DTSTART is always the first instance
    for (const Expander &rule : series.rules)
        budget.expand(rule, low, high, walls, kAsked);
    const auto firstDate =
        std::lower_bound(series.dates.begin(), series.dates.end(), low,
                         [](const RecurrenceDate &date, qint64 wall) { return date.wall < wall; });
    for (auto date = firstDate; date != series.dates.end() && date->wall <= high && budget.take();
         ++date)
        walls.push_back(date->wall);
    std::sort(walls.begin(), walls.end());
    walls.erase(std::unique(walls.begin(), walls.end()), walls.end());
    if (walls.size() > kMaxOccurrencesPerSeries) {
        walls.resize(kMaxOccurrencesPerSeries);
        budget.markCut();
    }
    for (const qint64 wall : walls) {
        if (!visitWall(wall))
            return;
    }
}

Instance ownInstance(const Component &component, const LocalClock &clock)
{
    const qint64 startUtc = instantOf(component.start, clock);
    return {component.start.wall, startUtc,
            endOf(component.start, component.start.wall, startUtc, component.duration, clock)};
}

// Conservative instants of a wall time in a frame, for the file's bounds.
qint64 lowerBound(const TimeValue &frame, qint64 wall, const LocalClock &clock)
{
    return frame.followsLocalZone() ? wall - kFloatingSlack : instantIn(frame, wall, clock);
}

qint64 upperBound(const TimeValue &frame, qint64 wall, const LocalClock &clock)
{
    return frame.followsLocalZone() ? wall + kFloatingSlack : instantIn(frame, wall, clock);
}

class ParsedItemFile final : public ItemFile {
public:
    ParsedItemFile(QString path, CalendarPtr calendar, quint64 digest, std::vector<Group> groups,
                   int componentCount, bool truncated, const LocalClock &clock);

    const QString &path() const override { return m_path; }
    const CalendarPtr &calendar() const override { return m_calendar; }
    qint64 earliestStart() const override { return m_earliestStart; }
    qint64 latestEnd() const override { return m_latestEnd; }
    bool recurs() const override { return m_recurs; }
    void appendOccurrences(const QDateTime &from, const QDateTime &to, QList<Event> &out,
                           QueryBudget &query) const override;
    using ItemFile::appendOccurrences;
    QStringList eventIdentifiers() const override;
    int eventCount() const override { return int(m_groups.size()); }
    UidRevision uidRevision(int index) const override;
    std::optional<Event> event(const QString &eventIdentifier) const override;
    std::optional<Event> occurrence(const QString &eventIdentifier,
                                    const QDateTime &occurrenceDate) const override;
    int componentCount() const override { return m_componentCount; }
    bool wasTruncated() const override { return m_truncated.load(std::memory_order_relaxed); }

private:
    [[nodiscard]] QStringView fileName() const { return QStringView(m_path).sliced(m_nameAt); }
    [[nodiscard]] QString identifierOf(const Group &group) const;
    [[nodiscard]] bool isIdentifierOf(const Group &group, const QString &eventIdentifier) const;
    [[nodiscard]] QString uidOf(const Group &group) const;
    [[nodiscard]] const Group *group(const QString &eventIdentifier) const;
    void computeBounds(const LocalClock &clock);
    [[nodiscard]] Event occurrenceEvent(const Group &group, const Component &component,
                                        qint64 startUtc, qint64 endUtc, qint64 occurrenceUtc) const;

    const QString m_path;
    const CalendarPtr m_calendar;
    const quint64 m_digest; // of the bytes every event of the file was read from
    const std::vector<Group> m_groups;
    const int m_componentCount;
    const int m_nameAt; // where the file name starts in m_path
    // Set by whichever thread's query cut an answer; nothing else about the file changes.
    mutable std::atomic<bool> m_truncated;
    qint64 m_earliestStart = kEndless;
    qint64 m_latestEnd = std::numeric_limits<qint64>::min();
    bool m_recurs = false;
};

ParsedItemFile::ParsedItemFile(QString path, CalendarPtr calendar, quint64 digest,
                               std::vector<Group> groups, int componentCount, bool truncated,
                               const LocalClock &clock)
    : m_path(std::move(path))
    , m_calendar(std::move(calendar))
    , m_digest(digest)
    , m_groups(std::move(groups))
    , m_componentCount(componentCount)
    , m_nameAt(int(m_path.lastIndexOf(QLatin1Char('/')) + 1))
    , m_truncated(truncated)
{
    computeBounds(clock);
}

QStringView calendarIdentifierOf(const CalendarPtr &calendar)
{
    return calendar ? QStringView(calendar->calendarIdentifier) : QStringView();
}

QStringView fileStem(QStringView fileName)
{
    const QLatin1String extension(".ics");
    return fileName.endsWith(extension, Qt::CaseInsensitive) ? fileName.chopped(extension.size())
                                                             : QStringView();
}

QString ParsedItemFile::identifierOf(const Group &group) const
{
    if (!group.eventIdentifier.isNull())
        return group.eventIdentifier;
    return calendarIdentifierOf(m_calendar) % QLatin1Char('/') % fileName();
}

bool ParsedItemFile::isIdentifierOf(const Group &group, const QString &eventIdentifier) const
{
    if (!group.eventIdentifier.isNull())
        return group.eventIdentifier == eventIdentifier;
    const QStringView calendarIdentifier = calendarIdentifierOf(m_calendar);
    const QStringView name = fileName();
    const QStringView wanted(eventIdentifier);
    return wanted.size() == calendarIdentifier.size() + 1 + name.size()
           && wanted.startsWith(calendarIdentifier)
           && wanted.at(calendarIdentifier.size()) == QLatin1Char('/') && wanted.endsWith(name);
}

QString ParsedItemFile::uidOf(const Group &group) const
{
    return group.uidIsFileStem ? fileStem(fileName()).toString() : group.uid;
}

Event ParsedItemFile::occurrenceEvent(const Group &group, const Component &component,
                                      qint64 startUtc, qint64 endUtc, qint64 occurrenceUtc) const
{
    QSharedDataPointer<EventData> data(new EventData);
    component.contents.fill(*data);
    data->eventIdentifier = identifierOf(group);
    data->externalIdentifier = uidOf(group);
    data->itemPath = m_path;
    data->calendar = m_calendar;
    data->itemDigest = m_digest;
    data->startDate = QDateTime::fromSecsSinceEpoch(startUtc, Qt::UTC);
    data->endDate = QDateTime::fromSecsSinceEpoch(endUtc, Qt::UTC);
    data->occurrenceDate = QDateTime::fromSecsSinceEpoch(occurrenceUtc, Qt::UTC);
    return Event(std::move(data));
}

void ParsedItemFile::computeBounds(const LocalClock &clock)
{
    const auto include = [this](qint64 start, qint64 end) {
        m_earliestStart = std::min(m_earliestStart, start);
        m_latestEnd = std::max(m_latestEnd, end);
    };
    // The end of an occurrence starting at `wall`, exact for zoned times.
    const auto endBound = [&](const TimeValue &frame, qint64 wall, const Duration &duration) {
        return upperBound(frame, wallAfterDays(wall, duration.nominalDays), clock)
               + duration.exactSeconds;
    };
    const auto includeOwn = [&](const Component &component) {
        const TimeValue &frame = component.start;
        include(lowerBound(frame, frame.wall, clock),
                endBound(frame, frame.wall, component.duration));
    };
    for (const Group &group : m_groups) {
        m_recurs = m_recurs || group.isSeries;
        for (const Component &override : group.overrides)
            includeOwn(override);
        for (const Component &master : group.masters) {
            includeOwn(master);
            const TimeValue &frame = master.start;
            for (const RecurrenceDate &date : master.series().dates) {
                include(lowerBound(frame, date.wall, clock),
                        endBound(frame, date.wall, date.duration.value_or(master.duration)));
            }
            for (const Expander &rule : master.series().rules) {
                m_latestEnd =
                    rule.isEndless()
                        ? kEndless
                        : std::max(m_latestEnd, endBound(frame, rule.until(), master.duration));
            }
        }
    }
}

void ParsedItemFile::appendOccurrences(const QDateTime &from, const QDateTime &to,
                                       QList<Event> &out, QueryBudget &query) const
{
    if (!from.isValid() || !to.isValid())
        return;
    const LocalClock clock;
    const qint64 fromMs = clock.msecsOf(from);
    const qint64 toMs = clock.msecsOf(to);
    if (fromMs >= toMs)
        return;
    const qint64 fromUtc = civil::floorDiv(fromMs, 1000);
    const qint64 toUtc = civil::ceilDiv(toMs, 1000);
    FileBudget budget(query);
    for (const Group &group : m_groups) {
        if (budget.exhausted()) {
            budget.markCut();
            break;
        }
        for (const Component &master : group.masters) {
            forEachInstance(master, fromUtc - master.longest, toUtc, clock, budget,
                            [&](const Instance &i) {
                                if (overlaps(i.startUtc, i.endUtc, fromMs, toMs))
                                    out.append(occurrenceEvent(group, master, i.startUtc, i.endUtc,
                                                               i.startUtc));
                                return true;
                            });
        }
        for (const Component &override : group.overrides) {
            const Instance own = ownInstance(override, clock);
            if (overlaps(own.startUtc, own.endUtc, fromMs, toMs) && budget.take())
                out.append(occurrenceEvent(group, override, own.startUtc, own.endUtc,
                                           instantOf(*override.recurrenceId, clock)));
        }
    }
    budget.settle(query);
    if (budget.wasCut() && !m_truncated.exchange(true, std::memory_order_relaxed))
        logTruncated(m_path, "a query's share of work ran out");
}

QStringList ParsedItemFile::eventIdentifiers() const
{
    QStringList identifiers;
    identifiers.reserve(qsizetype(m_groups.size()));
    for (const Group &group : m_groups)
        identifiers.append(identifierOf(group));
    return identifiers;
}

ItemFile::UidRevision ParsedItemFile::uidRevision(int index) const
{
    const Group &group = m_groups.at(std::size_t(index));
    const std::vector<Component> &copies = group.masters.empty() ? group.overrides : group.masters;
    const auto latest =
        std::max_element(copies.begin(), copies.end(), [](const Component &a, const Component &b) {
            return a.revision < b.revision;
        });
    if (latest == copies.end())
        return {uidOf(group)};
    return {uidOf(group), !group.masters.empty(), latest->revision.sequence,
            latest->revision.stamp};
}

const Group *ParsedItemFile::group(const QString &eventIdentifier) const
{
    for (const Group &candidate : m_groups) {
        if (isIdentifierOf(candidate, eventIdentifier))
            return &candidate;
    }
    return nullptr;
}

std::optional<Event> ParsedItemFile::event(const QString &eventIdentifier) const
{
    const Group *found = group(eventIdentifier);
    if (!found)
        return std::nullopt;
    const LocalClock clock;
    if (!found->masters.empty()) {
        const Component &master = found->masters.front();
        const Instance own = ownInstance(master, clock);
        return occurrenceEvent(*found, master, own.startUtc, own.endUtc, own.startUtc);
    }
    const Component *earliest = nullptr;
    qint64 earliestStart = kEndless;
    for (const Component &override : found->overrides) {
        const qint64 start = instantOf(override.start, clock);
        if (!earliest || start < earliestStart) {
            earliest = &override;
            earliestStart = start;
        }
    }
    if (!earliest)
        return std::nullopt;
    const Instance own = ownInstance(*earliest, clock);
    return occurrenceEvent(*found, *earliest, own.startUtc, own.endUtc,
                           instantOf(*earliest->recurrenceId, clock));
}

std::optional<Event> ParsedItemFile::occurrence(const QString &eventIdentifier,
                                                const QDateTime &occurrenceDate) const
{
    const Group *found = group(eventIdentifier);
    if (!found || !occurrenceDate.isValid())
        return std::nullopt;
    const LocalClock clock;
    const qint64 wanted = civil::floorDiv(clock.msecsOf(occurrenceDate), 1000);
    for (const Component &override : found->overrides) {
        if (instantOf(*override.recurrenceId, clock) == wanted) {
            const Instance own = ownInstance(override, clock);
            return occurrenceEvent(*found, override, own.startUtc, own.endUtc, wanted);
        }
    }
    const QueryBudget query;
    FileBudget budget(query);
    for (const Component &master : found->masters) {
        std::optional<Event> result;
        forEachInstance(master, wanted, wanted, clock, budget, [&](const Instance &instance) {
            if (instance.startUtc != wanted)
                return true;
            result = occurrenceEvent(*found, master, instance.startUtc, instance.endUtc, wanted);
            return false;
        });
        if (result)
            return result;
    }
    return std::nullopt;
}

// ---------------------------------------------------------------------------------------------
// Building

RecurrenceRule publicRule(const recurrence::Rule &rule, std::optional<qint64> untilUtc)
{
    const auto sundayFirst = [](int mondayFirst) { return (mondayFirst + 1) % 7 + 1; };
    RecurrenceRule result;
    result.frequency = RecurrenceFrequency(int(rule.frequency) - int(recurrence::Frequency::Daily));
    result.interval = rule.interval;
    for (const recurrence::WeekdayNumber &day : rule.byDay)
        result.daysOfTheWeek.append({sundayFirst(day.weekday), day.position});
    result.daysOfTheMonth = QList<int>(rule.byMonthDay.begin(), rule.byMonthDay.end());
    result.daysOfTheYear = QList<int>(rule.byYearDay.begin(), rule.byYearDay.end());
    result.weeksOfTheYear = QList<int>(rule.byWeekNo.begin(), rule.byWeekNo.end());
    result.monthsOfTheYear = QList<int>(rule.byMonth.begin(), rule.byMonth.end());
    result.setPositions = QList<int>(rule.bySetPos.begin(), rule.bySetPos.end());
    if (rule.count > 0)
        result.recurrenceEnd = RecurrenceEnd{std::nullopt, rule.count};
    else if (untilUtc)
        result.recurrenceEnd = RecurrenceEnd{QDateTime::fromSecsSinceEpoch(*untilUtc, Qt::UTC), 0};
    // libical reads a missing WKST as Monday, so only other days are known to be chosen.
    result.firstDayOfTheWeek = rule.weekStart == 0 ? 0 : sundayFirst(rule.weekStart);
    return result;
}

// What counting COUNT rules may still spend while one file loads.
struct CountBudget {
    qint64 instancesLeft = kMaxCountedInstancesPerFile;
    qint64 stepsLeft = kMaxCountedStepsPerFile;
    bool cut = false;
};

// The last of the first `count` instances from `from` on, counted without the step limit of a
// single call (a COUNT rule may be sparse).
std::optional<qint64> countedEnd(const Expander &expander, qint64 from, int count,
                                 CountBudget &budget)
{
    qint64 remaining = std::min(count, expander.usesCalendarScale() ? kMaxCountedInCalendarScale
                                                                    : kMaxCountedOccurrences);
    std::optional<qint64> last;
    std::vector<qint64> chunk;
    while (remaining > 0) {
        if (budget.instancesLeft <= 0 || budget.stepsLeft <= 0) {
            budget.cut = true;
            break;
        }
        const qint64 room = std::min({remaining, qint64(4096), budget.instancesLeft});
        const qint64 stepRoom = std::min<qint64>(budget.stepsLeft, Expander::kDefaultStepBudget);
        chunk.clear();
        int steps = 0;
        const auto status =
            expander.expand(from, civil::kMaxWall, chunk, std::size_t(room), int(stepRoom), &steps);
        budget.instancesLeft -= qint64(chunk.size());
        budget.stepsLeft -= steps;
        if (status == Expander::Status::OutOfSteps && stepRoom < Expander::kDefaultStepBudget)
            budget.cut = true;
        if (chunk.empty())
            break;
        remaining -= qint64(chunk.size());
        last = chunk.back();
        from = chunk.back() + 1;
        // libical's listing stops at its step budget with every step an instance: go on.
        const bool more =
            status == Expander::Status::Capped
            || (status == Expander::Status::OutOfSteps && expander.usesCalendarScale());
        if (!more)
            break;
    }
    return last;
}

std::optional<recurrence::Rule> ruleOf(icalproperty *property)
{
    if (!ical::valueOfKind(property, ICAL_RECUR_VALUE))
        return std::nullopt;
    return recurrence::ruleFromIcal(icalproperty_get_rrule(property));
}

// UNTIL as a wall time of the series. A UTC UNTIL on a zoned series is converted; on a
// floating one its digits are read as they are (as libical does); a date UNTIL on a timed
// series includes that whole day.
std::optional<qint64> untilWall(const recurrence::Rule &rule, const TimeValue &start)
{
    if (!rule.until)
        return std::nullopt;
    const qint64 written = civil::wallSeconds(rule.until->value);
    if (rule.until->isUtc && start.kind == TimeKind::Zoned)
        return start.zone->toWall(written);
    if (rule.until->isDate && start.kind != TimeKind::Date)
        return written + kSecondsPerDay - 1;
    return written;
}

std::optional<qint64> untilInstant(const recurrence::Rule &rule, const TimeValue &start,
                                   const LocalClock &clock)
{
    if (!rule.until)
        return std::nullopt;
    if (rule.until->isUtc)
        return civil::wallSeconds(rule.until->value);
    return instantIn(start, *untilWall(rule, start), clock);
}

// The rule's expander with COUNT turned into the instance where the rule ends. For an RRULE
// DTSTART counts as the first occurrence (RFC 5545), so the rule ends at its (COUNT - 1)-th
// instance after DTSTART; an EXRULE counts its own instances.
std::optional<Expander> boundedExpander(const recurrence::Rule &rule, const TimeValue &start,
                                        bool startCounts, CountBudget &budget)
{
    const bool dateOnly = start.kind == TimeKind::Date;
    const std::optional<qint64> until = untilWall(rule, start);
    Expander expander(rule, start.wall, dateOnly, until);
    if (!expander.isUsable())
        return std::nullopt; // an unusable rule leaves the master alone
    if (rule.count > 0) {
        const std::optional<qint64> last =
            startCounts ? countedEnd(expander, start.wall + 1, rule.count - 1, budget)
                        : countedEnd(expander, start.wall, rule.count, budget);
        const qint64 end = last ? *last : start.wall - (startCounts ? 0 : 1);
        expander = Expander(rule, start.wall, dateOnly, until ? std::min(*until, end) : end);
    }
    return expander;
}

class ComponentReader {
public:
    ComponentReader(ZoneLookup &zones, const CalendarPtr &calendar, const LocalClock &clock)
        : m_zones(zones)
        , m_calendar(calendar)
        , m_clock(clock)
    {}

    // Nothing when the VEVENT has no usable DTSTART.
    std::optional<Component> read(icalcomponent *vevent, QString *uid);
    // True when a rule was left out or ended early to bound the work of loading.
    [[nodiscard]] bool truncated() const { return m_truncated || m_countBudget.cut; }

private:
    void readContents(icalcomponent *vevent, EventData &data, QString *uid);
    std::optional<TimeValue> timeOf(icalproperty *property);
    Duration readDuration(icalcomponent *vevent, const TimeValue &start);
    void readRecurrence(icalcomponent *vevent, Component &component, EventData &data);

    ZoneLookup &m_zones;
    const CalendarPtr &m_calendar;
    const LocalClock &m_clock; // for times written in another form than their event's start
    CountBudget m_countBudget;
    bool m_truncated = false;
};

std::optional<TimeValue> ComponentReader::timeOf(icalproperty *property)
{
    return caldb::timeOf(property, m_zones);
}

std::optional<Component> ComponentReader::read(icalcomponent *vevent, QString *uid)
{
    const std::optional<TimeValue> start =
        timeOf(icalcomponent_get_first_property(vevent, ICAL_DTSTART_PROPERTY));
    if (!start)
        return std::nullopt;
    Component component;
    component.start = *start;
    component.duration = readDuration(vevent, *start);
    if (icalproperty *recurrenceId =
            icalcomponent_get_first_property(vevent, ICAL_RECURRENCEID_PROPERTY))
        component.recurrenceId = timeOf(recurrenceId);

    component.revision = readings::revisionOf(vevent);

    QSharedDataPointer<EventData> data(new EventData);
    readContents(vevent, *data, uid);
    data->allDay = start->kind == TimeKind::Date;
    if (start->kind == TimeKind::Utc)
        data->timeZone = QTimeZone::utc();
    else if (start->kind == TimeKind::Zoned)
        data->timeZone = start->zone->timeZoneAt(instantOf(*start, m_clock));
    if (data->timeZone && !data->timeZone->isValid())
        data->timeZone.reset(); // an offset beyond what QTimeZone can name
    for (icalcomponent *valarm = icalcomponent_get_first_component(vevent, ICAL_VALARM_COMPONENT);
         valarm; valarm = icalcomponent_get_next_component(vevent, ICAL_VALARM_COMPONENT)) {
        if (const std::optional<Alarm> alarm = readAlarm(valarm, component.duration, m_clock))
            data->alarms.append(*alarm);
    }
    if (!component.recurrenceId)
        readRecurrence(vevent, component, *data);
    data->isDetached = component.recurrenceId.has_value();
    component.longest = component.duration.longest();
    for (const RecurrenceDate &date : component.series().dates)
        component.longest =
            std::max(component.longest, date.duration.value_or(Duration{}).longest());
    component.reading = std::move(data);
    return component;
}

// libical drops a property whose value is empty ("SUMMARY:") and leaves an error note in its
// place. An empty title is still a title, so the note brings it back as an empty text.
void keepEmptyText(icalproperty *error, EventData &data)
{
    static constexpr char kNoValue[] = "No value for ";
    const char *text = ical::stringValue(error);
    if (!text || std::strncmp(text, kNoValue, sizeof kNoValue - 1) != 0)
        return;
    const QByteArrayView rest(text + sizeof kNoValue - 1);
    const auto restore = [&](const char *name, QString &field) {
        if (field.isNull() && rest.startsWith(name) && rest.sliced(qstrlen(name)).startsWith(' '))
            field = QStringLiteral("");
    };
    restore("SUMMARY", data.title);
    restore("LOCATION", data.location);
    restore("DESCRIPTION", data.notes);
}

void ComponentReader::readContents(icalcomponent *vevent, EventData &data, QString *uid)
{
    const Source *source = m_calendar ? m_calendar->source.get() : nullptr;
    bool haveUid = false;
    QList<qsizetype> ownWithoutStatus; // the user's attendee lines that carry no PARTSTAT
    for (icalproperty *property = icalcomponent_get_first_property(vevent, ICAL_ANY_PROPERTY);
         property; property = icalcomponent_get_next_property(vevent, ICAL_ANY_PROPERTY)) {
        switch (icalproperty_isa(property)) {
        case ICAL_UID_PROPERTY:
            if (!haveUid) {
                *uid = textOf(ical::stringValue(property));
                haveUid = true;
            }
            break;
        case ICAL_SUMMARY_PROPERTY:
            if (data.title.isNull())
                data.title = textOf(ical::stringValue(property));
            break;
        case ICAL_LOCATION_PROPERTY:
            if (data.location.isNull())
                data.location = textOf(ical::stringValue(property));
            break;
        case ICAL_DESCRIPTION_PROPERTY:
            if (data.notes.isNull())
                data.notes = textOf(ical::stringValue(property));
            break;
        case ICAL_URL_PROPERTY:
            if (data.url.isEmpty())
                data.url = QUrl(textOf(ical::stringValue(property)), QUrl::TolerantMode);
            break;
        case ICAL_STATUS_PROPERTY:
            if (!ical::valueOfKind(property, ICAL_STATUS_VALUE))
                break;
            switch (icalproperty_get_status(property)) {
            case ICAL_STATUS_TENTATIVE:
                data.status = EventStatus::Tentative;
                break;
            case ICAL_STATUS_CONFIRMED:
                data.status = EventStatus::Confirmed;
                break;
            case ICAL_STATUS_CANCELLED:
                data.status = EventStatus::Canceled;
                break;
            default:
                break;
            }
            break;
        case ICAL_GEO_PROPERTY: {
            if (!ical::valueOfKind(property, ICAL_GEO_VALUE))
                break;
            const icalgeotype geo = icalproperty_get_geo(property);
            if (std::isfinite(geo.lat) && std::isfinite(geo.lon) && std::abs(geo.lat) <= 90
                && std::abs(geo.lon) <= 180)
                data.geoLocation = GeoLocation{geo.lat, geo.lon};
            break;
        }
        case ICAL_ATTENDEE_PROPERTY: {
            bool statusGiven = false;
            data.attendees.append(readParticipant(property, false, source, &statusGiven));
            if (data.attendees.constLast().isCurrentUser && !statusGiven)
                ownWithoutStatus.append(data.attendees.size() - 1);
            break;
        }
        case ICAL_XLICERROR_PROPERTY:
            keepEmptyText(property, data);
            break;
        case ICAL_ORGANIZER_PROPERTY:
            if (!data.organizer)
                data.organizer = readParticipant(property, true, source);
            break;
        default:
            break;
        }
    }
    // Organizers often list themselves among the attendees without a reply; on the user's own
    // meeting such a line has the organizer's status rather than asking for an answer.
    if (data.organizer && data.organizer->isCurrentUser) {
        for (const qsizetype index : std::as_const(ownWithoutStatus))
            data.attendees[index].participantStatus = data.organizer->participantStatus;
    }
    data.externalIdentifier = *uid;
}

Duration ComponentReader::readDuration(icalcomponent *vevent, const TimeValue &start)
{
    return lengthOf(vevent, start, m_zones, m_clock);
}

void ComponentReader::readRecurrence(icalcomponent *vevent, Component &component, EventData &data)
{
    const TimeValue &start = component.start;
    SeriesParts series;
    const bool dateOnly = start.kind == TimeKind::Date;
    int rules = 0;
    int exclusionRules = 0;
    // Each rule costs expansion work in every query, so a VEVENT gets only so many.
    const auto withinRuleCap = [this](int &seen) {
        if (++seen <= ItemFile::kMaxRulesPerComponent)
            return true;
        m_truncated = true;
        return false;
    };
    for (icalproperty *property = icalcomponent_get_first_property(vevent, ICAL_ANY_PROPERTY);
         property; property = icalcomponent_get_next_property(vevent, ICAL_ANY_PROPERTY)) {
        switch (icalproperty_isa(property)) {
        case ICAL_RRULE_PROPERTY: {
            bool stated = false;
            if (!withinRuleCap(rules)) {
                data.repeatsBeyondRules = true;
                break;
            }
            if (std::optional<recurrence::Rule> rule = ruleOf(property)) {
                if (std::optional<Expander> expander =
                        boundedExpander(*rule, start, true, m_countBudget)) {
                    series.rules.push_back(std::move(*expander));
                    // RecurrenceRule states Gregorian rules of a day and more, without SKIP;
                    // times of day it leaves out.
                    if (rule->frequency >= recurrence::Frequency::Daily && !rule->calendarScale) {
                        data.recurrenceRules.append(
                            publicRule(*rule, untilInstant(*rule, start, m_clock)));
                        stated = rule->byHour.empty() && rule->byMinute.empty()
                                 && rule->bySecond.empty();
                    }
                }
            }
            data.repeatsBeyondRules = data.repeatsBeyondRules || !stated;
            break;
        }
        case ICAL_EXRULE_PROPERTY:
            data.repeatsBeyondRules = true;
            if (!withinRuleCap(exclusionRules))
                break;
            if (std::optional<recurrence::Rule> rule = ruleOf(property)) {
                if (std::optional<Expander> expander =
                        boundedExpander(*rule, start, false, m_countBudget))
                    series.exclusionRules.push_back(std::move(*expander));
            }
            break;
        case ICAL_RDATE_PROPERTY: {
            data.repeatsBeyondRules = true;
            const icaldatetimeperiodtype value = icalproperty_get_rdate(property);
            if (!icaltime_is_null_time(value.time)) {
                if (const auto date = readTime(property, value.time, m_zones))
                    series.dates.push_back({wallInFrame(start, *date, m_clock), std::nullopt});
                break;
            }
            const auto periodStart = readTime(property, value.period.start, m_zones);
            if (!periodStart)
                break;
            Duration length = durationFrom(value.period.duration);
            if (const auto periodEnd = readTime(property, value.period.end, m_zones))
                length = {0, std::max<qint64>(0, instantOf(*periodEnd, m_clock)
                                                     - instantOf(*periodStart, m_clock))};
            series.dates.push_back({wallInFrame(start, *periodStart, m_clock), length});
            break;
        }
        case ICAL_EXDATE_PROPERTY: {
            const auto excluded = readTime(property, icalproperty_get_exdate(property), m_zones);
            if (!excluded)
                break;
            if (dateOnly || excluded->kind == TimeKind::Date)
                series.excludedDays.push_back(dayOf(wallInFrame(start, *excluded, m_clock)));
            else
                series.excludedKeys.push_back(keyInFrame(start, *excluded, m_clock));
            break;
        }
        default:
            break;
        }
    }
    std::sort(series.dates.begin(), series.dates.end(),
              [](const RecurrenceDate &a, const RecurrenceDate &b) { return a.wall < b.wall; });
    std::sort(series.excludedKeys.begin(), series.excludedKeys.end());
    std::sort(series.excludedDays.begin(), series.excludedDays.end());
    if (!series.isEmpty())
        component.seriesParts = std::make_unique<SeriesParts>(std::move(series));
}

struct FoundComponents {
    std::vector<icalcomponent *> events;
    std::vector<icalcomponent *> timezones;
};

// VEVENTs and VTIMEZONEs of every calendar in the text (libical wraps several calendars, and
// components outside any calendar, in an XROOT).
FoundComponents findComponents(icalcomponent *root)
{
    FoundComponents found;
    std::vector<icalcomponent *> pending{root};
    while (!pending.empty()) {
        icalcomponent *component = pending.back();
        pending.pop_back();
        switch (icalcomponent_isa(component)) {
        case ICAL_VEVENT_COMPONENT:
            found.events.push_back(component);
            break;
        case ICAL_VTIMEZONE_COMPONENT:
            found.timezones.push_back(component);
            break;
        case ICAL_XROOT_COMPONENT:
        case ICAL_VCALENDAR_COMPONENT: {
            std::vector<icalcomponent *> children;
            for (icalcomponent *child =
                     icalcomponent_get_first_component(component, ICAL_ANY_COMPONENT);
                 child; child = icalcomponent_get_next_component(component, ICAL_ANY_COMPONENT))
                children.push_back(child);
            pending.insert(pending.end(), children.rbegin(), children.rend());
            break;
        }
        default:
            break;
        }
    }
    return found;
}

// A VTIMEZONE that the raw scan missed (written in lower case, say) still counts.
void addTreeTimezones(const std::vector<icalcomponent *> &timezones, ZoneLookup &zones)
{
    for (icalcomponent *timezone : timezones) {
        const char *name =
            ical::stringValue(icalcomponent_get_first_property(timezone, ICAL_TZID_PROPERTY));
        if (!name || zones.find(QByteArray(name)))
            continue;
        const ical::StringPtr text(icalcomponent_as_ical_string_r(timezone));
        if (text)
            zones.add(zones::fromVtimezone(QByteArrayView(text.get())));
    }
}

void keepStanding(std::vector<Component> &copies, std::size_t index, Component &&candidate)
{
    if (index == copies.size())
        copies.push_back(std::move(candidate));
    else if (readings::supersedes(candidate.revision, copies[index].revision))
        copies[index] = std::move(candidate);
}

std::vector<Group> groupComponents(std::vector<std::pair<QString, Component>> components,
                                   const CalendarPtr &calendar, const QString &fileName,
                                   const LocalClock &clock)
{
    std::vector<Group> groups;
    QHash<QString, std::size_t> byUid;
    // Overrides by group and the instant of their RECURRENCE-ID (as occurrence() matches them).
    QHash<std::pair<std::size_t, qint64>, std::size_t> byRecurrenceId;
    for (auto &[uid, component] : components) {
        // Components without UID are never taken for copies of each other.
        const std::size_t index = uid.isEmpty() ? groups.size() : byUid.value(uid, groups.size());
        if (index == groups.size()) {
            groups.push_back(Group{uid, {}, {}, {}, false});
            if (!uid.isEmpty())
                byUid.insert(uid, index);
        }
        Group &group = groups[index];
        if (component.recurrenceId) {
            const std::pair key(index, instantOf(*component.recurrenceId, clock));
            const std::size_t at = byRecurrenceId.value(key, group.overrides.size());
            if (at == group.overrides.size())
                byRecurrenceId.insert(key, at);
            keepStanding(group.overrides, at, std::move(component));
        } else {
            keepStanding(group.masters, 0, std::move(component));
        }
    }

    // A file of several events keeps their identifiers, built at their exact lengths; a file of
    // one event builds its identifier when asked.
    const QString base =
        (calendar ? calendar->calendarIdentifier : QString()) % QLatin1Char('/') % fileName;
    QSet<QString> identifiers;
    int withoutUid = 0;
    for (Group &group : groups) {
        QString candidate = groups.size() > 1 ? base % QLatin1Char('#') % group.uid : base;
        // Events without UID after the first are numbered; a UID that happens to read like
        // such a number is numbered in turn, so that every identifier is unique in the file.
        if (group.uid.isEmpty() && ++withoutUid > 1)
            candidate = candidate % QLatin1Char('#') % QString::number(withoutUid);
        QString identifier = candidate;
        if (groups.size() > 1) { // a file of one event has nothing to tell apart
            for (int copy = 2; identifiers.contains(identifier); ++copy)
                identifier = candidate % QLatin1Char('#') % QString::number(copy);
            identifiers.insert(identifier);
        }
        if (groups.size() > 1)
            group.eventIdentifier = identifier;
        if (!group.uid.isEmpty() && group.uid == fileStem(fileName)) {
            group.uid = QString();
            group.uidIsFileStem = true;
        }
        group.isSeries = !group.overrides.empty()
                         || std::any_of(group.masters.begin(), group.masters.end(),
                                        [](const Component &master) { return master.recurs(); });
        const QList<RecurrenceRule> rules = group.masters.empty()
                                                ? QList<RecurrenceRule>()
                                                : group.masters.front().reading->recurrenceRules;
        const bool beyondRules =
            !group.masters.empty() && group.masters.front().reading->repeatsBeyondRules;
        for (Component &master : group.masters) {
            if (group.overrides.empty())
                continue;
            std::vector<qint64> &overridden = master.mutableSeries().overriddenKeys;
            for (const Component &override : group.overrides)
                overridden.push_back(keyInFrame(master.start, *override.recurrenceId, clock));
            std::sort(overridden.begin(), overridden.end());
        }
        const auto finish = [&](Component &component) {
            EventData &data = *component.reading;
            data.isSeries = group.isSeries;
            if (component.recurrenceId) {
                data.recurrenceRules = rules;
                data.repeatsBeyondRules = beyondRules;
            }
            component.contents = KeptContents::from(data);
            component.reading.reset();
        };
        std::for_each(group.masters.begin(), group.masters.end(), finish);
        std::for_each(group.overrides.begin(), group.overrides.end(), finish);
    }
    return groups;
}

} // namespace

std::vector<std::optional<Alarm>> ItemFile::alarmsOf(icalcomponent *vevent, ZoneLookup &zones)
{
    const LocalClock clock;
    const std::optional<TimeValue> start =
        timeOf(icalcomponent_get_first_property(vevent, ICAL_DTSTART_PROPERTY), zones);
    const Duration duration = start ? lengthOf(vevent, *start, zones, clock) : Duration{};
    std::vector<std::optional<Alarm>> alarms;
    for (icalcomponent *valarm : ical::children(vevent, ICAL_VALARM_COMPONENT))
        alarms.push_back(readAlarm(valarm, duration, clock));
    return alarms;
}

std::shared_ptr<const ItemFile> ItemFile::load(const QString &path, const CalendarPtr &calendar)
{
    const safe::FileContents file = safe::readRegularFile(path, safe::kMaxItemBytes);
    if (file.status != safe::ReadStatus::Read)
        return nullptr;
    return parse(file.bytes, path, calendar);
}

std::shared_ptr<const ItemFile> ItemFile::parse(const QByteArray &text, const QString &path,
                                                const CalendarPtr &calendar)
{
    if (text.trimmed().isEmpty())
        return nullptr;
    const TextScan scan = scanText(text);
    if (!scan.fitsParser)
        return nullptr;
    ical::ensureInitialized();
    ZoneLookup zones;
    for (const QByteArrayView timezone : scan.timezones)
        zones.add(zones::fromVtimezone(timezone));

    const ical::ComponentPtr root(icalparser_parse_string(text.constData()));
    if (!root)
        return nullptr;
    const FoundComponents found = findComponents(root.get());
    if (found.events.empty())
        return nullptr;
    addTreeTimezones(found.timezones, zones);

    const QFileInfo info(path);
    const QString absolutePath = info.absoluteFilePath();
    const LocalClock clock;
    ComponentReader reader(zones, calendar, clock);
    std::vector<std::pair<QString, Component>> components;
    components.reserve(found.events.size());
    for (icalcomponent *vevent : found.events) {
        QString uid;
        if (std::optional<Component> component = reader.read(vevent, &uid))
            components.emplace_back(std::move(uid), std::move(*component));
    }
    if (components.empty())
        return nullptr;
    const int componentCount = int(components.size());
    std::vector<Group> groups =
        groupComponents(std::move(components), calendar, info.fileName(), clock);
    if (reader.truncated())
        logTruncated(absolutePath, "more rules or counting than are read");
    return std::make_shared<const ParsedItemFile>(absolutePath, calendar, digestOf(text),
                                                  std::move(groups), componentCount,
                                                  reader.truncated(), clock);
}

quint64 ItemFile::digestOf(QByteArrayView text)
{
    // The seed is fixed: digests are compared across store instances of one process.
    return quint64(qHashBits(text.data(), size_t(text.size()), 0x51u)) | 1u;
}

} // namespace caldb
