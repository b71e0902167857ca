#include "SingleInstance.h"

#include "PrivateFolder.h"

#include <QDir>
#include <QElapsedTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <QTimer>

#include <sys/stat.h>
#include <unistd.h>

namespace desktop {

namespace {

constexpr int kConnectTimeoutMs = 1000;
constexpr int kHandOffAttempts = 20; // the primary may still be starting
constexpr int kAttemptPauseMs = 100;
constexpr int kReadTimeoutMs = 3000;

QString socketPath(const QString &folder)
{
    return QDir(folder).filePath(QStringLiteral("instance"));
}

QString lockPath(const QString &folder)
{
    return QDir(folder).filePath(QStringLiteral("instance.lock"));
}

// lstat, so a link planted in the lock's place is never followed.
bool isOwnLockFile(const QString &path)
{
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return false;
    return S_ISREG(info.st_mode) && info.st_uid == ::getuid();
}

// A lock file whose process id names a live process of the same name is not stale to
// QLockFile, yet its owner may be long gone (the id reused by another launch). The primary
// holds the lock file's native lock for as long as it runs, so a lock file of ours that
// nobody holds is abandoned: QLockFile removes it only in that case, and the lock is taken.
bool takeOverAbandonedLock(QLockFile &lock, const QString &path)
{
    return isOwnLockFile(path) && lock.removeStaleLockFile() && lock.tryLock(0);
}

} // namespace

SingleInstance::SingleInstance(QString folder, QObject *parent)
    : QObject(parent)
    , m_folder(std::move(folder))
{}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::defaultFolder()
{
    return privateFolder(QStringLiteral("instance")).value_or(QString());
}

SingleInstance::Role SingleInstance::start(const QStringList &links)
{
    if (m_folder.isEmpty() || !ensurePrivateFolder(m_folder))
        return Role::Alone;
    // The lock decides who is primary, so two launches at once cannot both listen. A lock left
    // by a process that died is stale and taken over.
    m_lock = std::make_unique<QLockFile>(lockPath(m_folder));
    m_lock->setStaleLockTime(0);
    if (m_lock->tryLock(0) || takeOverAbandonedLock(*m_lock, lockPath(m_folder)))
        return listen() ? Role::Primary : Role::Alone;
    m_lock.reset();
    return handOff(links) ? Role::HandedOff : Role::Alone;
}

bool SingleInstance::listen()
{
    // A socket file left by a primary that died would make listening fail.
    QLocalServer::removeServer(socketPath(m_folder));
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(socketPath(m_folder)))
        return false;
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::accept);
    return true;
}

QStringList SingleInstance::cappedLinks(const QStringList &links)
{
    QStringList kept;
    for (const QString &link : links) {
        if (kept.size() == kMaxLinks)
            break;
        const QByteArray bytes = link.toUtf8();
        if (bytes.size() <= kMaxLinkBytes && !bytes.contains('\n') && !bytes.contains('\r'))
            kept.append(link);
    }
    return kept;
}

bool SingleInstance::handOff(const QStringList &links) const
{
    QByteArray message;
    for (const QString &link : cappedLinks(links))
        message += link.toUtf8() + '\n';
    for (int attempt = 0; attempt < kHandOffAttempts; ++attempt) {
        QLocalSocket socket;
        socket.connectToServer(socketPath(m_folder));
        if (socket.waitForConnected(kConnectTimeoutMs)) {
            socket.write(message);
            const bool sent = socket.waitForBytesWritten(kConnectTimeoutMs) || message.isEmpty();
            socket.disconnectFromServer();
            if (socket.state() != QLocalSocket::UnconnectedState)
                socket.waitForDisconnected(kConnectTimeoutMs);
            return sent;
        }
        QThread::msleep(kAttemptPauseMs);
    }
    return false;
}

void SingleInstance::accept()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { read(socket); });
        // A sender that never finishes is dropped.
        QTimer::singleShot(kReadTimeoutMs, socket, [socket] { socket->abort(); });
    }
}

void SingleInstance::read(QLocalSocket *socket)
{
    // Each link is one line; a longer line or one link too many ends the conversation.
    int received = socket->property("links").toInt();
    while (socket->canReadLine()) {
        const QByteArray line = socket->readLine(kMaxLinkBytes + 2);
        if (!line.endsWith('\n') || ++received > kMaxLinks) {
            socket->abort();
            return;
        }
        const QString link = QString::fromUtf8(line.trimmed());
        if (!link.isEmpty())
            Q_EMIT linkReceived(link);
    }
    socket->setProperty("links", received);
    if (socket->bytesAvailable() > kMaxLinkBytes + 1)
        socket->abort();
}

} // namespace desktop
