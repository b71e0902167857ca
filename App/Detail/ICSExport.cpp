#include "ICSExport.h"

#include <QDir>
#include <QHashFunctions>
#include <QSaveFile>
#include <QStringList>
#include <QTextBoundaryFinder>

namespace {

using namespace Qt::StringLiterals;

constexpr qsizetype kMaxNameCharacters = 60;
// Most file systems allow 255 bytes per name; stay well inside so that a share target that
// adds a suffix of its own ("Lunch 2.ics") still fits.
constexpr qsizetype kMaxNameBytes = 200;
constexpr auto kExtension = ".ics"_L1;
constexpr qsizetype kFoldOctets = 75;

QString digits(QDate day)
{
    return QString::asprintf("%04d%02d%02d", day.year(), day.month(), day.day());
}

template <typename T> size_t hashOptional(const std::optional<T> &value, size_t seed)
{
    return value ? qHashMulti(seed, true, *value) : qHash(false, seed);
}

// Octets of one scalar in UTF-8. A lone surrogate is written as U+FFFD, three octets.
qsizetype utf8Octets(char32_t scalar)
{
    if (scalar < 0x80)
        return 1;
    if (scalar < 0x800)
        return 2;
    if (scalar < 0x10000)
        return 3;
    return 4;
}

// The scalar at `index` and the number of UTF-16 units it takes.
std::pair<char32_t, qsizetype> scalarAt(QStringView text, qsizetype index)
{
    const QChar unit = text[index];
    if (unit.isHighSurrogate() && index + 1 < text.size() && text[index + 1].isLowSurrogate())
        return {QChar::surrogateToUcs4(unit, text[index + 1]), 2};
    return {unit.unicode(), 1};
}

qsizetype utf8Length(QStringView text)
{
    qsizetype octets = 0;
    for (qsizetype i = 0; i < text.size();) {
        const auto [scalar, units] = scalarAt(text, i);
        octets += utf8Octets(scalar);
        i += units;
    }
    return octets;
}

bool breaksFileName(QChar c)
{
    switch (c.unicode()) {
    case u'/':
    case u'\\':
    case u':':
    case u'?':
    case u'*':
    case u'"':
    case u'<':
    case u'>':
    case u'|':
    case 0x0085: // next line
    case 0x2028: // line separator
    case 0x2029: // paragraph separator
        return true;
    default:
        return c.category() == QChar::Other_Control;
    }
}

QString collapseWhitespace(const QString &text)
{
    QStringList pieces;
    qsizetype pieceStart = -1;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        const bool space = i == text.size() || text[i].isSpace();
        if (!space && pieceStart < 0)
            pieceStart = i;
        if (space && pieceStart >= 0) {
            pieces.append(text.sliced(pieceStart, i - pieceStart));
            pieceStart = -1;
        }
    }
    return pieces.join(u' ');
}

QStringView trimSpacesAndTabs(QStringView text)
{
    const auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    while (!text.isEmpty() && blank(text.front()))
        text = text.sliced(1);
    while (!text.isEmpty() && blank(text.back()))
        text.chop(1);
    return text;
}

// The longest prefix of whole user-perceived characters that holds at most `maxCharacters`
// of them and `maxOctets` of UTF-8; spaces and tabs at its ends trimmed when it was cut.
QString capLength(const QString &text, qsizetype maxCharacters, qsizetype maxOctets)
{
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    qsizetype kept = 0;
    qsizetype octets = 0;
    for (qsizetype characters = 0; characters < maxCharacters; ++characters) {
        const qsizetype next = graphemes.toNextBoundary();
        if (next < 0)
            break;
        octets += utf8Length(QStringView(text).sliced(kept, next - kept));
        if (octets > maxOctets)
            break;
        kept = next;
    }
    if (kept == text.size())
        return text;
    return trimSpacesAndTabs(QStringView(text).first(kept)).toString();
}

// Adds "NAME:value" when the value holds more than whitespace.
void addText(QStringList &lines, QLatin1StringView name, const std::optional<QString> &value)
{
    if (!value)
        return;
    const QString trimmed = value->trimmed();
    if (!trimmed.isEmpty())
        lines.append(name + u':' + ICS::text(trimmed));
}

// The URL as a URI value. Every character a URI may not hold is percent-encoded, so no space,
// CR or LF can reach the file; the URL's own escapes, "%2B" apart from "+", stay as they are.
std::optional<QString> uriValue(const std::optional<QUrl> &url)
{
    if (!url || !url->isValid())
        return std::nullopt;
    QString encoded = url->toString(QUrl::FullyEncoded);
    if (encoded.isEmpty())
        return std::nullopt;
    return encoded;
}

QString uidLine(const ICSEvent &event, const QTimeZone &zone)
{
    QString uid = event.uid;
    if (event.occurrence) {
        uid += u'-';
        uid += event.isAllDay ? ICS::date(*event.occurrence, zone) : ICS::utc(*event.occurrence);
    }
    return u"UID:"_s + ICS::text(uid);
}

void addTimes(QStringList &lines, const ICSEvent &event, const QTimeZone &zone)
{
    if (!event.isAllDay) {
        lines.append(u"DTSTART:"_s + ICS::utc(event.start));
        lines.append(u"DTEND:"_s + ICS::utc(std::max(event.start, event.end)));
        return;
    }
    // The end date is exclusive: the day after the last day the event touches. An event that
    // ends at midnight does not touch the day that begins there.
    const QDateTime last = event.end > event.start ? event.end.addSecs(-1) : event.start;
    const QDate lastDay = last.toTimeZone(zone).date();
    const QDate dayAfter = lastDay.addDays(1);
    lines.append(u"DTSTART;VALUE=DATE:"_s + ICS::date(event.start, zone));
    lines.append(u"DTEND;VALUE=DATE:"_s + digits(dayAfter.isValid() ? dayAfter : lastDay));
}

} // namespace

size_t qHash(const ICSEvent &event, size_t seed) noexcept
{
    seed = qHashMulti(seed, event.uid, event.title, event.start, event.end, event.isAllDay);
    seed = hashOptional(event.location, seed);
    seed = hashOptional(event.notes, seed);
    seed = hashOptional(event.url, seed);
    return hashOptional(event.occurrence, seed);
}

namespace ICS {

std::optional<QString> write(const ICSEvent &event, const QString &folder, QString *error)
{
    // QDir("") is the working directory: an empty path must never reach removeRecursively().
    if (folder.isEmpty()) {
        if (error)
            *error = u"No folder to write the file in."_s;
        return std::nullopt;
    }
    QDir(folder).removeRecursively(); // there may be nothing to remove
    if (!QDir().mkpath(folder)) {
        if (error)
            *error = u"Could not create the folder %1."_s.arg(QDir::toNativeSeparators(folder));
        return std::nullopt;
    }
    const QString path = QDir(folder).absoluteFilePath(fileName(event.title));
    QSaveFile file(path);
    const QByteArray bytes =
        calendar(event, QDateTime::currentDateTimeUtc(), QTimeZone::systemTimeZone()).toUtf8();
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        if (error)
            *error = file.errorString();
        return std::nullopt;
    }
    return path;
}

QString fileName(QStringView title)
{
    QString text = title.toString();
    for (QChar &c : text) {
        if (breaksFileName(c))
            c = u' ';
    }
    text = collapseWhitespace(text);
    qsizetype dots = 0;
    while (dots < text.size() && text[dots] == u'.')
        ++dots;
    text.remove(0, dots);
    text = capLength(text, kMaxNameCharacters, kMaxNameBytes - kExtension.size());
    if (text.isEmpty())
        text = u"Event"_s;
    return text + kExtension;
}

QString calendar(const ICSEvent &event, const QDateTime &stamp, const QTimeZone &zone)
{
    QStringList lines{
        u"BEGIN:VCALENDAR"_s,    u"VERSION:2.0"_s,    u"PRODID:-//Quillmere//Quillmere//EN"_s,
        u"CALSCALE:GREGORIAN"_s, u"METHOD:PUBLISH"_s, u"BEGIN:VEVENT"_s,
    };
    lines.append(uidLine(event, zone));
    lines.append(u"DTSTAMP:"_s + utc(stamp));
    addTimes(lines, event, zone);
    addText(lines, "SUMMARY"_L1, event.title);
    addText(lines, "LOCATION"_L1, event.location);
    addText(lines, "DESCRIPTION"_L1, event.notes);
    if (const std::optional<QString> url = uriValue(event.url))
        lines.append(u"URL:"_s + *url);
    lines.append(u"END:VEVENT"_s);
    lines.append(u"END:VCALENDAR"_s);

    QString result;
    for (const QString &line : std::as_const(lines)) {
        result += fold(line);
        result += "\r\n"_L1;
    }
    return result;
}

QString date(const QDateTime &instant, const QTimeZone &zone)
{
    return digits(instant.toTimeZone(zone).date());
}

QString utc(const QDateTime &instant)
{
    const QDateTime inUtc = instant.toUTC();
    const QTime time = inUtc.time();
    return digits(inUtc.date())
           + QString::asprintf("T%02d%02d%02dZ", time.hour(), time.minute(), time.second());
}

QString text(QStringView value)
{
    QString escaped;
    escaped.reserve(value.size());
    QChar previous;
    for (const QChar c : value) {
        switch (c.unicode()) {
        case u'\t':
            escaped += c;
            break;
        case u'\r':
            escaped += "\\n"_L1;
            break;
        case u'\n':
            if (previous != u'\r')
                escaped += "\\n"_L1;
            break;
        case u',':
        case u';':
        case u'\\':
            escaped += u'\\';
            escaped += c;
            break;
        default:
            if (c.unicode() >= 0x20 && c.unicode() != 0x7F)
                escaped += c;
        }
        previous = c;
    }
    return escaped;
}

QString fold(QStringView line)
{
    QString folded;
    folded.reserve(line.size() + line.size() / 24);
    qsizetype octets = 0;
    for (qsizetype i = 0; i < line.size();) {
        const auto [scalar, units] = scalarAt(line, i);
        const qsizetype size = utf8Octets(scalar);
        if (octets + size > kFoldOctets) {
            folded += "\r\n "_L1;
            octets = 1;
        }
        folded += line.sliced(i, units);
        octets += size;
        i += units;
    }
    return folded;
}

} // namespace ICS
