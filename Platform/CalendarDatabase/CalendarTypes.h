#pragma once

// The vocabulary of the calendar database: accounts (sources), calendars, participants,
// alarms and recurrence rules. Enumerations keep the numeric values that the rest of the
// application compares against (full access is 3, a declined participant 3, and so on).

#include <QColor>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTimeZone>
#include <QUrl>

#include <memory>
#include <optional>

namespace caldb {

enum class AuthorizationStatus : int {
    NotDetermined = 0,
    Restricted = 1,
    Denied = 2,
    FullAccess = 3,
    WriteOnly = 4,
};

enum class SourceType : int {
    Local = 0,
    Exchange = 1,
    CalDAV = 2,
    MobileMe = 3,
    Subscribed = 4,
    Birthdays = 5,
};

enum class CalendarType : int {
    Local = 0,
    CalDAV = 1,
    Exchange = 2,
    Subscription = 3,
    Birthday = 4,
};

enum class EventStatus : int {
    None = 0,
    Confirmed = 1,
    Tentative = 2,
    Canceled = 3,
};

enum class ParticipantStatus : int {
    Unknown = 0,
    Pending = 1,
    Accepted = 2,
    Declined = 3,
    Tentative = 4,
    Delegated = 5,
    Completed = 6,
    InProcess = 7,
};

enum class ParticipantRole : int {
    Unknown = 0,
    Required = 1,
    Optional = 2,
    Chair = 3,
    NonParticipant = 4,
};

enum class ParticipantType : int {
    Unknown = 0,
    Person = 1,
    Room = 2,
    Resource = 3,
    Group = 4,
};

enum class RecurrenceFrequency : int {
    Daily = 0,
    Weekly = 1,
    Monthly = 2,
    Yearly = 3,
};

// How far a save, a removal or a reply reaches in a series: the one occurrence, or that
// occurrence and every later one.
enum class Span : int {
    ThisEvent = 0,
    FutureEvents = 1,
};

// What the application calls the account of calendars kept on this computer only.
inline constexpr QLatin1StringView kLocalAccountName("On This Computer");

// Whether `zone` is UTC under any of its names; item files write such times with "Z".
[[nodiscard]] bool isUtcZone(const QTimeZone &zone);

// An account folder: `<root>/<account>`, or the root itself for the calendar folders that sit
// directly in it (the plain tree vdirsyncer writes for one account).
struct Source {
    QString sourceIdentifier; // the folder name (the root's name for the root's own account)
    QString title;            // `.displayname`, else the folder name
    SourceType sourceType = SourceType::CalDAV;
    QStringList ownAddresses; // lower-cased addresses from `.addresses`, without "mailto:"
    QString folderPath;       // absolute path of the account folder

    [[nodiscard]] bool isOwnAddress(const QString &address) const;
    // Whether an ATTENDEE or ORGANIZER is the current user: its address (the property's
    // value) or its EMAIL parameter is one of the own addresses. The reader and the reply
    // writer both decide with this.
    [[nodiscard]] bool isOwnParticipant(const QString &address,
                                        const QString &emailParameter) const;
};

// A calendar folder: `<root>/<account>/<calendar>`, or `<root>/<calendar>` in a plain tree.
struct Calendar {
    QString calendarIdentifier; // "<account>/<calendar>"
    QString title;              // `displayname`, else the folder name
    std::optional<QColor> color;
    CalendarType type = CalendarType::CalDAV;
    bool allowsContentModifications = false;
    std::shared_ptr<const Source> source;
    QString folderPath; // absolute path of the calendar folder

    // The file in the calendar's account folder that lists the user's own addresses
    // (`.addresses`), whether or not it exists.
    [[nodiscard]] QString ownAddressesFile() const;
};

using SourcePtr = std::shared_ptr<const Source>;
using CalendarPtr = std::shared_ptr<const Calendar>;

struct Participant {
    QString name;
    QUrl url; // mailto: link, when the address is known
    ParticipantStatus participantStatus = ParticipantStatus::Unknown;
    ParticipantRole participantRole = ParticipantRole::Unknown;
    ParticipantType participantType = ParticipantType::Unknown;
    bool isCurrentUser = false;

    friend bool operator==(const Participant &, const Participant &) = default;
};

struct Alarm {
    std::optional<QDateTime> absoluteDate;
    double relativeOffset = 0; // seconds relative to the start (negative: before)

    friend bool operator==(const Alarm &, const Alarm &) = default;
};

struct RecurrenceDayOfWeek {
    int dayOfTheWeek = 1; // 1 Sunday … 7 Saturday
    int weekNumber = 0;   // 0: every such day; ±n: the n-th from the start or end

    friend bool operator==(const RecurrenceDayOfWeek &, const RecurrenceDayOfWeek &) = default;
};

struct RecurrenceEnd {
    std::optional<QDateTime> endDate; // set for UNTIL
    int occurrenceCount = 0;          // set for COUNT

    friend bool operator==(const RecurrenceEnd &, const RecurrenceEnd &) = default;
};

struct RecurrenceRule {
    RecurrenceFrequency frequency = RecurrenceFrequency::Daily;
    int interval = 1;
    QList<RecurrenceDayOfWeek> daysOfTheWeek;
    QList<int> daysOfTheMonth; // -1 is the last day
    QList<int> daysOfTheYear;
    QList<int> weeksOfTheYear;
    QList<int> monthsOfTheYear; // 1 … 12
    QList<int> setPositions;
    std::optional<RecurrenceEnd> recurrenceEnd;
    int firstDayOfTheWeek = 0; // 0 when the rule names none, else 1 Sunday … 7 Saturday

    friend bool operator==(const RecurrenceRule &, const RecurrenceRule &) = default;
};

struct GeoLocation {
    double latitude = 0;
    double longitude = 0;

    friend bool operator==(const GeoLocation &, const GeoLocation &) = default;
};

} // namespace caldb
