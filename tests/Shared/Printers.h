/*
 * Overloads that GoogleTest picks up by argument type when a comparison fails, with the composite
 * types calling the printers of their parts.
 */
#pragma once

// Readable GoogleTest failure messages for the Qt and display types these tests compare.

#include "CalEvent.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QUrl>

#include <ostream>

// The quotes make an empty text and surrounding blanks visible.
inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

inline void PrintTo(const QDate &date, std::ostream *out)
{
    *out << date.toString(Qt::ISODate).toStdString();
}

// An invalid instant converts to an empty text, so it is named explicitly. Milliseconds show
// instants that differ by less than a second.
inline void PrintTo(const QDateTime &instant, std::ostream *out)
{
    *out << (instant.isValid() ? instant.toString(Qt::ISODateWithMs).toStdString() : "invalid");
}

inline void PrintTo(const QUrl &url, std::ostream *out)
{
    *out << url.toString().toStdString();
}

inline void PrintTo(const RGB &rgb, std::ostream *out)
{
    *out << '(' << rgb.r << ", " << rgb.g << ", " << rgb.b << ')';
}

inline void PrintTo(const CalendarRef &calendar, std::ostream *out)
{
    *out << calendar.id.toStdString() << " \"" << calendar.title.toStdString() << "\" ";
    PrintTo(calendar.rgb, out);
}

inline void PrintTo(const CalEvent &event, std::ostream *out)
{
    *out << event.id.toStdString() << " \"" << event.title.toStdString() << "\" ";
    // Called directly, so the ends of the event print as a lone instant does.
    PrintTo(event.start, out);
    *out << " - ";
    PrintTo(event.end, out);
}
