#pragma once

// The permissions of the item files we create. vdirsyncer and khal keep items private (0600);
// a new item must not be readable by more people than the calendar's other items are.

#include <QString>

#include <sys/types.h>

namespace caldb {

// The mode of a new item in `folder`: the narrowest mode of the folder's existing items (a few
// are looked at), or, in a folder without items, private (0600), as vdirsyncer and khal write
// them. The owner always reads and writes it; nobody executes it; group and others keep only
// the bits the folder itself grants them.
[[nodiscard]] mode_t newItemMode(const QString &folder);

} // namespace caldb
