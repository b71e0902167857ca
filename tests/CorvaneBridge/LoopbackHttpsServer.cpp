/*
 * Makes a self-signed certificate, listens on a free loopback port and answers each connection's
 * first complete request head from a table keyed by path. The constructor does the set-up and
 * leaves a reason in m_failure if a step fails. After that everything runs on signals, so the
 * event loop must turn: a new connection goes to serve(), which records the path and passes the
 * matching response to answer(). Bodies that are not sent whole keep being fed by signals or a
 * timer tied to the socket.
 */
#include "LoopbackHttpsServer.h"

#include <QFile>
#include <QProcess>
#include <QSslKey>
#include <QSslSocket>
#include <QTimer>

#include <memory>

namespace {

// A file that cannot be opened gives an empty array, which makeCertificate() then notices as a
// null certificate or key.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray reason(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 302:
        return "Found";
    case 404:
        return "Not Found";
    default:
        return "Status";
    }
}

} // namespace

LoopbackHttpsServer::LoopbackHttpsServer()
{
    // Without a certificate the server never listens, and m_failure already holds the reason.
    if (!makeCertificate())
        return;
    connect(&m_server, &QSslServer::pendingConnectionAvailable, this, [this] {
        while (m_server.hasPendingConnections())
            serve(static_cast<QSslSocket *>(m_server.nextPendingConnection()));
    });
    // No port is given, so the system picks a free one; url() and plainUrl() read it back.
    if (!m_server.listen(QHostAddress::LocalHost))
        m_failure = m_server.errorString();
}

bool LoopbackHttpsServer::makeCertificate()
{
    if (!m_folder.isValid()) {
        m_failure = QStringLiteral("no temporary folder");
        return false;
    }
    const QString keyPath = m_folder.filePath(QStringLiteral("key.pem"));
    const QString certificatePath = m_folder.filePath(QStringLiteral("certificate.pem"));
    QProcess openssl;
    // The key is written without a passphrase (-nodes) so that it can be read back unattended. The
    // subjectAltName carries the IP address because clients check the host in the URL against it.
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                   QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                   QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
                   QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
                   QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-addext"),
                   QStringLiteral("subjectAltName=IP:127.0.0.1"), QStringLiteral("-keyout"),
                   keyPath, QStringLiteral("-out"), certificatePath});
    // waitForFinished() is also false when the program could not be started or is still running
    // after 30 seconds.
    if (!openssl.waitForFinished(30'000) || openssl.exitStatus() != QProcess::NormalExit
        || openssl.exitCode() != 0) {
        m_failure = QStringLiteral("openssl failed: ")
                    + QString::fromLocal8Bit(openssl.readAllStandardError());
        return false;
    }
    m_certificate = QSslCertificate(readFile(certificatePath), QSsl::Pem);
    // The algorithm named here must match the "ec" key requested above, or the key reads as null.
    const QSslKey key(readFile(keyPath), QSsl::Ec, QSsl::Pem);
    if (m_certificate.isNull() || key.isNull()) {
        m_failure = QStringLiteral("the test certificate did not read");
        return false;
    }
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setLocalCertificate(m_certificate);
    configuration.setPrivateKey(key);
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
    m_server.setSslConfiguration(configuration);
    return true;
}

QUrl LoopbackHttpsServer::url(const QString &path) const
{
    // The path is put in last, so a percent sequence inside it is not taken for a place marker. It
    // should begin with a slash, as nothing separates it from the port.
    return QUrl(QStringLiteral("https://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path));
}

QUrl LoopbackHttpsServer::plainUrl(const QString &path) const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path));
}

QSslConfiguration LoopbackHttpsServer::clientConfiguration() const
{
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setCaCertificates({m_certificate});
    return configuration;
}

void LoopbackHttpsServer::setResponse(const QString &path, Response response)
{
    // Replaces an earlier response for the same path. An answer already under way keeps its own
    // copy of the body.
    m_responses.insert(path, std::move(response));
}

void LoopbackHttpsServer::serve(QSslSocket *socket)
{
    // Ownership moves to this object, so a socket whose body never ends is still freed with it.
    socket->setParent(this);
    connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QSslSocket::readyRead, socket, [this, socket] {
        // The whole request head, then one answer; the updater sends no body.
        if (!socket->canReadLine() || socket->property("answered").toBool())
            return;
        // Peeking leaves the bytes in place, so a head that arrives in pieces is looked at again
        // from its start each time until the blank line is there.
        const QByteArray head = socket->peek(socket->bytesAvailable());
        if (!head.contains("\r\n\r\n"))
            return;
        socket->setProperty("answered", true);
        // "GET /feed HTTP/1.1" splits into three parts and the path is the second. A line with
        // fewer than two parts gives an empty path.
        const QList<QByteArray> requestLine = socket->readLine().trimmed().split(' ');
        const QString path =
            requestLine.size() >= 2 ? QString::fromLatin1(requestLine.at(1)) : QString();
        m_requests.append(path);
        answer(socket, m_responses.value(path, Response{404, "not here", {}}));
    });
}

void LoopbackHttpsServer::answer(QSslSocket *socket, const Response &response)
{
    const bool whole = response.stream == Stream::Whole;
    QByteArray head =
        "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reason(response.status) + "\r\n";
    // For a body not sent whole, this is the announced length, whatever the size of the body
    // given.
    head += "Content-Length: "
            + QByteArray::number(whole ? response.body.size() : response.announcedLength) + "\r\n";
    head += "Connection: close\r\n";
    // These are added to the lines above and do not replace them.
    for (const auto &[name, value] : response.headers)
        head += name + ": " + value + "\r\n";
    head += "\r\n";
    socket->write(head);
    switch (response.stream) {
    case Stream::Whole:
        socket->write(response.body);
        // Closes only after the pending bytes have been written.
        socket->disconnectFromHost();
        break;
    case Stream::Endless:
    case Stream::Repeated: {
        // Refilled whenever the client has taken most of what was written.
        constexpr qint64 kLowWater = 256 * 1024;
        // The filler also keeps the loop below finite: empty pieces would never raise the buffered
        // amount to the low-water mark.
        const QByteArray body =
            response.body.isEmpty() ? QByteArray(64 * 1024, 'x') : response.body;
        const qint64 end = response.stream == Stream::Repeated ? response.announcedLength : -1;
        // Shared by the first fill and the refills.
        const auto sent = std::make_shared<qint64>(0);
        const auto refill = [socket, body, end, sent] {
            // Counts both plain and encrypted bytes still waiting, which bounds memory when the
            // client reads slowly. With 64 KiB pieces and nothing drained, four writes reach the
            // mark.
            while (socket->isOpen()
                   && socket->encryptedBytesToWrite() + socket->bytesToWrite() < kLowWater) {
                if (end >= 0 && *sent >= end) {
                    socket->disconnectFromHost();
                    return;
                }
                // The last piece is cut to fit: for 150000 bytes from a 65536-byte body, the
                // pieces are 65536, 65536 and 18928.
                const QByteArray piece = end < 0 ? body : body.left(end - *sent);
                socket->write(piece);
                *sent += piece.size();
            }
        };
        connect(socket, &QSslSocket::encryptedBytesWritten, socket, refill);
        refill();
        break;
    }
    case Stream::Trickle: {
        // As a child of the socket, the timer stops when the socket is deleted after
        // disconnecting.
        auto *timer = new QTimer(socket);
        const QByteArray body = response.body.isEmpty() ? QByteArray("x") : response.body;
        // The counter lives in the stored lambda and wraps round the body: "abc" goes out as a, b,
        // c, a. The body is never empty here, so the remainder is defined.
        connect(timer, &QTimer::timeout, socket, [socket, body, sent = qsizetype(0)]() mutable {
            socket->write(body.mid(sent++ % body.size(), 1));
        });
        timer->start(100);
        break;
    }
    }
}
