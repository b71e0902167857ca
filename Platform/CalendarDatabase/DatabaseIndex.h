#pragma once

// What a load learned about a calendar folder tree, kept on disk so that the next start need
// not parse every file again: each item file's stamp and what the windows' indexes are built
// from (bounds, identifiers, UIDs and their revisions). It lives in the user's cache folder,
// one file per root (named after the root's real path, so that every spelling of one folder
// shares it), and holds nothing that is not in the item files themselves.
//
// The index is a hint, never the truth. A load stats every file and takes an entry only when
// the file's stamp (inode, size, modification and change time) is the one the index holds;
// any other file is parsed. An index that is missing, of another format, damaged or made for
// another root is ignored as a whole, and so is one that others could have written: the
// folder must be the user's own, reachable by no one else and not a link, and the index a
// regular file of the user's (no link, never opened with a call that could wait on a FIFO).
// It is read whole into memory, so a file changed underneath cannot fault a load. Events
// themselves are always read from the item files: an indexed file is parsed the first time a
// window reaches it, and what the parse gives (bounds, identifiers, UIDs and their revisions)
// is compared with the entry then. An entry that does not match is dropped: the load's cache
// is told, takes the parsed file instead at its next sync, and writes the index again.

#include "DatabaseCache.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace caldb {

// The paths of the files taken from an index whose parse did not match their entries, gathered
// for the cache that holds them; safe to use from several threads at once.
class DroppedIndexEntries {
public:
    void add(const QString &path);
    [[nodiscard]] bool isEmpty() const;
    [[nodiscard]] QStringList take();

private:
    mutable std::mutex m_mutex;
    QStringList m_paths;
};

class DatabaseIndex {
public:
    // What the index holds about one item file that parsed. Files that gave no item are left
    // out: they are read again at every start, and say again why they are skipped.
    struct Entry {
        // The identifiers and revisions of a file of several events (or of one event that
        // its file's name does not identify), one per event.
        struct Events {
            QStringList identifiers;
            std::vector<ItemFile::UidRevision> revisions;
        };

        QString path; // absolute
        FileStamp stamp;
        qint64 earliestStart = 0;
        qint64 latestEnd = 0;
        int componentCount = 0;
        bool recurs = false;
        bool truncated = false;
        // The UID of the file's one event is its name without ".ics" (`revision.uid` is
        // then null).
        bool uidIsFileStem = false;
        // The revision of the file's one event, named "<calendar id>/<file name>"; unused
        // when `events` is set.
        ItemFile::UidRevision revision;
        std::shared_ptr<const Events> events; // null for a file of one such event

        [[nodiscard]] int eventCount() const { return events ? int(events->revisions.size()) : 1; }
        // The revision of event `index`, the UID filled in.
        [[nodiscard]] ItemFile::UidRevision revisionOf(int index) const;
    };
    // An entry and its file's name as the file system spells it (a view into the index).
    struct NamedEntry {
        QByteArrayView name;
        Entry entry; // without its path
    };

    static constexpr quint32 kFormatVersion = 3;
    // The largest index that is read: about nine times that of 200,000 item files (28 MB). A
    // larger file is ignored unread.
    static constexpr qsizetype kMaxFileBytes = 256 * 1024 * 1024;

    // A valid index file, read into memory: the calendar folders it holds entries for, each
    // folder's entries decoded when asked for (a load decodes them on several cores).
    class Contents {
    public:
        // The entries of the calendar in `folder` (absolute), in the order its files were
        // listed; empty when the index holds none for it or they do not decode.
        [[nodiscard]] std::vector<Entry> entriesOf(const QString &folder) const;
        // The same with the files' names instead of their paths.
        [[nodiscard]] std::vector<NamedEntry> namedEntriesOf(const QString &folder) const;
        [[nodiscard]] qsizetype entryCountOf(const QString &folder) const;
        [[nodiscard]] qsizetype entryCount() const { return m_entryCount; }
        [[nodiscard]] QStringList folders() const { return m_sections.keys(); }

    private:
        friend class DatabaseIndex;
        struct Section {
            const uchar *data = nullptr;
            std::size_t size = 0;
            quint32 count = 0;
        };
        QByteArray m_bytes;                 // the whole file
        QHash<QString, Section> m_sections; // by absolute calendar folder
        qsizetype m_entryCount = 0;
    };

    // A file changed within a tick of the load that stat'ed it is left out
    // (FileStamp::changedWithinATickOf).
    static constexpr qint64 kRecentNs = FileStamp::kTickNs;
    static constexpr qint64 kRecentWholeSecondsNs = FileStamp::kWholeSecondTickNs;

    // The index of `root` (an absolute, clean path) in `folder`, which is used only when it is
    // private to the user (and made so when missing).
    DatabaseIndex(QString root, const QString &folder);

    // `$XDG_CACHE_HOME/quillmere` (`~/.cache/quillmere` without it); empty when there is no
    // cache folder (no index then).
    [[nodiscard]] static QString defaultFolder();

    [[nodiscard]] const QString &filePath() const { return m_filePath; }

    // Replaces the index with the files of `snapshot`, whose load began at `loadStartNs`
    // (nowNs()), atomically. False when it could not be written (the previous index, if any,
    // stays as it was).
    bool write(const DatabaseSnapshot &snapshot, qint64 loadStartNs) const;

    // The CRC-32 of `size` bytes at `data`, as the index's header holds it for the payload.
    [[nodiscard]] static quint32 checksumOf(const uchar *data, std::size_t size);

    // The time now, in nanoseconds since 1970 UTC, as file times count it.
    [[nodiscard]] static qint64 nowNs();

    // The valid index of this root, or null.
    [[nodiscard]] std::shared_ptr<const Contents> open() const;
    // Every entry of a valid index for this root, or nothing.
    [[nodiscard]] std::optional<std::vector<Entry>> read() const;

    // An item of `calendar` that answers from `entry` until a window needs its events, and
    // then reads and parses the file. When the parse does not match the entry, its path goes
    // to `dropped` (if any).
    [[nodiscard]] static ItemFilePtr
    indexedItem(Entry entry, CalendarPtr calendar,
                std::shared_ptr<DroppedIndexEntries> dropped = nullptr);
    // The entry of `item`, a file seen with `stamp`, as the index would hold it.
    [[nodiscard]] static Entry entryOf(const ItemFile &item, const FileStamp &stamp);

    // Whether `item` came from an index and has not been parsed yet.
    [[nodiscard]] static bool isUnparsedIndexEntry(const ItemFile &item);
    // Reads and parses `item` now when it came from an index and was not parsed yet; safe to
    // call from several threads at once.
    static void parseEntry(const ItemFile &item);
    // What stands for `item` from now on: the file as it was parsed when `item` came from an
    // index and its parse did not match the entry (null when it gave no event), else `item`.
    [[nodiscard]] static ItemFilePtr standing(const ItemFilePtr &item);

private:
    QString m_root;
    QString m_realRoot; // the root with every link resolved (the root when it is missing)
    QString m_folder;
    QString m_filePath;
};

} // namespace caldb
