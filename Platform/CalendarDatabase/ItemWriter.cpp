#include "ItemWriter.h"

#include "ItemEditor.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QUuid>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace caldb::ItemWriter {

namespace {

// Far beyond any real event; guards against reading a stray huge file into memory.
constexpr qint64 kMaxItemBytes = 64LL * 1024 * 1024;
constexpr int kScratchNameAttempts = 16;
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
            // 0666 before the umask, as any new file gets; a rewrite copies the old mode.
            const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd >= 0) {
                m_fd = fd;
                m_path = path;
                return 0;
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
    int finish(std::optional<mode_t> mode)
    {
        if (mode && ::fchmod(m_fd, *mode) != 0)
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

struct ItemRead {
    std::optional<ItemEditor> editor;
    bool missing = false; // the file is gone
    QString error;        // when neither
};

ItemRead unreadable(QString error)
{
    return {std::nullopt, false, std::move(error)};
}

QString cannotReadText(const QString &path, const QString &reason)
{
    return tr("The file “%1” could not be read: %2.").arg(shownPath(path), reason);
}

ItemRead readItem(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (!QFileInfo::exists(path))
            return {std::nullopt, true, {}};
        return unreadable(cannotReadText(path, file.errorString()));
    }
    if (file.size() > kMaxItemBytes) {
        return unreadable(
            tr("The file “%1” is too large to hold an event, so it was left unchanged.")
                .arg(shownPath(path)));
    }
    const QByteArray text = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return unreadable(cannotReadText(path, file.errorString()));
    std::optional<ItemEditor> editor = ItemEditor::parse(text);
    if (!editor) {
        return unreadable(tr("The file “%1” is not a single calendar that can be read, so it "
                             "was left unchanged.")
                              .arg(shownPath(path)));
    }
    return {std::move(editor), false, {}};
}

QString lossyText(const QString &path)
{
    return tr("The file “%1” contains lines that cannot be read, so it was left unchanged.")
        .arg(shownPath(path));
}

QString goneText(const Event &event)
{
    return tr("The event no longer exists in the calendar “%1”.").arg(event.calendar()->title);
}

QString notInvitedText()
{
    return tr("Your reply could not be saved, because you are not among the event’s "
              "attendees.");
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

void adopt(Event &event, const QString &path, const QString &identifier, const QString &uid)
{
    EventData &data = event.mutableData();
    data.itemPath = path;
    data.eventIdentifier = identifier;
    data.externalIdentifier = uid;
    data.changedFields = 0;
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

// --- Saving ---------------------------------------------------------------------------------

constexpr quint32 kNewEventFields = ItemEditor::kTimeFields | FieldLocation | FieldNotes | FieldUrl;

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
    if (const auto error = writeAtomically(path, editor.text(), true))
        return Result::failure(*error);

    const QString identifier = identifierFor(calendar, path, uid, editor);
    adopt(event, path, identifier, uid);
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

    ItemRead read = readItem(path);
    if (read.missing)
        return Result::failure(goneText(event));
    if (!read.editor)
        return Result::failure(read.error);
    ItemEditor &editor = *read.editor;
    if (editor.isLossy())
        return Result::failure(lossyText(path));
    if (!editor.contains(uid))
        return Result::failure(goneText(event));
    icalcomponent *target = changeTarget(editor, event);
    if (!target) {
        return Result::failure(event.isSeries()
                                   ? tr("This occurrence of the repeating event no longer "
                                        "exists.")
                                   : goneText(event));
    }
    if (editor.applyChanges(target, event, fields) == ItemEditor::ChangeOutcome::NoOwnAttendee)
        return Result::failure(notInvitedText());
    if (const auto error = writeAtomically(path, editor.text(), false))
        return Result::failure(*error);

    const QString identifier = identifierFor(*event.calendar(), path, uid, editor);
    adopt(event, path, identifier, uid);
    if (event.isSeries())
        event.mutableData().isDetached = true;
    return success(path, identifier);
}

// Writes the event's item into its new calendar first, so that a failure leaves the event
// where it was, then takes it out of the old file.
Result moveToCalendar(Event &event)
{
    if (event.isSeries()) {
        return Result::failure(
            tr("One occurrence of a repeating event cannot be moved to another calendar."));
    }
    const Calendar &calendar = *event.calendar();
    const QString oldPath = event.itemPath();
    const QString uid = event.calendarItemExternalIdentifier();

    ItemRead read = readItem(oldPath);
    if (read.missing)
        return Result::failure(goneText(event));
    if (!read.editor)
        return Result::failure(read.error);
    ItemEditor &old = *read.editor;
    if (old.isLossy())
        return Result::failure(lossyText(oldPath));

    ItemEditor moved = old.copyOfEvent(uid);
    icalcomponent *vevent = moved.findMaster(uid);
    if (!vevent)
        return Result::failure(goneText(event));
    const quint32 fields = event.changedFields() & ~quint32(FieldCalendar);
    if (moved.applyChanges(vevent, event, fields) == ItemEditor::ChangeOutcome::NoOwnAttendee)
        return Result::failure(notInvitedText());

    const QString newPath = QDir(calendar.folderPath).filePath(fileNameFor(uid));
    if (const auto problem = nameTakenProblem(calendar, newPath))
        return Result::failure(*problem);
    if (const auto error = writeAtomically(newPath, moved.text(), true))
        return Result::failure(*error);

    std::optional<QString> removal;
    if (old.uids().size() == 1) {
        removal = deleteFile(oldPath);
    } else {
        old.removeEvent(uid);
        removal = writeAtomically(oldPath, old.text(), false);
    }
    if (removal) {
        // Two copies would be worse than none moved.
        (void)deleteFile(newPath);
        return Result::failure(*removal);
    }

    const QString identifier = identifierFor(calendar, newPath, uid, moved);
    adopt(event, newPath, identifier, uid);
    return success(newPath, identifier);
}

// --- Removing -------------------------------------------------------------------------------

// Removes one occurrence from a series' file: an EXDATE on the master and no override, or,
// without a master, just no override.
Result removeOccurrence(const Event &event, ItemEditor &editor)
{
    const QString &path = event.itemPath();
    const QString &uid = event.calendarItemExternalIdentifier();
    const QDateTime &occurrence = event.occurrenceDate();
    if (icalcomponent *master = editor.findMaster(uid)) {
        if (!editor.excludeOccurrence(master, occurrence)) {
            return Result::failure(
                tr("This occurrence of the repeating event could not be removed."));
        }
        editor.markModified(master);
        editor.dropOverride(uid, occurrence);
    } else if (!editor.dropOverride(uid, occurrence)) {
        return success(path, event.eventIdentifier()); // that occurrence is gone already
    }

    if (editor.eventCount() == 0) {
        if (const auto error = deleteFile(path))
            return Result::failure(*error);
        return success(path, event.eventIdentifier());
    }
    if (editor.isLossy())
        return Result::failure(lossyText(path));
    if (const auto error = writeAtomically(path, editor.text(), false))
        return Result::failure(*error);
    return success(path, event.eventIdentifier());
}

Result removeSingle(const Event &event, ItemEditor &editor)
{
    const QString &path = event.itemPath();
    // Deleting the whole file loses nothing else, even where libical could not read a line.
    if (editor.uids().size() == 1) {
        if (const auto error = deleteFile(path))
            return Result::failure(*error);
        return success(path, event.eventIdentifier());
    }
    if (editor.isLossy())
        return Result::failure(lossyText(path));
    editor.removeEvent(event.calendarItemExternalIdentifier());
    if (const auto error = writeAtomically(path, editor.text(), false))
        return Result::failure(*error);
    return success(path, event.eventIdentifier());
}

} // namespace

Result save(Event &event, Span span)
{
    if (const auto problem = calendarProblem(event))
        return Result::failure(*problem);
    if (event.isSeries() && span == Span::FutureEvents)
        return Result::failure(tr("Changing future events is not supported."));
    const quint32 fields = event.changedFields();
    if ((event.isNew() || (fields & ItemEditor::kTimeFields)) && !event.startDate().isValid())
        return Result::failure(tr("The event has no start date."));

    if (event.isNew())
        return create(event);
    const bool moves =
        (fields & FieldCalendar)
        && !isSameFolder(QFileInfo(event.itemPath()).absolutePath(), event.calendar()->folderPath);
    return moves ? moveToCalendar(event) : saveInPlace(event);
}

Result remove(const Event &event, Span span)
{
    if (const auto problem = calendarProblem(event))
        return Result::failure(*problem);
    if (event.isNew())
        return Result::failure(tr("The event has not been saved yet."));
    if (event.isSeries() && span == Span::FutureEvents)
        return Result::failure(tr("Changing future events is not supported."));

    // An event whose file or entry is gone already is what the caller asked for.
    ItemRead read = readItem(event.itemPath());
    if (read.missing)
        return success(event.itemPath(), event.eventIdentifier());
    if (!read.editor)
        return Result::failure(read.error);
    if (!read.editor->contains(event.calendarItemExternalIdentifier()))
        return success(event.itemPath(), event.eventIdentifier());
    return event.isSeries() ? removeOccurrence(event, *read.editor)
                            : removeSingle(event, *read.editor);
}

std::optional<QString> writeAtomically(const QString &path, const QByteArray &data,
                                       bool mustNotExist)
{
    QString target = path;
    std::optional<mode_t> mode;
    if (!mustNotExist) {
        // A link to an item stays a link: the file it leads to is the one replaced.
        const QFileInfo info(path);
        if (info.isSymLink() && !info.canonicalFilePath().isEmpty())
            target = info.canonicalFilePath();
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
    if (const int error = scratch.finish(mode))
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
