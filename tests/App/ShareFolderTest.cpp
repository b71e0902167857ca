/*
 * Runs the share folder against a real temporary directory, to check that running instances keep
 * their files, ended ones lose them, and a root or link others could have prepared is not used. A
 * helper forks a process to imitate a crashed instance. The first test then puts two instances on
 * one root and ends them in turn; the second tries a root with group access and a symbolic link in
 * place of a detail folder.
 */
#include "ShareFolder.h"

#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

namespace {

// False when the file can't be opened or nothing is written. The QFile closes on return, so the
// content has reached the file by then.
bool writeFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write("BEGIN:VCALENDAR\r\n") > 0;
}

// The folder and lock an instance that crashed leaves behind: locked by a process that has
// ended without unlocking.
void leaveCrashedInstance(const QString &root, const QString &name)
{
    ASSERT_TRUE(QDir(root).mkpath(name + QStringLiteral("/detail")));
    ASSERT_TRUE(writeFile(QDir(root).filePath(name + QStringLiteral("/detail/Event.ics"))));
    const QString lockPath = QDir(root).filePath(name + QStringLiteral(".lock"));
    // QLockFile records the id of the locking process and treats the lock as stale once that
    // process is gone, so a child has to take it.
    const pid_t child = fork();
    if (child == 0) {
        QLockFile lock(lockPath);
        _exit(lock.tryLock(0) ? 0 : 1); // no destructor: the lock file stays
    }
    int status = 0;
    // Reaping the child matters: until then its process id still exists as a zombie, and the lock
    // would look held.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_TRUE(QFile::exists(lockPath));
}

class ShareFolderTest : public ::testing::Test {
protected:
    QString root() const { return m_dir.filePath(QStringLiteral("share")); }
    QTemporaryDir m_dir;
};

TEST_F(ShareFolderTest, RunningInstancesKeepTheirFilesEndedOnesLoseThem)
{
    leaveCrashedInstance(m_dir.path(), QStringLiteral("share/crashed"));
    // Owner-only access is set by hand because mkpath leaves the mode to the umask; the second
    // test shows a root with group access refused.
    QFile::setPermissions(root(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    auto first = std::make_unique<ShareFolder>(root());
    const std::optional<QString> firstDetail = first->newDetailFolder();
    ASSERT_TRUE(firstDetail);
    ASSERT_TRUE(QDir().mkpath(*firstDetail));
    ASSERT_TRUE(writeFile(QDir(*firstDetail).filePath(QStringLiteral("Event.ics"))));
    EXPECT_FALSE(QDir(root()).exists(QStringLiteral("crashed")));
    EXPECT_FALSE(QDir(root()).exists(QStringLiteral("crashed.lock")));

    {
        // A second instance leaves the first one's files alone.
        ShareFolder second(root());
        const std::optional<QString> secondDetail = second.newDetailFolder();
        ASSERT_TRUE(secondDetail);
        EXPECT_NE(*secondDetail, *firstDetail);
        EXPECT_TRUE(QFile::exists(QDir(*firstDetail).filePath(QStringLiteral("Event.ics"))));
    }

    ShareFolder::remove(*firstDetail);
    EXPECT_FALSE(QFileInfo::exists(*firstDetail));
    // Works on the path text alone, so it finds the parent although the detail folder is already
    // gone.
    const QString instanceFolder = QFileInfo(*firstDetail).absolutePath();
    first.reset();
    EXPECT_FALSE(QFileInfo::exists(instanceFolder));
    // Hidden entries count too, so no lock file may remain.
    EXPECT_TRUE(
        QDir(root()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
}

TEST_F(ShareFolderTest, ARootOthersCanReachOrALinkedDetailFolderIsNotFollowed)
{
    ASSERT_TRUE(QDir().mkdir(root()));
    QFile::setPermissions(root(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                      | QFile::ReadGroup | QFile::ExeGroup);
    EXPECT_FALSE(ShareFolder(root()).newDetailFolder());

    // A link planted where a detail folder goes is removed, not what it points to.
    const QString target = m_dir.filePath(QStringLiteral("target"));
    ASSERT_TRUE(QDir().mkdir(target));
    ASSERT_TRUE(writeFile(QDir(target).filePath(QStringLiteral("keep.ics"))));
    const QString planted = m_dir.filePath(QStringLiteral("planted"));
    ASSERT_TRUE(QFile::link(target, planted));
    ShareFolder::remove(planted);
    EXPECT_FALSE(QFileInfo(planted).isSymLink());
    EXPECT_TRUE(QFile::exists(QDir(target).filePath(QStringLiteral("keep.ics"))));
}

} // namespace
