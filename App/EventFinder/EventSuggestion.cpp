#include "EventSuggestion.h"

#include "CalendarDatabase/CivilTime.h"
#include "CalendarDatabase/ZoneResolver.h"
#include "Text/Graphemes.h"
#include "Text/IcuText.h"

#include <QChar>
#include <QRegularExpression>
#include <QSet>

#include <unicode/basictz.h>
#include <unicode/calendar.h>
#include <unicode/timezone.h>
#include <unicode/tzrule.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <memory>
#include <string_view>

using IcuText::fromIcu;
using IcuText::toIcu;

namespace {

constexpr qint64 kHourSeconds = 3600;
constexpr qint64 kDaySeconds = 86400;
// A date this long before now is taken for a year the model guessed wrong.
constexpr qint64 kStaleSeconds = 7 * kDaySeconds;
constexpr qsizetype kDayTextLength = 10; // "yyyy-MM-dd"
// The most characters kept of a title or a place, and of notes.
constexpr qsizetype kLineCharacters = 1000;
constexpr qsizetype kNotesCharacters = 10'000;

struct ZoneName {
    std::string_view abbreviation;
    const char *ianaId;
};

// What people write on flyers and in mails, checked before anything else.
constexpr std::array kCommonZones{
    ZoneName{"ET", "America/New_York"},     ZoneName{"EST", "America/New_York"},
    ZoneName{"EDT", "America/New_York"},    ZoneName{"CT", "America/Chicago"},
    ZoneName{"CST", "America/Chicago"},     ZoneName{"CDT", "America/Chicago"},
    ZoneName{"MT", "America/Denver"},       ZoneName{"MST", "America/Denver"},
    ZoneName{"MDT", "America/Denver"},      ZoneName{"PT", "America/Los_Angeles"},
    ZoneName{"PST", "America/Los_Angeles"}, ZoneName{"PDT", "America/Los_Angeles"},
    ZoneName{"BST", "Europe/London"},       ZoneName{"CET", "Europe/Paris"},
    ZoneName{"CEST", "Europe/Paris"},       ZoneName{"AEST", "Australia/Sydney"},
    ZoneName{"AEDT", "Australia/Sydney"},   ZoneName{"JST", "Asia/Tokyo"},
};

// The abbreviations desktop platforms resolve, each to the zone they stand for there; asked
// only when neither the list above nor the time-zone database knows the text.
constexpr std::array kPlatformAbbreviations{
    ZoneName{"ADT", "America/Halifax"},
    ZoneName{"AKDT", "America/Juneau"},
    ZoneName{"AKST", "America/Juneau"},
    ZoneName{"ART", "America/Argentina/Buenos_Aires"},
    ZoneName{"AST", "America/Halifax"},
    ZoneName{"BDT", "Asia/Dhaka"},
    ZoneName{"BRST", "America/Sao_Paulo"},
    ZoneName{"BRT", "America/Sao_Paulo"},
    ZoneName{"CAT", "Africa/Maputo"},
    ZoneName{"CLST", "America/Santiago"},
    ZoneName{"CLT", "America/Santiago"},
    ZoneName{"COT", "America/Bogota"},
    ZoneName{"EAT", "Africa/Nairobi"},
    ZoneName{"EEST", "Europe/Athens"},
    ZoneName{"EET", "Europe/Athens"},
    ZoneName{"GMT", "UTC"},
    ZoneName{"GST", "Asia/Dubai"},
    ZoneName{"HKT", "Asia/Hong_Kong"},
    ZoneName{"HST", "Pacific/Honolulu"},
    ZoneName{"ICT", "Asia/Bangkok"},
    ZoneName{"IRST", "Asia/Tehran"},
    ZoneName{"IST", "Asia/Kolkata"},
    ZoneName{"KST", "Asia/Seoul"},
    ZoneName{"MSD", "Europe/Moscow"},
    ZoneName{"MSK", "Europe/Moscow"},
    ZoneName{"NDT", "America/St_Johns"},
    ZoneName{"NST", "America/St_Johns"},
    ZoneName{"NZDT", "Pacific/Auckland"},
    ZoneName{"NZST", "Pacific/Auckland"},
    ZoneName{"PET", "America/Lima"},
    ZoneName{"PHT", "Asia/Manila"},
    ZoneName{"PKT", "Asia/Karachi"},
    ZoneName{"SGT", "Asia/Singapore"},
    ZoneName{"TRT", "Europe/Istanbul"},
    ZoneName{"UT", "UTC"},
    ZoneName{"UTC", "UTC"},
    ZoneName{"WAT", "Africa/Lagos"},
    ZoneName{"WEST", "Europe/Lisbon"},
    ZoneName{"WET", "Europe/Lisbon"},
    ZoneName{"WIB", "Asia/Jakarta"},
};

const QSet<QString> &placeholderWords()
{
    static const QSet<QString> words{QStringLiteral("null"), QStringLiteral("none"),
                                     QStringLiteral("n/a")};
    return words;
}

// Blanks are the space separators (the no-break spaces among them) and the tab; line breaks
// are not blanks.
bool isBlank(QChar character)
{
    return character == u'\t' || character.category() == QChar::Separator_Space;
}

QString trimmedBlanks(const QString &text)
{
    qsizetype first = 0;
    qsizetype last = text.size();
    while (first < last && isBlank(text.at(first)))
        ++first;
    while (last > first && isBlank(text.at(last - 1)))
        --last;
    return text.sliced(first, last - first);
}

// A decimal integer in ASCII digits with an optional sign, and nothing else around it.
std::optional<qint64> strictInteger(QStringView text)
{
    const QStringView digits =
        text.startsWith(u'+') || text.startsWith(u'-') ? text.sliced(1) : text;
    if (digits.isEmpty() || digits.size() > 18)
        return std::nullopt;
    const bool allDigits = std::all_of(digits.begin(), digits.end(), [](QChar character) {
        return character >= u'0' && character <= u'9';
    });
    if (!allDigits)
        return std::nullopt;
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    return ok ? std::optional(value) : std::nullopt;
}

// A UTC offset as a POSIX TZ rule writes it: hours west of UTC, with minutes and seconds
// when there are any, after a quoted name that is the offset east of UTC.
QString posixOffset(int secondsEast)
{
    const int west = -secondsEast;
    const int magnitude = std::abs(west);
    QString text = (west < 0 ? QStringLiteral("-") : QString()) + QString::number(magnitude / 3600);
    if (magnitude % 3600 != 0)
        text += QStringLiteral(":%1").arg(magnitude / 60 % 60, 2, 10, QLatin1Char('0'));
    if (magnitude % 60 != 0)
        text += QStringLiteral(":%1").arg(magnitude % 60, 2, 10, QLatin1Char('0'));
    const QString name = QStringLiteral("%1%2%3")
                             .arg(secondsEast < 0 ? u'-' : u'+')
                             .arg(std::abs(secondsEast) / 3600, 2, 10, QLatin1Char('0'))
                             .arg(std::abs(secondsEast) / 60 % 60, 2, 10, QLatin1Char('0'));
    return u'<' + name + u'>' + text;
}

// The day and wall time of a yearly change as a POSIX TZ rule writes it ("M4.5.0/2": the last
// Sunday of April, at 2:00 of the time in force before it); nothing for a day it cannot say.
// `savingsBefore` and `rawOffset` (milliseconds) turn a time given in standard time or UTC
// into that wall time.
std::optional<QString> posixChange(const icu::DateTimeRule &rule, int savingsBefore, int rawOffset)
{
    int week = 0;
    switch (rule.getDateRuleType()) {
    case icu::DateTimeRule::DOW:
        week = rule.getRuleWeekInMonth() == -1 ? 5 : rule.getRuleWeekInMonth();
        break;
    case icu::DateTimeRule::DOW_GEQ_DOM:
        if ((rule.getRuleDayOfMonth() - 1) % 7 == 0)
            week = (rule.getRuleDayOfMonth() - 1) / 7 + 1;
        break;
    default:
        break;
    }
    if (week < 1 || week > 5)
        return std::nullopt;
    int wallMillis = rule.getRuleMillisInDay();
    if (rule.getTimeRuleType() == icu::DateTimeRule::STANDARD_TIME)
        wallMillis += savingsBefore;
    else if (rule.getTimeRuleType() == icu::DateTimeRule::UTC_TIME)
        wallMillis += rawOffset + savingsBefore;
    const int wallSeconds = wallMillis / 1000;
    return QStringLiteral("M%1.%2.%3/%4:%5:%6")
        .arg(rule.getRuleMonth() + 1)
        .arg(week)
        .arg(rule.getRuleDayOfWeek() - 1)
        .arg(wallSeconds / 3600)
        .arg(wallSeconds / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(wallSeconds % 60, 2, 10, QLatin1Char('0'));
}

// A zone that only ICU's copy of the database holds (the System V names), made from ICU's
// rules as they stand now: its standard offset and, when it keeps daylight time, its yearly
// changes, as a POSIX TZ rule that QTimeZone reads.
std::optional<QTimeZone> zoneFromIcuRules(const icu::UnicodeString &id)
{
    const std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createTimeZone(id));
    const auto *rules = dynamic_cast<const icu::BasicTimeZone *>(zone.get());
    if (!rules)
        return std::nullopt;
    icu::InitialTimeZoneRule *initialRule = nullptr;
    icu::AnnualTimeZoneRule *standardRule = nullptr;
    icu::AnnualTimeZoneRule *daylightRule = nullptr;
    UErrorCode status = U_ZERO_ERROR;
    rules->getSimpleRulesNear(icu::Calendar::getNow(), initialRule, standardRule, daylightRule,
                              status);
    const std::unique_ptr<icu::InitialTimeZoneRule> initial(initialRule);
    const std::unique_ptr<icu::AnnualTimeZoneRule> standard(standardRule);
    const std::unique_ptr<icu::AnnualTimeZoneRule> daylight(daylightRule);
    if (U_FAILURE(status) || !initial)
        return std::nullopt;
    QString rule = posixOffset(initial->getRawOffset() / 1000);
    if (standard && daylight) {
        const int raw = standard->getRawOffset();
        const int savings = daylight->getDSTSavings();
        const auto start = posixChange(*daylight->getRule(), 0, raw);
        const auto end = posixChange(*standard->getRule(), savings, raw);
        if (!start || !end)
            return std::nullopt;
        rule = posixOffset(raw / 1000) + posixOffset((raw + savings) / 1000) + u',' + *start + u','
               + *end;
    }
    const QTimeZone made(rule.toLatin1());
    return made.isValid() ? std::optional(made) : std::nullopt;
}

// A zone the time-zone database knows by this name. Qt lists the canonical names; ICU's copy
// of the database also knows the links (US/Pacific, Asia/Calcutta) and the names Qt leaves
// out (Etc/GMT-5). A link becomes a zone Qt lists with the same rules where there is one,
// else the system's zone of that name, else one made from ICU's rules. Never a zone made from
// an unknown word: Qt would make one at zero offset.
std::optional<QTimeZone> knownZone(const QString &name)
{
    const QByteArray id = name.toUtf8();
    if (QTimeZone::isTimeZoneIdAvailable(id))
        return QTimeZone(id);
    const icu::UnicodeString icuName = toIcu(name);
    const int32_t count = icu::TimeZone::countEquivalentIDs(icuName);
    for (int32_t index = 0; index < count; ++index) {
        const QByteArray equivalentId =
            fromIcu(icu::TimeZone::getEquivalentID(icuName, index)).toUtf8();
        if (QTimeZone::isTimeZoneIdAvailable(equivalentId))
            return QTimeZone(equivalentId);
    }
    icu::UnicodeString canonical;
    UBool isSystemId = false;
    UErrorCode status = U_ZERO_ERROR;
    icu::TimeZone::getCanonicalID(icuName, canonical, isSystemId, status);
    if (U_FAILURE(status) || !isSystemId)
        return std::nullopt;
    for (const QByteArray &systemId : {id, fromIcu(canonical).toUtf8()}) {
        // The system's zones keep their own name, whatever the instant.
        if (const caldb::ZonePtr zone = caldb::zones::system(systemId))
            return zone->timeZoneAt(0);
    }
    return zoneFromIcuRules(canonical);
}

template <std::size_t N>
std::optional<QTimeZone> lookUp(const std::array<ZoneName, N> &table, const QString &upperCased)
{
    const auto row = std::find_if(table.begin(), table.end(), [&](const ZoneName &entry) {
        return upperCased
               == QLatin1StringView(entry.abbreviation.data(),
                                    qsizetype(entry.abbreviation.size()));
    });
    if (row == table.end())
        return std::nullopt;
    return knownZone(QString::fromLatin1(row->ianaId));
}

// A date and clock time in `zone` as an instant, read leniently: a clock time that a change to
// daylight-saving time skips is read with the offset in force before the change, so it lands
// as far after the change as it was meant after the skipped hour's start.
std::optional<QDateTime> instant(QDate date, QTime clock, const QTimeZone &zone)
{
    if (!date.isValid() || !zone.isValid())
        return std::nullopt;
    const QDateTime exact(date, clock, zone);
    if (exact.isValid())
        return exact;
    const QDateTime asUtc(date, clock, QTimeZone::utc());
    const int offsetBefore = zone.offsetFromUtc(asUtc.addSecs(-kDaySeconds));
    const QDateTime moved = asUtc.addSecs(-offsetBefore).toTimeZone(zone);
    return moved.isValid() ? std::optional(moved) : std::nullopt;
}

// A day past the month's end runs on into the next month (30 February is 2 March in 2026).
std::optional<QDateTime> instant(const EventSuggestion::Day &day, QTime clock,
                                 const QTimeZone &zone)
{
    const QDate firstOfMonth(day.year, day.month, 1);
    if (!firstOfMonth.isValid())
        return std::nullopt;
    return instant(firstOfMonth.addDays(day.day - 1), clock, zone);
}

// The same clock time on the next date of the moment's own zone.
std::optional<QDateTime> dayLater(const QDateTime &moment, const QTimeZone &zone)
{
    return instant(moment.date().addDays(1), moment.time(), zone);
}

// Unicode's mandatory line breaks: LF, VT, FF, CR (CR LF is one break), NEL and the line and
// paragraph separators.
bool isLineBreak(QChar character)
{
    switch (character.unicode()) {
    case u'\n':
    case u'\v':
    case u'\f':
    case u'\r':
    case 0x0085:
    case 0x2028:
    case 0x2029:
        return true;
    default:
        return false;
    }
}

// The embeddings and overrides (LRE, RLE, PDF, LRO, RLO) make the order a reader sees differ
// from the order of the text. The marks and isolates that ordinary right-to-left text uses
// are not among them.
bool isDirectionalOverride(QChar character)
{
    return character.unicode() >= 0x202A && character.unicode() <= 0x202E;
}

// The model's text as it may be shown and written to a calendar file: each line break as
// `lineBreak` (a space in a text of one line), no other control character than the tab, no
// directional overrides, white space trimmed, and at most `maxCharacters` characters.
QString plainText(const QString &text, qsizetype maxCharacters, QChar lineBreak)
{
    QString kept;
    kept.reserve(text.size());
    for (qsizetype index = 0; index < text.size(); ++index) {
        const QChar character = text.at(index);
        const bool crBeforeLf =
            character == u'\r' && index + 1 < text.size() && text.at(index + 1) == u'\n';
        if (crBeforeLf || isDirectionalOverride(character))
            continue;
        if (isLineBreak(character))
            kept += lineBreak;
        else if (character == u'\t' || character.category() != QChar::Other_Control)
            kept += character;
    }
    return Graphemes::leading(kept.trimmed(), maxCharacters).trimmed();
}

std::optional<QString> clean(const std::optional<QString> &text, qsizetype maxCharacters,
                             QChar lineBreak)
{
    if (!text)
        return std::nullopt;
    const QString plain = plainText(*text, maxCharacters, lineBreak);
    if (plain.isEmpty() || placeholderWords().contains(plain.toLower()))
        return std::nullopt;
    return plain;
}

qsizetype letterCount(const QString &text)
{
    const QList<uint> characters = text.toUcs4();
    return std::count_if(characters.begin(), characters.end(), [](char32_t character) {
        return QChar::isLetter(character) || QChar::isMark(character);
    });
}

// In every run of non-white-space characters the first letter or digit upper case and the
// rest lower case: "(BOOK CLUB)" becomes "(Book Club)", "7PM SHOW" becomes "7pm Show".
QString capitalized(const QString &text)
{
    QString result;
    result.reserve(text.size());
    bool startsWord = true;
    for (const char32_t character : text.toUcs4()) {
        const QString single = QString::fromUcs4(&character, 1);
        if (QChar::isSpace(character)) {
            result += single;
            startsWord = true;
        } else {
            result += startsWord ? single.toUpper() : single.toLower();
            startsWord = startsWord && !QChar::isLetterOrNumber(character);
        }
    }
    return result;
}

// The year the model wrote is often last year's when the text gave none. A date more than a
// week past whose year the text does not show moves on by a year, or two when that is still
// past.
int yearBump(const EventSuggestion::Day &startDay, const QDateTime &now, const QTimeZone &zone,
             const QString &sourceText)
{
    if (sourceText.contains(QString::number(startDay.year)))
        return 0;
    const auto startOfDay = instant(startDay, QTime(0, 0), zone);
    const QDateTime stale = now.addSecs(-kStaleSeconds);
    if (!startOfDay || *startOfDay >= stale)
        return 0;
    EventSuggestion::Day nextYear = startDay;
    ++nextYear.year;
    const auto nextYearStart = instant(nextYear, QTime(0, 0), zone);
    return nextYearStart && *nextYearStart < stale ? 2 : 1;
}

// The days of an event as written, after the year correction. Without a written end day the
// last day is the first.
struct WrittenDays {
    EventSuggestion::Day first;
    EventSuggestion::Day last;
    bool lastWritten = false;
};

WrittenDays writtenDays(const EventSuggestion::Day &first,
                        const std::optional<EventSuggestion::Day> &last, int addedYears)
{
    WrittenDays days{first, last.value_or(first), last.has_value()};
    days.first.year += addedYears;
    days.last.year += addedYears;
    return days;
}

// Start, end and zone of a timed event; nothing when the start does not convert.
bool placeTimed(EventSuggestion &suggestion, const EventDraft &draft, const WrittenDays &days,
                const EventSuggestion::Clock &startClock, const std::optional<QTimeZone> &eventZone,
                const QTimeZone &userZone)
{
    const QTimeZone working = eventZone.value_or(userZone);
    const auto start = instant(days.first, QTime(startClock.hour, startClock.minute), working);
    if (!start)
        return false;
    suggestion.start = *start;
    suggestion.end = start->addSecs(kHourSeconds);

    const auto endClock = draft.endTime ? EventSuggestion::time(*draft.endTime) : std::nullopt;
    if (endClock) {
        auto candidate = instant(days.last, QTime(endClock->hour, endClock->minute), working);
        if (candidate && *candidate <= *start && !days.lastWritten)
            candidate = dayLater(*candidate, working).value_or(*candidate);
        if (candidate && *candidate > *start)
            suggestion.end = *candidate;
    }

    if (eventZone && eventZone->offsetFromUtc(*start) != userZone.offsetFromUtc(*start))
        suggestion.timeZone = eventZone;
    suggestion.isAllDay = false;
    return true;
}

// Start and end of an all-day event: from the first midnight to the one after the last day.
bool placeAllDay(EventSuggestion &suggestion, const WrittenDays &days, const QTimeZone &userZone)
{
    const auto start = instant(days.first, QTime(0, 0), userZone);
    if (!start)
        return false;
    QDateTime lastDay = *start;
    if (days.lastWritten) {
        const auto end = instant(days.last, QTime(0, 0), userZone);
        if (end && *end >= *start)
            lastDay = *end;
    }
    suggestion.start = *start;
    suggestion.end = dayLater(lastDay, userZone).value_or(lastDay.addSecs(kDaySeconds));
    suggestion.timeZone.reset();
    suggestion.isAllDay = true;
    return true;
}

bool inCalendarYears(const QDateTime &moment)
{
    const int year = moment.date().year();
    return year >= caldb::civil::kMinYear && year <= caldb::civil::kMaxYear;
}

// Whether the start and end lie in the years a calendar shows and a file holds, in every form
// they may be written in: the days of the user's zone for an all-day event; for a timed one
// also UTC and the event's own zone.
bool withinCalendarYears(const EventSuggestion &suggestion, const QTimeZone &userZone)
{
    return std::ranges::all_of(
        std::array{suggestion.start, suggestion.end}, [&](const QDateTime &moment) {
            if (!inCalendarYears(moment.toTimeZone(userZone)))
                return false;
            if (suggestion.isAllDay)
                return true;
            return inCalendarYears(moment.toUTC())
                   && (!suggestion.timeZone
                       || inCalendarYears(moment.toTimeZone(*suggestion.timeZone)));
        });
}

} // namespace

QList<EventSuggestion> EventSuggestion::suggestions(const QList<EventDraft> &drafts,
                                                    const QDateTime &now, const QTimeZone &zone,
                                                    const QString &sourceText)
{
    QList<EventSuggestion> kept;
    QSet<QString> seenKeys;
    for (const EventDraft &draft : drafts) {
        auto suggestion = make(draft, now, zone, sourceText);
        if (!suggestion)
            continue;
        // Whole seconds: the same title at the same instant is the same event.
        const QString key = suggestion->title.toLower() + u'|'
                            + QString::number(suggestion->start.toSecsSinceEpoch());
        if (seenKeys.contains(key))
            continue;
        seenKeys.insert(key);
        kept.append(std::move(*suggestion));
    }
    return kept;
}

std::optional<EventSuggestion> EventSuggestion::make(const EventDraft &draft, const QDateTime &now,
                                                     const QTimeZone &zone,
                                                     const QString &sourceText)
{
    EventSuggestion suggestion;
    suggestion.title = tidyTitle(plainText(draft.title, kLineCharacters, u' '));
    if (suggestion.title.isEmpty())
        return std::nullopt;
    const std::optional<Day> writtenStart = day(draft.startDate);
    if (!writtenStart)
        return std::nullopt;
    const std::optional<Day> writtenEnd = draft.endDate ? day(*draft.endDate) : std::nullopt;
    const auto startClock = draft.startTime ? time(*draft.startTime) : std::nullopt;
    const auto eventZone =
        startClock && draft.timeZone ? EventSuggestion::zone(*draft.timeZone) : std::nullopt;
    const QTimeZone working = eventZone.value_or(zone);

    const int bump = yearBump(*writtenStart, now, working, sourceText);
    const WrittenDays days = writtenDays(*writtenStart, writtenEnd, bump);
    const bool placed = startClock
                            ? placeTimed(suggestion, draft, days, *startClock, eventZone, zone)
                            : placeAllDay(suggestion, days, zone);
    if (!placed || !withinCalendarYears(suggestion, zone))
        return std::nullopt;
    suggestion.location = clean(draft.location, kLineCharacters, u' ');
    suggestion.notes = clean(draft.notes, kNotesCharacters, u'\n');
    suggestion.id = QUuid::createUuid();
    return suggestion;
}

std::optional<EventSuggestion::Day> EventSuggestion::day(const QString &text)
{
    const QString head = Graphemes::leading(trimmedBlanks(text), kDayTextLength);
    QList<qint64> numbers;
    for (const QStringView piece : QStringView(head).split(u'-', Qt::SkipEmptyParts)) {
        if (const auto number = strictInteger(piece))
            numbers.append(*number);
    }
    if (numbers.size() != 3)
        return std::nullopt;
    const qint64 year = numbers[0];
    const qint64 month = numbers[1];
    const qint64 dayOfMonth = numbers[2];
    if (month < 1 || month > 12 || dayOfMonth < 1 || dayOfMonth > 31)
        return std::nullopt;
    // Ten characters hold at most a six-digit year beside a month and a day.
    return Day{int(year), int(month), int(dayOfMonth)};
}

std::optional<EventSuggestion::Clock> EventSuggestion::time(const QString &text)
{
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(
            QStringLiteral(R"((\d{1,2})(?::(\d{2}))?(?::\d{2})?\s*(a|p)?\.?(?:m\.?)?)")),
        QRegularExpression::UseUnicodePropertiesOption);
    const QRegularExpressionMatch match = pattern.match(trimmedBlanks(text).toLower());
    if (!match.hasMatch())
        return std::nullopt;
    const auto hourFound = strictInteger(match.capturedView(1));
    if (!hourFound)
        return std::nullopt;
    qint64 hour = *hourFound;
    qint64 minute = 0;
    if (match.hasCaptured(2)) {
        const auto minuteFound = strictInteger(match.capturedView(2));
        if (!minuteFound)
            return std::nullopt;
        minute = *minuteFound;
    }
    const QStringView meridiem = match.capturedView(3);
    if (!meridiem.isEmpty()) {
        if (hour < 1 || hour > 12)
            return std::nullopt;
        if (hour == 12)
            hour = 0;
        if (meridiem == u"p")
            hour += 12;
    }
    if (hour > 24 || minute > 59)
        return std::nullopt;
    if (hour == 24)
        return Clock{23, 59};
    return Clock{int(hour), int(minute)};
}

std::optional<QTimeZone> EventSuggestion::zone(const QString &text)
{
    const QString name = trimmedBlanks(text);
    if (name.isEmpty())
        return std::nullopt;
    if (name.contains(u'/')) {
        if (auto found = knownZone(name))
            return found;
    }
    const QString upperCased = name.toUpper();
    if (auto found = lookUp(kCommonZones, upperCased))
        return found;
    if (auto found = knownZone(name))
        return found;
    return lookUp(kPlatformAbbreviations, upperCased);
}

QString EventSuggestion::tidyTitle(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (letterCount(trimmed) < 4)
        return trimmed;
    if (trimmed != trimmed.toUpper())
        return trimmed;
    if (trimmed == trimmed.toLower())
        return trimmed;
    return capitalized(trimmed);
}
