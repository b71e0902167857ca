#include "ZoneResolver.h"

#include "CivilTime.h"
#include "IcalHandles.h"
#include "Recurrence.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFileInfo>
#include <QHash>
#include <QStringList>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <mutex>

#include <sys/stat.h>

namespace caldb {

namespace {

using civil::kSecondsPerDay;

// Offset changes are kept from kRangeFirstYear up to kRangeEndYear. Later instants are read
// from the last 400 years of that range, which hold only the zone's present rules: the
// Gregorian calendar repeats itself every 400 years to the weekday.
constexpr int kRangeFirstYear = 1850;
constexpr int kRangeEndYear = 2500;
constexpr qint64 kRangeStart = civil::daysFromCivil(kRangeFirstYear, 1, 1) * kSecondsPerDay;
constexpr qint64 kRangeEnd = civil::daysFromCivil(kRangeEndYear, 1, 1) * kSecondsPerDay;
constexpr qint64 kGregorianCycle = 146097 * kSecondsPerDay;
static_assert(kRangeEnd - kRangeStart > kGregorianCycle + 200 * 365 * kSecondsPerDay);

// More offset changes than this in one zone is not a real zone.
constexpr std::size_t kMaxTransitions = 20'000;
// Offsets of real zones stay well within a day.
constexpr qint32 kMaxOffset = 86400 - 1;
// A cache of TZIDs that the system does not know must not grow without bound on files full of
// invented names.
constexpr qsizetype kMaxRememberedSystemNames = 4096;

qint64 foldIntoRange(qint64 utc)
{
    if (utc < kRangeEnd)
        return utc;
    return utc - civil::ceilDiv(utc - kRangeEnd + 1, kGregorianCycle) * kGregorianCycle;
}

bool isPlausibleZoneId(const QByteArray &id)
{
    if (id.isEmpty() || id.size() > 128 || id.startsWith('/') || id.contains(".."))
        return false;
    return std::all_of(id.begin(), id.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')
               || c == '/' || c == '_' || c == '-' || c == '+' || c == '.';
    });
}

// QTimeZone takes any word for a zone ("foo" reads as a POSIX rule of UTC), and its list of
// available ids leaves out links such as "US/Eastern": a zone is known when it is listed or
// the zone database has a file for it.
bool isKnownZoneId(const QByteArray &id)
{
    if (QTimeZone::isTimeZoneIdAvailable(id))
        return true;
    QStringList folders = {QStringLiteral("/usr/share/zoneinfo"),
                           QStringLiteral("/usr/lib/zoneinfo"),
                           QStringLiteral("/usr/share/lib/zoneinfo")};
    if (qEnvironmentVariableIsSet("TZDIR"))
        folders.prepend(qEnvironmentVariable("TZDIR"));
    const QString relative = QString::fromLatin1(id);
    return std::any_of(folders.cbegin(), folders.cend(), [&](const QString &folder) {
        return QFileInfo(folder + QLatin1Char('/') + relative).isFile();
    });
}

std::optional<QTimeZone> systemTimeZoneNamed(const QByteArray &id)
{
    if (!isPlausibleZoneId(id) || !isKnownZoneId(id))
        return std::nullopt;
    QTimeZone zone(id);
    return zone.isValid() ? std::optional<QTimeZone>(zone) : std::nullopt;
}

// The system zone for a TZID as producers write it: an IANA name, a Windows name, or an IANA
// name behind a vendor prefix ("/mozilla.org/20050126_1/America/New_York").
std::optional<QTimeZone> resolveSystemTimeZone(const QByteArray &tzid)
{
    const QByteArray trimmed = tzid.trimmed();
    if (auto zone = systemTimeZoneNamed(trimmed))
        return zone;
    const QByteArray fromWindows = QTimeZone::windowsIdToDefaultIanaId(trimmed);
    if (!fromWindows.isEmpty()) {
        if (auto zone = systemTimeZoneNamed(fromWindows))
            return zone;
    }
    for (qsizetype slash = trimmed.indexOf('/'); slash >= 0;
         slash = trimmed.indexOf('/', slash + 1)) {
        const QByteArray suffix = trimmed.mid(slash + 1);
        if (suffix.contains('/')) {
            if (auto zone = systemTimeZoneNamed(suffix))
                return zone;
        }
    }
    return std::nullopt;
}

std::vector<ZoneRules::Transition> systemTransitions(const QTimeZone &zone, qint32 *initial)
{
    // QTimeZone::transitions() stops where the zone file's table ends (2037); following
    // nextTransition() also covers the years its rule string describes.
    QDateTime cursor = QDateTime::fromSecsSinceEpoch(kRangeStart, Qt::UTC);
    *initial = zone.offsetFromUtc(cursor);
    std::vector<ZoneRules::Transition> transitions;
    while (transitions.size() < kMaxTransitions) {
        const QTimeZone::OffsetData next = zone.nextTransition(cursor);
        if (!next.atUtc.isValid() || next.atUtc <= cursor)
            break;
        const qint64 at = next.atUtc.toSecsSinceEpoch();
        if (at >= kRangeEnd)
            break;
        transitions.push_back({at, next.offsetFromUtc});
        cursor = next.atUtc;
    }
    return transitions;
}

// --- VTIMEZONE ---------------------------------------------------------------------------

std::optional<qint64> wallOf(const icaltimetype &time)
{
    if (icaltime_is_null_time(time) || !civil::isValidDate(time.year, time.month, time.day))
        return std::nullopt;
    if (time.is_date)
        return civil::wallSeconds({{time.year, time.month, time.day}, 0, 0, 0});
    if (time.hour < 0 || time.hour > 23 || time.minute < 0 || time.minute > 59 || time.second < 0
        || time.second > 60)
        return std::nullopt;
    return civil::wallSeconds(
        {{time.year, time.month, time.day}, time.hour, time.minute, std::min(time.second, 59)});
}

struct Onset {
    qint64 utc = 0;
    qint32 offsetBefore = 0;
    qint32 offsetAfter = 0;
};

std::optional<qint32> offsetProperty(icalcomponent *observance, icalproperty_kind kind)
{
    icalproperty *property = icalcomponent_get_first_property(observance, kind);
    if (!ical::valueOfKind(property, ICAL_UTCOFFSET_VALUE))
        return std::nullopt;
    const int offset = kind == ICAL_TZOFFSETFROM_PROPERTY ? icalproperty_get_tzoffsetfrom(property)
                                                          : icalproperty_get_tzoffsetto(property);
    if (std::abs(offset) > kMaxOffset)
        return std::nullopt;
    return qint32(offset);
}

// The onsets of one STANDARD or DAYLIGHT observance within the kept range.
void collectOnsets(icalcomponent *observance, std::vector<Onset> &onsets)
{
    icalproperty *startProperty =
        icalcomponent_get_first_property(observance, ICAL_DTSTART_PROPERTY);
    const std::optional<qint32> from = offsetProperty(observance, ICAL_TZOFFSETFROM_PROPERTY);
    const std::optional<qint32> to = offsetProperty(observance, ICAL_TZOFFSETTO_PROPERTY);
    if (!startProperty || !from || !to)
        return;
    const std::optional<qint64> start = wallOf(icalproperty_get_dtstart(startProperty));
    if (!start)
        return;
    // An onset is written in the wall time that was in force before it.
    const auto add = [&](qint64 wall) { onsets.push_back({wall - *from, *from, *to}); };
    add(*start);

    for (icalproperty *property = icalcomponent_get_first_property(observance, ICAL_RRULE_PROPERTY);
         property && onsets.size() < kMaxTransitions;
         property = icalcomponent_get_next_property(observance, ICAL_RRULE_PROPERTY)) {
        if (!ical::valueOfKind(property, ICAL_RECUR_VALUE))
            continue;
        const std::optional<recurrence::Rule> rule =
            recurrence::ruleFromIcal(icalproperty_get_rrule(property));
        if (!rule)
            continue;
        std::optional<qint64> until;
        if (rule->until) {
            until = civil::wallSeconds(rule->until->value);
            if (rule->until->isUtc)
                *until += *from;
            else if (rule->until->isDate)
                *until += kSecondsPerDay - 1;
        }
        const recurrence::Expander expander(*rule, *start, false, until);
        std::vector<qint64> walls;
        const std::size_t room = kMaxTransitions - onsets.size();
        if (rule->count > 0)
            expander.expand(*start, civil::kMaxWall, walls,
                            std::min<std::size_t>(rule->count, room));
        else
            expander.expand(kRangeStart, kRangeEnd, walls, room);
        for (const qint64 wall : walls)
            add(wall);
    }
    for (icalproperty *property = icalcomponent_get_first_property(observance, ICAL_RDATE_PROPERTY);
         property && onsets.size() < kMaxTransitions;
         property = icalcomponent_get_next_property(observance, ICAL_RDATE_PROPERTY)) {
        const icaldatetimeperiodtype value = icalproperty_get_rdate(property);
        const icaltimetype time =
            icaltime_is_null_time(value.time) ? value.period.start : value.time;
        if (const std::optional<qint64> wall = wallOf(time))
            add(icaltime_is_utc(time) ? *wall + *from : *wall);
    }
}

icalcomponent *findTimezone(icalcomponent *root)
{
    if (icalcomponent_isa(root) == ICAL_VTIMEZONE_COMPONENT)
        return root;
    return icalcomponent_get_first_component(root, ICAL_VTIMEZONE_COMPONENT);
}

QByteArray textProperty(icalcomponent *component, icalproperty_kind kind, const char *xName)
{
    for (icalproperty *property = icalcomponent_get_first_property(component, kind); property;
         property = icalcomponent_get_next_property(component, kind)) {
        if (xName && qstricmp(icalproperty_get_x_name(property), xName) != 0)
            continue;
        return QByteArray(ical::stringValue(property));
    }
    return {};
}

ZonePtr buildFromVtimezone(QByteArrayView text)
{
    ical::ensureInitialized();
    const QByteArray terminated = text.toByteArray(); // libical reads up to a NUL
    const ical::ComponentPtr root(icalparser_parse_string(terminated.constData()));
    icalcomponent *timezone = root ? findTimezone(root.get()) : nullptr;
    if (!timezone)
        return nullptr;
    const QByteArray tzid = textProperty(timezone, ICAL_TZID_PROPERTY, nullptr);
    std::vector<Onset> onsets;
    for (icalcomponent *observance =
             icalcomponent_get_first_component(timezone, ICAL_ANY_COMPONENT);
         observance; observance = icalcomponent_get_next_component(timezone, ICAL_ANY_COMPONENT)) {
        const icalcomponent_kind kind = icalcomponent_isa(observance);
        if (kind == ICAL_XSTANDARD_COMPONENT || kind == ICAL_XDAYLIGHT_COMPONENT)
            collectOnsets(observance, onsets);
    }
    if (tzid.isEmpty() || onsets.empty())
        return nullptr;
    std::stable_sort(onsets.begin(), onsets.end(),
                     [](const Onset &a, const Onset &b) { return a.utc < b.utc; });
    std::vector<ZoneRules::Transition> transitions;
    transitions.reserve(onsets.size());
    for (const Onset &onset : onsets) {
        if (!transitions.empty() && transitions.back().utc == onset.utc)
            transitions.back().offsetAfter = onset.offsetAfter;
        else
            transitions.push_back({onset.utc, onset.offsetAfter});
    }

    std::optional<QTimeZone> systemZone = resolveSystemTimeZone(tzid);
    if (!systemZone) {
        const QByteArray location = textProperty(timezone, ICAL_X_PROPERTY, "X-LIC-LOCATION");
        if (!location.isEmpty())
            systemZone = resolveSystemTimeZone(location);
    }
    return std::make_shared<const ZoneRules>(tzid, onsets.front().offsetBefore,
                                             std::move(transitions), std::move(systemZone));
}

// Zones are looked up by a digest of their VTIMEZONE text, then shared by content: producers
// that stamp each copy (LAST-MODIFIED) still end up with one object per zone.
struct Registry {
    std::mutex mutex;                       // guards every table
    QHash<QByteArray, ZonePtr> systemZones; // by TZID; nullptr: the system knows none
    QHash<QByteArray, std::weak_ptr<const ZoneRules>> byText;
    QHash<QByteArray, std::weak_ptr<const ZoneRules>> byContent;
    qsizetype pruneAt = 1024;

    // Drops the entries of zones that no file uses any more.
    void pruneIfLarge()
    {
        if (byText.size() + byContent.size() < pruneAt)
            return;
        const auto prune = [](QHash<QByteArray, std::weak_ptr<const ZoneRules>> &table) {
            table.removeIf([](const auto &entry) { return entry.value().expired(); });
        };
        prune(byText);
        prune(byContent);
        pruneAt = std::max<qsizetype>(1024, 2 * (byText.size() + byContent.size()));
    }
};

Registry &registry()
{
    static Registry instance;
    return instance;
}

// What identifies /etc/localtime's contents without reading it.
struct FileStamp {
    qint64 modified = 0;
    quint64 inode = 0;
    qint64 size = -1;

    friend bool operator==(const FileStamp &, const FileStamp &) = default;
};

FileStamp localtimeStamp()
{
    struct stat info {};
    if (::stat("/etc/localtime", &info) != 0)
        return {};
    return {qint64(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec,
            quint64(info.st_ino), qint64(info.st_size)};
}

// The system zone as rules, when they agree with what the C library says of the present.
ZonePtr resolveLocalZone()
{
    const QTimeZone system = QTimeZone::systemTimeZone();
    if (!system.isValid())
        return nullptr;
    const ZonePtr zone = zones::system(system.id());
    if (!zone)
        return nullptr;
    const QDateTime now = QDateTime::currentDateTime();
    return zone->offsetAt(now.toSecsSinceEpoch()) == now.offsetFromUtc() ? zone : nullptr;
}

struct LocalZoneState {
    std::mutex mutex; // guards the fields below
    bool known = false;
    std::optional<QByteArray> tz; // TZ when the zone was resolved
    FileStamp stamp;              // /etc/localtime then, when TZ was unset
    std::chrono::steady_clock::time_point nextFileCheck;
    ZonePtr zone;
};

LocalZoneState &localZoneState()
{
    static LocalZoneState state;
    return state;
}

} // namespace

ZoneRules::ZoneRules(QByteArray tzid, qint32 initialOffset, std::vector<Transition> transitions,
                     std::optional<QTimeZone> systemZone)
    : m_tzid(std::move(tzid))
    , m_initialOffset(initialOffset)
    , m_transitions(std::move(transitions))
    , m_systemZone(std::move(systemZone))
{}

qint32 ZoneRules::offsetAt(qint64 utc) const
{
    const qint64 folded = foldIntoRange(utc);
    const auto after = std::upper_bound(
        m_transitions.begin(), m_transitions.end(), folded,
        [](qint64 value, const Transition &transition) { return value < transition.utc; });
    return after == m_transitions.begin() ? m_initialOffset : std::prev(after)->offsetAfter;
}

qint64 ZoneRules::toUtc(qint64 wall) const
{
    // Changes are far more than two days apart: the offsets a day either side bracket the
    // one that applies.
    const qint32 before = offsetAt(wall - kSecondsPerDay);
    const qint32 after = offsetAt(wall + kSecondsPerDay);
    if (before == after)
        return wall - before;
    const bool validBefore = offsetAt(wall - before) == before;
    const bool validAfter = offsetAt(wall - after) == after;
    if (validBefore && validAfter)
        return std::min(wall - before, wall - after); // repeated: the first one
    if (validAfter)
        return wall - after;
    return wall - before; // valid before the change, or skipped by it
}

QByteArray ZoneRules::digest() const
{
    const auto bytes = [](const auto &value) {
        return QByteArrayView(reinterpret_cast<const char *>(&value), sizeof value);
    };
    QCryptographicHash hash(QCryptographicHash::Sha1);
    hash.addData(m_tzid);
    hash.addData(bytes(m_initialOffset));
    for (const Transition &transition : m_transitions) {
        hash.addData(bytes(transition.utc));
        hash.addData(bytes(transition.offsetAfter));
    }
    hash.addData(m_systemZone ? m_systemZone->id() : QByteArray());
    return hash.result();
}

QTimeZone ZoneRules::timeZoneAt(qint64 utc) const
{
    if (m_systemZone)
        return *m_systemZone;
    return QTimeZone(offsetAt(utc));
}

namespace zones {

ZonePtr utc()
{
    static const ZonePtr zone = std::make_shared<const ZoneRules>(
        QByteArrayLiteral("UTC"), 0, std::vector<ZoneRules::Transition>{}, QTimeZone::utc());
    return zone;
}

ZonePtr system(const QByteArray &tzid)
{
    Registry &shared = registry();
    {
        const std::lock_guard lock(shared.mutex);
        const auto found = shared.systemZones.constFind(tzid);
        if (found != shared.systemZones.cend())
            return *found;
    }
    ZonePtr zone;
    if (const std::optional<QTimeZone> systemZone = resolveSystemTimeZone(tzid)) {
        qint32 initial = 0;
        std::vector<ZoneRules::Transition> transitions = systemTransitions(*systemZone, &initial);
        zone = std::make_shared<const ZoneRules>(tzid, initial, std::move(transitions), systemZone);
    }
    const std::lock_guard lock(shared.mutex);
    const auto found = shared.systemZones.constFind(tzid);
    if (found != shared.systemZones.cend())
        return *found; // another thread was first
    if (zone || shared.systemZones.size() < kMaxRememberedSystemNames)
        shared.systemZones.insert(tzid, zone);
    return zone;
}

ZonePtr local()
{
    LocalZoneState &state = localZoneState();
    const auto now = std::chrono::steady_clock::now();
    const std::lock_guard lock(state.mutex);
    // Read in place: this runs for every query, and the process sets TZ rarely if ever.
    const char *tzValue = std::getenv("TZ");
    const bool tzChanged =
        tzValue ? !state.tz || *state.tz != QByteArrayView(tzValue) : state.tz.has_value();
    bool changed = !state.known || tzChanged;
    // Without TZ the zone is /etc/localtime, which a settings tool may replace at any time.
    if (!changed && !tzValue && now >= state.nextFileCheck) {
        changed = localtimeStamp() != state.stamp;
        state.nextFileCheck = now + std::chrono::milliseconds(kLocalZoneRecheckMs);
    }
    if (changed) {
        state.known = true;
        state.tz = tzValue ? std::optional<QByteArray>(tzValue) : std::nullopt;
        state.stamp = tzValue ? FileStamp() : localtimeStamp();
        state.nextFileCheck = now + std::chrono::milliseconds(kLocalZoneRecheckMs);
        state.zone = resolveLocalZone();
    }
    return state.zone;
}

void recheckLocal()
{
    LocalZoneState &state = localZoneState();
    const std::lock_guard lock(state.mutex);
    state.known = false;
}

ZonePtr fromVtimezone(QByteArrayView text)
{
    Registry &shared = registry();
    const QByteArray textKey = QCryptographicHash::hash(text, QCryptographicHash::Sha1);
    {
        const std::lock_guard lock(shared.mutex);
        if (ZonePtr zone = shared.byText.value(textKey).lock())
            return zone;
    }
    std::shared_ptr<const ZoneRules> built = buildFromVtimezone(text);
    if (!built)
        return nullptr;
    const QByteArray contentKey = built->digest();
    const std::lock_guard lock(shared.mutex);
    shared.pruneIfLarge();
    ZonePtr zone = shared.byContent.value(contentKey).lock();
    if (!zone) {
        zone = built;
        shared.byContent.insert(contentKey, zone);
    }
    shared.byText.insert(textKey, zone);
    return zone;
}

QByteArray tzidKey(QByteArrayView tzid)
{
    return tzid.trimmed().toByteArray();
}

void FileZones::add(const ZonePtr &zone)
{
    if (zone && !find(zone->tzid()))
        m_fileZones.push_back(zone);
}

ZonePtr FileZones::find(QByteArrayView tzid) const
{
    const QByteArray key = tzidKey(tzid);
    for (const ZonePtr &zone : m_fileZones) {
        if (tzidKey(zone->tzid()) == key)
            return zone;
    }
    return nullptr;
}

ZonePtr FileZones::resolve(QByteArrayView tzid)
{
    if (ZonePtr zone = find(tzid))
        return zone;
    const QByteArray key = tzidKey(tzid);
    // Most files name one zone several times; ask the shared registry once.
    for (const auto &[known, zone] : m_systemZones) {
        if (known == key)
            return zone;
    }
    ZonePtr zone = key.isEmpty() ? nullptr : system(key);
    m_systemZones.emplace_back(key, zone);
    return zone;
}

} // namespace zones

} // namespace caldb
