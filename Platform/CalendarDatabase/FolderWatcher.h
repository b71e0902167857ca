#pragma once

// Watches a set of folders with inotify and reports every change of an entry in them:
// files created, written and closed, renamed in or out, deleted, or their attributes
// changed. QFileSystemWatcher does not report a file rewritten in place inside a watched
// folder, which editors and some sync tools do, so the calendar folders are watched
// directly.

#include <QHash>
#include <QObject>
#include <QSocketNotifier>
#include <QString>
#include <QStringList>

#include <memory>

namespace caldb {

class FolderWatcher : public QObject {
    Q_OBJECT

public:
    explicit FolderWatcher(QObject *parent = nullptr);
    ~FolderWatcher() override;

    [[nodiscard]] bool isValid() const { return m_fd >= 0; }

    // Watches exactly these folders from now on (adds the new ones, drops the others).
    void setFolders(const QStringList &folders);
    [[nodiscard]] QStringList folders() const { return m_folderByWatch.values(); }

    // Reports the changes the kernel has queued, without waiting for the event loop.
    void poll();

Q_SIGNALS:
    // `folder` is the watched folder; `name` the entry in it that changed ("" when the
    // folder itself was deleted or moved). Both are empty when the kernel dropped events,
    // so anything may have changed.
    void entryChanged(const QString &folder, const QString &name);

private:
    int m_fd = -1;
    std::unique_ptr<QSocketNotifier> m_notifier;
    QHash<int, QString> m_folderByWatch;
    QHash<QString, int> m_watchByFolder;
};

} // namespace caldb
