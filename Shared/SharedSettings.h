#pragma once

// The calendar settings that the widget extension follows (hidden calendars, declined events,
// mirror groups), kept as JSON in one shared keychain item; and short text preferences, one
// item each. The widget extension decodes the JSON, so its form is fixed: members in the
// order of the fields below.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

struct SharedSettings {
    // Ascending, as the store writes them, so that equal sets give equal records.
    QStringList hiddenCalendarIDs;
    bool showDeclined = false;
    // The mirror groups, each a list of calendar identifiers (CalendarMirrors::groups()).
    QList<QStringList> mirroredCalendarIDs;

    friend bool operator==(const SharedSettings &, const SharedSettings &) = default;

    // {"hiddenCalendarIDs":[...],"showDeclined":false,"mirroredCalendarIDs":[[...]]}, compact.
    [[nodiscard]] QByteArray toJson() const;
    // Every member is optional (missing lists are empty, a missing flag is false) and other
    // members are ignored; a member of another type, or text that is not a JSON object,
    // gives nothing.
    [[nodiscard]] static std::optional<SharedSettings> fromJson(const QByteArray &json);

    // The stored record; nothing when there is none or it does not decode.
    [[nodiscard]] static std::optional<SharedSettings> load();
    // Stores the record; answers whether the write succeeded.
    static bool save(const SharedSettings &settings);
    // Stores the record unless an equal one is stored, or the keychain did not answer the read
    // of the stored one. Answers whether a write was tried, whatever its outcome.
    static bool saveIfChanged(const SharedSettings &settings);
};

// Short texts the widget extension reads: "eventFinderEngine", "imageEventsCalendar",
// "weatherPlace".
namespace SharedPrefs {

// The text stored under `key`, its invalid UTF-8 replaced; nothing when there is none.
[[nodiscard]] std::optional<QString> string(const QString &key);

// Stores `value` under `key`, or deletes it when given nothing. An unchanged value is not
// written at all, which keeps launches that set the same preference from touching the keychain;
// nor is anything when the keychain did not answer the read of the current value.
void set(const std::optional<QString> &value, const QString &key);

} // namespace SharedPrefs
