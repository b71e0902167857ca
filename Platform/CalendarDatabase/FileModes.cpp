/*
 * Derives the permission bits of a new item file from its folder and the items already there.
 * newItemMode() takes the bits that sharedItemMode() found common to a few .ics files, adds the
 * owner's read and write, and masks the result with what the folder grants group and others. Both
 * look the folder up by its encoded bytes.
 */
#include "FileModes.h"

#include "FileNames.h"

#include <memory>
#include <optional>
#include <string_view>

#include <dirent.h>
#include <sys/stat.h>

namespace caldb {

namespace {

constexpr mode_t kOwnerReadWrite = S_IRUSR | S_IWUSR;
constexpr mode_t kReadWrite = kOwnerReadWrite | S_IRGRP | S_IWGRP | S_IROTH | S_IWOTH;
constexpr mode_t kGroupAndOthers = S_IRWXG | S_IRWXO;
// Items of a calendar share their mode; a few of them tell it.
constexpr int kItemsLookedAt = 8;

// The permission bits all of the first few items of `folder` share; nothing without items.
std::optional<mode_t> sharedItemMode(const QByteArray &folder)
{
    const std::unique_ptr<DIR, int (*)(DIR *)> dir(::opendir(folder.constData()), ::closedir);
    if (!dir)
        return std::nullopt;
    std::optional<mode_t> shared;
    int seen = 0;
    while (seen < kItemsLookedAt) {
        const dirent *entry = ::readdir(dir.get());
        if (!entry)
            break;
        const std::string_view name(entry->d_name);
        if (name.starts_with('.') || !name.ends_with(".ics"))
            continue;
        QByteArray path = folder;
        path.append('/').append(name.data(), static_cast<qsizetype>(name.size()));
        struct stat info {};
        if (::stat(path.constData(), &info) != 0 || !S_ISREG(info.st_mode))
            continue;
        // ANDing can only narrow: 0644 followed by 0600 leaves 0600. ALLPERMS is the neutral start
        // and strips the file type bits.
        shared = shared.value_or(ALLPERMS) & info.st_mode;
        ++seen;
    }
    return shared;
}

} // namespace

mode_t newItemMode(const QString &folder)
{
    const QByteArray folderName = encodeFileName(folder);
    const mode_t base = sharedItemMode(folderName).value_or(kOwnerReadWrite) | kOwnerReadWrite;
    struct stat info {};
    const mode_t folderGrants =
        ::stat(folderName.constData(), &info) == 0 ? info.st_mode & kGroupAndOthers : 0;
    // Items of 0664 in a folder of 0750 give 0640; a folder that cannot be examined grants
    // nothing, which leaves 0600.
    return base & kReadWrite & (S_IRWXU | folderGrants);
}

} // namespace caldb
