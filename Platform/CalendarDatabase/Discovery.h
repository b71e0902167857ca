#pragma once

// Finds the accounts and calendars of a calendar folder tree (`<root>/<account>/<calendar>`)
// and reads their metadata files. Folders whose names begin with "." are ignored.

#include "CalendarTypes.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace caldb {

namespace Discovery {

struct Layout {
    QList<SourcePtr> sources;     // ordered by folder name
    QList<CalendarPtr> calendars; // account order, then calendar folder name
};

// `$XDG_DATA_HOME/quillmere/calendars`, or `~/.local/share/quillmere/calendars`.
[[nodiscard]] QString defaultRoot();

// Missing root: NotDetermined. Readable and writable: FullAccess. Readable only: FullAccess
// (every calendar then read-only). Not readable: Denied.
[[nodiscard]] AuthorizationStatus authorizationStatus(const QString &root);

// Creates the root with one local account holding one calendar "Calendar". Does nothing to
// a root that exists. Returns false when the folders cannot be made.
bool createDefaultDatabase(const QString &root);

// Reads the accounts and calendars under `root`. An unreadable root gives an empty layout.
[[nodiscard]] Layout scan(const QString &root);

// "#RRGGBB" or "#RRGGBBAA" (surrounding white space allowed); nothing for anything else.
[[nodiscard]] std::optional<QColor> parseColor(QStringView text);

// The item files of a calendar folder: regular files, or links to them, ending in ".ics"
// whose names do not begin with ".". Names keep their bytes (see FileNames.h).
struct ItemListing {
    QStringList paths;  // "<folder>/<name>", sorted by the names' bytes
    int unreadable = 0; // other entries named like items (dangling links, pipes, devices)
};
[[nodiscard]] ItemListing listItems(const QString &calendarFolder);

// The names (not paths) of the item files of a calendar folder, as listItems() finds them.
[[nodiscard]] QStringList itemFiles(const QString &calendarFolder);

} // namespace Discovery

} // namespace caldb
