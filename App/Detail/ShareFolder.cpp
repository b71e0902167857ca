/*
 * Gives the running instance a randomly named folder under a root, with a lock file of the same
 * name beside it, and hands out paths for new folders inside. The first newDetailFolder() runs
 * claim(), which takes the lock, clears away ended instances and then creates the folder; later
 * calls reuse that outcome. On destruction the folder is removed while the lock is still held,
 * since members are destroyed after the destructor's body.
 */
#include "ShareFolder.h"

#include "Desktop/PrivateFolder.h"

#include <QDir>
#include <QFileInfo>
#include <QUuid>

namespace {

const QString kLockSuffix = QStringLiteral(".lock");

QString newName()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// Removes the folders of instances whose lock nobody holds: their instance has ended.
void pruneEndedInstances(const QString &root, const QString &ownName)
{
    const QDir dir(root);
    const QStringList locks =
        dir.entryList({QStringLiteral("*") + kLockSuffix}, QDir::Files | QDir::Hidden);
    for (const QString &lockName : locks) {
        const QString name = lockName.chopped(kLockSuffix.size());
        if (name == ownName)
            continue;
        QLockFile lock(dir.filePath(lockName));
        // Zero turns off expiry by age, so an instance that runs for days keeps its lock.
        lock.setStaleLockTime(0);
        if (!lock.tryLock(0))
            continue; // its instance still runs
        ShareFolder::remove(dir.filePath(name));
        lock.unlock(); // and the lock file goes too
    }
}

} // namespace

ShareFolder::ShareFolder(QString root)
    : m_root(std::move(root))
{}

ShareFolder::~ShareFolder()
{
    if (!m_folder.isEmpty())
        remove(m_folder);
}

ShareFolder &ShareFolder::shared()
{
    static ShareFolder folder(desktop::privateFolder(QStringLiteral("share")).value_or(QString()));
    return folder;
}

std::optional<QString> ShareFolder::newDetailFolder()
{
    if (!m_claimed)
        claim();
    if (m_folder.isEmpty())
        return std::nullopt;
    return QDir(m_folder).filePath(newName());
}

void ShareFolder::remove(const QString &detailFolder)
{
    if (detailFolder.isEmpty())
        return;
    // A link is removed, never followed.
    const QFileInfo folder(detailFolder);
    // isDir() follows links, so the link test must come first.
    if (folder.isSymLink())
        QFile::remove(detailFolder);
    else if (folder.isDir())
        QDir(detailFolder).removeRecursively();
}

bool ShareFolder::claim()
{
    // Set before the attempt, so a failed claim is not retried and m_folder stays empty.
    m_claimed = true;
    if (m_root.isEmpty() || !desktop::ensurePrivateFolder(m_root))
        return false;
    const QString name = newName();
    auto lock = std::make_unique<QLockFile>(QDir(m_root).filePath(name + kLockSuffix));
    lock->setStaleLockTime(0);
    if (!lock->tryLock(0))
        return false;
    pruneEndedInstances(m_root, name);
    const QString folder = QDir(m_root).filePath(name);
    // On failure the local lock is destroyed, which releases it.
    if (!desktop::ensurePrivateFolder(folder))
        return false;
    m_lock = std::move(lock);
    m_folder = folder;
    return true;
}
