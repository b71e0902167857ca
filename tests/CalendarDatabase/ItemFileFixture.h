#pragma once

// What the item-file tests share: a calendar of an account with one own address, a fixture
// that parses inline VEVENTs into it and lists occurrences by start, and time texts.

#include "CalendarDatabase/ItemFile.h"
#include "TempDatabase.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace item_file_testing {

inline const QString kPath = QStringLiteral("/db/work/team/item.ics");

// "work/team" of the account "work", whose user is me@example.com.
inline caldb::CalendarPtr makeCalendar()
{
    auto source = std::make_shared<caldb::Source>();
    source->sourceIdentifier = QStringLiteral("work");
    source->ownAddresses = {QStringLiteral("me@example.com")};
    auto calendar = std::make_shared<caldb::Calendar>();
    calendar->calendarIdentifier = QStringLiteral("work/team");
    calendar->folderPath = QStringLiteral("/db/work/team");
    calendar->source = source;
    return calendar;
}

inline QDateTime utc(const char *iso)
{
    return QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODate).toUTC();
}

inline QString iso(const QDateTime &time)
{
    return time.toUTC().toString(Qt::ISODate);
}

// Parses VEVENT lines into the calendar, in New York time.
class ItemFileFixture : public ::testing::Test {
protected:
    [[nodiscard]] caldb::ItemFilePtr parse(const QByteArray &body) const
    {
        return caldb::ItemFile::parse(testing_support::calendarText(body), kPath, m_calendar);
    }

    // Every occurrence overlapping [from, to), by start.
    [[nodiscard]] static QList<caldb::Event> between(const caldb::ItemFilePtr &file,
                                                     const char *from, const char *to)
    {
        QList<caldb::Event> events;
        file->appendOccurrences(utc(from), utc(to), events);
        std::stable_sort(events.begin(), events.end(),
                         [](const caldb::Event &a, const caldb::Event &b) {
                             return a.startDate() < b.startDate();
                         });
        return events;
    }

    [[nodiscard]] static QStringList startsOf(const QList<caldb::Event> &events)
    {
        QStringList starts;
        for (const caldb::Event &event : events)
            starts.append(iso(event.startDate()));
        return starts;
    }

    testing_support::ScopedTimeZone m_zone{"America/New_York"};
    caldb::CalendarPtr m_calendar = makeCalendar();
};

} // namespace item_file_testing
