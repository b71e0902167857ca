#pragma once

// Writes iCalendar text the way calendar servers do: CRLF line ends, content lines folded
// at 75 octets (never inside a UTF-8 sequence), TEXT values escaped.

#include <QByteArray>
#include <QByteArrayView>
#include <QDate>
#include <QString>
#include <QTime>

namespace demo {

class IcsText {
public:
    void begin(QByteArrayView component);
    void end(QByteArrayView component);
    // One property; `name` may carry parameters ("DTSTART;TZID=Europe/Paris").
    void add(QByteArrayView name, QByteArrayView value);
    // A TEXT property, escaped.
    void addText(QByteArrayView name, const QString &value);
    // Lines that are already complete (CRLF-terminated), such as a VTIMEZONE block.
    void addBlock(QByteArrayView lines);

    [[nodiscard]] const QByteArray &text() const { return m_text; }

private:
    QByteArray m_text;
};

// TEXT escaping: backslash, semicolon, comma and line breaks.
[[nodiscard]] QByteArray escapeText(const QString &text);
// A parameter value, quoted when it holds a character that would end it.
[[nodiscard]] QByteArray paramValue(const QString &value);

// "20250314", "T093000".
[[nodiscard]] QByteArray dateText(const QDate &date);
[[nodiscard]] QByteArray timeText(const QTime &time);

} // namespace demo
