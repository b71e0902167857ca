/*
 * Keeps inotify watches on a set of folders and turns kernel events into entryChanged() signals. A
 * socket notifier calls poll() when the non-blocking descriptor becomes readable, and callers may
 * call it directly. Two hashes link folders and watch numbers: setFolders() fills them, and poll()
 * clears an entry once the kernel reports the watch as ended. If inotify cannot be set up, the
 * descriptor stays negative and both methods return at once.
 */
#include "FolderWatcher.h"

#include <QFile>
#include <QSet>

#include <sys/inotify.h>
#include <unistd.h>

#include <array>
#include <cerrno>

namespace caldb {

namespace {

constexpr uint32_t kWatchMask = IN_CREATE | IN_CLOSE_WRITE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE
                                | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

} // namespace

FolderWatcher::FolderWatcher(QObject *parent)
    : QObject(parent)
    , m_fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
{
    if (m_fd < 0)
        return;
    m_notifier = std::make_unique<QSocketNotifier>(m_fd, QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &FolderWatcher::poll);
}

FolderWatcher::~FolderWatcher()
{
    // The notifier goes first, so that it never listens on a closed descriptor.
    m_notifier.reset();
    if (m_fd >= 0)
        ::close(m_fd);
}

void FolderWatcher::setFolders(const QStringList &folders)
{
    if (m_fd < 0)
        return;
    const QSet<QString> wanted(folders.cbegin(), folders.cend());
    const QStringList watched = m_watchByFolder.keys();
    for (const QString &folder : watched) {
        if (wanted.contains(folder))
            continue;
        const int watch = m_watchByFolder.take(folder);
        inotify_rm_watch(m_fd, watch);
        m_folderByWatch.remove(watch);
    }
    for (const QString &folder : wanted) {
        if (m_watchByFolder.contains(folder))
            continue;
        const QByteArray encoded = QFile::encodeName(folder);
        const int watch = inotify_add_watch(m_fd, encoded.constData(), kWatchMask);
        // A folder that cannot be watched now is not recorded, so the next setFolders() naming it
        // tries again.
        if (watch < 0)
            continue;
        // Two paths can reach one folder through a link; the kernel then hands out one watch.
        m_folderByWatch.insert(watch, folder);
        m_watchByFolder.insert(folder, watch);
    }
}

void FolderWatcher::poll()
{
    if (m_fd < 0)
        return;
    alignas(inotify_event) std::array<char, 16384> buffer{};
    for (;;) {
        const ssize_t length = ::read(m_fd, buffer.data(), buffer.size());
        // An empty queue makes the non-blocking read fail, which ends the loop.
        if (length <= 0)
            return;
        for (ssize_t offset = 0; offset < length;) {
            const auto *event = reinterpret_cast<const inotify_event *>(buffer.data() + offset);
            // `len` includes the padding after the name, so this is where the next event begins.
            offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            if (event->mask & IN_Q_OVERFLOW) {
                // Events were lost: everything may have changed.
                Q_EMIT entryChanged(QString(), QString());
                continue;
            }
            // The watch has ended; forgetting the folder lets a later setFolders() watch it anew.
            if (event->mask & IN_IGNORED) {
                const QString folder = m_folderByWatch.take(event->wd);
                m_watchByFolder.remove(folder);
                continue;
            }
            const auto folder = m_folderByWatch.constFind(event->wd);
            if (folder == m_folderByWatch.constEnd())
                continue;
            const QString name = event->len > 0 ? QFile::decodeName(event->name) : QString();
            Q_EMIT entryChanged(*folder, name);
        }
    }
}

} // namespace caldb
