#include "ItemWriter.h"

#include "CivilTime.h"
#include "FileModes.h"
#include "ItemEditor.h"
#include "ItemFile.h"
#include "SafeRead.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QUuid>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <functional>
#include <utility>
#include <variant>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace caldb::ItemWriter {

namespace {

// The largest item the reader reads is the largest one we rewrite.
constexpr qint64 kMaxItemBytes = safe::kMaxItemBytes;
constexpr int kScratchNameAttempts = 16;
// Times a save reads the file again because another program changed it meanwhile.
constexpr int kCommitAttempts = 8;
// Leaves room for ".ics" within the 255 bytes a file name may have.
constexpr qsizetype kMaxUidFileNameLength = 200;

QString tr(const char *text)
{
    return QCoreApplication::translate("ItemWriter", text);
}

QString shownPath(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

Result success(const QString &itemPath, const QString &eventIdentifier)
{
    return {true, {}, itemPath, eventIdentifier};
}

// --- Files ----------------------------------------------------------------------------------

// A temporary file in an item's folder. Its name begins with "." and ends in ".tmp", so
// neither vdirsyncer, khal nor our own folder watcher takes it for an item. It is removed
// again when it goes out of scope, unless it was renamed into place.
class ScratchFile {
public:
    ScratchFile() = default;
    ~ScratchFile()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        if (!m_path.isEmpty() && !m_renamed)
            ::unlink(m_path.constData());
    }
    ScratchFile(const ScratchFile &) = delete;
    ScratchFile &operator=(const ScratchFile &) = delete;

    // These return 0 or an errno value.
    int create(const QString &folder)
    {
        const QByteArray prefix = QFile::encodeName(folder) + "/.quillmere-";
        for (int attempt = 0; attempt < kScratchNameAttempts; ++attempt) {
            const QByteArray path =
                prefix + QByteArray::number(QRandomGenerator::global()->generate64(), 16) + ".tmp";
            // 0666 before the umask, as any new file gets, to learn what the umask allows;
            // the file is private before it holds anything, and takes its final mode when done.
            const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd >= 0) {
                m_fd = fd;
                m_path = path;
                return makePrivate();
            }
            if (errno != EEXIST)
                return errno;
        }
        return EEXIST;
    }

    int write(const QByteArray &data)
    {
        const char *next = data.constData();
        qsizetype left = data.size();
        while (left > 0) {
            const ssize_t written = ::write(m_fd, next, static_cast<size_t>(left));
            if (written < 0) {
                if (errno == EINTR)
                    continue;
                return errno;
            }
            next += written;
            left -= written;
        }
        return 0;
    }

    // Applies `mode`, puts the data on the disk and closes the file.
    int finish(mode_t mode)
    {
        if (::fchmod(m_fd, mode) != 0)
            return errno;
        if (::fsync(m_fd) != 0)
            return errno;
        // Linux frees the descriptor even when close() is interrupted.
        if (::close(std::exchange(m_fd, -1)) != 0 && errno != EINTR)
            return errno;
        return 0;
    }

    [[nodiscard]] const QByteArray &path() const { return m_path; }
    void markRenamed() { m_renamed = true; }

private:
    int makePrivate() { return ::fchmod(m_fd, S_IRUSR | S_IWUSR) == 0 ? 0 : errno; }

    QByteArray m_path;
    int m_fd = -1;
    bool m_renamed = false;
};

// Moves the scratch file to `target` unless `target` exists: RENAME_NOREPLACE where the file
// system has it, else a hard link, which never replaces either (the scratch name then goes
// with the ScratchFile). Returns 0 or an errno value.
int renameWithoutReplacing(ScratchFile &scratch, const QByteArray &target)
{
    if (::renameat2(AT_FDCWD, scratch.path().constData(), AT_FDCWD, target.constData(),
                    RENAME_NOREPLACE)
        == 0) {
        scratch.markRenamed();
        return 0;
    }
    const int error = errno;
    if (error != EINVAL && error != ENOSYS && error != EOPNOTSUPP)
        return error;
    return ::link(scratch.path().constData(), target.constData()) == 0 ? 0 : errno;
}

// Makes a rename or an unlink in `folder` survive a crash.
void syncFolder(const QString &folder)
{
    const int fd =
        ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

// Deletes an item file; one that is gone already counts as deleted.
std::optional<QString> deleteFile(const QString &path)
{
    if (::unlink(QFile::encodeName(path).constData()) != 0 && errno != ENOENT) {
        return tr("The file “%1” could not be removed: %2.")
            .arg(shownPath(path), qt_error_string(errno));
    }
    syncFolder(QFileInfo(path).absolutePath());
    return std::nullopt;
}

// An item file held under an advisory lock while it is read, changed and replaced. The lock
// is flock() on the item file itself: other Quillmere processes wait for it, and it adds
// nothing to the folder that vdirsyncer or khal could misread. Programs that do not lock are
// caught by comparing the file's stamp (inode, size, modification and change time) with the
// one it had when it was read, right before the rename.
class LockedItem {
public:
    LockedItem() = default;
    ~LockedItem()
    {
        if (m_fd >= 0)
            ::close(m_fd); // releases the lock
    }
    LockedItem(const LockedItem &) = delete;
    LockedItem &operator=(const LockedItem &) = delete;

    // Opens and locks the file at `path`. Returns 0 or an errno value (ENOENT: it is gone).
    int open(const QByteArray &path)
    {
        QElapsedTimer waited;
        waited.start();
        for (;;) {
            // Without blocking: a FIFO in an item's place must not stop the writer.
            const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
            if (fd < 0)
                return errno;
            struct stat opened {};
            if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
                ::close(fd);
                return EINVAL;
            }
            while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
                const int error = errno;
                // Some network file systems lock only files open for writing, or not at
                // all: the stamp check before the rename still guards such a file.
                if (error == EBADF || error == ENOLCK || error == EOPNOTSUPP)
                    break;
                if ((error != EWOULDBLOCK && error != EINTR) || waited.elapsed() > kLockWaitMs) {
                    ::close(fd);
                    return error == EINTR ? EWOULDBLOCK : error;
                }
                ::usleep(kLockPollMicroseconds);
            }
            // The writer before us may have renamed a new file into place while we waited:
            // that one is the file to lock.
            struct stat now {};
            if (::stat(path.constData(), &now) == 0 && now.st_dev == opened.st_dev
                && now.st_ino == opened.st_ino) {
                m_fd = fd;
                m_path = path;
                return 0;
            }
            ::close(fd);
            if (waited.elapsed() > kLockWaitMs)
                return EWOULDBLOCK;
        }
    }

    // Reads the whole file and takes its stamp. Returns 0 or an errno value; EAGAIN when the
    // file changed while it was read, EFBIG when it is too large for an item.
    int read(QByteArray &text)
    {
        struct stat before {};
        if (::fstat(m_fd, &before) != 0)
            return errno;
        if (before.st_size > kMaxItemBytes)
            return EFBIG;
        text.clear();
        char buffer[64 * 1024];
        for (;;) {
            const ssize_t got = ::pread(m_fd, buffer, sizeof buffer, off_t(text.size()));
            if (got < 0) {
                if (errno == EINTR)
                    continue;
                return errno;
            }
            if (got == 0)
                break;
            text.append(buffer, got);
            if (text.size() > kMaxItemBytes)
                return EFBIG;
        }
        if (::fstat(m_fd, &m_stamp) != 0)
            return errno;
        return sameStamp(before, m_stamp) ? 0 : EAGAIN;
    }

    // Whether the path still leads to the file as it was read.
    [[nodiscard]] bool isUnchanged() const
    {
        struct stat now {};
        return ::stat(m_path.constData(), &now) == 0 && sameStamp(now, m_stamp);
    }

    [[nodiscard]] mode_t mode() const { return m_stamp.st_mode & 07777; }

private:
    static bool sameStamp(const struct stat &a, const struct stat &b)
    {
        return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size
               && a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec
               && a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
    }

    static constexpr qint64 kLockWaitMs = 5000;
    static constexpr useconds_t kLockPollMicroseconds = 2000;

    int m_fd = -1;
    QByteArray m_path;
    struct stat m_stamp {};
};

// What a change makes of the item file it is given.
struct Rewrite {
    enum class Kind { Write, Delete, Keep, Fail };
    Kind kind = Kind::Keep;
    QByteArray text; // Write: the new contents
    QString error;   // Fail
    // Fail: what the editor could not patch, when that was the reason.
    ItemEditor::PatchRefusal refusal = ItemEditor::PatchRefusal::None;

    static Rewrite write(QByteArray text) { return {Kind::Write, std::move(text), {}}; }
    static Rewrite deletion() { return {Kind::Delete, {}, {}}; }
    static Rewrite keep() { return {Kind::Keep, {}, {}}; }
    static Rewrite fail(QString error) { return {Kind::Fail, {}, std::move(error)}; }
};

using Change = std::function<Rewrite(const QByteArray &current)>;

struct Committed {
    bool ok = false;
    bool missing = false; // the file is gone; nothing was written
    QString error;        // when neither
    quint64 digest = 0;   // of the file as it is now (0 once deleted)
};

QString cannotReadText(const QString &path, const QString &reason)
{
    return tr("The file “%1” could not be read: %2.").arg(shownPath(path), reason);
}

QString tooLargeText(const QString &path)
{
    return tr("The file “%1” is too large to hold an event, so it was left unchanged.")
        .arg(shownPath(path));
}

// The file a link to an item leads to: that file is replaced, the link stays.
QString replacedFile(const QString &path)
{
    const QFileInfo info(path);
    if (info.isSymLink() && !info.canonicalFilePath().isEmpty())
        return info.canonicalFilePath();
    return path;
}

// Puts `data` in the place of the locked file, unless the file changed since it was read
// (then EAGAIN). Returns 0 or an errno value.
int replaceLocked(const LockedItem &item, const QString &target, const QByteArray &data)
{
    ScratchFile scratch;
    const QString folder = QFileInfo(target).absolutePath();
    if (const int error = scratch.create(folder))
        return error;
    if (const int error = scratch.write(data))
        return error;
    if (const int error = scratch.finish(item.mode()))
        return error;
    if (!item.isUnchanged())
        return EAGAIN;
    if (::rename(scratch.path().constData(), QFile::encodeName(target).constData()) != 0)
        return errno;
    scratch.markRenamed();
    syncFolder(folder);
    return 0;
}

// Reads the item file at `path` under its lock, lets `change` decide what becomes of it and
// does that, replacing only the exact file that was read. When another program changed the
// file in between, the change is made again on the new contents.
Committed commit(const QString &path, const Change &change)
{
    const QString target = replacedFile(path);
    const QByteArray targetName = QFile::encodeName(target);
    for (int attempt = 0; attempt < kCommitAttempts; ++attempt) {
        LockedItem item;
        if (const int error = item.open(targetName)) {
            if (error == ENOENT)
                return {false, true, {}, 0};
            return {false, false, cannotReadText(path, qt_error_string(error)), 0};
        }
        QByteArray text;
        if (const int error = item.read(text)) {
            if (error == EAGAIN)
                continue;
            return {false, false,
                    error == EFBIG ? tooLargeText(path)
                                   : cannotReadText(path, qt_error_string(error)),
                    0};
        }
        const Rewrite rewrite = change(text);
        switch (rewrite.kind) {
        case Rewrite::Kind::Fail:
            return {false, false, rewrite.error, 0};
        case Rewrite::Kind::Keep:
            return {true, false, {}, ItemFile::digestOf(text)};
        case Rewrite::Kind::Delete:
            if (!item.isUnchanged())
                continue;
            if (::unlink(targetName.constData()) != 0 && errno != ENOENT) {
                return {false, false,
                        tr("The file “%1” could not be removed: %2.")
                            .arg(shownPath(path), qt_error_string(errno)),
                        0};
            }
            syncFolder(QFileInfo(target).absolutePath());
            return {true, false, {}, 0};
        case Rewrite::Kind::Write:
            break;
        }
        const int error = replaceLocked(item, target, rewrite.text);
        if (error == EAGAIN)
            continue;
        if (error) {
            return {false, false,
                    tr("The file “%1” could not be written: %2.")
                        .arg(shownPath(path), qt_error_string(error)),
                    0};
        }
        return {true, false, {}, ItemFile::digestOf(rewrite.text)};
    }
    return {false, false,
            tr("The file “%1” kept changing while the event was being saved, so it was left "
               "unchanged.")
                .arg(shownPath(path)),
            0};
}

// --- Reading an item for a change -----------------------------------------------------------

struct ItemRead {
    std::optional<ItemEditor> editor;
    QString error; // when there is no editor
};

ItemRead parseItem(const QString &path, const QByteArray &text)
{
    std::optional<ItemEditor> editor = ItemEditor::parse(text);
    if (!editor) {
        return {std::nullopt, tr("The file “%1” is not a single calendar that can be read, so "
                                 "it was left unchanged.")
                                  .arg(shownPath(path))};
    }
    return {std::move(editor), {}};
}

QString unreadableLineText(const QString &path)
{
    return tr("The change would rewrite a line of the file “%1” that cannot be read, so the "
              "file was left unchanged.")
        .arg(shownPath(path));
}

QString goneText(const Event &event)
{
    return tr("The event no longer exists in the calendar “%1”.").arg(event.calendar()->title);
}

QString unidentifiableText(const QString &path)
{
    return tr("The file “%1” holds several events without an identifier, so it was left "
              "unchanged.")
        .arg(shownPath(path));
}

QString staleOccurrenceText()
{
    return tr("This occurrence of the repeating event no longer exists.");
}

QString changedElsewhereText()
{
    return tr("The event was changed elsewhere in the meantime, so your change was not saved. "
              "Open it again to see the other change.");
}

QString unfaithfulText(const QString &path)
{
    return tr("The file “%1” cannot be changed without rewriting lines that the change does "
              "not touch, so it was left unchanged.")
        .arg(shownPath(path));
}

// Why the editor's changes cannot be written into the file at `path`.
QString refusalText(ItemEditor::PatchRefusal why, const QString &path)
{
    return why == ItemEditor::PatchRefusal::UnreadableLine ? unreadableLineText(path)
                                                           : unfaithfulText(path);
}

// The file with only the lines changed that the editor's changes change.
Rewrite rewriteOf(const ItemEditor &editor, const QString &path)
{
    ItemEditor::PatchRefusal why = ItemEditor::PatchRefusal::None;
    std::optional<QByteArray> text = editor.patchedText(&why);
    if (text)
        return Rewrite::write(std::move(*text));
    Rewrite refused = Rewrite::fail(refusalText(why, path));
    refused.refusal = why;
    return refused;
}

QString notInvitedText()
{
    return tr("Your reply could not be saved, because you are not among the event’s "
              "attendees.");
}

// The event as the reader sees it in `text`: the occurrence it was read as, for a series.
// Nothing when that is gone: another program may have removed it (an EXDATE, a shorter
// rule, no rule at all) since. Saving one that is gone would bring it back as an event of
// its own.
std::optional<Event> readerView(const Event &event, const QByteArray &text)
{
    const ItemFilePtr file = ItemFile::parse(text, event.itemPath(), event.calendar());
    if (!file)
        return std::nullopt;
    const QStringList identifiers = file->eventIdentifiers();
    const QString identifier = identifiers.size() == 1
                                   ? identifiers.first()
                                   : event.calendar()->calendarIdentifier + QLatin1Char('/')
                                         + QFileInfo(event.itemPath()).fileName() + QLatin1Char('#')
                                         + event.calendarItemExternalIdentifier();
    if (event.isSeries())
        return file->occurrence(identifier, event.occurrenceDate());
    return file->event(identifier);
}

std::optional<ParticipantStatus> ownStatus(const EventData &data)
{
    for (const Participant &attendee : data.attendees) {
        if (attendee.isCurrentUser)
            return attendee.participantStatus;
    }
    return std::nullopt;
}

std::optional<QByteArray> zoneId(const EventData &data)
{
    return data.timeZone ? std::optional<QByteArray>(data.timeZone->id()) : std::nullopt;
}

// The fields in which two readings of one event differ.
quint32 differingFields(const EventData &a, const EventData &b)
{
    quint32 fields = 0;
    if (a.title != b.title)
        fields |= FieldTitle;
    if (a.location != b.location)
        fields |= FieldLocation;
    if (a.notes != b.notes)
        fields |= FieldNotes;
    if (a.url != b.url)
        fields |= FieldUrl;
    if (a.startDate != b.startDate || a.endDate != b.endDate || a.allDay != b.allDay
        || zoneId(a) != zoneId(b))
        fields |= ItemEditor::kTimeFields;
    if (ownStatus(a) != ownStatus(b))
        fields |= FieldOwnStatus;
    if (a.alarms != b.alarms)
        fields |= FieldAlarms;
    if (a.recurrenceRules != b.recurrenceRules || a.isSeries != b.isSeries)
        fields |= FieldRecurrence;
    return fields;
}

// Why `fields` of `event` must not be written into `text`: the occurrence is gone, or
// another program changed one of those fields since the event was read. A change to other
// fields does not stand in the way: ours is made on top of it.
std::optional<QString> conflictWith(const Event &event, quint32 fields, const QByteArray &text)
{
    const EventData &data = event.data();
    const bool changedSinceRead =
        data.itemDigest != 0 && ItemFile::digestOf(text) != data.itemDigest;
    if (!event.isSeries() && !changedSinceRead)
        return std::nullopt;
    const std::optional<Event> current = readerView(event, text);
    if (!current)
        return event.isSeries() ? staleOccurrenceText() : goneText(event);
    if (!changedSinceRead)
        return std::nullopt;
    const EventData &asRead = data.readState ? *data.readState : data;
    if (differingFields(asRead, current->data()) & fields)
        return changedElsewhereText();
    return std::nullopt;
}

// --- Names ----------------------------------------------------------------------------------

bool isFileNameCharacter(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9')
           || u == u'_' || u == u'.' || u == u'-' || u == u'+';
}

// A UID names its file only when the name is safe everywhere and still an item: a name
// beginning with "." would be hidden from every reader.
bool namesItsFile(const QString &uid)
{
    return !uid.isEmpty() && uid.size() <= kMaxUidFileNameLength
           && !uid.startsWith(QLatin1Char('.'))
           && std::all_of(uid.cbegin(), uid.cend(), isFileNameCharacter);
}

QString randomUuid()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

QString fileNameFor(const QString &uid)
{
    return (namesItsFile(uid) ? uid : randomUuid()) + QLatin1String(".ics");
}

QString identifierFor(const Calendar &calendar, const QString &path, const QString &uid,
                      const ItemEditor &editor)
{
    QString identifier =
        calendar.calendarIdentifier + QLatin1Char('/') + QFileInfo(path).fileName();
    if (editor.uids().size() > 1)
        identifier += QLatin1Char('#') + uid;
    return identifier;
}

bool isSameFolder(const QString &a, const QString &b)
{
    if (QDir::cleanPath(a) == QDir::cleanPath(b))
        return true;
    const QString canonicalA = QFileInfo(a).canonicalFilePath();
    return !canonicalA.isEmpty() && canonicalA == QFileInfo(b).canonicalFilePath();
}

void adopt(Event &event, const QString &path, const QString &identifier, const QString &uid,
           quint64 digest)
{
    EventData &data = event.mutableData();
    data.itemPath = path;
    data.eventIdentifier = identifier;
    data.externalIdentifier = uid;
    data.changedFields = 0;
    data.itemDigest = digest;
    data.readState.reset();
}

std::optional<QString> calendarProblem(const Event &event)
{
    const CalendarPtr &calendar = event.calendar();
    if (!calendar)
        return tr("No calendar has been set.");
    if (!calendar->allowsContentModifications)
        return tr("The calendar “%1” is read-only.").arg(calendar->title);
    return std::nullopt;
}

// Creating refuses to replace a file in any case; this only gives the common case a
// clearer text.
std::optional<QString> nameTakenProblem(const Calendar &calendar, const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink())
        return std::nullopt;
    return tr("The calendar “%1” already holds an item named “%2”.")
        .arg(calendar.title, info.fileName());
}

bool inFileYears(const QDate &day)
{
    return day.isValid() && day.year() >= civil::kMinYear && day.year() <= civil::kMaxYear;
}

// Whether the event's start and end can be written in every form a file may hold them in and
// read back: local days for an all-day event, up to the day after its last; for a timed event
// UTC, local wall-clock time and its own zone's.
bool timesFitAFile(const Event &event)
{
    const QDateTime &start = event.startDate();
    const QDateTime end =
        event.endDate().isValid() && event.endDate() > start ? event.endDate() : start;
    if (event.isAllDay()) {
        return inFileYears(start.toLocalTime().date())
               && inFileYears(end.addSecs(-1).toLocalTime().date().addDays(1));
    }
    const std::optional<QTimeZone> &zone = event.timeZone();
    return std::ranges::all_of(std::array{start, end}, [&zone](const QDateTime &moment) {
        return inFileYears(moment.toUTC().date()) && inFileYears(moment.toLocalTime().date())
               && (!zone || !zone->isValid() || inFileYears(moment.toTimeZone(*zone).date()));
    });
}

// --- Saving ---------------------------------------------------------------------------------

constexpr quint32 kNewEventFields =
    ItemEditor::kTimeFields | FieldLocation | FieldNotes | FieldUrl | FieldAlarms | FieldRecurrence;

// After a save that set how the event repeats, the event is a series or a single event, as
// a reading of the file would show it.
void followRules(Event &event, quint32 fields)
{
    if (!(fields & FieldRecurrence))
        return;
    EventData &data = event.mutableData();
    const bool repeats = !data.recurrenceRules.isEmpty();
    if (data.isSeries == repeats)
        return;
    data.isSeries = repeats;
    data.isDetached = false;
    data.occurrenceDate = data.startDate;
    if (!repeats)
        data.repeatsBeyondRules = false;
}

Result create(Event &event)
{
    const Calendar &calendar = *event.calendar();
    const QString uid = event.calendarItemExternalIdentifier().isEmpty()
                            ? randomUuid()
                            : event.calendarItemExternalIdentifier();
    const QString path = QDir(calendar.folderPath).filePath(fileNameFor(uid));
    if (const auto problem = nameTakenProblem(calendar, path))
        return Result::failure(*problem);

    ItemEditor editor = ItemEditor::newCalendar();
    icalcomponent *vevent = editor.addEvent(uid, event.title());
    editor.applyChanges(vevent, event, kNewEventFields);
    editor.putTimeZonesFirst();
    const QByteArray text = editor.text();
    if (const auto error = writeAtomically(path, text, true))
        return Result::failure(*error);

    const QString identifier = identifierFor(calendar, path, uid, editor);
    followRules(event, kNewEventFields);
    adopt(event, path, identifier, uid, ItemFile::digestOf(text));
    return success(path, identifier);
}

// The VEVENT that receives the changes: the event itself, or the occurrence's override
// (made when there is none yet).
icalcomponent *changeTarget(ItemEditor &editor, const Event &event)
{
    const QString &uid = event.calendarItemExternalIdentifier();
    if (!event.isSeries())
        return editor.findMaster(uid);
    if (icalcomponent *existing = editor.findOverride(uid, event.occurrenceDate()))
        return existing;
    icalcomponent *master = editor.findMaster(uid);
    return master ? editor.addOverride(master, event.occurrenceDate()) : nullptr;
}

// Why the event's components cannot be edited in `editor`, if they cannot.
std::optional<QString> findingProblem(const Event &event, const ItemEditor &editor)
{
    const QString &path = event.itemPath();
    const QString &uid = event.calendarItemExternalIdentifier();
    if (!editor.contains(uid))
        return goneText(event);
    if (!editor.isIdentifiable(uid))
        return unidentifiableText(path);
    return std::nullopt;
}

// The item as `text` holds it, once it is known to be the one `event` was read from and no
// other program changed `fields` meanwhile; otherwise no editor and the reason.
ItemRead checkedRead(const Event &event, quint32 fields, const QString &path,
                     const QByteArray &text)
{
    ItemRead read = parseItem(path, text);
    if (!read.editor)
        return read;
    if (auto problem = findingProblem(event, *read.editor))
        return {std::nullopt, std::move(*problem)};
    if (auto conflict = conflictWith(event, fields, text))
        return {std::nullopt, std::move(*conflict)};
    return read;
}

// The change of `fields` of `event` (the event itself, or its occurrence's override) made
// in its file as `text` holds it; `identifier` receives the event's identifier there.
Rewrite changeInPlace(const Event &event, quint32 fields, const QByteArray &text,
                      QString &identifier)
{
    const QString &path = event.itemPath();
    ItemRead read = checkedRead(event, fields, path, text);
    if (!read.editor)
        return Rewrite::fail(read.error);
    ItemEditor &editor = *read.editor;
    icalcomponent *target = changeTarget(editor, event);
    if (!target)
        return Rewrite::fail(event.isSeries() ? staleOccurrenceText() : goneText(event));
    if (editor.applyChanges(target, event, fields) == ItemEditor::ChangeOutcome::NoOwnAttendee)
        return Rewrite::fail(notInvitedText());
    identifier =
        identifierFor(*event.calendar(), path, event.calendarItemExternalIdentifier(), editor);
    return rewriteOf(editor, path);
}

Result saveInPlace(Event &event)
{
    const QString path = event.itemPath();
    const QString uid = event.calendarItemExternalIdentifier();
    const quint32 fields = event.changedFields() & ~quint32(FieldCalendar);
    if (fields == 0) {
        // Nothing to write: the file stays as it is.
        event.mutableData().changedFields = 0;
        return success(path, event.eventIdentifier());
    }
    if (event.isSeries() && (fields & FieldRecurrence)) {
        return Result::failure(tr("How a repeating event repeats can only be changed for this "
                                  "and all future events."));
    }
    if (event.isSeries() && uid.isEmpty()) {
        // An override is tied to its series by the UID alone.
        return Result::failure(tr("One occurrence of a repeating event without an identifier "
                                  "cannot be changed on its own."));
    }

    QString identifier;
    const Committed committed = commit(path, [&](const QByteArray &text) {
        return changeInPlace(event, fields, text, identifier);
    });
    if (committed.missing)
        return Result::failure(goneText(event));
    if (!committed.ok)
        return Result::failure(committed.error);

    const bool detached = event.isSeries();
    adopt(event, path, identifier, uid, committed.digest);
    event.mutableData().isDetached = detached;
    followRules(event, fields);
    return success(path, identifier);
}

// Writes the event's item into its new calendar first, so that a failure leaves the event
// where it was, then takes it out of the old file. The old file must not change in between:
// the new copy was made from it.
Result moveToCalendar(Event &event)
{
    if (event.isSeries()) {
        return Result::failure(
            tr("One occurrence of a repeating event cannot be moved to another calendar."));
    }
    const Calendar &calendar = *event.calendar();
    const QString oldPath = event.itemPath();
    const QString uid = event.calendarItemExternalIdentifier();
    const quint32 fields = event.changedFields() & ~quint32(FieldCalendar);

    std::optional<ItemEditor> moved;
    QByteArray movedText;
    const Committed copied = commit(oldPath, [&](const QByteArray &text) {
        ItemRead read = checkedRead(event, fields, oldPath, text);
        if (!read.editor)
            return Rewrite::fail(read.error);
        moved = read.editor->copyOfEvent(uid);
        icalcomponent *vevent = moved->findMaster(uid);
        if (!vevent)
            return Rewrite::fail(goneText(event));
        if (moved->applyChanges(vevent, event, fields) == ItemEditor::ChangeOutcome::NoOwnAttendee)
            return Rewrite::fail(notInvitedText());
        ItemEditor::PatchRefusal why = ItemEditor::PatchRefusal::None;
        movedText = moved->patchedText(&why).value_or(QByteArray());
        if (movedText.isEmpty())
            return Rewrite::fail(refusalText(why, oldPath));
        return Rewrite::keep();
    });
    if (copied.missing)
        return Result::failure(goneText(event));
    if (!copied.ok)
        return Result::failure(copied.error);

    const QString newPath = QDir(calendar.folderPath).filePath(fileNameFor(uid));
    if (const auto problem = nameTakenProblem(calendar, newPath))
        return Result::failure(*problem);
    if (const auto error = writeAtomically(newPath, movedText, true))
        return Result::failure(*error);

    const Committed removed = commit(oldPath, [&](const QByteArray &text) {
        if (ItemFile::digestOf(text) != copied.digest)
            return Rewrite::fail(changedElsewhereText());
        ItemRead read = parseItem(oldPath, text);
        if (!read.editor)
            return Rewrite::fail(read.error);
        ItemEditor &old = *read.editor;
        if (old.componentCount(uid) == old.eventCount())
            return Rewrite::deletion();
        old.removeEvent(uid);
        return rewriteOf(old, oldPath);
    });
    if (!removed.ok) {
        // Two copies would be worse than none moved.
        (void)deleteFile(newPath);
        return Result::failure(removed.missing ? goneText(event) : removed.error);
    }

    const QString identifier = identifierFor(calendar, newPath, uid, *moved);
    adopt(event, newPath, identifier, uid, ItemFile::digestOf(movedText));
    return success(newPath, identifier);
}

// --- Removing -------------------------------------------------------------------------------

// Removes one occurrence from a series' file: an EXDATE on the master and no override, or,
// without a master, just no override.
Rewrite removeOccurrence(const Event &event, ItemEditor &editor)
{
    const QString &uid = event.calendarItemExternalIdentifier();
    const QDateTime &occurrence = event.occurrenceDate();
    if (icalcomponent *master = editor.findMaster(uid)) {
        if (!editor.excludeOccurrence(master, occurrence)) {
            return Rewrite::fail(
                tr("This occurrence of the repeating event could not be removed."));
        }
        editor.markModified(master);
        editor.dropOverride(uid, occurrence);
    } else if (!editor.dropOverride(uid, occurrence)) {
        return Rewrite::keep(); // that occurrence is gone already
    }
    if (editor.eventCount() == 0)
        return Rewrite::deletion();
    return rewriteOf(editor, event.itemPath());
}

Rewrite removeSingle(const Event &event, ItemEditor &editor)
{
    const QString &uid = event.calendarItemExternalIdentifier();
    // Deleting the whole file loses nothing else, even where libical could not read a line.
    if (editor.componentCount(uid) == editor.eventCount())
        return Rewrite::deletion();
    editor.removeEvent(uid);
    return rewriteOf(editor, event.itemPath());
}

// --- A series from one occurrence on -----------------------------------------------------------

// Why a series someone else organizes is not changed or ended from an occurrence on: that would
// end the organizer's series and start one under a UID the organizer never learns, whose
// occurrences the organizer's next update shows a second time.
QString organizersSeriesText(bool removal)
{
    return removal ? tr("Only the organizer can delete future events.")
                   : tr("Only the organizer can change future events.");
}

QString noSeriesText()
{
    return tr("The repeating event cannot be changed from this occurrence on, because its file "
              "holds only single occurrences of it.");
}

// The event's occurrence now starts where it was moved to.
void followMovedOccurrence(Event &event, quint32 fields, bool detached)
{
    EventData &data = event.mutableData();
    if (fields & ItemEditor::kTimeFields)
        data.occurrenceDate = data.startDate;
    data.isDetached = detached;
}

// Writes `fields` of `event` into the master of its series and into the occurrence's own
// override, if it has one, and moves the series' other dates along with a moved start. Returns
// why it could not.
std::optional<QString> changeWholeSeries(const Event &event, quint32 fields, ItemEditor &editor,
                                         const QString &uid)
{
    icalcomponent *master = editor.findMaster(uid);
    const std::optional<ItemEditor::SeriesStart> before = editor.seriesStart(master);
    if (!before)
        return noSeriesText();
    icalcomponent *detached = editor.findOverride(uid, event.occurrenceDate());
    const quint32 eventFields = fields & ~quint32(FieldRecurrence);
    if (editor.applyChanges(master, event, eventFields) == ItemEditor::ChangeOutcome::NoOwnAttendee)
        return notInvitedText();
    if (detached
        && editor.applyChanges(detached, event, eventFields)
               == ItemEditor::ChangeOutcome::NoOwnAttendee)
        return notInvitedText();
    editor.followStart(uid, *before);
    // A new rule counts from the new start, its end as the user chose it.
    if ((fields & FieldRecurrence) && !editor.setSeriesRules(uid, event.recurrenceRules()))
        return noSeriesText();
    return std::nullopt;
}

// The two files of a series split at one occurrence.
struct Split {
    QString uid;        // of the new series
    QByteArray newText; // the new series, from the occurrence on, with the changes
    QByteArray oldText; // the old series, ended before the occurrence
    QString identifier; // of the new series
    bool detached = false;
};

// Splits the series of `event` in `editor` at its occurrence; a text when it cannot.
std::variant<Split, QString> splitSeries(const Event &event, quint32 fields, ItemEditor &editor)
{
    const QString &path = event.itemPath();
    const QString &uid = event.calendarItemExternalIdentifier();
    const QDateTime &occurrence = event.occurrenceDate();
    Split split;
    split.uid = randomUuid();

    ItemEditor copy = editor.copyOfEvent(uid);
    copy.renameEvent(uid, split.uid);
    if (!copy.startSeriesAt(split.uid, occurrence))
        return noSeriesText();
    split.detached = copy.findOverride(split.uid, occurrence) != nullptr;
    if (const auto problem = changeWholeSeries(event, fields, copy, split.uid))
        return *problem;
    ItemEditor::PatchRefusal why = ItemEditor::PatchRefusal::None;
    split.newText = copy.patchedText(&why).value_or(QByteArray());
    if (split.newText.isEmpty())
        return refusalText(why, path);

    if (!editor.endSeriesBefore(uid, occurrence))
        return noSeriesText();
    Rewrite shortened = rewriteOf(editor, path);
    if (shortened.kind == Rewrite::Kind::Fail)
        return shortened.error;
    split.oldText = std::move(shortened.text);
    const QString newPath = QDir(event.calendar()->folderPath).filePath(fileNameFor(split.uid));
    split.identifier = identifierFor(*event.calendar(), newPath, split.uid, copy);
    return split;
}

// Changes a series from the occurrence of `event` on: from its first occurrence the series
// itself changes; from a later one the series ends before it and a new series with a new UID,
// in a new file of the same calendar, carries the changes from there on. The new file is
// written first and removed again when the old one cannot be shortened, so that no
// occurrence is ever lost or shown twice.
Result saveFutureEvents(Event &event, quint32 fields)
{
    const QString path = event.itemPath();
    const QString uid = event.calendarItemExternalIdentifier();
    std::optional<Split> split;
    QString identifier;
    const Committed committed = commit(path, [&](const QByteArray &text) {
        split.reset();
        ItemRead read = checkedRead(event, fields, path, text);
        if (!read.editor)
            return Rewrite::fail(read.error);
        ItemEditor &editor = *read.editor;
        icalcomponent *master = editor.findMaster(uid);
        if (!master)
            return Rewrite::fail(noSeriesText());
        if (editor.isFirstOccurrence(master, event.occurrenceDate())) {
            if (const auto problem = changeWholeSeries(event, fields, editor, uid))
                return Rewrite::fail(*problem);
            identifier = identifierFor(*event.calendar(), path, uid, editor);
            return rewriteOf(editor, path);
        }
        auto made = splitSeries(event, fields, editor);
        if (const QString *error = std::get_if<QString>(&made))
            return Rewrite::fail(*error);
        split = std::move(std::get<Split>(made));
        return Rewrite::keep();
    });
    if (committed.missing)
        return Result::failure(goneText(event));
    if (!committed.ok)
        return Result::failure(committed.error);
    if (!split) {
        const bool detached = event.isDetached();
        adopt(event, path, identifier, uid, committed.digest);
        followMovedOccurrence(event, fields, detached);
        followRules(event, fields);
        return success(path, identifier);
    }

    const Calendar &calendar = *event.calendar();
    const QString newPath = QDir(calendar.folderPath).filePath(fileNameFor(split->uid));
    if (const auto problem = nameTakenProblem(calendar, newPath))
        return Result::failure(*problem);
    if (const auto error = writeAtomically(newPath, split->newText, true))
        return Result::failure(*error);
    const Committed shortened = commit(path, [&](const QByteArray &text) {
        if (ItemFile::digestOf(text) != committed.digest)
            return Rewrite::fail(changedElsewhereText());
        return Rewrite::write(split->oldText);
    });
    if (!shortened.ok) {
        // Both series in full would show the later occurrences twice.
        (void)deleteFile(newPath);
        return Result::failure(shortened.missing ? goneText(event) : shortened.error);
    }
    adopt(event, newPath, split->identifier, split->uid, ItemFile::digestOf(split->newText));
    followMovedOccurrence(event, fields, split->detached);
    followRules(event, fields);
    return success(newPath, split->identifier);
}

// A reply from one occurrence on: the user's PARTSTAT on the series and on every override
// from that occurrence on. The series keeps its UID, which the organizer knows it by.
Rewrite replyFromOccurrence(const Event &event, ItemEditor &editor)
{
    const QString &uid = event.calendarItemExternalIdentifier();
    bool written = false;
    if (icalcomponent *master = editor.findMaster(uid)) {
        written = editor.applyChanges(master, event, FieldOwnStatus)
                  == ItemEditor::ChangeOutcome::Applied;
    }
    for (icalcomponent *detached : editor.overridesFrom(uid, event.occurrenceDate())) {
        // An occurrence the user is not invited to keeps its attendees as they are.
        written = editor.applyChanges(detached, event, FieldOwnStatus)
                      == ItemEditor::ChangeOutcome::Applied
                  || written;
    }
    if (!written)
        return Rewrite::fail(notInvitedText());
    return rewriteOf(editor, event.itemPath());
}

// The reply from the occurrence of `event` on, made in its file as `text` holds it;
// `identifier` receives the event's identifier there.
Rewrite replyFromOccurrence(const Event &event, const QByteArray &text, QString &identifier)
{
    const QString &path = event.itemPath();
    ItemRead read = checkedRead(event, FieldOwnStatus, path, text);
    if (!read.editor)
        return Rewrite::fail(read.error);
    identifier = identifierFor(*event.calendar(), path, event.calendarItemExternalIdentifier(),
                               *read.editor);
    return replyFromOccurrence(event, *read.editor);
}

Result replyFutureEvents(Event &event)
{
    const QString path = event.itemPath();
    const QString uid = event.calendarItemExternalIdentifier();
    QString identifier;
    const Committed committed = commit(
        path, [&](const QByteArray &text) { return replyFromOccurrence(event, text, identifier); });
    if (committed.missing)
        return Result::failure(goneText(event));
    if (!committed.ok)
        return Result::failure(committed.error);
    const bool detached = event.isDetached();
    adopt(event, path, identifier, uid, committed.digest);
    event.mutableData().isDetached = detached;
    return success(path, identifier);
}

Result saveFuture(Event &event)
{
    const quint32 fields = event.changedFields() & ~quint32(FieldCalendar);
    if (fields == 0) {
        event.mutableData().changedFields = 0;
        return success(event.itemPath(), event.eventIdentifier());
    }
    if (event.calendarItemExternalIdentifier().isEmpty()) {
        return Result::failure(tr("A repeating event without an identifier cannot be changed "
                                  "from one occurrence on."));
    }
    // A reply keeps the series and its UID: the user's own answer is theirs to give.
    if (fields != FieldOwnStatus && event.isOrganizedBySomeoneElse())
        return Result::failure(organizersSeriesText(false));
    return fields == FieldOwnStatus ? replyFutureEvents(event) : saveFutureEvents(event, fields);
}

// Removes the occurrence of `event` and every later one: the series ends before it, or goes
// whole from its first occurrence.
Rewrite removeFromOccurrence(const Event &event, ItemEditor &editor)
{
    const QString &uid = event.calendarItemExternalIdentifier();
    icalcomponent *master = editor.findMaster(uid);
    if (master && editor.isFirstOccurrence(master, event.occurrenceDate()))
        return removeSingle(event, editor);
    if (!editor.endSeriesBefore(uid, event.occurrenceDate()))
        return Rewrite::fail(tr("The repeating event could not be ended before this occurrence."));
    if (editor.eventCount() == 0)
        return Rewrite::deletion();
    return rewriteOf(editor, event.itemPath());
}

QString replyRefusalText(const QString &path)
{
    return tr("Your reply cannot be saved, because it would rewrite a line of the file “%1” "
              "that cannot be read.")
        .arg(shownPath(path));
}

// The status a trial reply sets: one that changes the user's PARTSTAT.
ParticipantStatus otherStatus(const Participant &me)
{
    return me.participantStatus == ParticipantStatus::Accepted ? ParticipantStatus::Declined
                                                               : ParticipantStatus::Accepted;
}

} // namespace

std::optional<QString> replyRefusal(const Event &event)
{
    const Participant *me = event.currentUserAttendee();
    if (event.isNew() || !me)
        return std::nullopt;
    const safe::FileContents file = safe::readRegularFile(event.itemPath(), kMaxItemBytes);
    if (file.status != safe::ReadStatus::Read)
        return std::nullopt;
    const QByteArray &text = file.bytes;
    Event reply = event;
    reply.setCurrentUserStatus(otherStatus(*me));
    QString identifier;
    // Each span the reply may be saved with, as save() makes it.
    std::vector<Rewrite> trials{changeInPlace(reply, FieldOwnStatus, text, identifier)};
    if (event.isSeries())
        trials.push_back(replyFromOccurrence(reply, text, identifier));
    const bool refused = std::all_of(trials.begin(), trials.end(), [](const Rewrite &trial) {
        return trial.refusal == ItemEditor::PatchRefusal::UnreadableLine;
    });
    return refused ? std::optional(replyRefusalText(event.itemPath())) : std::nullopt;
}

Result save(Event &event, Span span)
{
    if (const auto problem = calendarProblem(event))
        return Result::failure(*problem);
    const quint32 fields = event.changedFields();
    if ((event.isNew() || (fields & ItemEditor::kTimeFields)) && !event.startDate().isValid())
        return Result::failure(tr("The event has no start date."));
    if ((event.isNew() || (fields & ItemEditor::kTimeFields)) && !timesFitAFile(event)) {
        return Result::failure(
            tr("The event could not be saved, because its dates lie outside the years 1 to "
               "9999."));
    }

    if (event.isNew())
        return create(event);
    const bool moves =
        (fields & FieldCalendar)
        && !isSameFolder(QFileInfo(event.itemPath()).absolutePath(), event.calendar()->folderPath);
    if (moves)
        return moveToCalendar(event);
    return event.isSeries() && span == Span::FutureEvents ? saveFuture(event) : saveInPlace(event);
}

Result remove(const Event &event, Span span)
{
    if (const auto problem = calendarProblem(event))
        return Result::failure(*problem);
    if (event.isNew())
        return Result::failure(tr("The event has not been saved yet."));
    if (event.isSeries() && span == Span::FutureEvents && event.isOrganizedBySomeoneElse())
        return Result::failure(organizersSeriesText(true));

    const QString &path = event.itemPath();
    const QString &uid = event.calendarItemExternalIdentifier();
    const Committed committed = commit(path, [&](const QByteArray &text) {
        ItemRead read = parseItem(path, text);
        if (!read.editor)
            return Rewrite::fail(read.error);
        // An event whose entry is gone already is what the caller asked for.
        if (!read.editor->contains(uid))
            return Rewrite::keep();
        if (!read.editor->isIdentifiable(uid))
            return Rewrite::fail(unidentifiableText(path));
        if (!event.isSeries())
            return removeSingle(event, *read.editor);
        return span == Span::FutureEvents ? removeFromOccurrence(event, *read.editor)
                                          : removeOccurrence(event, *read.editor);
    });
    // So is an event whose file is gone.
    if (!committed.ok && !committed.missing)
        return Result::failure(committed.error);
    return success(path, event.eventIdentifier());
}

std::optional<QString> writeAtomically(const QString &path, const QByteArray &data,
                                       bool mustNotExist)
{
    QString target = path;
    std::optional<mode_t> mode; // a rewrite keeps the file's mode
    if (!mustNotExist) {
        target = replacedFile(path);
        struct stat status {};
        if (::stat(QFile::encodeName(target).constData(), &status) == 0)
            mode = status.st_mode & 07777;
    }
    const QString folder = QFileInfo(target).absolutePath();
    const QByteArray targetName = QFile::encodeName(target);
    const auto failure = [&](int error) -> std::optional<QString> {
        return tr("The file “%1” could not be written: %2.")
            .arg(shownPath(path), qt_error_string(error));
    };

    ScratchFile scratch;
    if (const int error = scratch.create(folder))
        return failure(error);
    if (const int error = scratch.write(data))
        return failure(error);
    // Only a new file looks at its calendar's items for its mode.
    if (const int error = scratch.finish(mode ? *mode : newItemMode(folder)))
        return failure(error);
    if (mustNotExist) {
        if (const int error = renameWithoutReplacing(scratch, targetName)) {
            if (error == EEXIST)
                return tr("The file “%1” already exists, so it was not replaced.")
                    .arg(shownPath(path));
            return failure(error);
        }
    } else {
        if (::rename(scratch.path().constData(), targetName.constData()) != 0)
            return failure(errno);
        scratch.markRenamed();
    }
    syncFolder(folder);
    return std::nullopt;
}

} // namespace caldb::ItemWriter
