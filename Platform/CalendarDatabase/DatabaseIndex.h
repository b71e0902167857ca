#pragma once

// What a load learned about a calendar folder tree, kept on disk so that the next start need
// not parse every file again: each item file's stamp and what the windows' indexes are built
// from (bounds, identifiers, UIDs and their revisions). It lives in the user's cache folder,
// one file per root, and holds nothing that is not in the item files themselves.
//
// The index is a hint, never the truth. A load stats every file and takes an entry only when
// the file's stamp (inode, size, modification and change time) is the one the index holds;
// any other file is parsed. An index that is missing, of another format, damaged or made for
// another root is ignored as a whole. Events themselves are always read from the item files:
// an indexed file is parsed the first time a window reaches it.

#include "DatabaseCache.h"

#include <QString>

#include <optional>
#include <vector>

namespace caldb {

class DatabaseIndex {
public:
    // What the index holds about one item file that parsed. Files that gave no item are left
    // out: they are read again at every start, and say again why they are skipped.
    struct Entry {
        QString path; // absolute
        FileStamp stamp;
        qint64 earliestStart = 0;
        qint64 latestEnd = 0;
        bool recurs = false;
        bool truncated = false;
        int componentCount = 0;
        QStringList eventIdentifiers;
        std::vector<ItemFile::UidRevision> revisions; // one per event identifier
    };

    static constexpr quint32 kFormatVersion = 1;
    // A file changed this shortly before the load began that stat'ed it is left out: file
    // times move in ticks, so a second write in the tick of the first (same size, same inode)
    // would leave the stamp as it was. Files on file systems that keep whole seconds get two.
    static constexpr qint64 kRecentNs = 100'000'000;
    static constexpr qint64 kRecentWholeSecondsNs = 2'000'000'000;

    // The index of `root` (an absolute, clean path) in `folder`.
    DatabaseIndex(QString root, const QString &folder);

    // `$XDG_CACHE_HOME/quillmere` (`~/.cache/quillmere` without it); empty when there is no
    // cache folder (no index then).
    [[nodiscard]] static QString defaultFolder();

    [[nodiscard]] const QString &filePath() const { return m_filePath; }

    // Replaces the index with the files of `snapshot`, whose load began at `loadStartNs`
    // (nowNs()), atomically. False when it could not be written (the previous index, if any,
    // stays as it was).
    bool write(const DatabaseSnapshot &snapshot, qint64 loadStartNs) const;

    // The time now, in nanoseconds since 1970 UTC, as file times count it.
    [[nodiscard]] static qint64 nowNs();

    // The entries of a valid index for this root, or nothing.
    [[nodiscard]] std::optional<std::vector<Entry>> read() const;

    // A snapshot to sync a first load against: the calendars of `layout`, and for every file
    // of the index its stamp and an item that answers from the index until a window needs its
    // events.
    [[nodiscard]] SnapshotPtr seed(const Discovery::Layout &layout) const;

    // Whether `item` came from an index and has not been parsed yet.
    [[nodiscard]] static bool isUnparsedIndexEntry(const ItemFile &item);

private:
    QString m_root;
    QString m_filePath;
};

} // namespace caldb
