/*
 * Runs several SingleInstance objects over one folder inside a single process to play successive
 * launches of the program. The first to start becomes the primary and listens on a socket in the
 * folder; later ones send it their links and report HandedOff. The primary emits linkReceived from
 * the event loop, so the tests wait on a signal spy rather than reading a result at once. A folder
 * that fails the privacy check gives the role Alone.
 */
#include "Desktop/SingleInstance.h"
#include "Desktop/PrivateFolder.h"

#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QLockFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

using desktop::SingleInstance;
using Role = SingleInstance::Role;

class SingleInstanceTest : public ::testing::Test {
protected:
    // Only the path is made here; the folder itself does not exist until start() or
    // ensurePrivateFolder() creates it.
    QString folder() const { return m_root.filePath(QStringLiteral("instance")); }

    // Sends raw bytes to the primary, as a foreign or broken sender would.
    void sendRaw(const QByteArray &bytes) const
    {
        QLocalSocket socket;
        socket.connectToServer(QDir(folder()).filePath(QStringLiteral("instance")));
        ASSERT_TRUE(socket.waitForConnected(1000));
        socket.write(bytes);
        socket.waitForBytesWritten(1000);
        socket.disconnectFromServer();
    }

    QTemporaryDir m_root;
};

TEST_F(SingleInstanceTest, ALaterLaunchHandsItsLinksToTheFirst)
{
    SingleInstance primary(folder());
    ASSERT_EQ(primary.start({}), Role::Primary);
    QSignalSpy received(&primary, &SingleInstance::linkReceived);

    SingleInstance second(folder());
    EXPECT_EQ(second.start({QStringLiteral("quillmere://day/2026-03-03"),
                            QStringLiteral("quillmere://day/2026-03-04")}),
              Role::HandedOff);
    ASSERT_TRUE(received.wait(3000));
    // The first wait may return after one link, so this goes on until both are in or a second
    // passes without another.
    while (received.size() < 2 && received.wait(1000)) {
    }
    ASSERT_EQ(received.size(), 2);
    EXPECT_EQ(received.at(0).at(0).toString(), QStringLiteral("quillmere://day/2026-03-03"));
    EXPECT_EQ(received.at(1).at(0).toString(), QStringLiteral("quillmere://day/2026-03-04"));

    // The folder and its socket stay the user's own.
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(folder()).constData(), &info), 0);
    // The mask drops the file type bits that stat() reports beside the permissions.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST_F(SingleInstanceTest, OversizedOrTooManyLinksAreDroppedAndTheNextSenderIsHeard)
{
    SingleInstance primary(folder());
    ASSERT_EQ(primary.start({}), Role::Primary);
    QSignalSpy received(&primary, &SingleInstance::linkReceived);

    // One line ten bytes over the limit, ended properly, so that only its length can be the reason
    // to drop it.
    sendRaw(QByteArray(SingleInstance::kMaxLinkBytes + 10, 'a') + '\n');
    QByteArray many;
    for (int i = 0; i < SingleInstance::kMaxLinks + 5; ++i)
        many += "quillmere://day/2026-03-03\n";
    sendRaw(many);
    // A dropped link gives no signal to wait for, so the event loop runs for a fixed time in which
    // the primary can read both senders.
    QTest::qWait(300);
    EXPECT_LE(received.size(), SingleInstance::kMaxLinks);

    // Cleared so that the link checked below can only have come from the second launch.
    received.clear();
    SingleInstance second(folder());
    EXPECT_EQ(second.start({QStringLiteral("quillmere://day/2026-12-24")}), Role::HandedOff);
    ASSERT_TRUE(received.wait(3000));
    EXPECT_EQ(received.last().at(0).toString(), QStringLiteral("quillmere://day/2026-12-24"));
}

TEST_F(SingleInstanceTest, TheNextLaunchBecomesPrimaryWhenTheFirstHasEnded)
{
    {
        // The block destroys the primary, which must give up its lock and socket before the next
        // launch starts.
        SingleInstance primary(folder());
        ASSERT_EQ(primary.start({}), Role::Primary);
    }
    SingleInstance next(folder());
    EXPECT_EQ(next.start({}), Role::Primary);
}

TEST_F(SingleInstanceTest, AnAbandonedLockNamingALiveProcessOfTheSameNameIsTakenOver)
{
    // What a lock left by a crashed launch looks like once its process id has gone to another
    // launch of the same program: here this very process, which is alive and has that name.
    const QString elsewhere = m_root.filePath(QStringLiteral("elsewhere.lock"));
    QByteArray contents;
    {
        QLockFile model(elsewhere);
        ASSERT_TRUE(model.tryLock(0));
        QFile file(elsewhere);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        // Read while the model lock is still held, since QLockFile removes its file on unlocking.
        contents = file.readAll();
    }
    // The folder has to exist, and be private, before a lock can be planted in it; otherwise
    // start() would answer Alone.
    ASSERT_TRUE(desktop::ensurePrivateFolder(folder()));
    QFile abandoned(QDir(folder()).filePath(QStringLiteral("instance.lock")));
    ASSERT_TRUE(abandoned.open(QIODevice::WriteOnly));
    abandoned.write(contents);
    abandoned.close();

    SingleInstance primary(folder());
    ASSERT_EQ(primary.start({}), Role::Primary);
    // Still one instance: the next launch hands over to it.
    QSignalSpy received(&primary, &SingleInstance::linkReceived);
    SingleInstance second(folder());
    EXPECT_EQ(second.start({QStringLiteral("quillmere://day/2026-05-01")}), Role::HandedOff);
    ASSERT_TRUE(received.wait(3000));
}

TEST_F(SingleInstanceTest, LinksAreCappedAsAHandOverCapsThem)
{
    // The first link is one character too long and the second holds a line break, which would
    // split it in two on the line-based socket. Both are left out and use up none of the
    // allowance, so the expected list starts at index 2.
    QStringList links{QString(SingleInstance::kMaxLinkBytes + 1, QLatin1Char('a')),
                      QStringLiteral("quillmere://day/2026-01-01\nquillmere://day/2026-01-02")};
    for (int i = 0; i < 2000; ++i)
        links.append(
            QStringLiteral("quillmere://day/2026-03-%1").arg(i % 28 + 1, 2, 10, QLatin1Char('0')));
    const QStringList capped = SingleInstance::cappedLinks(links);
    EXPECT_EQ(capped, links.mid(2, SingleInstance::kMaxLinks));
}

TEST_F(SingleInstanceTest, AFolderOthersCanReachOrALinkIsRefused)
{
    const QString open = m_root.filePath(QStringLiteral("open"));
    ASSERT_TRUE(QDir().mkdir(open));
    QFile::setPermissions(open, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                    | QFile::ReadOther | QFile::ExeOther);
    // Others may read and enter this folder (mode 0705), which is enough for a refusal.
    EXPECT_EQ(SingleInstance(open).start({}), Role::Alone);

    const QString target = m_root.filePath(QStringLiteral("target"));
    // The target is acceptable by itself, so the refusals below can only be due to the link.
    ASSERT_TRUE(desktop::ensurePrivateFolder(target));
    const QString link = m_root.filePath(QStringLiteral("link"));
    ASSERT_TRUE(QFile::link(target, link));
    EXPECT_FALSE(desktop::ensurePrivateFolder(link));
    EXPECT_EQ(SingleInstance(link).start({}), Role::Alone);
    EXPECT_EQ(SingleInstance(QString()).start({}), Role::Alone);
}

} // namespace
