#include "DatabaseIndex.h"

#include "CalendarLog.h"
#include "CivilTime.h"
#include "FileNames.h"
#include "SafeRead.h"

#include "Desktop/PrivateFolder.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QTimeZone>
#include <QtConcurrent/QtConcurrentMap>

#include <stdio.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <iterator>
#include <mutex>
#include <stdexcept>
#include <tuple>
#include <type_traits>
#include <utility>

namespace caldb {

namespace {

// The file begins with a fixed header; the payload after it is covered by the checksum.
constexpr char kMagic[8] = {'Q', 'M', 'R', 'I', 'N', 'D', 'E', 'X'};

struct Header {
    char magic[8];
    quint32 version;
    quint32 checksum; // CRC-32 of the payload
    quint64 payloadSize;
};
static_assert(sizeof(Header) == 24);

constexpr quint8 kParsed = 1;
constexpr quint8 kRecurs = 2;
constexpr quint8 kTruncated = 4;
constexpr quint8 kOneNamedEvent = 8;  // one event, whose identifier follows from the file's name
constexpr quint8 kUidIsFileStem = 16; // and whose UID is the file's name without ".ics"

// No event of a file starts before the first year the calendar holds, less the widest offset a
// zone can name; a year's room is plenty.
constexpr qint64 kEarliestStart = civil::kMinWall - 366 * civil::kSecondsPerDay;

} // namespace

// A large payload is summed in pieces on the parse threads, and the pieces' sums combined
// into the sum of the whole.
quint32 DatabaseIndex::checksumOf(const uchar *data, std::size_t size)
{
    constexpr std::size_t kPiece = 4 << 20;
    const auto sumOf = [](const uchar *bytes, std::size_t length) {
        return ::crc32_z(::crc32_z(0, nullptr, 0), bytes, length);
    };
    if (size <= kPiece)
        return static_cast<quint32>(sumOf(data, size));
    std::vector<std::pair<std::size_t, uLong>> pieces; // each piece's start, then its sum
    for (std::size_t start = 0; start < size; start += kPiece)
        pieces.emplace_back(start, 0);
    QtConcurrent::blockingMap(parseThreads(), pieces, [&](std::pair<std::size_t, uLong> &piece) {
        piece.second = sumOf(data + piece.first, std::min(kPiece, size - piece.first));
    });
    uLong sum = pieces.front().second;
    for (std::size_t index = 1; index < pieces.size(); ++index) {
        const std::size_t length = std::min(kPiece, size - pieces[index].first);
        sum = ::crc32_combine(sum, pieces[index].second, z_off_t(length));
    }
    return static_cast<quint32>(sum);
}

namespace {

// The device and inode of the root folder: a root replaced by another folder of the same
// name gets an index of its own.
std::pair<quint64, quint64> folderIdentity(const QString &folder)
{
    struct stat info {};
    if (::stat(encodeFileName(folder).constData(), &info) != 0)
        return {0, 0};
    return {static_cast<quint64>(info.st_dev), static_cast<quint64>(info.st_ino)};
}

// What the bounds of zoned times depend on beyond the item files: the zone database and the
// zone of this computer. An index made with others is not used.
QString zonesStamp()
{
    struct stat info {};
    const bool found = ::stat("/usr/share/zoneinfo/tzdata.zi", &info) == 0;
    return QStringLiteral("%1 %2.%3 %4.%5 %6 %7")
        .arg(QString::fromUtf8(QTimeZone::systemTimeZoneId()))
        .arg(found ? qint64(info.st_mtim.tv_sec) : 0)
        .arg(found ? qint64(info.st_mtim.tv_nsec) : 0)
        .arg(found ? qint64(info.st_ctim.tv_sec) : 0)
        .arg(found ? qint64(info.st_ctim.tv_nsec) : 0)
        .arg(found ? qint64(info.st_size) : 0)
        .arg(found ? quint64(info.st_ino) : 0);
}

class PayloadWriter {
public:
    template <typename T> void put(T value)
    {
        static_assert(std::is_trivially_copyable_v<T>);
        m_bytes.append(reinterpret_cast<const char *>(&value), sizeof value);
    }
    void put(QByteArrayView bytes)
    {
        put(static_cast<quint32>(bytes.size()));
        m_bytes.append(bytes);
    }
    void put(const QString &text) { put(QByteArrayView(text.toUtf8())); }
    // Where the next value goes, and a value put there before.
    [[nodiscard]] qsizetype position() const { return m_bytes.size(); }
    void truncate(qsizetype position) { m_bytes.truncate(position); }
    void append(const QByteArray &bytes) { m_bytes.append(bytes); }
    template <typename T> void putAt(qsizetype position, T value)
    {
        static_assert(std::is_trivially_copyable_v<T>);
        std::memcpy(m_bytes.data() + position, &value, sizeof value);
    }
    [[nodiscard]] const QByteArray &bytes() const { return m_bytes; }

private:
    QByteArray m_bytes;
};

// Reads the payload back; every read is checked against its end, and the first one that
// would pass it fails the whole reader.
class PayloadReader {
public:
    PayloadReader(const uchar *data, std::size_t size)
        : m_data(data)
        , m_left(size)
    {}

    template <typename T> bool get(T &value)
    {
        static_assert(std::is_trivially_copyable_v<T>);
        if (!take(sizeof value))
            return false;
        std::memcpy(&value, m_data - sizeof value, sizeof value);
        return true;
    }
    bool get(QByteArrayView &bytes)
    {
        quint32 size = 0;
        if (!get(size) || !take(size))
            return false;
        bytes = QByteArrayView(m_data - size, qsizetype(size));
        return true;
    }
    bool get(QString &text)
    {
        quint32 size = 0;
        if (!get(size) || !take(size))
            return false;
        text = QString::fromUtf8(reinterpret_cast<const char *>(m_data - size), qsizetype(size));
        return true;
    }
    // Passes over `size` bytes, which start at `skipped`.
    bool skip(std::size_t size, const uchar *&skipped)
    {
        skipped = m_data;
        return take(size);
    }
    [[nodiscard]] bool atEnd() const { return m_ok && m_left == 0; }
    [[nodiscard]] std::size_t left() const { return m_left; }

private:
    bool take(std::size_t size)
    {
        if (!m_ok || size > m_left)
            return m_ok = false;
        m_data += size;
        m_left -= size;
        return true;
    }

    const uchar *m_data;
    std::size_t m_left;
    bool m_ok = true;
};

QStringView fileNameOf(const QString &path)
{
    return QStringView(path).mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

// The file's name without ".ics"; null when it has another extension.
QStringView fileStemOf(const QString &path)
{
    const QStringView name = fileNameOf(path);
    const QLatin1String extension(".ics");
    return name.endsWith(extension, Qt::CaseInsensitive) ? name.chopped(extension.size())
                                                         : QStringView();
}

// The revision of event `index` of the file at `path`, from what its entry keeps: the list of
// several events, or else the one event's revision, its UID spelled out from the file's name
// when it is the file's stem.
ItemFile::UidRevision revisionIn(const DatabaseIndex::Entry::Events *events,
                                 ItemFile::UidRevision one, bool uidIsFileStem, const QString &path,
                                 int index)
{
    if (events)
        return events->revisions.at(std::size_t(index));
    if (index != 0)
        throw std::out_of_range("no such event");
    if (uidIsFileStem)
        one.uid = fileStemOf(path).toString();
    return one;
}

// The identifier of the one event of a file that holds one UID.
QString oneEventIdentifier(const CalendarPtr &calendar, const QString &path)
{
    const QStringView name = fileNameOf(path);
    const QString &calendarIdentifier = calendar ? calendar->calendarIdentifier : QString();
    QString identifier;
    identifier.reserve(calendarIdentifier.size() + 1 + name.size());
    identifier.append(calendarIdentifier).append(QLatin1Char('/')).append(name);
    return identifier;
}

void writeRevision(PayloadWriter &out, const ItemFile::UidRevision &revision, bool withUid)
{
    if (withUid)
        out.put(revision.uid);
    out.put(static_cast<quint8>(revision.hasMaster ? 1 : 0));
    out.put(revision.sequence);
    out.put(revision.stamp);
}

bool readRevision(PayloadReader &in, ItemFile::UidRevision &revision, bool withUid)
{
    quint8 hasMaster = 0;
    if ((withUid && !in.get(revision.uid)) || !in.get(hasMaster) || !in.get(revision.sequence)
        || !in.get(revision.stamp))
        return false;
    revision.hasMaster = hasMaster != 0;
    return true;
}

// Writes `entry`, named `name` in its folder.
void writeEntry(PayloadWriter &out, QStringView name, const DatabaseIndex::Entry &entry)
{
    const bool oneNamedEvent = !entry.events;
    out.put(QByteArrayView(encodeFileName(name)));
    out.put(entry.stamp.modifiedNs);
    out.put(entry.stamp.changedNs);
    out.put(entry.stamp.size);
    out.put(entry.stamp.inode);
    out.put(static_cast<quint8>(kParsed | (entry.recurs ? kRecurs : 0)
                                | (entry.truncated ? kTruncated : 0)
                                | (oneNamedEvent ? kOneNamedEvent : 0)
                                | (oneNamedEvent && entry.uidIsFileStem ? kUidIsFileStem : 0)));
    out.put(entry.earliestStart);
    out.put(entry.latestEnd);
    out.put(static_cast<qint32>(entry.componentCount));
    if (oneNamedEvent) {
        out.put(quint32(1));
        writeRevision(out, entry.revision, !entry.uidIsFileStem);
        return;
    }
    const QStringList &identifiers = entry.events->identifiers;
    out.put(static_cast<quint32>(identifiers.size()));
    for (int index = 0; index < identifiers.size(); ++index) {
        out.put(identifiers.at(index));
        writeRevision(out, entry.events->revisions.at(std::size_t(index)), true);
    }
}

bool readEntry(PayloadReader &in, DatabaseIndex::NamedEntry &named)
{
    DatabaseIndex::Entry &entry = named.entry;
    quint8 flags = 0;
    if (!in.get(named.name) || !in.get(entry.stamp.modifiedNs) || !in.get(entry.stamp.changedNs)
        || !in.get(entry.stamp.size) || !in.get(entry.stamp.inode) || !in.get(flags))
        return false;
    if (named.name.isEmpty() || named.name.contains('/') || entry.stamp.size < 0
        || (flags & kParsed) == 0)
        return false;
    entry.recurs = (flags & kRecurs) != 0;
    entry.truncated = (flags & kTruncated) != 0;
    const bool oneNamedEvent = (flags & kOneNamedEvent) != 0;
    entry.uidIsFileStem = (flags & kUidIsFileStem) != 0;
    qint32 components = 0;
    quint32 events = 0;
    if (!in.get(entry.earliestStart) || !in.get(entry.latestEnd) || !in.get(components)
        || !in.get(events) || components < 0 || entry.latestEnd < entry.earliestStart)
        return false;
    // A file holds fewer components than bytes, and none that starts before the first year.
    if (components > entry.stamp.size || entry.earliestStart < kEarliestStart)
        return false;
    entry.componentCount = components;
    if (oneNamedEvent)
        return events == 1 && readRevision(in, entry.revision, !entry.uidIsFileStem);
    // Each event takes at least 25 bytes: a count beyond what is left is damage.
    if (events == 0 || events > in.left() / 25 || entry.uidIsFileStem)
        return false;
    auto several = std::make_shared<DatabaseIndex::Entry::Events>();
    several->identifiers.reserve(events);
    several->revisions.resize(events);
    for (ItemFile::UidRevision &revision : several->revisions) {
        QString identifier;
        if (!in.get(identifier) || identifier.isEmpty() || !readRevision(in, revision, true))
            return false;
        several->identifiers.append(identifier);
    }
    entry.events = std::move(several);
    return true;
}

// Writes the section of `calendar`'s files that may be indexed; nothing when there are none.
void writeSection(PayloadWriter &out, const DatabaseSnapshot &snapshot, const Calendar &calendar,
                  const QString &rootPrefix, qint64 loadStartNs)
{
    const QString &folder = calendar.folderPath;
    out.put(folder.mid(rootPrefix.size()));
    const qsizetype sizesAt = out.position();
    out.put(quint32(0));
    out.put(quint64(0));
    const qsizetype recordsAt = out.position();
    quint32 files = 0;
    for (const QString &path : snapshot.filesByCalendar.value(calendar.calendarIdentifier)) {
        // An entry dropped since the load is written as its file was parsed.
        const ItemFilePtr item = DatabaseIndex::standing(snapshot.items.value(path));
        const FileStamp stamp = snapshot.stamps.value(path);
        if (!item || stamp.size < 0 || stamp.changedWithinATickOf(loadStartNs)
            || path.size() <= folder.size() + 1 || path.at(folder.size()) != QLatin1Char('/')
            || !path.startsWith(folder))
            continue;
        writeEntry(out, QStringView(path).mid(folder.size() + 1),
                   DatabaseIndex::entryOf(*item, stamp));
        ++files;
    }
    if (files == 0) {
        out.truncate(0);
        return;
    }
    out.putAt(sizesAt, files);
    out.putAt(sizesAt + qsizetype(sizeof files), quint64(out.position() - recordsAt));
}

// Whether `parsed` gives the windows' indexes what `indexed` answers from its entry: the
// bounds, the identifiers, and each event's UID and revision. (Whether an answer was cut is
// left out: a query can cut one after the entry was made.)
bool sameFacts(const ItemFile &indexed, const ItemFile &parsed)
{
    if (indexed.earliestStart() != parsed.earliestStart()
        || indexed.latestEnd() != parsed.latestEnd() || indexed.recurs() != parsed.recurs()
        || indexed.componentCount() != parsed.componentCount()
        || indexed.eventCount() != parsed.eventCount()
        || indexed.eventIdentifiers() != parsed.eventIdentifiers())
        return false;
    for (int index = 0; index < parsed.eventCount(); ++index) {
        const ItemFile::UidRevision entry = indexed.uidRevision(index);
        const ItemFile::UidRevision file = parsed.uidRevision(index);
        if (std::tie(entry.uid, entry.hasMaster, entry.sequence, entry.stamp)
            != std::tie(file.uid, file.hasMaster, file.sequence, file.stamp))
            return false;
    }
    return true;
}

// An item file known from the index. It answers what the windows' indexes are built from
// (bounds, identifiers, revisions) from the index, and reads and parses the file the first
// time its events are asked for.
class IndexedItemFile final : public ItemFile {
public:
    IndexedItemFile(DatabaseIndex::Entry entry, CalendarPtr calendar,
                    std::shared_ptr<DroppedIndexEntries> dropped)
        : m_path(std::move(entry.path))
        , m_calendar(std::move(calendar))
        , m_dropped(std::move(dropped))
        , m_earliestStart(entry.earliestStart)
        , m_latestEnd(entry.latestEnd)
        , m_revision(std::move(entry.revision))
        , m_events(std::move(entry.events))
        , m_componentCount(entry.componentCount)
        , m_recurs(entry.recurs)
        , m_truncated(entry.truncated)
        , m_uidIsFileStem(entry.uidIsFileStem)
    {}

    [[nodiscard]] const QString &path() const override { return m_path; }
    [[nodiscard]] const CalendarPtr &calendar() const override { return m_calendar; }
    [[nodiscard]] qint64 earliestStart() const override { return m_earliestStart; }
    [[nodiscard]] qint64 latestEnd() const override { return m_latestEnd; }
    [[nodiscard]] bool recurs() const override { return m_recurs; }

    using ItemFile::appendOccurrences;
    void appendOccurrences(const QDateTime &from, const QDateTime &to, QList<Event> &out,
                           QueryBudget &budget) const override
    {
        if (const ItemFile *file = parsed())
            file->appendOccurrences(from, to, out, budget);
    }
    [[nodiscard]] QStringList eventIdentifiers() const override
    {
        if (!m_events)
            return {oneEventIdentifier(m_calendar, m_path)};
        return m_events->identifiers;
    }
    [[nodiscard]] int eventCount() const override
    {
        return m_events ? int(m_events->revisions.size()) : 1;
    }
    [[nodiscard]] UidRevision uidRevision(int index) const override
    {
        return revisionIn(m_events.get(), m_revision, m_uidIsFileStem, m_path, index);
    }
    [[nodiscard]] std::optional<Event> event(const QString &eventIdentifier) const override
    {
        const ItemFile *file = parsed();
        return file ? file->event(eventIdentifier) : std::nullopt;
    }
    [[nodiscard]] std::optional<Event> occurrence(const QString &eventIdentifier,
                                                  const QDateTime &occurrenceDate) const override
    {
        const ItemFile *file = parsed();
        return file ? file->occurrence(eventIdentifier, occurrenceDate) : std::nullopt;
    }
    [[nodiscard]] int componentCount() const override { return m_componentCount; }
    [[nodiscard]] bool wasTruncated() const override
    {
        if (m_truncated)
            return true;
        return m_isParsed.load(std::memory_order_acquire) && m_parsed && m_parsed->wasTruncated();
    }

    [[nodiscard]] bool isParsed() const { return m_isParsed.load(std::memory_order_acquire); }
    // Whether the file was parsed and did not give what the entry holds.
    [[nodiscard]] bool isDropped() const { return isParsed() && m_isDropped; }
    [[nodiscard]] const ItemFilePtr &parsedFile() const { return m_parsed; }

    // What the index holds for this file, seen with `stamp`.
    [[nodiscard]] DatabaseIndex::Entry entry(const FileStamp &stamp) const
    {
        DatabaseIndex::Entry entry;
        entry.path = m_path;
        entry.stamp = stamp;
        entry.earliestStart = m_earliestStart;
        entry.latestEnd = m_latestEnd;
        entry.componentCount = m_componentCount;
        entry.recurs = m_recurs;
        entry.truncated = m_truncated;
        entry.uidIsFileStem = m_uidIsFileStem;
        entry.revision = m_revision;
        entry.events = m_events;
        return entry;
    }

    // The file as it is now. Should it have changed since it was stat'ed, its watcher has the
    // folder synced again, which replaces this item; should it not give what the entry holds
    // (changed, or the entry made up), the entry is dropped and the next sync holds the file
    // as parsed here.
    const ItemFile *parsed() const
    {
        std::call_once(m_parse, [this] {
            m_parsed = ItemFile::load(m_path, m_calendar);
            m_isDropped = !m_parsed || !sameFacts(*this, *m_parsed);
            if (m_isDropped) {
                qCInfo(lcCalendarDatabase).noquote()
                    << "indexed item" << fileNameOf(m_path)
                    << (m_parsed ? "does not read as its entry says"
                                 : "no longer reads as an event");
                if (m_dropped)
                    m_dropped->add(m_path);
            }
            m_isParsed.store(true, std::memory_order_release);
        });
        return m_parsed.get();
    }

private:
    // Held once per item of a large database: only what cannot be derived.
    const QString m_path;
    const CalendarPtr m_calendar;
    const std::shared_ptr<DroppedIndexEntries> m_dropped;
    const qint64 m_earliestStart;
    const qint64 m_latestEnd;
    const UidRevision m_revision; // of the one event (its UID null when the file's stem)
    const std::shared_ptr<const DatabaseIndex::Entry::Events> m_events;
    const int m_componentCount;
    const bool m_recurs;
    const bool m_truncated;
    const bool m_uidIsFileStem;
    mutable std::atomic<bool> m_isParsed = false;
    mutable bool m_isDropped = false; // set before m_isParsed
    mutable std::once_flag m_parse;
    mutable ItemFilePtr m_parsed;
};

} // namespace

DatabaseIndex::DatabaseIndex(QString root, const QString &folder)
    : m_root(std::move(root))
    , m_folder(folder)
{
    // Named after the root as the file system resolves it, and holding that path: every
    // spelling of one folder shares one index. Its entries name files relative to the root.
    const QString canonical = QFileInfo(m_root).canonicalFilePath();
    m_realRoot = canonical.isEmpty() ? m_root : canonical;
    const QByteArray name =
        QCryptographicHash::hash(m_realRoot.toUtf8(), QCryptographicHash::Sha256).toHex().left(32);
    m_filePath = folder + QLatin1Char('/') + QString::fromLatin1(name) + QLatin1String(".index");
}

QString DatabaseIndex::defaultFolder()
{
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    return cache.isEmpty() ? QString() : cache + QLatin1String("/quillmere");
}

qint64 DatabaseIndex::nowNs()
{
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

bool DatabaseIndex::write(const DatabaseSnapshot &snapshot, qint64 loadStartNs) const
{
    const auto [device, inode] = folderIdentity(m_root);
    if (inode == 0)
        return false;
    // The index names the user's calendars and events, and is trusted only where no one else
    // could have written it: its folder is made private when missing, and none is written into
    // a folder that is not.
    QDir().mkpath(QFileInfo(m_folder).path()); // the cache folder may be missing on a new account
    if (!desktop::ensurePrivateFolder(m_folder)) {
        qCWarning(lcCalendarDatabase)
            << "no start-up index is kept: its folder" << m_folder << "is not private to this user";
        return false;
    }
    PayloadWriter payload;
    payload.put(m_realRoot);
    payload.put(device);
    payload.put(inode);
    payload.put(zonesStamp());
    // One section per calendar folder, its files in the order they were listed; the sections
    // are made on several cores.
    const QString prefix = m_root + QLatin1Char('/');
    std::vector<std::pair<CalendarPtr, PayloadWriter>> sections;
    for (const CalendarPtr &calendar : snapshot.layout.calendars) {
        const QString &folder = calendar->folderPath;
        if (folder.startsWith(prefix) && folder.size() > prefix.size())
            sections.emplace_back(calendar, PayloadWriter());
    }
    QtConcurrent::blockingMap(
        parseThreads(), sections, [&](std::pair<CalendarPtr, PayloadWriter> &section) {
            writeSection(section.second, snapshot, *section.first, prefix, loadStartNs);
        });
    const auto empty = [](const auto &section) { return section.second.bytes().isEmpty(); };
    sections.erase(std::remove_if(sections.begin(), sections.end(), empty), sections.end());
    payload.put(static_cast<quint32>(sections.size()));
    for (const auto &[calendar, section] : sections)
        payload.append(section.bytes());

    const QByteArray &bytes = payload.bytes();
    Header header{};
    std::memcpy(header.magic, kMagic, sizeof kMagic);
    header.version = kFormatVersion;
    header.checksum =
        checksumOf(reinterpret_cast<const uchar *>(bytes.constData()), std::size_t(bytes.size()));
    header.payloadSize = quint64(bytes.size());

    // Written beside and renamed over the index, but not synced to the disk: an index that a
    // crash left short or empty fails its checks and is written again.
    QTemporaryFile file(m_filePath + QLatin1String(".XXXXXX"));
    file.setAutoRemove(true);
    if (!file.open())
        return false;
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    const bool written =
        file.write(reinterpret_cast<const char *>(&header), sizeof header) == qint64(sizeof header)
        && file.write(bytes) == bytes.size() && file.flush();
    if (!written
        || ::rename(encodeFileName(file.fileName()).constData(),
                    encodeFileName(m_filePath).constData())
               != 0) {
        qCWarning(lcCalendarDatabase) << "cannot write the start-up index" << m_filePath;
        return false;
    }
    file.setAutoRemove(false); // renamed: nothing is left to remove
    return true;
}

std::shared_ptr<const DatabaseIndex::Contents> DatabaseIndex::open() const
{
    // Read whole and at once, as the calendar files are: a FIFO or a link in its place, or a
    // file larger than any index, is not read, and a file cut short meanwhile fails the checks
    // below instead of faulting a mapping.
    if (!desktop::isPrivateFolder(m_folder))
        return nullptr;
    safe::FileContents file = safe::readRegularFile(m_filePath, kMaxFileBytes, safe::Links::Refuse);
    if (file.status != safe::ReadStatus::Read || file.info.st_uid != ::getuid())
        return nullptr;
    auto contents = std::make_shared<Contents>();
    contents->m_bytes = std::move(file.bytes);
    const qint64 size = contents->m_bytes.size();
    if (size < qint64(sizeof(Header)))
        return nullptr;
    const auto *const data = reinterpret_cast<const uchar *>(contents->m_bytes.constData());
    Header header{};
    std::memcpy(&header, data, sizeof header);
    if (std::memcmp(header.magic, kMagic, sizeof kMagic) != 0 || header.version != kFormatVersion
        || header.payloadSize != quint64(size) - sizeof header)
        return nullptr;
    const uchar *const payload = data + sizeof header;
    if (checksumOf(payload, std::size_t(header.payloadSize)) != header.checksum)
        return nullptr;

    PayloadReader in(payload, std::size_t(header.payloadSize));
    QString root;
    quint64 device = 0;
    quint64 inode = 0;
    QString zones;
    quint32 sections = 0;
    if (!in.get(root) || !in.get(device) || !in.get(inode) || !in.get(zones) || !in.get(sections)
        || root != m_realRoot || std::pair(device, inode) != folderIdentity(m_root)
        || zones != zonesStamp())
        return nullptr;
    const QString prefix = m_root + QLatin1Char('/');
    for (quint32 index = 0; index < sections; ++index) {
        QString folder;
        Contents::Section section;
        quint64 bytes = 0;
        if (!in.get(folder) || !in.get(section.count) || !in.get(bytes) || folder.isEmpty()
            || section.count == 0 || bytes > in.left() || !in.skip(bytes, section.data))
            return nullptr;
        section.size = std::size_t(bytes);
        // An entry takes at least 37 bytes.
        if (section.count > section.size / 37 || contents->m_sections.contains(prefix + folder))
            return nullptr;
        contents->m_sections.insert(prefix + folder, section);
        contents->m_entryCount += section.count;
    }
    if (!in.atEnd())
        return nullptr;
    return contents;
}

std::vector<DatabaseIndex::NamedEntry>
DatabaseIndex::Contents::namedEntriesOf(const QString &folder) const
{
    const auto found = m_sections.constFind(folder);
    if (found == m_sections.constEnd())
        return {};
    PayloadReader in(found->data, found->size);
    std::vector<NamedEntry> entries(found->count);
    for (NamedEntry &entry : entries) {
        if (!readEntry(in, entry))
            return {};
    }
    return in.atEnd() ? std::move(entries) : std::vector<NamedEntry>();
}

std::vector<DatabaseIndex::Entry> DatabaseIndex::Contents::entriesOf(const QString &folder) const
{
    std::vector<Entry> entries;
    for (NamedEntry &named : namedEntriesOf(folder)) {
        named.entry.path = folder + QLatin1Char('/') + decodeFileName(named.name);
        entries.push_back(std::move(named.entry));
    }
    return entries;
}

qsizetype DatabaseIndex::Contents::entryCountOf(const QString &folder) const
{
    return m_sections.value(folder).count;
}

std::optional<std::vector<DatabaseIndex::Entry>> DatabaseIndex::read() const
{
    const std::shared_ptr<const Contents> contents = open();
    if (!contents)
        return std::nullopt;
    std::vector<Entry> entries;
    for (const QString &folder : contents->folders()) {
        std::vector<Entry> section = contents->entriesOf(folder);
        if (qsizetype(section.size()) != contents->entryCountOf(folder))
            return std::nullopt;
        std::move(section.begin(), section.end(), std::back_inserter(entries));
    }
    return entries;
}

ItemFilePtr DatabaseIndex::indexedItem(Entry entry, CalendarPtr calendar,
                                       std::shared_ptr<DroppedIndexEntries> dropped)
{
    return std::make_shared<IndexedItemFile>(std::move(entry), std::move(calendar),
                                             std::move(dropped));
}

void DroppedIndexEntries::add(const QString &path)
{
    const std::lock_guard lock(m_mutex);
    m_paths.append(path);
}

bool DroppedIndexEntries::isEmpty() const
{
    const std::lock_guard lock(m_mutex);
    return m_paths.isEmpty();
}

QStringList DroppedIndexEntries::take()
{
    const std::lock_guard lock(m_mutex);
    return std::exchange(m_paths, {});
}

DatabaseIndex::Entry DatabaseIndex::entryOf(const ItemFile &item, const FileStamp &stamp)
{
    if (const auto *indexed = dynamic_cast<const IndexedItemFile *>(&item))
        return indexed->entry(stamp);
    Entry entry;
    entry.path = item.path();
    entry.stamp = stamp;
    entry.earliestStart = item.earliestStart();
    entry.latestEnd = item.latestEnd();
    entry.componentCount = item.componentCount();
    entry.recurs = item.recurs();
    entry.truncated = item.wasTruncated();
    QStringList identifiers = item.eventIdentifiers();
    if (identifiers.size() == 1
        && identifiers.constFirst() == oneEventIdentifier(item.calendar(), item.path())) {
        entry.revision = item.uidRevision(0);
        entry.uidIsFileStem =
            !entry.revision.uid.isEmpty() && entry.revision.uid == fileStemOf(item.path());
        if (entry.uidIsFileStem)
            entry.revision.uid = QString();
        return entry;
    }
    auto events = std::make_shared<Entry::Events>();
    events->revisions.reserve(std::size_t(identifiers.size()));
    for (int index = 0; index < identifiers.size(); ++index)
        events->revisions.push_back(item.uidRevision(index));
    events->identifiers = std::move(identifiers);
    entry.events = std::move(events);
    return entry;
}

ItemFile::UidRevision DatabaseIndex::Entry::revisionOf(int index) const
{
    return revisionIn(events.get(), revision, uidIsFileStem, path, index);
}

bool DatabaseIndex::isUnparsedIndexEntry(const ItemFile &item)
{
    const auto *indexed = dynamic_cast<const IndexedItemFile *>(&item);
    return indexed && !indexed->isParsed();
}

void DatabaseIndex::parseEntry(const ItemFile &item)
{
    if (const auto *indexed = dynamic_cast<const IndexedItemFile *>(&item))
        (void)indexed->parsed();
}

ItemFilePtr DatabaseIndex::standing(const ItemFilePtr &item)
{
    const auto *indexed = dynamic_cast<const IndexedItemFile *>(item.get());
    return indexed && indexed->isDropped() ? indexed->parsedFile() : item;
}

} // namespace caldb
