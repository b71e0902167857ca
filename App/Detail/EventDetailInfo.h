#pragma once

// The one record an event's detail shows, built from every database copy merged into the
// display event: title, place, times, recurrence, the calendars that carry it (the members of
// one mirror group combined into one row), the user's invitation on each group, the people,
// link, notes, alerts, which copies may be edited, and what is shared as an iCalendar file.
//
// Copy indices (CalendarItem::copy, Invitation::copy, editableCopies) point into the very
// list the record was built from; test one against that list's length before use.
//
// A "calendar" here is the Gregorian calendar in a time zone, as in DetailFormat.h.

#include "CalEvent.h"
#include "CalendarDatabase/Event.h"
#include "CalendarMirrors.h"
#include "ICSExport.h"

#include <QColor>
#include <QList>
#include <QLocale>
#include <QString>
#include <QStringList>
#include <QTimeZone>
#include <QUrl>

#include <optional>

// A participant's answer to an invitation.
enum class Reply { accepted, tentative, declined, pending, other };

[[nodiscard]] Reply replyFor(caldb::ParticipantStatus status);

struct EventDetailInfo {
    struct Person {
        QString id;                   // the participant's link, then its trimmed name
        QString name;                 // never empty
        std::optional<QString> email; // absent without an address or when it is the name
        Reply reply = Reply::pending;
        bool isMe = false;
        bool isOptional = false;
        bool isRoom = false; // a room or another resource

        friend bool operator==(const Person &, const Person &) = default;
    };

    // The user's own reply on one mirror group of the event.
    struct Invitation {
        qint64 copy = 0;  // the copy to reply on
        QString calendar; // that copy's calendar title; "" without a calendar
        Reply reply = Reply::pending;
        // The mirror group's key (its first calendar identifier), which the calendar row of
        // the same group carries too; a copy without calendar is keyed by its index.
        QString group;
        // Why a reply on that copy would be refused, when the store knows it before it is
        // tried; the builder leaves it empty, the detail model fills it in.
        std::optional<QString> replyRefusal;

        friend bool operator==(const Invitation &, const Invitation &) = default;
    };

    // One calendar row, standing for one mirror group among the copies.
    struct CalendarItem {
        QString id; // the first calendar of the group met among the copies
        QString title;
        QString account; // accountName() of that calendar
        RGB rgb;
        bool allowsEdits = false; // some calendar of the group among the copies does
        // The copy to edit: the group's first copy, or its first writable one when the first
        // is read-only.
        qint64 copy = 0;
        // Every other calendar of the group met: its account, or its title in curly quotes
        // when the account is the row's own.
        QStringList alsoVia;
        QString group; // the mirror group's key, as in Invitation

        friend bool operator==(const CalendarItem &, const CalendarItem &) = default;
    };

    QString title;
    bool isCanceled = false;
    std::optional<QString> location;
    std::optional<QUrl> locationURL;
    bool locationIsLink = false; // locationURL was found in the location text itself
    QString dateLine;
    QString timeLine;
    std::optional<QString> recurrence;
    std::optional<QString> timeZoneNote;
    QList<CalendarItem> calendars;
    QList<Invitation> invitations; // one per group where the user is invited, not organizing
    // Without an invitation: the address files (`.addresses`) of the accounts whose copies
    // list invitees on a writable calendar, but where the user's own addresses are unknown,
    // so that no reply can be written; in copy order, each once.
    QStringList replyAddressFiles;
    std::optional<Person> organizer;
    QList<Person> attendees; // the organizer left out; the user, people, then rooms
    std::optional<QUrl> url;
    std::optional<QString> notes; // plain text
    QStringList alerts;
    QList<qint64> editableCopies; // ascending
    ICSEvent share;
    bool onGoogle = false; // the builder leaves it false; the detail model decides

    friend bool operator==(const EventDetailInfo &, const EventDetailInfo &) = default;

    // The record of the copies; none without a copy. `now` stands for a first copy's
    // missing start.
    [[nodiscard]] static std::optional<EventDetailInfo>
    build(const QList<caldb::Event> &copies, const CalendarMirrors &mirrors,
          const QTimeZone &calendar, const QLocale &locale,
          const QDateTime &now = QDateTime::currentDateTimeUtc());

    // How a calendar's account is named with it: "Subscribed", "Contacts", "On This Computer", the
    // account's title, or "" for a calendar without an account.
    [[nodiscard]] static QString accountName(const caldb::Calendar &calendar);

    // The user's invitation on the mirror group of a calendar row, if any.
    [[nodiscard]] const Invitation *invitation(const CalendarItem &row) const;

    // The colours of the calendar rows, in order, for the multi-calendar stripe.
    [[nodiscard]] QList<QColor> colors() const;
};

namespace EventDetail {

// The maps page of a place: the query "q" holds the text, "ll" the position when known.
[[nodiscard]] std::optional<QUrl> mapsURL(const QString &place,
                                          const std::optional<caldb::GeoLocation> &position);

// A coordinate with the fewest digits that read back as the same double: plain with at least
// one decimal ("40.0", "0.0001") from 0.0001 up and for zero, with a signed two-digit exponent
// ("1e-05") below.
[[nodiscard]] QString coordinate(double value);

} // namespace EventDetail
