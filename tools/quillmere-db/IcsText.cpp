/*
 * Collects iCalendar lines in one growing byte array. begin(), end() and addText() all go through
 * add(), which folds and terminates the line, while addBlock() appends its bytes unchanged.
 * Callers pair begin() with end() themselves, in the right order.
 */
#include "IcsText.h"

#include <cstdio>

namespace demo {

namespace {

constexpr qsizetype kLineOctets = 75;

bool isUtf8Continuation(char c)
{
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

} // namespace

void IcsText::begin(QByteArrayView component)
{
    add("BEGIN", component);
}

void IcsText::end(QByteArrayView component)
{
    add("END", component);
}

void IcsText::add(QByteArrayView name, QByteArrayView value)
{
    QByteArray line;
    line.reserve(name.size() + 1 + value.size());
    line.append(name).append(':').append(value);

    // The first line holds 75 octets; each continuation a leading space and 74 more.
    qsizetype pos = 0;
    qsizetype room = kLineOctets;
    while (line.size() - pos > room) {
        qsizetype cut = pos + room;
        // Moves the cut back to the start of a character: if the octet at index 75 is the second
        // byte of a two-byte letter, the line ends after 74 octets and the letter opens the next
        // one. Stopping at pos + 1 makes every round advance.
        while (cut > pos + 1 && isUtf8Continuation(line.at(cut)))
            --cut;
        m_text.append(QByteArrayView(line).sliced(pos, cut - pos)).append("\r\n ");
        pos = cut;
        room = kLineOctets - 1;
    }
    m_text.append(QByteArrayView(line).sliced(pos)).append("\r\n");
}

void IcsText::addText(QByteArrayView name, const QString &value)
{
    add(name, escapeText(value));
}

void IcsText::addBlock(QByteArrayView lines)
{
    m_text.append(lines);
}

QByteArray escapeText(const QString &text)
{
    QByteArray escaped;
    const QByteArray utf8 = text.toUtf8();
    escaped.reserve(utf8.size());
    // Working on bytes is enough, since in UTF-8 the bytes of these ASCII characters never occur
    // inside a longer sequence.
    for (const char c : utf8) {
        switch (c) {
        case '\\':
            escaped.append("\\\\");
            break;
        case ';':
            escaped.append("\\;");
            break;
        case ',':
            escaped.append("\\,");
            break;
        case '\n':
            escaped.append("\\n");
            break;
        // Dropped, so that a CRLF in the text becomes a single escaped line break.
        case '\r':
            break;
        default:
            escaped.append(c);
        }
    }
    return escaped;
}

QByteArray paramValue(const QString &value)
{
    const QByteArray utf8 = value.toUtf8();
    if (utf8.contains(':') || utf8.contains(';') || utf8.contains(','))
        return '"' + utf8 + '"';
    return utf8;
}

QByteArray dateText(const QDate &date)
{
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%04d%02d%02d", date.year(), date.month(), date.day());
    return QByteArray(buffer);
}

QByteArray timeText(const QTime &time)
{
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "T%02d%02d%02d", time.hour(), time.minute(),
                  time.second());
    return QByteArray(buffer);
}

} // namespace demo
