/*
 * Runs a small HTTP/1.1 server on its own thread and answers from replies scripted by the test.
 * Worker lives on that thread, listens on TCP or a local socket, gathers bytes per connection
 * until takeRequest finds a whole request, then asks the owner's replyFor what to send. The
 * script, the recorded requests and the count of closed connections are shared between the test's
 * thread and the server's, so access goes through m_mutex once the thread is up. Construction
 * waits until listening was tried, and destruction takes the sockets down on their own thread
 * before stopping it.
 */
#include "LoopbackModelServer.h"

#include "Text/JsonWriter.h"

#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace {

constexpr qsizetype kChunkSize = 100;
constexpr int kHeadEndLength = 4; // "\r\n\r\n"
const QString kSocketName = QStringLiteral("model.sock");

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 400:
        return "Bad Request";
    case 404:
        return "Not Found";
    case 429:
        return "Too Many Requests";
    case 500:
        return "Internal Server Error";
    case 503:
        return "Service Unavailable";
    default:
        return "Status";
    }
}

QByteArray head(const LoopbackModelServer::Reply &reply)
{
    using Framing = LoopbackModelServer::Reply::Framing;
    QByteArray bytes = "HTTP/1.1 " + QByteArray::number(reply.status) + ' '
                       + reasonPhrase(reply.status) + "\r\nContent-Type: " + reply.contentType
                       + "\r\nConnection: close\r\n";
    if (reply.framing == Framing::contentLength)
        bytes += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
    else if (reply.framing == Framing::chunked || reply.framing == Framing::chunkedAsGiven)
        bytes += "Transfer-Encoding: chunked\r\n";
    return bytes + "\r\n";
}

// Only `chunked` is framed here; the other kinds send the body as it stands. A body of 250 bytes
// becomes chunks headed 64, 64 and 32, since chunk sizes are written in hex, followed by the
// closing zero chunk. An empty body gives the closing chunk alone.
QByteArray framedBody(const LoopbackModelServer::Reply &reply)
{
    if (reply.framing != LoopbackModelServer::Reply::Framing::chunked)
        return reply.body;
    QByteArray bytes;
    for (qsizetype at = 0; at < reply.body.size(); at += kChunkSize) {
        const QByteArray chunk = reply.body.mid(at, kChunkSize);
        bytes += QByteArray::number(chunk.size(), 16) + "\r\n" + chunk + "\r\n";
    }
    return bytes + "0\r\n\r\n";
}

// A whole request in `buffer`, taken out of it; nothing while it is incomplete.
std::optional<LoopbackModelServer::Request> takeRequest(QByteArray &buffer)
{
    const qsizetype end = buffer.indexOf("\r\n\r\n");
    if (end < 0)
        return std::nullopt;
    // Splitting at the line feed leaves a carriage return on the lines, which the trimming below
    // removes.
    const QList<QByteArray> lines = buffer.left(end).split('\n');
    LoopbackModelServer::Request request;
    const QList<QByteArray> requestLine = lines.first().trimmed().split(' ');
    // value() gives an empty array for a missing part, so a malformed request line yields an empty
    // method or path instead of an out-of-range access.
    request.method = requestLine.value(0);
    request.path = QString::fromUtf8(requestLine.value(1));
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        // Lines without a colon, or with nothing before it, are skipped. Names are lowered so that
        // the content-length lookup below works however the client spells it; a repeated header
        // keeps its last value.
        if (colon > 0)
            request.headers.insert(lines[i].left(colon).trimmed().toLower(),
                                   lines[i].mid(colon + 1).trimmed());
    }
    // Without the header the body counts as empty. With the head's end found at 80 and a length of
    // 20, the buffer must hold 80 + 4 + 20 = 104 bytes before the request is taken; until then it
    // is left untouched for the next read.
    const qsizetype length = request.headers.value("content-length", "0").toLongLong();
    if (buffer.size() < end + kHeadEndLength + length)
        return std::nullopt;
    request.body = buffer.mid(end + kHeadEndLength, length);
    buffer.remove(0, end + kHeadEndLength + length);
    return request;
}

void closeFromServer(QIODevice *socket)
{
    if (auto *tcp = qobject_cast<QTcpSocket *>(socket))
        tcp->disconnectFromHost();
    else if (auto *local = qobject_cast<QLocalSocket *>(socket))
        local->disconnectFromServer();
}

} // namespace

// Lives on the server's thread: the listening server and its connections are its children.
class LoopbackModelServer::Worker : public QObject {
public:
    explicit Worker(LoopbackModelServer *owner)
        : m_owner(owner)
    {}

    // Must run on the server's thread, because the servers made here, and the sockets they hand
    // out, belong to the thread that creates them. An empty result means that listening failed.
    QString listen(Transport transport, const QString &socketPath)
    {
        if (transport == Transport::tcp) {
            auto *server = new QTcpServer(this);
            // Port 0 lets the system choose a free port; serverPort() tells which one it was.
            if (!server->listen(QHostAddress::LocalHost, 0))
                return {};
            connect(server, &QTcpServer::newConnection, this, [this, server] {
                // One signal can stand for several waiting connections, so the loop takes them
                // until none is left.
                while (QTcpSocket *socket = server->nextPendingConnection())
                    serve(socket);
            });
            return QStringLiteral("http://127.0.0.1:") + QString::number(server->serverPort());
        }
        auto *server = new QLocalServer(this);
        if (!server->listen(socketPath))
            return {};
        connect(server, &QLocalServer::newConnection, this, [this, server] {
            while (QLocalSocket *socket = server->nextPendingConnection())
                serve(socket);
        });
        return QStringLiteral("unix:") + server->fullServerName();
    }

    void shutDown()
    {
        // A copy of the list, because deleting a child removes it from the list that children()
        // refers to.
        const QList<QObject *> owned = children();
        qDeleteAll(owned);
    }

private:
    template <typename Socket> void serve(Socket *socket)
    {
        // The socket arrives as a child of its listening server; this makes it a direct child of
        // the worker, among those shutDown deletes.
        socket->setParent(this);
        // Shared by the handlers of this connection: the bytes received so far, and whether this
        // side began the close.
        auto buffer = std::make_shared<QByteArray>();
        auto closingOurselves = std::make_shared<bool>(false);
        connect(socket, &Socket::readyRead, socket, [this, socket, buffer, closingOurselves] {
            *buffer += socket->readAll();
            const std::optional<Request> request = takeRequest(*buffer);
            if (!request)
                return;
            // The reply is picked when the request is complete, before its delay, so queued
            // replies are used up in order of arrival and not of sending.
            const Reply reply = m_owner->replyFor(*request);
            // With the socket as context, a reply still waiting out its delay is dropped when the
            // socket is deleted.
            QTimer::singleShot(reply.delay, socket, [socket, reply, closingOurselves] {
                if (reply.neverFinish) {
                    // Framed by the end of the connection, which never comes from this side.
                    Reply endless = reply;
                    // Overrides the framing so that the head carries no length; the flag stays
                    // false, so the client's hanging up is counted.
                    endless.framing = Reply::Framing::untilClose;
                    socket->write(head(endless) + reply.body);
                    return;
                }
                socket->write(head(reply) + framedBody(reply));
                *closingOurselves = true;
                // The flag has to be set before this call, as the disconnected signal can fire
                // inside it and would otherwise count as a close by the client.
                closeFromServer(socket);
            });
        });
        connect(socket, &Socket::disconnected, socket, [this, socket, closingOurselves] {
            if (!*closingOurselves)
                m_owner->noteClosed();
            socket->deleteLater();
        });
    }

    LoopbackModelServer *m_owner;
};

QJsonObject LoopbackModelServer::Request::json() const
{
    return QJsonDocument::fromJson(body).object();
}

LoopbackModelServer::LoopbackModelServer(Transport transport)
    : m_transport(transport)
{
    // No lock is needed for these two, as the server's thread has not started yet.
    m_standing.insert(QStringLiteral("/health"), Reply{200, R"({"status":"ok"})"});
    m_standing.insert(QStringLiteral("/v1/models"), modelsReply({QStringLiteral("stub-model")}));
    m_thread.start();
    m_worker = new Worker(this);
    m_worker->moveToThread(&m_thread);
    const QString socketPath = m_socketDir.filePath(kSocketName);
    // Blocks until the worker has run listen, so m_endpoint is set before the constructor returns
    // and endpoint() can read it without the lock. The thread must already be running, or this
    // wait would not end.
    QMetaObject::invokeMethod(
        m_worker, [this, socketPath] { m_endpoint = m_worker->listen(m_transport, socketPath); },
        Qt::BlockingQueuedConnection);
}

LoopbackModelServer::~LoopbackModelServer()
{
    // The sockets must be deleted on the thread they live on, and while its event loop still runs
    // to take the call. The worker itself goes last, once wait() has shown that the thread has
    // ended and no handler can still use it.
    QMetaObject::invokeMethod(
        m_worker, [this] { m_worker->shutDown(); }, Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
    delete m_worker;
}

QString LoopbackModelServer::endpoint() const
{
    return m_endpoint;
}

void LoopbackModelServer::enqueue(const QString &path, const Reply &reply)
{
    const std::scoped_lock lock(m_mutex);
    m_queued[path].append(reply);
}

void LoopbackModelServer::setStandingReply(const QString &path, const Reply &reply)
{
    const std::scoped_lock lock(m_mutex);
    m_standing.insert(path, reply);
}

QList<LoopbackModelServer::Request> LoopbackModelServer::requests() const
{
    const std::scoped_lock lock(m_mutex);
    return m_requests;
}

QList<LoopbackModelServer::Request> LoopbackModelServer::requests(const QString &path) const
{
    const std::scoped_lock lock(m_mutex);
    QList<Request> matching;
    for (const Request &request : m_requests) {
        if (request.path == path)
            matching.append(request);
    }
    return matching;
}

int LoopbackModelServer::closedConnections() const
{
    const std::scoped_lock lock(m_mutex);
    return m_closed;
}

// Polls every 5 ms, taking the lock only for each look, so noteClosed can get in between. The
// count is checked before the deadline, so a zero timeout still succeeds when enough connections
// have already closed.
bool LoopbackModelServer::waitForClosedConnections(int count,
                                                   std::chrono::milliseconds timeout) const
{
    const QDeadlineTimer deadline(timeout);
    while (closedConnections() < count) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(5);
    }
    return true;
}

// The content is embedded as a JSON string, not as an object: an answer of {"events":[]} arrives
// with its quotes escaped, and the client has to parse it a second time.
LoopbackModelServer::Reply LoopbackModelServer::chatReply(const QByteArray &content)
{
    const QByteArray message = *Json::ObjectWriter()
                                    .text("role", QStringLiteral("assistant"))
                                    .text("content", QString::fromUtf8(content))
                                    .finish();
    const QByteArray choice = *Json::ObjectWriter()
                                   .integer("index", 0)
                                   .raw("message", message)
                                   .text("finish_reason", QStringLiteral("stop"))
                                   .finish();
    return Reply{200, *Json::ObjectWriter()
                           .text("object", QStringLiteral("chat.completion"))
                           .text("model", QStringLiteral("stub-model"))
                           .raw("choices", Json::array({choice}))
                           .finish()};
}

// The status appears twice, as the HTTP status and as the "code" in the body.
LoopbackModelServer::Reply LoopbackModelServer::errorReply(int status, const QString &type,
                                                           const QString &message)
{
    const QByteArray error = *Json::ObjectWriter()
                                  .integer("code", status)
                                  .text("message", message)
                                  .text("type", type)
                                  .finish();
    return Reply{status, *Json::ObjectWriter().raw("error", error).finish()};
}

LoopbackModelServer::Reply LoopbackModelServer::modelsReply(const QStringList &ids)
{
    QList<QByteArray> models;
    for (const QString &id : ids) {
        models.append(
            *Json::ObjectWriter().text("id", id).text("object", QStringLiteral("model")).finish());
    }
    return Reply{200, *Json::ObjectWriter()
                           .text("object", QStringLiteral("list"))
                           .raw("data", Json::array(models))
                           .finish()};
}

LoopbackModelServer::Reply LoopbackModelServer::replyFor(const Request &request)
{
    const std::scoped_lock lock(m_mutex);
    // Recorded before the reply is chosen and sent, so a client that has its answer can count on
    // finding its request in requests().
    m_requests.append(request);
    QList<Reply> &queue = m_queued[request.path];
    // A queued reply is used once and goes before the standing one, which stays in place; a path
    // with neither gets the 404. Paths are compared whole, so a query string makes a different
    // path.
    if (!queue.isEmpty())
        return queue.takeFirst();
    return m_standing.value(request.path, Reply{404, R"({"error":"not found"})"});
}

void LoopbackModelServer::noteClosed()
{
    const std::scoped_lock lock(m_mutex);
    ++m_closed;
}
