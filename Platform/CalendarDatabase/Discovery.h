#pragma once

// Finds the accounts and calendars of a calendar folder tree and reads their metadata files.
// Folders whose names begin with "." are ignored.
//
// A folder directly in the root is either an account (`<root>/<account>/<calendar>`) or a
// calendar of the root's own account (`<root>/<calendar>`, the plain tree vdirsyncer writes for
// one account and khal reads with `path = <root>/*`):
// - one with sub-folders is an account, as is one that cannot be listed;
// - else one that holds items (`*.ics`) or calendar metadata (`displayname`, `color`) is a
//   calendar;
// - else (empty, or holding nothing of a calendar's) it follows its neighbours: a calendar
//   when some are calendars and none is an account with sub-folders, else an account.
// The root's own account is named after the root folder and reads `.displayname`, `.type` and
// `.addresses` from the root; when an account folder bears the same name, the root's own
// account is "." and that name, which no account folder can be called.

#include "CalendarTypes.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace caldb {

namespace Discovery {

// How the root holds its calendars.
enum class TreeShape {
    Accounts, // only account folders (or nothing yet)
    Plain,    // only calendar folders: one account, named after the root
    Mixed,    // calendar folders of the root's own account beside account folders
};

struct Layout {
    QList<SourcePtr> sources;     // ordered by identifier
    QList<CalendarPtr> calendars; // account order, then calendar folder name
    SourcePtr rootAccount;        // the root's own account, when it has calendars

    [[nodiscard]] TreeShape shape() const;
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
    // The names as the file system spells them, in the order of `paths`, one after the other:
    // name i ends at nameEnds[i].
    std::string names;
    std::vector<std::size_t> nameEnds;

    [[nodiscard]] std::string_view name(qsizetype index) const
    {
        const std::size_t at = std::size_t(index);
        const std::size_t begin = at == 0 ? 0 : nameEnds[at - 1];
        return std::string_view(names).substr(begin, nameEnds[at] - begin);
    }
};
[[nodiscard]] ItemListing listItems(const QString &calendarFolder);

// The names (not paths) of the item files of a calendar folder, as listItems() finds them.
[[nodiscard]] QStringList itemFiles(const QString &calendarFolder);

} // namespace Discovery

} // namespace caldb
