#include "DetailFormat.h"

#include "Detail/LinkDetector.h"
#include "Detail/LocaleTexts.h"
#include "Detail/ValidUtf16.h"
#include "Text/DateTexts.h"

#include <QRegularExpression>
#include <QStringDecoder>
#include <QStringList>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <array>
#include <cmath>

namespace DetailFormat {
namespace {

// Skeletons of the dates and times this sheet writes; ICU orders the fields as the locale does.
constexpr QStringView kDayWithWeekday = u"EEEEMMMdy";    // Monday, Jan 5, 2026
constexpr QStringView kShortDay = u"EEEMMMdy";           // Mon, Jan 5, 2026
constexpr QStringView kShortDayTime = u"EEEMMMdjm";      // Mon, Jan 5, 9:00 AM
constexpr QStringView kShortDayYearTime = u"EEEMMMdyjm"; // Mon, Jan 5, 2026, 9:00 AM
constexpr QStringView kShortTime = u"jm";                // 9:00 AM
constexpr QStringView kAbbreviatedDate = u"yMMMd";       // Jan 5, 2026
constexpr QStringView kAbbreviatedDateTime = u"yMMMdjm"; // Jan 5, 2026, 9:00 AM

QDate dayIn(const QDateTime &instant, const QTimeZone &zone)
{
    return instant.toTimeZone(zone).date();
}

// The instant that decides which day an event ends on: a second before its end, so an event
// that ends at midnight ends on the day before, and never before its start.
QDateTime lastInstant(const QDateTime &start, const QDateTime &end)
{
    return std::max(start, end.addSecs(-1));
}

QString shortTime(const QDateTime &instant, const QTimeZone &zone, const QLocale &locale)
{
    return DateTexts::format(instant, kShortTime, locale, zone);
}

// The clock times of an event within a day: "9:00 – 10:30 AM" on one day, both times in full
// across midnight, the start alone when the event has no length.
QString times(const QDateTime &start, const QDateTime &end, const QTimeZone &zone,
              const QLocale &locale)
{
    if (end <= start)
        return shortTime(start, zone, locale);
    if (dayIn(start, zone) == dayIn(end, zone))
        return DateTexts::interval(start, end, kShortTime, locale, zone);
    return shortTime(start, zone, locale) + QStringLiteral(" \u2013 ")
           + shortTime(end, zone, locale);
}

// UTC and the names it goes by, which say nothing about where an event takes place.
bool isUtcAlias(const QByteArray &id)
{
    static constexpr std::array kPrefixes = {"Etc/", "GMT", "UTC"};
    static constexpr std::array kNames = {"UCT", "Universal", "Zulu", "Greenwich"};
    return std::any_of(kPrefixes.begin(), kPrefixes.end(),
                       [&](const char *prefix) { return id.startsWith(prefix); })
           || std::any_of(kNames.begin(), kNames.end(),
                          [&](const char *name) { return id == name; });
}

QString every(int interval, const char *singular, const char *plural)
{
    if (interval > 1)
        return QStringLiteral("Every %1 %2").arg(interval).arg(QLatin1String(plural));
    return QStringLiteral("Every ") + QLatin1String(singular);
}

QString recurrenceHead(const caldb::RecurrenceRule &rule)
{
    using caldb::RecurrenceFrequency;
    switch (rule.frequency) {
    case RecurrenceFrequency::Daily:
        return every(rule.interval, "day", "days");
    case RecurrenceFrequency::Weekly:
        return every(rule.interval, "week", "weeks");
    case RecurrenceFrequency::Monthly:
        return every(rule.interval, "month", "months");
    case RecurrenceFrequency::Yearly:
        return every(rule.interval, "year", "years");
    }
    return QStringLiteral("Repeats");
}

QString ordinalWord(int n)
{
    switch (n) {
    case 1:
        return QStringLiteral("first");
    case 2:
        return QStringLiteral("second");
    case 3:
        return QStringLiteral("third");
    case 4:
        return QStringLiteral("fourth");
    case 5:
        return QStringLiteral("fifth");
    case -1:
        return QStringLiteral("last");
    case -2:
        return QStringLiteral("second to last");
    default:
        return QStringLiteral("#") + QString::number(n);
    }
}

// Monday to Friday of every week, each once and without a week number.
bool isEveryWeekday(const caldb::RecurrenceRule &rule)
{
    if (rule.frequency != caldb::RecurrenceFrequency::Weekly || rule.interval >= 2
        || rule.daysOfTheWeek.size() != 5)
        return false;
    int seen = 0; // bit per weekday number
    for (const caldb::RecurrenceDayOfWeek &day : rule.daysOfTheWeek) {
        if (day.weekNumber == 0 && day.dayOfTheWeek >= 1 && day.dayOfTheWeek <= 7)
            seen |= 1 << day.dayOfTheWeek;
    }
    constexpr int kMondayToFriday = (1 << 2) | (1 << 3) | (1 << 4) | (1 << 5) | (1 << 6);
    return seen == kMondayToFriday;
}

QString weekdayPhrases(const caldb::RecurrenceRule &rule, const QLocale &locale)
{
    const int onlyPosition = rule.setPositions.size() == 1 ? rule.setPositions.first() : 0;
    QStringList phrases;
    phrases.reserve(rule.daysOfTheWeek.size());
    for (const caldb::RecurrenceDayOfWeek &day : rule.daysOfTheWeek) {
        const QString name = LocaleTexts::weekdayName(day.dayOfTheWeek, locale);
        const int position = day.weekNumber != 0 ? day.weekNumber : onlyPosition;
        phrases.append(position != 0 ? ordinalWord(position) + u' ' + name : name);
    }
    return LocaleTexts::joined(phrases, QLocale());
}

QString recurrenceEnd(const caldb::RecurrenceRule &rule, const QTimeZone &calendar,
                      const QLocale &locale)
{
    if (!rule.recurrenceEnd)
        return {};
    if (rule.recurrenceEnd->endDate) {
        return QStringLiteral(", until ")
               + DateTexts::format(*rule.recurrenceEnd->endDate, kAbbreviatedDate, locale,
                                   calendar);
    }
    const int count = rule.recurrenceEnd->occurrenceCount;
    if (count < 1)
        return {};
    if (count == 1)
        return QStringLiteral(", once");
    return QStringLiteral(", %1 times").arg(count);
}

// The span of an alarm offset in whole minutes, in at most two units: the two largest that
// are not zero, the smaller rounded to the nearest (90 minutes: 1 hour, 30 minutes; 1 day and
// 30 minutes: 1 day, 30 minutes; 1 week, 2 days and 3 hours: 1 week, 2 days).
LocaleTexts::Span alarmSpan(qint64 seconds)
{
    static constexpr std::array<qint64, 4> kMinutesPer = {7 * 24 * 60, 24 * 60, 60, 1};
    qint64 minutes = (seconds + 30) / 60; // halves round up
    std::array<qint64, 4> values{};
    // Two rounds: rounding the smaller unit may carry into a larger one (6 days, 23.6 hours).
    for (int round = 0; round < 2; ++round) {
        qint64 rest = minutes;
        for (size_t unit = 0; unit < values.size(); ++unit) {
            values[unit] = rest / kMinutesPer[unit];
            rest %= kMinutesPer[unit];
        }
        const auto first =
            std::find_if(values.begin(), values.end(), [](qint64 value) { return value != 0; });
        if (first == values.end())
            break;
        const auto second =
            std::find_if(first + 1, values.end(), [](qint64 value) { return value != 0; });
        // The smallest unit shown: the second when there is one, else the first.
        const size_t shown = size_t((second != values.end() ? second : first) - values.begin());
        const qint64 step = kMinutesPer[shown];
        minutes = (minutes + step / 2) / step * step;
    }
    return {values[0], values[1], values[2], values[3]};
}

// Character entities, ignoring case. "&amp;" is decoded like the others but its result is
// never read again, so an escaped entity ("&amp;lt;") stays an entity ("&lt;").
struct Entity {
    QLatin1StringView name;
    QChar character;
};
const std::array<Entity, 7> kEntities = {{
    {QLatin1StringView("&nbsp;"), u' '},
    {QLatin1StringView("&lt;"), u'<'},
    {QLatin1StringView("&gt;"), u'>'},
    {QLatin1StringView("&quot;"), u'"'},
    {QLatin1StringView("&#39;"), u'\''},
    {QLatin1StringView("&apos;"), u'\''},
    {QLatin1StringView("&amp;"), u'&'},
}};

// One pass over the text: QString::replace moves the rest of the text for every thousand
// matches, which a long text full of entities would pay for many times.
QString withEntitiesDecoded(QStringView text)
{
    QString out;
    out.reserve(text.size());
    qsizetype copied = 0;
    for (qsizetype at = text.indexOf(u'&'); at >= 0; at = text.indexOf(u'&', at)) {
        const QStringView rest = text.sliced(at);
        const auto entity = std::find_if(kEntities.begin(), kEntities.end(), [&](const Entity &e) {
            return rest.startsWith(e.name, Qt::CaseInsensitive);
        });
        if (entity == kEntities.end()) {
            ++at;
            continue;
        }
        out += text.sliced(copied, at - copied);
        out += entity->character;
        at = copied = at + entity->name.size();
    }
    out += text.sliced(copied);
    return out;
}

// Line ends made uniform: CR LF becomes LF, in one pass.
QString withUnixLineEnds(QStringView text)
{
    QString out;
    out.reserve(text.size());
    qsizetype copied = 0;
    for (qsizetype at = text.indexOf(u"\r\n"); at >= 0; at = text.indexOf(u"\r\n", copied)) {
        out += text.sliced(copied, at - copied);
        copied = at + 1; // the LF starts the next stretch
    }
    out += text.sliced(copied);
    return out;
}

QRegularExpression caseless(const QString &pattern)
{
    return QRegularExpression(pattern, QRegularExpression::CaseInsensitiveOption);
}

// Whether the notes hold any tag that marks them as HTML.
bool looksLikeHtml(const QString &text)
{
    static const QRegularExpression tag =
        caseless(QStringLiteral(R"(<(br|p|div|a|b|i|u|ul|ol|li|span|strong|em)\b[^>]*>)"
                                R"(|</(p|div|a|b|i|u|ul|ol|li|span|strong|em)>)"));
    return tag.match(text).hasMatch();
}

// The text with every "<…>" (at least one character between the brackets) removed, the
// leftmost first. Written out rather than as a pattern: a "<" that is never closed would make
// a pattern scan to the end of the text from each one of them.
QString withoutTags(QStringView text)
{
    QString out;
    out.reserve(text.size());
    qsizetype i = 0;
    while (i < text.size()) {
        const qsizetype open = text.indexOf(u'<', i);
        if (open < 0)
            break;
        const qsizetype close = text.indexOf(u'>', open + 1);
        if (close < 0)
            break; // no tag can close any more
        out += text.sliced(i, open - i);
        if (close == open + 1) {
            out += QStringView(u"<>");
        }
        i = close + 1;
    }
    out += text.sliced(i);
    return out;
}

QStringView trimmedSpacesAndTabs(QStringView text)
{
    const auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    qsizetype from = 0;
    qsizetype to = text.size();
    while (from < to && blank(text[from]))
        ++from;
    while (to > from && blank(text[to - 1]))
        --to;
    return text.sliced(from, to - from);
}

// An anchor as text: its label and its target in brackets, or the target alone when the
// label adds nothing (empty, the target itself, or its end such as the target without its
// scheme).
QString anchorText(const QString &target, QStringView labelMarkup)
{
    const QString stripped = withoutTags(labelMarkup);
    const QStringView label = trimmedSpacesAndTabs(stripped);
    if (label.isEmpty() || label == target || target.endsWith(label))
        return target;
    return label.toString() + QStringLiteral(" (") + target + QStringLiteral(")");
}

// Anchors with a target become text. An opening tag is found by a pattern and its end
// "</a>" by a plain search; an anchor whose end is missing stops the search, as no later
// anchor can be closed either. Each stretch of text is looked at a bounded number of times,
// so an unclosed anchor does not make the work grow with the square of the length.
// `text` must be valid UTF-16.
QString withAnchorsAsText(const QString &text)
{
    static const QRegularExpression opening = caseless(QStringLiteral(R"(<a\b)"));
    static const QRegularExpression anchor(
        QStringLiteral(R"(<a\b[^>]*href\s*=\s*["']([^"']*)["'][^>]*>)"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    // Each match would check the whole text for valid UTF-16 again; the caller did it once.
    constexpr auto kChecked = QRegularExpression::DontCheckSubjectStringMatchOption;
    QString out;
    qsizetype copied = 0; // text before this is in `out`
    qsizetype search = 0;
    while (true) {
        const QRegularExpressionMatch candidate =
            opening.match(text, search, QRegularExpression::NormalMatch, kChecked);
        if (!candidate.hasMatch())
            break;
        const qsizetype start = candidate.capturedStart();
        const QRegularExpressionMatch tag =
            anchor.match(text, start, QRegularExpression::NormalMatch,
                         QRegularExpression::AnchorAtOffsetMatchOption | kChecked);
        if (!tag.hasMatch()) {
            // An "<a" before the same ">" could only match if this one did.
            const qsizetype close = text.indexOf(u'>', start);
            if (close < 0)
                break;
            search = close + 1;
            continue;
        }
        const qsizetype labelStart = tag.capturedEnd();
        const qsizetype end =
            text.indexOf(QLatin1StringView("</a>"), labelStart, Qt::CaseInsensitive);
        if (end < 0)
            break;
        out += QStringView(text).sliced(copied, start - copied);
        out += anchorText(tag.captured(1), QStringView(text).sliced(labelStart, end - labelStart));
        copied = search = end + 4;
    }
    if (copied == 0)
        return text;
    out += QStringView(text).sliced(copied);
    return out;
}

} // namespace

When when(const QDateTime &start, const QDateTime &end, bool allDay, const QTimeZone &calendar,
          const QLocale &locale)
{
    const QDateTime last = lastInstant(start, end);
    const QDate startDay = dayIn(start, calendar);
    const QDate lastDay = dayIn(last, calendar);
    const bool sameDay = startDay == lastDay;
    if (sameDay) {
        const QString dayText = DateTexts::format(start, kDayWithWeekday, locale, calendar);
        return {dayText, allDay ? QStringLiteral("All day") : times(start, end, calendar, locale)};
    }
    if (allDay) {
        const qint64 days = std::max<qint64>(0, startDay.daysTo(lastDay)) + 1;
        return {DateTexts::interval(start, last, kShortDay, locale, calendar),
                QStringLiteral("All day \u00b7 %1 days").arg(days)};
    }
    const bool sameYear = startDay.year() == dayIn(end, calendar).year();
    return {DateTexts::format(start, sameYear ? kShortDayTime : kShortDayYearTime, locale, calendar)
                + QStringLiteral(" \u2013"),
            DateTexts::format(end, kShortDayYearTime, locale, calendar)};
}

std::optional<QString> timeZoneNote(const QDateTime &start, const QDateTime &end,
                                    const std::optional<QTimeZone> &eventZone,
                                    const QTimeZone &calendar, const QLocale &locale)
{
    if (!eventZone || !eventZone->isValid())
        return std::nullopt;
    const QTimeZone &zone = *eventZone;
    if (zone.offsetFromUtc(start) == calendar.offsetFromUtc(start)
        && zone.offsetFromUtc(end) == calendar.offsetFromUtc(end))
        return std::nullopt;
    const bool sameDay = dayIn(start, zone) == dayIn(lastInstant(start, end), zone);
    const QString text = sameDay ? times(start, end, zone, locale)
                                 : DateTexts::interval(start, end, kShortDayTime, locale, zone);
    return text + u' ' + LocaleTexts::genericZoneName(zone, locale);
}

std::optional<QTimeZone> eventZone(const QList<std::optional<QTimeZone>> &zones,
                                   const QDateTime &start, const QTimeZone &calendar)
{
    QList<QTimeZone> kept;
    for (const std::optional<QTimeZone> &zone : zones) {
        if (!zone || !zone->isValid())
            continue;
        if (zone->offsetFromUtc(start) != 0 || !isUtcAlias(zone->id()))
            kept.append(*zone);
    }
    if (kept.isEmpty())
        return std::nullopt;
    const int calendarOffset = calendar.offsetFromUtc(start);
    const bool viewersOwn = std::any_of(kept.begin(), kept.end(), [&](const QTimeZone &zone) {
        return zone.offsetFromUtc(start) == calendarOffset;
    });
    if (viewersOwn)
        return std::nullopt;
    return kept.first();
}

QString recurrence(const caldb::RecurrenceRule &rule, const QTimeZone &calendar,
                   const QLocale &locale)
{
    using caldb::RecurrenceFrequency;
    QString text;
    if (!rule.daysOfTheWeek.isEmpty() && isEveryWeekday(rule)) {
        text = QStringLiteral("Every weekday");
    } else {
        text = recurrenceHead(rule);
        const bool monthlyOrYearly = rule.frequency == RecurrenceFrequency::Monthly
                                     || rule.frequency == RecurrenceFrequency::Yearly;
        if (!rule.daysOfTheWeek.isEmpty()) {
            text += rule.frequency == RecurrenceFrequency::Weekly ? QStringLiteral(" on ")
                                                                  : QStringLiteral(" on the ");
            text += weekdayPhrases(rule, locale);
        } else if (!rule.daysOfTheMonth.isEmpty() && monthlyOrYearly) {
            QStringList days;
            for (const int day : rule.daysOfTheMonth)
                days.append(day == -1 ? QStringLiteral("last day")
                                      : LocaleTexts::ordinal(day, locale));
            text += QStringLiteral(" on the ") + LocaleTexts::joined(days, QLocale());
        }
        if (rule.frequency == RecurrenceFrequency::Yearly && !rule.monthsOfTheYear.isEmpty()) {
            QStringList months;
            for (const int month : rule.monthsOfTheYear)
                months.append(LocaleTexts::monthName(month, locale));
            text += QStringLiteral(" in ") + LocaleTexts::joined(months, QLocale());
        }
    }
    return text + recurrenceEnd(rule, calendar, locale);
}

QString alarm(double offset, bool allDay, const QDateTime &start, const QTimeZone &calendar,
              const QLocale &locale)
{
    if (allDay) {
        const QDate day = dayIn(start, calendar);
        const QDateTime fire =
            day.startOfDay(calendar).addMSecs(qint64(std::llround(offset * 1000)));
        const qint64 days = day.daysTo(dayIn(fire, calendar));
        QString prefix;
        if (days == 0)
            prefix = QStringLiteral("On the day at ");
        else if (days == -1)
            prefix = QStringLiteral("1 day before at ");
        else if (days < -1)
            prefix = QStringLiteral("%1 days before at ").arg(-days);
        else if (days == 1)
            prefix = QStringLiteral("1 day after at ");
        else
            prefix = QStringLiteral("%1 days after at ").arg(days);
        return prefix + shortTime(fire, calendar, locale);
    }
    if (std::abs(offset) < 30)
        return QStringLiteral("At time of event");
    const qint64 seconds = std::llround(std::abs(offset));
    return LocaleTexts::duration(alarmSpan(seconds), locale)
           + (offset < 0 ? QStringLiteral(" before") : QStringLiteral(" after"));
}

QString alarm(const QDateTime &date, const QTimeZone &calendar, const QLocale &locale)
{
    return DateTexts::format(date, kAbbreviatedDateTime, locale, calendar);
}

std::optional<QUrl> link(QStringView text)
{
    const std::optional<LinkDetector::Link> first = LinkDetector::find(text);
    if (!first || !first->url.isValid())
        return std::nullopt;
    const QString scheme = first->url.scheme().toLower();
    if (scheme != u"http" && scheme != u"https")
        return std::nullopt;
    return first->url;
}

std::optional<QString> email(const QUrl &url)
{
    if (!url.isValid() || url.scheme().compare(u"mailto", Qt::CaseInsensitive) != 0)
        return std::nullopt;
    const QString encoded = url.toString(QUrl::FullyEncoded).sliced(7);
    // The address ends at the first "?", before decoding, so an escaped "%3F" stays in it.
    const QStringView address =
        QStringView(encoded).first(encoded.contains(u'?') ? encoded.indexOf(u'?') : encoded.size());
    if (address.isEmpty())
        return std::nullopt;
    // Escapes that do not decode to UTF-8 are kept as they are.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded = utf8(QByteArray::fromPercentEncoding(address.toLatin1()));
    return utf8.hasError() ? address.toString() : decoded;
}

QString initials(QStringView name)
{
    static const QRegularExpression separators(QStringLiteral("[ .@_]"));
    const QStringList words = name.toString().split(separators, Qt::SkipEmptyParts);
    const qsizetype keep = name.contains(u'@') ? 1 : 2;
    QString result;
    for (const QString &word : words.first(std::min(keep, words.size()))) {
        QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, word);
        const qsizetype end = graphemes.toNextBoundary();
        result += word.first(end > 0 ? end : word.size()).toUpper();
    }
    return result;
}

QString plainNotes(QStringView notes)
{
    QString text = withUnixLineEnds(notes);
    if (!text.isValidUtf16())
        text = detail_text::withValidUtf16(text);
    if (!looksLikeHtml(text))
        return text.trimmed();

    static const QRegularExpression lineBreak = caseless(QStringLiteral(R"(<br\s*/?>)"));
    static const QRegularExpression blockEnd =
        caseless(QStringLiteral(R"(</(p|div|li|ul|ol|h[1-6])>)"));
    static const QRegularExpression listItem = caseless(QStringLiteral(R"(<li\b[^>]*>)"));
    // Starts only at the first blank of a run, so a long run of blanks is crossed once.
    static const QRegularExpression blanksBeforeLineEnd(QStringLiteral(R"((?<![ \t])[ \t]++\n)"));
    static const QRegularExpression manyLineEnds(QStringLiteral(R"(\n{3,})"));

    text = withAnchorsAsText(text);
    text.replace(lineBreak, QStringLiteral("\n"));
    text.replace(blockEnd, QStringLiteral("\n"));
    text.replace(listItem, QStringLiteral("\u2022 "));
    text = withoutTags(text);
    text = withEntitiesDecoded(text);
    text.replace(blanksBeforeLineEnd, QStringLiteral("\n"));
    text.replace(manyLineEnds, QStringLiteral("\n\n"));
    return text.trimmed();
}

} // namespace DetailFormat
