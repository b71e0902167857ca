/*
 * Writes a demo calendar database as a tree of account and calendar folders with one .ics file per
 * item. generate() checks the options and the target folder, then has a DemoBuilder make the
 * folders, write the hand-made items and the feeds, and fill up with random items until the
 * requested number of files exists. Every date is relative to an anchor day and every random
 * choice comes from one generator with a fixed seed, so the same anchor and scale give the same
 * choices. The order of the draws is thus part of the output: an extra draw early on changes all
 * random values after it. The first failed write is remembered and turns all later writes into
 * no-ops, which lets most callers ignore their results.
 */
#include "DemoDatabase.h"

#include "DemoContent.h"
#include "IcsText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <utility>

namespace demo {

namespace {

// ---- Layout -----------------------------------------------------------------------------

struct AccountSpec {
    // Folder name below the root; CalendarSpec::account refers to an account by this text.
    const char *folder;
    const char *title;
    const char *type;
    // Written exactly as given, one address per line, so each entry brings its own line ends.
    // Title and type get theirs in writeLayout.
    const char *addresses;
};

// The account must match a folder in kAccounts. mkpath makes missing parents, so a misspelt one
// would not fail but would create an account folder without its metadata files.
struct CalendarSpec {
    const char *account;
    const char *folder;
    const char *title;
    // Written unchanged, with either six or eight hexadecimal digits after the #.
    const char *color;
    const char *type; // nullptr: follows the account
    // Expressed by the mere presence of an empty "readonly" file.
    bool readOnly;
};

// The addresses vary in form on purpose of comparison: one has capitals and one a "mailto:"
// prefix, so equal mailboxes are not always equal strings.
constexpr AccountSpec kAccounts[] = {
    {"birthdays", "Birthdays", "birthdays", "alex.morgan@icloud.com\n"},
    {"exchange", "Work", "exchange", "Alex.Morgan@contoso.com\n"},
    {"google", "Google", "caldav", "alex.morgan@gmail.com\n"},
    {"icloud", "iCloud", "caldav", "alex.morgan@icloud.com\nmailto:alex.morgan@me.com\n"},
    {"local", "On This Computer", "local", "alex.morgan@icloud.com\n"},
    {"subscriptions", "Subscriptions", "subscribed", "alex.morgan@icloud.com\n"},
};

// Every path constant below must match an account and folder pair here. writeFile does not create
// folders, so writing to a calendar missing from this table fails.
constexpr CalendarSpec kCalendars[] = {
    {"birthdays", "birthdays", "Birthdays", "#A2845E", nullptr, false},
    {"exchange", "calendar", "Calendar", "#0078D4", nullptr, false},
    {"exchange", "team-leave", "Team Leave", "#8764B880", nullptr, true},
    {"google", "alex.morgan@gmail.com", "alex.morgan@gmail.com", "#4285F4", nullptr, false},
    {"google", "jamie.morgan@gmail.com", "jamie.morgan@gmail.com", "#0B8043B3", nullptr, false},
    {"google", "morgan.family.4f7c2a@group.calendar.google.com", "Morgan Family", "#F4511E",
     nullptr, false},
    {"icloud", "family", "Family", "#FF9500", nullptr, false},
    {"icloud", "home", "Home", "#34C759", nullptr, false},
    {"icloud", "moon-phases", "Moon Phases", "#8E8E93CC", "subscription", false},
    {"local", "personal", "Personal", "#AF52DE", nullptr, false},
    {"subscriptions", "us-holidays", "US Holidays", "#FF2D55", nullptr, false},
};

// Calendar folders, relative to the root.
const QString kHome = QStringLiteral("icloud/home");
// The two mirrors and their source take their paths from shared constants, yet each still has to
// name a folder that writeLayout creates.
const QString kFamily = QString::fromLatin1(kMirroredCalendar);
const QString kMoon = QStringLiteral("icloud/moon-phases");
const QString kGoogle = QStringLiteral("google/alex.morgan@gmail.com");
const QString kGoogleFamily = QString::fromLatin1(kMirrorCalendar);
const QString kJamie = QString::fromLatin1(kPartialMirrorCalendar);
const QString kWork = QStringLiteral("exchange/calendar");
const QString kTeamLeave = QStringLiteral("exchange/team-leave");
const QString kPersonal = QStringLiteral("local/personal");
const QString kHolidays = QStringLiteral("subscriptions/us-holidays");
const QString kBirthdays = QStringLiteral("birthdays/birthdays");

// ---- Randomness -------------------------------------------------------------------------

// splitmix64: tiny, and the same sequence with every compiler and standard library, which
// the std distributions do not promise. Each draw is its own statement below, because the
// order in which function arguments are evaluated is unspecified.
class Random {
public:
    explicit Random(quint64 seed)
        : m_state(seed)
    {}

    // One call is one step of the sequence, and every other draw in the class costs exactly one
    // call.
    quint64 next()
    {
        // Only this addition changes the state; the mixing below works on a copy. Unsigned
        // overflow wraps by definition, so the result is the same on every platform.
        quint64 z = (m_state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // 0 … bound - 1; bound > 0.
    int below(int bound) { return static_cast<int>(next() % static_cast<quint64>(bound)); }
    // Both ends are included: between(2, 4) adds 0, 1 or 2 to 2. The range must not be empty, or
    // below() would divide by zero or get a negative bound.
    int between(int low, int high) { return low + below(high - low + 1); }
    // Takes a draw even for 0 (false every time) and 100 (true every time), so changing a chance
    // does not by itself shift the sequence.
    bool percent(int chance) { return below(100) < chance; }
    // The bound comes from the array type, so it follows the table when entries are added. The
    // result refers into the table and is not a copy.
    template <typename T, std::size_t N> const T &pick(const T (&items)[N])
    {
        return items[below(static_cast<int>(N))];
    }

private:
    quint64 m_state;
};

// Changing this replaces every random identifier, stamp and bulk item at once.
constexpr quint64 kSeed = 0x0DE3A1CA1E4DA125ull;

// ---- Dates ------------------------------------------------------------------------------

// The first `dayOfWeek` (1 Monday … 7 Sunday) on or after `from`.
QDate onOrAfter(const QDate &from, int dayOfWeek)
{
    // The difference runs from -6 to 6, and C++ keeps the sign of a remainder, hence the + 7. From
    // a Thursday (4) to a Monday (1) gives (1 - 4 + 7) % 7 = 4 days; a matching day gives 0 and is
    // returned itself.
    return from.addDays((dayOfWeek - from.dayOfWeek() + 7) % 7);
}

// The n-th `dayOfWeek` of a month; n = -1 for the last one.
QDate nthWeekday(int year, int month, int dayOfWeek, int n)
{
    // Going to the next month and back one day finds the last day whatever the month's length. In
    // May 2025 that is Saturday the 31st, and for a Monday (6 - 1 + 7) % 7 = 5 days back gives the
    // 26th.
    if (n < 0) {
        const QDate last = QDate(year, month, 1).addMonths(1).addDays(-1);
        return last.addDays(-((last.dayOfWeek() - dayOfWeek + 7) % 7));
    }
    // The first match already counts as n = 1. For the fourth Thursday of November 2025 the first
    // is the 6th, and 21 days later is the 27th. An n beyond the month's last match runs into the
    // next month.
    return onOrAfter(QDate(year, month, 1), dayOfWeek).addDays(7 * (n - 1));
}

// The null time is what marks a whole day, as opposed to midnight.
When on(const QDate &date)
{
    return {date, QTime(), {}};
}

// The zone is a TZID, "Z" for UTC, or empty for a clock time tied to no zone.
When at(const QDate &date, int hour, int minute, const QByteArray &zone = {})
{
    return {date, QTime(hour, minute), zone};
}

// A timed moment `minutes` after another, in the same zone.
When later(const When &from, int minutes)
{
    // Counts from midnight and carries whole days: 23:30 plus 60 minutes is 1470, so one day and
    // 00:30. This is clock arithmetic that knows nothing of daylight saving changes. The start
    // needs a time and the sum must not be negative, since a null QTime reports -1 for its hour
    // and minute.
    const int total = from.time.hour() * 60 + from.time.minute() + minutes;
    const int days = total / (24 * 60);
    const int inDay = total % (24 * 60);
    return {from.date.addDays(days), QTime(inDay / 60, inDay % 60), from.zone};
}

QByteArray number(qint64 value)
{
    return QByteArray::number(value);
}

// Rounds towards minus infinity, so days before 1970 come out right too.
qint64 floorDivide(qint64 numerator, qint64 denominator)
{
    // C++ division cuts towards zero, so an inexact quotient of mixed signs is one too high: -7 /
    // 4 gives -1 and is corrected to -2.
    const qint64 quotient = numerator / denominator;
    return (numerator % denominator != 0 && (numerator < 0) != (denominator < 0)) ? quotient - 1
                                                                                  : quotient;
}

// The Z is for series whose start names a zone, where iCalendar wants UNTIL in UTC. Series without
// a zone append "T235959" themselves, because there UNTIL has to be local like the start.
QByteArray untilDate(const QDate &date)
{
    return dateText(date) + "T235959Z";
}

// "Martin Luther King Jr. Day" → "martin-luther-king-jr-day": safe in a UID and a file name.
QByteArray slug(const char *text)
{
    // Works on bytes, so every byte of a non-ASCII character is dropped. A run of spaces gives one
    // hyphen. Different texts can share a slug, so callers that use it alone as an identifier need
    // names that stay distinct.
    QByteArray result;
    for (const char *c = text; *c; ++c) {
        const char lower = (*c >= 'A' && *c <= 'Z') ? static_cast<char>(*c - 'A' + 'a') : *c;
        if ((lower >= 'a' && lower <= 'z') || (lower >= '0' && lower <= '9'))
            result.append(lower);
        else if (*c == ' ' && !result.endsWith('-'))
            result.append('-');
    }
    return result;
}

// ---- Builder ----------------------------------------------------------------------------

class DemoBuilder {
public:
    // Expects an existing folder and a valid anchor, both settled by generate(). Each builder
    // starts from the same seed, so two of them make the same draws.
    DemoBuilder(const QString &root, const QDate &anchor)
        : m_root(root)
        , m_anchor(anchor)
        , m_random(kSeed)
    {}

    // Must succeed before any of the other writers runs, because they put files into the folders
    // it makes.
    bool writeLayout();
    void writeShowcase();
    void writeFeeds();
    // The target is a total that includes showcase and feed files, not a number of files to add.
    void writeBulk(int targetFiles);

    // Empty as long as everything has worked.
    [[nodiscard]] const QString &error() const { return m_error; }
    // Counts written .ics files only, not the metadata files of accounts and calendars.
    [[nodiscard]] int itemFiles() const { return m_itemFiles; }

private:
    // Identifiers as each producer makes them.
    QByteArray appleUid();
    QByteArray googleUid();
    QByteArray exchangeUid();
    QByteArray localUid();
    // Uses one draw per digit.
    QByteArray hex(int digits, bool upper);
    QByteArray uidFor(Producer producer);

    Stamp stampNear(const QDate &day);
    VEvent makeEvent(Producer producer, const QString &title, const When &start,
                     const std::optional<When> &end);
    // Draws in order: day, whole-day or timed, length or time, then what makeEvent needs.
    VEvent randomEvent(Producer producer, const QString &title, int allDayPercent);
    void addRandomDetails(VEvent &event, Producer producer);
    void inviteAtWork(VEvent &event);

    // The list is one calendar item: a series or single event first, then any overrides with the
    // same UID. The zones are the ones the rendered file should define.
    void write(const QString &calendar, Producer producer, const QList<VEvent> &events,
               const QList<QByteArray> &zones = {});
    // The unit number decides whether the Google copy gets a differing title; withPartial adds a
    // copy to the partner's calendar.
    void writeFamily(const QList<VEvent> &events, const QList<QByteArray> &zones, int unit,
                     bool withPartial);
    bool writeFile(const QString &relativePath, const QByteArray &contents);

    void writeLocalShowcase();
    void writeHomeShowcase();
    void writeFamilyShowcase();
    void writeGoogleShowcase();
    void writeWorkShowcase();
    void writeHolidays();
    void writeBirthdays();
    void writeMoonPhases();
    void writeBulkUnit(int unit);

    const QString m_root;
    // The showcase offsets are laid out for a Monday anchor: + 2 is that week's Wednesday and + 7
    // the next Monday.
    const QDate m_anchor;
    // Shared by all writers, so the order in which they run affects what each one draws.
    Random m_random;
    // Holds the first failure only and doubles as the stop signal for writeFile and writeBulk.
    QString m_error;
    int m_itemFiles = 0;
    QByteArray m_sharedMeetingUid; // one meeting that reaches both work and Google
};

bool DemoBuilder::writeFile(const QString &relativePath, const QByteArray &contents)
{
    // Once something has failed, nothing more is written and the message keeps naming the original
    // cause.
    if (!m_error.isEmpty())
        return false;
    // A write may only reach QFile's buffer, so the flush below is checked as well. Otherwise a
    // full disk would show up when the destructor closes the file, where no one could report it.
    QFile file(m_root + QLatin1Char('/') + relativePath);
    // NewOnly: a name drawn twice must never replace a file already written.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)
        || file.write(contents) != contents.size() || !file.flush()) {
        m_error = QStringLiteral("cannot write %1: %2").arg(file.fileName(), file.errorString());
        return false;
    }
    return true;
}

bool DemoBuilder::writeLayout()
{
    for (const AccountSpec &account : kAccounts) {
        const QString folder = QString::fromUtf8(account.folder);
        if (!QDir().mkpath(m_root + QLatin1Char('/') + folder)) {
            m_error = QStringLiteral("cannot create %1/%2").arg(m_root, folder);
            return false;
        }
        // The QByteArray operand makes this a concatenation, which two plain C strings do not
        // offer.
        writeFile(folder + QStringLiteral("/.displayname"), account.title + QByteArray("\n"));
        writeFile(folder + QStringLiteral("/.type"), account.type + QByteArray("\n"));
        writeFile(folder + QStringLiteral("/.addresses"), account.addresses);
    }
    for (const CalendarSpec &calendar : kCalendars) {
        const QString folder = QString::fromUtf8(calendar.account) + QLatin1Char('/')
                               + QString::fromUtf8(calendar.folder);
        if (!QDir().mkpath(m_root + QLatin1Char('/') + folder)) {
            m_error = QStringLiteral("cannot create %1/%2").arg(m_root, folder);
            return false;
        }
        // vdirsyncer writes these without a line end.
        writeFile(folder + QStringLiteral("/displayname"), calendar.title);
        writeFile(folder + QStringLiteral("/color"), calendar.color);
        // With no type of its own the calendar gets no file at all rather than an empty one.
        if (calendar.type)
            writeFile(folder + QStringLiteral("/type"), calendar.type);
        if (calendar.readOnly)
            writeFile(folder + QStringLiteral("/readonly"), {});
    }
    // Covers every writeFile above, whose results are not looked at one by one.
    return m_error.isEmpty();
}

void DemoBuilder::write(const QString &calendar, Producer producer, const QList<VEvent> &events,
                        const QList<QByteArray> &zones)
{
    // first() below needs an element, and the assertion is compiled out of release builds, so
    // callers must pass at least one event.
    Q_ASSERT(!events.isEmpty());
    // The UID doubles as the file name, so it must be unique within its calendar and hold only
    // characters a file name allows. Overrides need no file of their own because they travel with
    // their series.
    const QString name = QString::fromLatin1(events.first().uid) + QStringLiteral(".ics");
    // Counting only successes keeps the number true to the disk, which writeBulk relies on to know
    // when it is done.
    if (writeFile(calendar + QLatin1Char('/') + name, renderItem(producer, events, zones)))
        ++m_itemFiles;
}

// The family calendar lives in iCloud and is shared with the Google family calendar, so
// both carry every event; the partner's calendar carries some of them. Now and then the
// two sides disagree on a title, as they do after an edit that has not synced yet.
void DemoBuilder::writeFamily(const QList<VEvent> &events, const QList<QByteArray> &zones, int unit,
                              bool withPartial)
{
    write(kFamily, Producer::Apple, events, zones);
    // The copies keep their UID, which is what ties the two sides together; being in different
    // folders, their equal file names do not clash. Changing the copy leaves the caller's list as
    // it was.
    QList<VEvent> googleCopy = events;
    // Hits units 5, 18, 31 and so on. Only the first event is renamed, so an override in the same
    // item keeps its title, and the partner's copy below does too.
    if (unit % 13 == 5)
        googleCopy.first().title += QStringLiteral(" (updated)");
    write(kGoogleFamily, Producer::Google, googleCopy, zones);
    if (withPartial)
        write(kJamie, Producer::Google, events, zones);
}

QByteArray DemoBuilder::hex(int digits, bool upper)
{
    static constexpr char kLower[] = "0123456789abcdef";
    static constexpr char kUpper[] = "0123456789ABCDEF";
    QByteArray text;
    text.reserve(digits);
    // The digit is drawn first come, first served from left to right, one per position.
    for (int i = 0; i < digits; ++i)
        text.append((upper ? kUpper : kLower)[m_random.below(16)]);
    return text;
}

QByteArray DemoBuilder::appleUid()
{
    // Has the 8-4-4-4-12 shape of a UUID in capitals. All 32 digits are random, including those
    // where a standard UUID records its version.
    QByteArray uid = hex(8, true);
    for (const int digits : {4, 4, 4, 12})
        uid += '-' + hex(digits, true);
    return uid;
}

// The same shape as appleUid() in small letters; also the fallback of uidFor().
QByteArray DemoBuilder::localUid()
{
    QByteArray uid = hex(8, false);
    for (const int digits : {4, 4, 4, 12})
        uid += '-' + hex(digits, false);
    return uid;
}

QByteArray DemoBuilder::googleUid()
{
    static constexpr char kBase32Hex[] = "0123456789abcdefghijklmnopqrstuv";
    QByteArray uid;
    // Each of the 26 characters takes one draw over an alphabet of 32.
    for (int i = 0; i < 26; ++i)
        uid.append(kBase32Hex[m_random.below(32)]);
    return uid + "@google.com";
}

QByteArray DemoBuilder::exchangeUid()
{
    // Outlook's global object identifier, in hexadecimal.
    QByteArray uid = "040000008200E00074C5B7101A82E00800000000" + hex(16, true);
    // Kept apart from the line above because the operands of + may be evaluated in either order,
    // and two hex() calls in one expression could then swap their draws. The result has 40 + 16 +
    // 24 + 32 = 112 digits.
    return uid + "000000000000000010000000" + hex(32, true);
}

QByteArray DemoBuilder::uidFor(Producer producer)
{
    // Listing every producer without a default lets the compiler warn when a new one is added. The
    // feed and birthday writers build their own identifiers and do not come through here.
    switch (producer) {
    case Producer::Apple:
        return appleUid();
    case Producer::Google:
        return googleUid();
    case Producer::Exchange:
        return exchangeUid();
    case Producer::Local:
    case Producer::Feed:
    case Producer::Birthdays:
        break;
    }
    return localUid();
}

Stamp DemoBuilder::stampNear(const QDate &day)
{
    // Each part is drawn in its own statement to fix the order. The days count back from the event
    // or the anchor, whichever is earlier, so a stamp precedes both: an event 10 days after the
    // anchor with 30 drawn is stamped 30 days before the anchor.
    const int daysBefore = m_random.between(1, 120);
    const int hour = m_random.below(24);
    const int minute = m_random.below(60);
    const int second = m_random.below(60);
    return {std::min(day, m_anchor).addDays(-daysBefore), QTime(hour, minute, second)};
}

VEvent DemoBuilder::makeEvent(Producer producer, const QString &title, const When &start,
                              const std::optional<When> &end)
{
    VEvent event;
    // The identifier is drawn before the stamp. A caller that replaces the UID later still uses up
    // its draws, so the sequence stays the same either way.
    event.uid = uidFor(producer);
    event.title = title;
    event.start = start;
    event.end = end;
    event.stamp = stampNear(start.date);
    return event;
}

VEvent DemoBuilder::randomEvent(Producer producer, const QString &title, int allDayPercent)
{
    // Any of 731 days, from 365 before the anchor to 365 after it.
    const QDate day = m_anchor.addDays(m_random.between(-365, 365));
    if (m_random.percent(allDayPercent)) {
        // One whole-day event in five spans two to four days. The end is exclusive, as in
        // iCalendar, so a single day ends on the day after.
        const int days = m_random.percent(20) ? m_random.between(2, 4) : 1;
        VEvent allDay = makeEvent(producer, title, on(day), on(day.addDays(days)));
        // Marks the time as free, so whole-day entries do not block the calendar.
        allDay.transparent = true;
        return allDay;
    }
    const int hour = m_random.between(7, 20);
    // Gives starts on the quarter hour from 07:00 to 20:45. With the longest duration of 120
    // minutes an event ends by 22:45, on the same day.
    const int minute = 15 * m_random.below(4);
    const int duration = m_random.pick(kDurations);
    const When start = at(day, hour, minute);
    return makeEvent(producer, title, start, later(start, duration));
}

void DemoBuilder::addRandomDetails(VEvent &event, Producer producer)
{
    // About three events in a hundred repeat. All four rules carry a COUNT, so random series come
    // to an end.
    if (m_random.percent(3)) {
        switch (m_random.below(4)) {
        case 0:
            event.rrule = "FREQ=WEEKLY;COUNT=" + number(m_random.between(4, 16));
            break;
        case 1:
            event.rrule = "FREQ=WEEKLY;INTERVAL=2;COUNT=" + number(m_random.between(3, 10));
            break;
        case 2:
            event.rrule = "FREQ=MONTHLY;COUNT=" + number(m_random.between(3, 12));
            break;
        default:
            event.rrule = "FREQ=DAILY;COUNT=" + number(m_random.between(2, 7));
        }
    }
    if (m_random.percent(35))
        event.location = QString::fromUtf8(m_random.pick(kLocations));
    if (m_random.percent(20)) {
        // The second test is only drawn for Google, so other producers use one number fewer here.
        // Of Google's random events about 6 in 100 (30 percent of 20) end up with HTML notes.
        if (producer == Producer::Google && m_random.percent(30))
            event.notes = QString::fromUtf8(m_random.pick(kHtmlNotes));
        else
            event.notes = QString::fromUtf8(m_random.pick(kPlainNotes));
    }
    if (m_random.percent(8))
        event.url = m_random.pick(kUrls);
    if (m_random.percent(30))
        event.alarmMinutes.append(m_random.pick(kAlarmMinutes));
}

// An Exchange meeting: someone else's invitation, one of the user's own, or none.
void DemoBuilder::inviteAtWork(VEvent &event)
{
    // One draw settles the kind: 0 to 34 is someone else's invitation, 35 to 54 the user's own
    // meeting, and the remaining 45 in 100 stay without guests.
    const int kind = m_random.below(100);
    if (kind >= 55)
        return;
    constexpr int colleagueCount = static_cast<int>(std::size(kColleagues));
    const int first = m_random.below(colleagueCount);
    // Must stay below the number of colleagues; otherwise the wrap-around further down would come
    // back to the organizer.
    const int others = m_random.between(1, 4);
    if (kind < 35) {
        event.organizer = kColleagues[first];
        // Cumulative limits: 70 percent accepted, 10 tentative, 8 declined and 12 without an
        // answer.
        const int reply = m_random.below(100);
        const char *status = reply < 70   ? "ACCEPTED"
                             : reply < 80 ? "TENTATIVE"
                             : reply < 88 ? "DECLINED"
                                          : "NEEDS-ACTION";
        event.attendees.append({kWorkSelf, status});
    } else {
        // The user is organizer and attendee at once, already accepted and in the chair.
        event.organizer = kWorkSelf;
        event.attendees.append({kWorkSelf, "ACCEPTED", "CHAIR"});
    }
    // Starts at 1 to skip the colleague at first, who may be the organizer. With eight colleagues,
    // first = 6 and three others, the guests are numbers 7, 0 and 1.
    for (int i = 1; i <= others; ++i) {
        const Person &colleague = kColleagues[(first + i) % colleagueCount];
        const int reply = m_random.below(4);
        event.attendees.append({colleague, reply == 0 ? "NEEDS-ACTION" : "ACCEPTED"});
    }
    // Only meetings with guests get this far. A cancellation shows both in the title and in the
    // status, like the hand-made budget review.
    if (m_random.percent(3)) {
        event.title = QStringLiteral("Canceled: ") + event.title;
        event.status = "CANCELLED";
    }
}

// ---- Hand-made items --------------------------------------------------------------------

void DemoBuilder::writeShowcase()
{
    // Has to come first: the Google and work showcases both give this UID to their copy of the
    // quarterly review.
    m_sharedMeetingUid = exchangeUid();
    writeLocalShowcase();
    writeHomeShowcase();
    writeFamilyShowcase();
    writeGoogleShowcase();
    writeWorkShowcase();
}

void DemoBuilder::writeLocalShowcase()
{
    const QDate a = m_anchor;
    const Producer local = Producer::Local;

    // A daily habit kept for twenty years, with no end in sight.
    const When pagesStart = at(a.addYears(-20), 6, 30);
    VEvent pages =
        makeEvent(local, QStringLiteral("Morning pages"), pagesStart, later(pagesStart, 30));
    // Neither COUNT nor UNTIL bounds it, so some 7,300 occurrences already lie before the anchor.
    pages.rrule = "FREQ=DAILY";
    write(kPersonal, local, {pages});

    // The start is moved to a Saturday so that it is itself an occurrence of the BYDAY=SA rule.
    const When plantsStart = at(onOrAfter(a.addDays(-400), 6), 9, 0);
    VEvent plants =
        makeEvent(local, QStringLiteral("Water the plants"), plantsStart, later(plantsStart, 15));
    plants.rrule = "FREQ=WEEKLY;BYDAY=SA";
    write(kPersonal, local, {plants});

    // An end before the start, as some producers write.
    VEvent backup = makeEvent(local, QStringLiteral("Back up the laptop"), at(a.addDays(3), 19, 0),
                              at(a.addDays(3), 18, 30));
    write(kPersonal, local, {backup});

    VEvent passport =
        makeEvent(local, QStringLiteral("Renew passport"), on(a.addDays(2)), on(a.addDays(3)));
    // A fixed moment on the day before, unlike alarmMinutes, which holds numbers of minutes.
    passport.absoluteAlarm = Stamp{a.addDays(1), QTime(13, 0)};
    passport.notes = QStringLiteral("Bring two photos and the old passport.\nForm DS-82.");
    write(kPersonal, local, {passport});

    VEvent moving =
        makeEvent(local, QStringLiteral("Moving weekend"), on(a.addDays(12)), on(a.addDays(15)));
    // The end is exclusive, so this covers three days, + 12 to + 14.
    moving.transparent = true;
    write(kPersonal, local, {moving});

    const When cafeStart = at(a.addDays(1), 16, 0);
    VEvent cafe = makeEvent(local, QStringLiteral("Café with Zoë — planning the São Paulo trip"),
                            cafeStart, later(cafeStart, 90));
    cafe.location = QStringLiteral("Café Grumpy, 193 Meserole Ave, Brooklyn, NY 11222");
    // Far longer than the 75 octets after which iCalendar folds a line, and full of multi-byte
    // characters that a fold counted in octets must not split.
    cafe.notes = QStringLiteral(
        "Zoë will bring the guidebook. Things to settle: flights (GRU via BOG?), "
        "the pousada in Paraty, whether to take the bus to Ilhabela. Über-important: "
        "check visa rules 🛂 and vaccination requirements 💉 before booking anything.");
    write(kPersonal, local, {cafe});

    const When readingStart = at(a.addDays(6), 20, 0);
    VEvent reading =
        makeEvent(local, QStringLiteral("Reading hour"), readingStart, later(readingStart, 60));
    // Markup in the ordinary notes field, here from a local item rather than a Google one.
    reading.notes = QStringLiteral("<p>Finish <b>The Overstory</b>, then:</p><ul><li>Piranesi</li>"
                                   "<li>Klara and the Sun</li></ul>");
    write(kPersonal, local, {reading});
}

void DemoBuilder::writeHomeShowcase()
{
    const QDate a = m_anchor;
    const Producer apple = Producer::Apple;

    // A flight between two zones, each with its VTIMEZONE.
    VEvent flight = makeEvent(apple, QStringLiteral("Flight to Lisbon (TP 204)"),
                              at(a.addDays(18), 19, 30, "America/New_York"),
                              at(a.addDays(19), 7, 45, "Europe/Lisbon"));
    flight.location = QStringLiteral("JFK Terminal 1");
    flight.url = "https://www.flytap.com/en-us/manage-booking";
    flight.alarmMinutes = {180};
    // The two times belong to different clocks, so they cannot simply be subtracted: 19:30 to
    // 07:45 looks like 12 h 15 min but is 7 h 15 min while Lisbon is five hours ahead.
    write(kHome, apple, {flight}, {"America/New_York", "Europe/Lisbon"});

    VEvent trip = makeEvent(apple, QStringLiteral("Lisbon"), on(a.addDays(19)), on(a.addDays(26)));
    trip.transparent = true;
    write(kHome, apple, {trip});

    // A series with an exception and a moved occurrence in one file.
    const QDate yogaFirst = onOrAfter(a.addDays(-63), 1);
    VEvent yoga =
        makeEvent(apple, QStringLiteral("Yoga"), at(yogaFirst, 18, 0), at(yogaFirst, 19, 0));
    // The start has no zone, so UNTIL is written without a Z.
    yoga.rrule = "FREQ=WEEKLY;BYDAY=MO,WE;UNTIL=" + dateText(a.addDays(56)) + "T235959";
    // An excluded date must match an occurrence exactly, time included; + 2 is the Wednesday of a
    // Monday anchor's week.
    yoga.exdates = {at(a.addDays(2), 18, 0)};
    // Copying the series keeps the UID that links an override to it. The rule and exclusions have
    // to be cleared, or the override would be a second series.
    VEvent movedYoga = yoga;
    movedYoga.rrule.clear();
    movedYoga.exdates.clear();
    // Names the slot the rule produced, 18:00, while start and end below give the new time an hour
    // later.
    movedYoga.recurrenceId = at(a.addDays(9), 18, 0);
    movedYoga.start = at(a.addDays(9), 19, 0);
    movedYoga.end = at(a.addDays(9), 20, 0);
    movedYoga.location = QStringLiteral("Studio B");
    // The higher sequence number marks the override as a later revision.
    movedYoga.sequence = 1;
    write(kHome, apple, {yoga, movedYoga});

    // Starting on the first keeps the start in line with BYMONTHDAY=1, and every month has such a
    // day.
    VEvent rent = makeEvent(apple, QStringLiteral("Rent"), on(QDate(a.year() - 2, a.month(), 1)),
                            on(QDate(a.year() - 2, a.month(), 2)));
    rent.rrule = "FREQ=MONTHLY;BYMONTHDAY=1";
    rent.transparent = true;
    write(kHome, apple, {rent});

    const When dinnerStart = at(a.addDays(5), 19, 30);
    VEvent dinner = makeEvent(apple, QStringLiteral("Anniversary dinner"), dinnerStart,
                              later(dinnerStart, 150));
    dinner.location = QStringLiteral("Le Bernardin\n155 W 51st St, New York, NY 10019");
    // Latitude and longitude; the semicolon is iCalendar's separator between them, not text to be
    // escaped.
    dinner.geo = "40.761432;-73.981878";
    dinner.url = "https://www.le-bernardin.com/reservations";
    dinner.alarmMinutes = {60, 1440};
    write(kHome, apple, {dinner});

    // A weekly call with extra dates.
    const QDate callFirst = onOrAfter(a.addDays(-70), 7);
    VEvent call =
        makeEvent(apple, QStringLiteral("Call Mom"), at(callFirst, 17, 0), at(callFirst, 17, 45));
    call.rrule = "FREQ=WEEKLY;BYDAY=SU;COUNT=30";
    // Added on top of the Sunday rule, on other days and at 20:00 instead of 17:00.
    call.rdates = {at(a.addDays(3), 20, 0), at(a.addDays(17), 20, 0)};
    write(kHome, apple, {call});
}

void DemoBuilder::writeFamilyShowcase()
{
    const QDate a = m_anchor;
    const Producer apple = Producer::Apple;
    const Producer google = Producer::Google;
    // Counts family items for writeFamily, in the order written. The summer camp is unit 5 and so
    // gets the differing Google title; moving an item above it would hand that to another one.
    int unit = 0;

    const QDate soccerFirst = onOrAfter(a.addDays(-120), 2);
    VEvent soccer = makeEvent(apple, QStringLiteral("Soccer practice"), at(soccerFirst, 17, 30),
                              at(soccerFirst, 19, 0));
    soccer.rrule = "FREQ=WEEKLY;BYDAY=TU,TH;UNTIL=" + dateText(a.addDays(90)) + "T235959";
    soccer.location = QStringLiteral("Riverside Park, Field 2");
    // A Tuesday with a Monday anchor, so it removes a real practice; the moved one below is that
    // first week's Thursday.
    soccer.exdates = {at(a.addDays(8), 17, 30)};
    VEvent soccerMoved = soccer;
    soccerMoved.rrule.clear();
    soccerMoved.exdates.clear();
    soccerMoved.recurrenceId = at(a.addDays(3), 17, 30);
    soccerMoved.start = at(a.addDays(3), 18, 0);
    soccerMoved.end = at(a.addDays(3), 19, 30);
    soccerMoved.location = QStringLiteral("Riverside Park, Field 3");
    soccerMoved.sequence = 2;
    writeFamily({soccer, soccerMoved}, {}, unit++, false);

    const QDate pianoFirst = onOrAfter(a.addDays(-90), 6);
    VEvent piano = makeEvent(google, QStringLiteral("Piano lesson"), at(pianoFirst, 10, 0),
                             at(pianoFirst, 10, 45));
    piano.rrule = "FREQ=WEEKLY;BYDAY=SA;UNTIL=" + dateText(a.addDays(180)) + "T235959";
    // Both fall on Wednesdays with a Monday anchor, as the note below says.
    piano.rdates = {at(a.addDays(2), 16, 0), at(a.addDays(16), 16, 0)};
    piano.notes = QStringLiteral("Make-up lessons on Wednesdays after the recital.");
    writeFamily({piano}, {}, unit++, false);

    const QDate recyclingFirst = onOrAfter(a.addDays(-300), 7);
    VEvent recycling = makeEvent(google, QStringLiteral("Recycling out"), at(recyclingFirst, 20, 0),
                                 at(recyclingFirst, 20, 15));
    // INTERVAL=2 counts from the first date, so the start decides which weeks are hit. With a
    // Monday anchor it lies 295 days back, which puts occurrences on - 1 and + 13.
    recycling.rrule = "FREQ=WEEKLY;INTERVAL=2;BYDAY=SU";
    writeFamily({recycling}, {}, unit++, false);

    // addMonths handles the change of year. The start is a first Sunday, as 1SU demands, and 24
    // occurrences reach 17 months past the anchor's month.
    const QDate grandmaFirst = nthWeekday(a.addMonths(-6).year(), a.addMonths(-6).month(), 7, 1);
    VEvent grandma = makeEvent(apple, QStringLiteral("Dinner at Grandma's"),
                               at(grandmaFirst, 13, 0), at(grandmaFirst, 16, 0));
    grandma.rrule = "FREQ=MONTHLY;BYDAY=1SU;COUNT=24";
    grandma.location = QStringLiteral("14 Elm Street, Montclair, NJ");
    writeFamily({grandma}, {}, unit++, false);

    const QDate pickupFirst = onOrAfter(a.addDays(-100), 1);
    VEvent pickup = makeEvent(google, QStringLiteral("School pickup"), at(pickupFirst, 15, 0),
                              at(pickupFirst, 15, 30));
    pickup.rrule = "FREQ=WEEKLY;BYDAY=MO,TU,WE,TH,FR;UNTIL=" + dateText(a.addDays(150)) + "T235959";
    writeFamily({pickup}, {}, unit++, true);

    VEvent camp =
        makeEvent(apple, QStringLiteral("Summer camp"), on(a.addDays(40)), on(a.addDays(45)));
    camp.transparent = true;
    writeFamily({camp}, {}, unit++, false);

    VEvent dentist = makeEvent(apple, QStringLiteral("Kids' dentist"), at(a.addDays(4), 8, 30),
                               at(a.addDays(4), 9, 15));
    dentist.location = QStringLiteral("Bright Smiles Pediatric Dentistry");
    // Written without writeFamily because the two sides carry quite different titles. The copy
    // keeps the UID, so it is still the same appointment.
    write(kFamily, apple, {dentist});
    VEvent dentistElsewhere = dentist;
    dentistElsewhere.title = QStringLiteral("Dentist – Emma & Leo");
    write(kGoogleFamily, google, {dentistElsewhere});
    // Keeps the numbering in step, as this family item did not pass through writeFamily.
    ++unit;

    VEvent conference = makeEvent(apple, QStringLiteral("Parent–teacher conference"),
                                  at(a.addDays(1), 16, 0), at(a.addDays(1), 16, 30));
    conference.location = QStringLiteral("PS 87, Room 12");
    conference.alarmMinutes = {30};
    writeFamily({conference}, {}, unit++, true);
}

void DemoBuilder::writeGoogleShowcase()
{
    const QDate a = m_anchor;
    const Producer google = Producer::Google;

    // A zone named by TZID alone: Google leaves the VTIMEZONE out of some exports.
    const QDate standupFirst = onOrAfter(a.addDays(-60), 2);
    VEvent standup = makeEvent(google, QStringLiteral("London stand-up"),
                               at(standupFirst, 9, 30, "Europe/London"),
                               at(standupFirst, 9, 45, "Europe/London"));
    // The start names a zone, so UNTIL comes from untilDate() in UTC.
    standup.rrule = "FREQ=WEEKLY;BYDAY=TU,TH;UNTIL=" + untilDate(a.addDays(120));
    standup.url = "https://meet.google.com/abc-defg-hij";
    write(kGoogle, google, {standup});

    VEvent housewarming = makeEvent(google, QStringLiteral("Sam's housewarming 🏡"),
                                    at(a.addDays(5), 18, 0), at(a.addDays(5), 22, 0));
    housewarming.organizer = kFriends[0];
    housewarming.attendees = {{kFriends[0], "ACCEPTED"},
                              {kGoogleSelf, "ACCEPTED"},
                              {kFriends[2], "TENTATIVE"},
                              {kFriends[4], "DECLINED"}};
    housewarming.location = QStringLiteral("221 Bergen St, Brooklyn, NY 11217, USA");
    write(kGoogle, google, {housewarming});

    VEvent hike = makeEvent(google, QStringLiteral("Hike at Bear Mountain"), at(a.addDays(6), 8, 0),
                            at(a.addDays(6), 15, 0));
    hike.organizer = kFriends[4];
    hike.attendees = {{kFriends[4], "ACCEPTED"}, {kGoogleSelf, "NEEDS-ACTION"}};
    hike.notes = QString::fromUtf8(kHtmlNotes[0]);
    write(kGoogle, google, {hike});

    // Invited to one occurrence of someone else's series: the file holds only that override.
    VEvent bookClub = makeEvent(google, QStringLiteral("Book club"), at(a.addDays(10), 19, 0),
                                at(a.addDays(10), 21, 0));
    // The original slot is the evening before; this occurrence was moved by a day.
    bookClub.recurrenceId = at(a.addDays(9), 19, 0);
    bookClub.organizer = kFriends[1];
    bookClub.attendees = {{kFriends[1], "ACCEPTED"}, {kGoogleSelf, "TENTATIVE"}};
    write(kGoogle, google, {bookClub});

    VEvent concert = makeEvent(google, QStringLiteral("Concert: Phoebe Bridgers"),
                               at(a.addDays(11), 20, 0), at(a.addDays(11), 23, 0));
    concert.location = QStringLiteral("Forest Hills Stadium, 1 Tennis Pl, Queens, NY");
    concert.notes = QString::fromUtf8(kHtmlNotes[1]);
    concert.url = "https://www.ticketmaster.com/";
    concert.alarmMinutes = {120};
    write(kGoogle, google, {concert});

    // UTC times, as Google writes some series; an override renames one week.
    const QDate runFirst = onOrAfter(a.addDays(-200), 3);
    VEvent run = makeEvent(google, QStringLiteral("Run club"), at(runFirst, 11, 0, "Z"),
                           at(runFirst, 12, 0, "Z"));
    run.rrule = "FREQ=WEEKLY;COUNT=60";
    // Must carry the Z like the start. With a Monday anchor the first run lies 194 days back, so
    // 28 weeks (196 days) later is + 2, in the anchor's own week; the race follows on + 9.
    run.exdates = {at(runFirst.addDays(7 * 28), 11, 0, "Z")};
    VEvent race = run;
    race.rrule.clear();
    race.exdates.clear();
    race.recurrenceId = at(runFirst.addDays(7 * 29), 11, 0, "Z");
    race.title = QStringLiteral("Run club — 10K race");
    race.start = at(runFirst.addDays(7 * 29), 12, 0, "Z");
    race.end = at(runFirst.addDays(7 * 29), 14, 0, "Z");
    write(kGoogle, google, {run, race});

    // The quarterly review also reached the user's Google address.
    VEvent review = makeEvent(google, QStringLiteral("Quarterly business review"),
                              at(a.addDays(2), 13, 0), at(a.addDays(2), 15, 0));
    // Replaces the drawn UID. The work copy has the same one and thus the same file name, but sits
    // in another calendar's folder.
    review.uid = m_sharedMeetingUid;
    review.organizer = kColleagues[0];
    review.attendees = {{kColleagues[0], "ACCEPTED"}, {kGoogleSelf, "NEEDS-ACTION"}};
    write(kGoogle, google, {review});

    VEvent party = makeEvent(google, QStringLiteral("Dinner party"), at(a.addDays(13), 19, 0),
                             at(a.addDays(13), 23, 0));
    // Here the user is the host, and the guests cover all four kinds of reply.
    party.organizer = kGoogleSelf;
    party.attendees = {{kGoogleSelf, "ACCEPTED"},
                       {kFriends[0], "ACCEPTED"},
                       {kFriends[1], "DECLINED"},
                       {kFriends[2], "TENTATIVE"},
                       {kFriends[3], "NEEDS-ACTION"}};
    write(kGoogle, google, {party});
}

void DemoBuilder::writeWorkShowcase()
{
    const QDate a = m_anchor;
    const Producer exchange = Producer::Exchange;
    const QByteArray eastern = "Eastern Standard Time";

    // The user's own weekly meeting in an Outlook-named zone, with a room and an exception.
    const QDate teamFirst = onOrAfter(a.addDays(-180), 1);
    VEvent team = makeEvent(exchange, QStringLiteral("Weekly team meeting"),
                            at(teamFirst, 10, 0, eastern), at(teamFirst, 11, 0, eastern));
    team.rrule = "FREQ=WEEKLY;INTERVAL=1;BYDAY=MO";
    // Carries the same zone name as the start, since an exclusion has to denote the same moment as
    // the occurrence it removes.
    team.exdates = {at(a.addDays(7), 10, 0, eastern)};
    team.organizer = kWorkSelf;
    // Besides plain guests there is a chair, an optional guest and a room, which is listed as an
    // attendee of its own type.
    team.attendees = {{kWorkSelf, "ACCEPTED", "CHAIR"},
                      {kColleagues[1], "ACCEPTED"},
                      {kColleagues[2], "TENTATIVE"},
                      {kColleagues[3], "DECLINED"},
                      {kColleagues[4], "NEEDS-ACTION", "OPT-PARTICIPANT"},
                      {kBoardroom, "ACCEPTED", "NON-PARTICIPANT", "ROOM"}};
    team.location = QStringLiteral("Boardroom 12F");
    VEvent teamMoved = team;
    teamMoved.rrule.clear();
    teamMoved.exdates.clear();
    teamMoved.recurrenceId = at(a.addDays(14), 10, 0, eastern);
    teamMoved.start = at(a.addDays(14), 14, 0, eastern);
    teamMoved.end = at(a.addDays(14), 15, 0, eastern);
    teamMoved.sequence = 1;
    // One zone definition serves both the series and its moved occurrence.
    write(kWork, exchange, {team, teamMoved}, {eastern});

    const QByteArray tokyo = "Tokyo Standard Time";
    const QDate tokyoFirst = onOrAfter(a.addDays(-90), 4);
    VEvent tokyoSync = makeEvent(exchange, QStringLiteral("Sync with Tokyo office"),
                                 at(tokyoFirst, 9, 0, tokyo), at(tokyoFirst, 10, 0, tokyo));
    // The weekday counts in Tokyo: 09:00 there on Thursday is still Wednesday evening in New York.
    tokyoSync.rrule = "FREQ=WEEKLY;COUNT=40;BYDAY=TH";
    tokyoSync.organizer = kColleagues[5];
    tokyoSync.attendees = {{kColleagues[5], "ACCEPTED"}, {kWorkSelf, "ACCEPTED"}};
    tokyoSync.url = "https://teams.microsoft.com/l/meetup-join/19%3ameeting_demo";
    write(kWork, exchange, {tokyoSync}, {tokyo});

    VEvent review = makeEvent(exchange, QStringLiteral("Quarterly business review"),
                              at(a.addDays(2), 13, 0), at(a.addDays(2), 15, 0));
    // The same meeting as in the Google calendar, but here the user has accepted, while that copy
    // still awaits an answer.
    review.uid = m_sharedMeetingUid;
    review.organizer = kColleagues[0];
    review.attendees = {
        {kColleagues[0], "ACCEPTED"}, {kWorkSelf, "ACCEPTED"}, {kColleagues[6], "ACCEPTED"}};
    review.location = QStringLiteral("Boardroom 12F; Microsoft Teams Meeting");
    review.htmlNotes = QStringLiteral(
        "<html><body><p><b>Agenda</b></p><ol><li>Q3 numbers</li><li>Hiring plan</li>"
        "</ol><p><a href=\"https://teams.microsoft.com/\">Join Microsoft Teams Meeting"
        "</a></p></body></html>");
    // The plain-text counterpart of the HTML body above, so the event carries both forms of one
    // description.
    review.notes = QStringLiteral("Agenda\n1. Q3 numbers\n2. Hiring plan\n\nJoin Microsoft "
                                  "Teams Meeting <https://teams.microsoft.com/>");
    write(kWork, exchange, {review});

    struct Reply {
        const char *title;
        // Days after the anchor.
        int day;
        int hour;
        const char *status;
    };
    constexpr Reply kReplies[] = {
        {"Offsite planning", 1, 11, "DECLINED"},
        {"Vendor demo – Fabrikam", 3, 15, "TENTATIVE"},
        {"Interview loop: Staff Engineer", 4, 10, "NEEDS-ACTION"},
    };
    // Index into kColleagues, raised once per invitation so that each comes from someone else.
    // More replies need enough colleagues to match.
    int organizer = 1;
    for (const Reply &reply : kReplies) {
        const When start = at(a.addDays(reply.day), reply.hour, 0);
        VEvent invitation =
            makeEvent(exchange, QString::fromUtf8(reply.title), start, later(start, 60));
        invitation.organizer = kColleagues[organizer];
        invitation.attendees = {{kColleagues[organizer], "ACCEPTED"}, {kWorkSelf, reply.status}};
        ++organizer;
        write(kWork, exchange, {invitation});
    }

    VEvent budget = makeEvent(exchange, QStringLiteral("Canceled: Budget review"),
                              at(a.addDays(2), 9, 0), at(a.addDays(2), 9, 30));
    budget.status = "CANCELLED";
    budget.organizer = kColleagues[0];
    budget.attendees = {{kColleagues[0], "ACCEPTED"}, {kWorkSelf, "ACCEPTED"}};
    write(kWork, exchange, {budget});

    VEvent lunch = makeEvent(exchange, QStringLiteral("Team lunch"), at(a.addDays(4), 12, 0),
                             at(a.addDays(4), 13, 0));
    // The state of the event itself, not a reply: this one has no attendees.
    lunch.status = "TENTATIVE";
    lunch.location = QStringLiteral("Sushi Yasaka");
    write(kWork, exchange, {lunch});

    const QByteArray paris = "Europe/Paris";
    // A timed event that runs across days, from 09:00 on the first to 18:00 on the third.
    VEvent kubecon = makeEvent(exchange, QStringLiteral("KubeCon Europe"),
                               at(a.addDays(30), 9, 0, paris), at(a.addDays(32), 18, 0, paris));
    kubecon.location = QStringLiteral("Paris Expo Porte de Versailles");
    write(kWork, exchange, {kubecon}, {paris});

    // Ends half an hour before it starts, like the laptop backup in the local calendar.
    VEvent quick = makeEvent(exchange, QStringLiteral("Quick sync"), at(a.addDays(1), 14, 30),
                             at(a.addDays(1), 14, 0));
    write(kWork, exchange, {quick});

    // A daily meeting the user declined once.
    const QDate standupFirst = onOrAfter(a.addDays(-150), 1);
    VEvent standup = makeEvent(exchange, QStringLiteral("Daily standup"), at(standupFirst, 9, 15),
                               at(standupFirst, 9, 30));
    standup.rrule =
        "FREQ=WEEKLY;BYDAY=MO,TU,WE,TH,FR;UNTIL=" + dateText(a.addDays(200)) + "T235959";
    standup.organizer = kColleagues[2];
    standup.attendees = {{kColleagues[2], "ACCEPTED"}, {kWorkSelf, "ACCEPTED"}};
    VEvent skipped = standup;
    // No exclusions to clear here, as the series has none.
    skipped.rrule.clear();
    // Equal to the new start because nothing moved; the override exists only to record a different
    // reply.
    skipped.recurrenceId = at(a.addDays(2), 9, 15);
    skipped.start = at(a.addDays(2), 9, 15);
    skipped.end = at(a.addDays(2), 9, 30);
    skipped.attendees = {{kColleagues[2], "ACCEPTED"}, {kWorkSelf, "DECLINED"}};
    write(kWork, exchange, {standup, skipped});

    VEvent offsite =
        makeEvent(exchange, QStringLiteral("Team offsite"), on(a.addDays(21)), on(a.addDays(23)));
    offsite.location = QStringLiteral("Mohonk Mountain House");
    write(kTeamLeave, exchange, {offsite});
}

// ---- Feeds ------------------------------------------------------------------------------

void DemoBuilder::writeFeeds()
{
    // The feeds make no random draws, so they do not disturb the sequence between showcase and
    // bulk. Their files do count towards the bulk target.
    writeHolidays();
    writeBirthdays();
    writeMoonPhases();
}

void DemoBuilder::writeHolidays()
{
    struct Holiday {
        const char *title;
        QDate date;
    };
    // Three calendar years contain the whole range of 365 days either side of the anchor.
    for (int year = m_anchor.year() - 1; year <= m_anchor.year() + 1; ++year) {
        const Holiday holidays[] = {
            {"New Year's Day", QDate(year, 1, 1)},
            {"Martin Luther King Jr. Day", nthWeekday(year, 1, 1, 3)},
            {"Presidents' Day", nthWeekday(year, 2, 1, 3)},
            {"Daylight Saving Time starts", nthWeekday(year, 3, 7, 2)},
            {"Memorial Day", nthWeekday(year, 5, 1, -1)},
            {"Juneteenth", QDate(year, 6, 19)},
            {"Independence Day", QDate(year, 7, 4)},
            {"Labor Day", nthWeekday(year, 9, 1, 1)},
            {"Columbus Day", nthWeekday(year, 10, 1, 2)},
            {"Daylight Saving Time ends", nthWeekday(year, 11, 7, 1)},
            {"Veterans Day", QDate(year, 11, 11)},
            {"Thanksgiving Day", nthWeekday(year, 11, 4, 4)},
            {"Christmas Day", QDate(year, 12, 25)},
        };
        for (const Holiday &holiday : holidays) {
            VEvent event;
            // Date and title make the UID unique and independent of the random sequence: 20
            // January 2025 gives a name beginning "20250120_martin-luther-king-jr-day".
            event.uid =
                dateText(holiday.date) + '_' + slug(holiday.title) + "@holidays.example.org";
            event.title = QString::fromUtf8(holiday.title);
            event.start = on(holiday.date);
            event.end = on(holiday.date.addDays(1));
            event.transparent = true;
            event.stamp = {QDate(year - 1, 12, 1), QTime(0, 0)};
            write(kHolidays, Producer::Feed, {event});
        }
    }
}

void DemoBuilder::writeBirthdays()
{
    for (const Birthday &birthday : kBirthdayList) {
        VEvent event;
        const QDate born(birthday.year, birthday.month, birthday.day);
        // Holds no date, so two people with the same slug would collide on one file name and stop
        // the run.
        event.uid = "birthday-" + slug(birthday.name);
        event.title = QString::fromUtf8(birthday.name) + QStringLiteral("’s Birthday");
        // The series starts on the day of birth, so an occurrence's year minus the start year is
        // the age reached.
        event.start = on(born);
        event.end = on(born.addDays(1));
        event.rrule = "FREQ=YEARLY";
        event.transparent = true;
        event.stamp = {m_anchor.addDays(-30), QTime(8, 0)};
        write(kBirthdays, Producer::Birthdays, {event});
    }
}

void DemoBuilder::writeMoonPhases()
{
    // A new moon at 2000-01-06 18:14 UTC and the mean lunar month, in milliseconds; whole
    // numbers keep the dates the same on every machine.
    constexpr qint64 kNewMoonMs = 947182440000;
    // About 29.53 days.
    constexpr qint64 kLunarMonthMs = 2551442877;
    constexpr qint64 kDayMs = 86400000;
    static const char *const kPhases[] = {"New Moon 🌑", "First Quarter 🌓", "Full Moon 🌕",
                                          "Last Quarter 🌗"};
    const QDate epoch(1970, 1, 1);
    // The window runs from midnight UTC 365 days before the anchor up to, but not including, day
    // 366 after it.
    const qint64 fromMs = epoch.daysTo(m_anchor.addDays(-365)) * kDayMs;
    const qint64 toMs = epoch.daysTo(m_anchor.addDays(366)) * kDayMs;

    // Numbers the quarters from the reference new moon, negative before it. Rounding down finds
    // the last one at or before the window, so the first pass may still fall short and be skipped.
    // The loop ends by the break at the far edge.
    for (qint64 quarter = floorDivide((fromMs - kNewMoonMs) * 4, kLunarMonthMs);; ++quarter) {
        // Computed from the reference each time, so rounding does not add up. Quarter 1 lies
        // 637,860,719 ms, about 7.38 days, after the new moon, on 14 January 2000.
        const qint64 instant = kNewMoonMs + floorDivide(quarter * kLunarMonthMs, 4);
        if (instant >= toMs)
            break;
        if (instant < fromMs)
            continue;
        const QDate day = epoch.addDays(floorDivide(instant, kDayMs));
        // A remainder that is never negative, unlike the % operator's: quarter -1 gives -1 + 4 =
        // 3, the last quarter, where -1 would index outside kPhases.
        const qint64 phase = quarter - 4 * floorDivide(quarter, 4);
        VEvent event;
        event.uid = "moon-" + dateText(day) + '-' + number(phase);
        event.title = QString::fromUtf8(kPhases[phase]);
        event.start = on(day);
        event.end = on(day.addDays(1));
        event.transparent = true;
        event.stamp = {QDate(m_anchor.year() - 1, 1, 1), QTime(0, 0)};
        write(kMoon, Producer::Feed, {event});
    }
}

// ---- Bulk -------------------------------------------------------------------------------

enum class BulkTarget { Home, Family, Google, Jamie, Work, TeamLeave, Personal };

struct BulkWeight {
    BulkTarget target;
    int weight;
};

// The weights sum to 94, not 100, and are relative. They apply to units rather than files: a
// family unit writes two or three files, the others one.
constexpr BulkWeight kBulkWeights[] = {
    {BulkTarget::Home, 14},    {BulkTarget::Family, 14}, {BulkTarget::Google, 18},
    {BulkTarget::Jamie, 7},    {BulkTarget::Work, 30},   {BulkTarget::TeamLeave, 5},
    {BulkTarget::Personal, 6},
};

void DemoBuilder::writeBulk(int targetFiles)
{
    // Starts again from 0, independent of the count in writeFamilyShowcase.
    int unit = 0;
    // The error test also ends the loop: after a failure the file count stops rising and would
    // never reach the target. A final family unit can overshoot the target by up to two files.
    while (m_error.isEmpty() && m_itemFiles < targetFiles)
        writeBulkUnit(unit++);
}

void DemoBuilder::writeBulkUnit(int unit)
{
    // Summed here so that the weights can be changed without keeping a total in step.
    int total = 0;
    for (const BulkWeight &weight : kBulkWeights)
        total += weight.weight;
    // Each entry takes its share off the draw until it fits: 30 less 14 for Home is 16, less 14
    // for Family is 2, and 2 is below Google's 18. As the draw is below the total, one entry is
    // bound to match.
    int draw = m_random.below(total);
    BulkTarget target = BulkTarget::Work;
    for (const BulkWeight &weight : kBulkWeights) {
        if (draw < weight.weight) {
            target = weight.target;
            break;
        }
        draw -= weight.weight;
    }

    switch (target) {
    case BulkTarget::Home: {
        // Drawn in a statement of its own, before the event's draws, to keep the order fixed.
        const QString title = QString::fromUtf8(m_random.pick(kHomeTitles));
        VEvent event = randomEvent(Producer::Apple, title, 8);
        addRandomDetails(event, Producer::Apple);
        write(kHome, Producer::Apple, {event});
        break;
    }
    case BulkTarget::Family: {
        // Created on either side of the share.
        const Producer origin = m_random.percent(50) ? Producer::Apple : Producer::Google;
        const QString title = QString::fromUtf8(m_random.pick(kFamilyTitles));
        VEvent event = randomEvent(origin, title, 10);
        addRandomDetails(event, origin);
        // The origin decides the UID's form and the details, not where the item goes: both sides
        // get it. Every third unit number also reaches the partner, counting units of all targets,
        // not just family ones.
        writeFamily({event}, {}, unit, unit % 3 == 0);
        break;
    }
    case BulkTarget::Google: {
        const QString title = QString::fromUtf8(m_random.pick(kGoogleTitles));
        VEvent event = randomEvent(Producer::Google, title, 6);
        addRandomDetails(event, Producer::Google);
        // One in ten becomes a friend's invitation that the user has accepted.
        if (m_random.percent(10)) {
            const Person &friendPerson = m_random.pick(kFriends);
            event.organizer = friendPerson;
            event.attendees = {{friendPerson, "ACCEPTED"}, {kGoogleSelf, "ACCEPTED"}};
        }
        write(kGoogle, Producer::Google, {event});
        break;
    }
    case BulkTarget::Jamie: {
        const QString title = QString::fromUtf8(m_random.pick(kJamieTitles));
        VEvent event = randomEvent(Producer::Google, title, 10);
        addRandomDetails(event, Producer::Google);
        write(kJamie, Producer::Google, {event});
        break;
    }
    case BulkTarget::Work: {
        const QString title = QString::fromUtf8(m_random.pick(kWorkTitles));
        VEvent event = randomEvent(Producer::Exchange, title, 3);
        addRandomDetails(event, Producer::Exchange);
        // May add guests and rename the event as canceled, so it has to run before the write.
        inviteAtWork(event);
        write(kWork, Producer::Exchange, {event});
        break;
    }
    case BulkTarget::TeamLeave: {
        const QString title = QString::fromUtf8(m_random.pick(kLeaveTitles));
        // The 100 makes every leave entry a whole-day event; none gets random details.
        VEvent event = randomEvent(Producer::Exchange, title, 100);
        write(kTeamLeave, Producer::Exchange, {event});
        break;
    }
    case BulkTarget::Personal: {
        const QString title = QString::fromUtf8(m_random.pick(kPersonalTitles));
        VEvent event = randomEvent(Producer::Local, title, 8);
        addRandomDetails(event, Producer::Local);
        write(kPersonal, Producer::Local, {event});
        break;
    }
    }
}

// Empty, or missing (then made): anything else is somebody's data.
std::optional<QString> prepareRoot(const QString &root)
{
    const QFileInfo info(root);
    // exists() follows links and is false for one whose target is gone. The second test catches
    // that case, which is then refused as not being a folder.
    if (info.exists() || info.isSymLink()) {
        if (!info.isDir())
            return QStringLiteral("%1 exists and is not a folder; nothing was written").arg(root);
        // Hidden and system entries are asked for explicitly, since isEmpty() ignores them by
        // default and a folder of dotfiles would pass as empty.
        if (!QDir(root).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden
                                | QDir::System))
            return QStringLiteral("%1 is not empty; the demo is only written into a new or "
                                  "empty folder, nothing was written")
                .arg(root);
        // No value means go ahead; a value is the message explaining the refusal.
        return std::nullopt;
    }
    if (!QDir().mkpath(root))
        return QStringLiteral("cannot create %1").arg(root);
    return std::nullopt;
}

} // namespace

QDate defaultAnchor(const QDate &today)
{
    // The Monday of today's week: on a Wednesday (3) it goes 1 - 3 = -2 days, on a Monday none.
    return today.addDays(1 - today.dayOfWeek());
}

Result generate(const QString &root, const Options &options)
{
    Result result;
    // Checked before anything touches the disk, so bad options leave no folder behind.
    if (options.scale < 1 || options.scale > kMaxScale || !options.anchor.isValid()) {
        result.error =
            QStringLiteral("the scale must be 1 to %1 and the anchor a valid day").arg(kMaxScale);
        return result;
    }
    if (const std::optional<QString> refused = prepareRoot(root)) {
        result.error = *refused;
        return result;
    }

    // Made absolute so that paths in error messages are complete and do not depend on the working
    // directory.
    DemoBuilder builder(QDir(root).absolutePath(), options.anchor);
    // Bulk comes last because it tops up whatever the showcase and feeds have written. If the
    // layout fails, no items are attempted.
    if (builder.writeLayout()) {
        builder.writeShowcase();
        builder.writeFeeds();
        builder.writeBulk(options.scale * kItemsPerScale);
    }
    // Filled in after a failure too, so the caller can tell how many items were written before it.
    result.itemFiles = builder.itemFiles();
    result.error = builder.error();
    result.ok = result.error.isEmpty();
    return result;
}

QString generate(const QString &root, int scale)
{
    // An empty text means success. The anchor follows the current date, so the output stays the
    // same within a week and shifts with the next.
    return generate(root, Options{scale, defaultAnchor(QDate::currentDate())}).error;
}

} // namespace demo
