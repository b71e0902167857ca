#pragma once

// What kind of account a calendar database account (source) is, how the settings form groups
// calendars by account, and the link to Google Calendar's page where the user picks which of
// an account's calendars sync.
//
// The database tells only some of it: a Google account synced by vdirsyncer is a plain CalDAV
// account, so a Google account is recognized by its title, its calendars' titles or, failing
// both, by the identifiers Google gives its events.

#include "CalendarDatabase/CalendarTypes.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <QUrl>

#include <functional>
#include <optional>

namespace caldb {
class EventStore;
} // namespace caldb

enum class AccountKind { iCloud, google, exchange, calDAV, subscribed, birthdays, local, other };

// The calendars of one account as the settings form lists them.
struct AccountGroup {
    QString id;                          // "subscribed", "other" or "source:<source identifier>"
    QString name;                        // the account name its section shows
    std::optional<AccountKind> kind;     // none for the "other" group
    QList<caldb::CalendarPtr> calendars; // ordered by title
    std::optional<QUrl> googleSyncURL;   // for a Google account only
};

namespace AccountKinds {

// The Google sampling window reaches this far either side of now (60 days of 86,400 s).
inline constexpr qint64 kSniffWindowSeconds = 5'184'000;
// At most this many events of the window are looked at.
inline constexpr int kSniffSampleSize = 200;
// A sample this small proves nothing, whatever its share.
inline constexpr int kSniffMinimumMatches = 3;
// The section's rank of a group without a kind: after every group with one.
inline constexpr int kNoKindRank = 99;

// The kind of an account. `calendarTitles` are the titles of the account's calendars that the
// caller knows; `sniffedGoogle` is sniffGoogle's (or the store's cached) answer for it.
[[nodiscard]] AccountKind of(const caldb::Source &source, const QStringList &calendarTitles,
                             bool sniffedGoogle);

// Judges from its events whether a CalDAV account belongs to Google: among the first
// kSniffSampleSize events within kSniffWindowSeconds of `now`, on the account's CalDAV
// calendars, at least kSniffMinimumMatches and at least half carry a Google event identifier.
// Without any cache and without the access check; the store adds both. False for a null
// source or one of another type.
[[nodiscard]] bool sniffGoogle(const caldb::EventStore &store, const caldb::SourcePtr &source,
                               const QDateTime &now);

// The store's calendars grouped by account, in section order: iCloud, Google, Exchange, other
// CalDAV accounts, other types, the local account, "Subscribed", then "Other" (birthday
// calendars and calendars without an account); accounts of one kind by name. `looksLikeGoogle`
// is asked once for every account (the store passes its cached judgement). Empty without
// full access.
[[nodiscard]] QList<AccountGroup>
accountGroups(const caldb::EventStore &store,
              const std::function<bool(const caldb::SourcePtr &)> &looksLikeGoogle);

// The header of an account's section: the name, with " · " and the kind's label appended
// unless the name already says the kind.
[[nodiscard]] QString sectionTitle(const QString &name, std::optional<AccountKind> kind);

// Google Calendar's calendar-sync page; when `account` (trimmed of spaces and tabs) is an
// e-mail address, the page is opened for that signed-in user ("authuser").
[[nodiscard]] QUrl googleSyncURL(const std::optional<QString> &account);

// A loose test: one at sign with text before it, a dot after it, and no space anywhere.
[[nodiscard]] bool isEmailAddress(QStringView text);

// The position of a kind's sections; kNoKindRank without a kind.
[[nodiscard]] int rank(std::optional<AccountKind> kind);
// The kind as the user reads it ("iCloud", "Google", "On This Computer", ...).
[[nodiscard]] QString label(AccountKind kind);
// The stable text of a kind ("iCloud", "google", "calDAV", ...) and back; fromRawValue
// accepts exactly those eight texts.
[[nodiscard]] QString rawValue(AccountKind kind);
[[nodiscard]] std::optional<AccountKind> fromRawValue(QStringView text);

} // namespace AccountKinds
