/*
 * Performs one HTTP/1.1 request over a TCP or local socket and blocks the calling thread until
 * there is a reply, a failure, a timeout or a stop. sendHttpRequest() makes an Exchange and calls
 * connect(), send() and receive() in that order; the first two return a finished reply when they
 * fail and nothing when the next step may go on. Connection hides which socket is used, and
 * ReplyParser turns the bytes into status, headers and body however they are split on arrival.
 * Waits are cut into short slices, between which the stop and the time limits are checked.
 */
#include "LocalHttpClient.h"

#include <QLocalSocket>
#include <QNetworkProxy>
#include <QTcpSocket>

#include <memory>

namespace FoundationModels {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// The longest single wait on a socket, and so about the longest delay before a stop or a deadline
// is noticed.
constexpr int kPollMilliseconds = 50;
// Limits on what is buffered while the end of a head or of a chunk line has not been found, so
// that a server that sends no line end cannot fill the memory.
constexpr qsizetype kMaxHeadSize = 64 * 1024;
constexpr qsizetype kMaxLineSize = 1024;
constexpr int kHexBase = 16;
constexpr int kNoContent = 204;
constexpr int kNotModified = 304;
constexpr int kFirstInterim = 100;
constexpr int kFirstFinal = 200;

// ---- Connections

// One socket, TCP or local, behind the few calls the exchange needs.
class Connection {
public:
    virtual ~Connection() = default;
    // Begins connecting; the outcome is read from isConnected() and isClosed(). It must be called
    // before isClosed() means anything, since an unused socket also counts as closed.
    virtual void start() = 0;
    virtual void waitForConnected(int timeout) = 0;
    [[nodiscard]] virtual bool isConnected() const = 0;
    // Whether connecting or the connection failed (as opposed to "still connecting").
    [[nodiscard]] virtual bool isClosed() const = 0;
    [[nodiscard]] virtual QIODevice &device() = 0;
    virtual void abort() = 0;
    [[nodiscard]] virtual QString domain() const = 0;
    [[nodiscard]] virtual int errorCode() const = 0;
    [[nodiscard]] virtual QString reason() const = 0;
};

class TcpConnection final : public Connection {
public:
    explicit TcpConnection(const ModelEndpoint &endpoint)
        : m_endpoint(endpoint)
    {
        // A loopback address is never worth a proxy, and the text must not leave the machine.
        m_socket.setProxy(QNetworkProxy::NoProxy);
    }
    void start() override { m_socket.connectToHost(m_endpoint.address, m_endpoint.port); }
    void waitForConnected(int timeout) override { m_socket.waitForConnected(timeout); }
    [[nodiscard]] bool isConnected() const override
    {
        return m_socket.state() == QAbstractSocket::ConnectedState;
    }
    [[nodiscard]] bool isClosed() const override
    {
        return m_socket.state() == QAbstractSocket::UnconnectedState;
    }
    [[nodiscard]] QIODevice &device() override { return m_socket; }
    void abort() override { m_socket.abort(); }
    [[nodiscard]] QString domain() const override { return QStringLiteral("QAbstractSocket"); }
    [[nodiscard]] int errorCode() const override { return m_socket.error(); }
    // Short fixed texts for the common cases; Qt's own, possibly translated, text for the others.
    [[nodiscard]] QString reason() const override
    {
        switch (m_socket.error()) {
        case QAbstractSocket::ConnectionRefusedError:
            return QStringLiteral("connection refused");
        case QAbstractSocket::RemoteHostClosedError:
            return QStringLiteral("the connection was closed");
        default:
            return m_socket.errorString();
        }
    }

private:
    // A copy, so the connection does not depend on the caller's endpoint staying alive.
    ModelEndpoint m_endpoint;
    QTcpSocket m_socket;
};

class LocalConnection final : public Connection {
public:
    explicit LocalConnection(const ModelEndpoint &endpoint)
        : m_path(endpoint.socketPath)
    {}
    void start() override { m_socket.connectToServer(m_path); }
    void waitForConnected(int timeout) override { m_socket.waitForConnected(timeout); }
    [[nodiscard]] bool isConnected() const override
    {
        return m_socket.state() == QLocalSocket::ConnectedState;
    }
    [[nodiscard]] bool isClosed() const override
    {
        return m_socket.state() == QLocalSocket::UnconnectedState;
    }
    [[nodiscard]] QIODevice &device() override { return m_socket; }
    void abort() override { m_socket.abort(); }
    [[nodiscard]] QString domain() const override { return QStringLiteral("QLocalSocket"); }
    [[nodiscard]] int errorCode() const override { return m_socket.error(); }
    [[nodiscard]] QString reason() const override
    {
        switch (m_socket.error()) {
        case QLocalSocket::ConnectionRefusedError:
            return QStringLiteral("connection refused");
        case QLocalSocket::ServerNotFoundError:
            // Names the socket path, since a missing server here usually means a wrong path or a
            // server not yet started.
            return QStringLiteral("no server at ") + m_path;
        case QLocalSocket::PeerClosedError:
            return QStringLiteral("the connection was closed");
        default:
            return m_socket.errorString();
        }
    }

private:
    QString m_path;
    QLocalSocket m_socket;
};

std::unique_ptr<Connection> makeConnection(const ModelEndpoint &endpoint)
{
    if (endpoint.kind == ModelEndpoint::Kind::unixSocket)
        return std::make_unique<LocalConnection>(endpoint);
    return std::make_unique<TcpConnection>(endpoint);
}

// ---- The reply, read as it arrives

class ReplyParser {
public:
    // head and body want more bytes; the other four are final, and feed() then leaves further
    // input unread in the buffer.
    enum class State { head, body, done, tooLarge, malformed, truncated };

    explicit ReplyParser(qsizetype maxBodySize)
        : m_maxBodySize(maxBodySize)
    {}

    [[nodiscard]] State state() const { return m_state; }
    [[nodiscard]] bool isReading() const
    {
        return m_state == State::head || m_state == State::body;
    }
    [[nodiscard]] int status() const { return m_status; }
    [[nodiscard]] const QList<QPair<QByteArray, QByteArray>> &headers() const { return m_headers; }
    [[nodiscard]] const QByteArray &body() const { return m_body; }

    // Takes pieces of any size. Each step consumes what it can and returns true if another step
    // may succeed on the bytes left, so one call can go through head, body and end; false means
    // waiting for more bytes or a final state.
    void feed(const QByteArray &bytes)
    {
        m_buffer += bytes;
        bool progressed = true;
        while (isReading() && progressed)
            progressed = m_state == State::head ? readHead() : readBody();
    }

    // The connection ended: a body that runs to the close is whole, anything else is cut.
    void finishAtClose()
    {
        if (!isReading())
            return;
        // With a Content-Length of 100 and 60 bytes received, the close leaves the reply
        // truncated. Without a length, the close is the regular end of the body.
        if (m_state == State::body && m_framing == Framing::untilClose)
            m_state = State::done;
        else
            m_state = State::truncated;
    }

private:
    enum class Framing { length, chunked, untilClose, none };
    // The parts of a chunked body: size line, data, the line end after the data, back to the next
    // size line, and after a size of 0 the trailer lines.
    enum class ChunkStep { sizeLine, data, dataEnd, trailers };

    bool readHead()
    {
        // Nothing is parsed until the blank line that ends the head has arrived; until then the
        // bytes stay in the buffer.
        const qsizetype end = m_buffer.indexOf("\r\n\r\n");
        if (end < 0) {
            if (m_buffer.size() > kMaxHeadSize)
                m_state = State::malformed;
            return false;
        }
        // Splitting at the line feed leaves a carriage return on each line, which trimmed()
        // removes below. What follows the head stays in the buffer as the start of the body.
        const QList<QByteArray> lines = m_buffer.left(end).split('\n');
        m_buffer.remove(0, end + 4);
        if (!readStatusLine(lines.first().trimmed())) {
            m_state = State::malformed;
            return false;
        }
        // Drops the headers of an interim reply read before, so they do not mix with those of the
        // real one.
        m_headers.clear();
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(':');
            // Lines without a colon, or with nothing before it, are skipped. Names are stored in
            // lower case: "Content-Length: 42" becomes "content-length" and "42".
            if (colon > 0)
                m_headers.append(
                    {lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed()});
        }
        // The state is still head here, so feed() goes on with the next head: a 100 followed by a
        // 200 ends up as the 200.
        if (m_status >= kFirstInterim && m_status < kFirstFinal)
            return true; // an interim reply: the real one follows
        chooseFraming();
        return true;
    }

    // Accepts "HTTP/1.1 200 OK" and also "HTTP/1.1 200" without a reason; the code must be a
    // number of exactly three characters.
    bool readStatusLine(const QByteArray &line)
    {
        const QList<QByteArray> parts = line.split(' ');
        if (parts.size() < 2 || !parts[0].startsWith("HTTP/1."))
            return false;
        bool ok = false;
        m_status = parts[1].toInt(&ok);
        return ok && parts[1].size() == 3;
    }

    // `name` must be in lower case, as the stored names are. The first match wins, and an absent
    // header looks the same as an empty one.
    [[nodiscard]] QByteArray header(const QByteArray &name) const
    {
        for (const auto &[key, value] : m_headers) {
            if (key == name)
                return value;
        }
        return {};
    }

    // The order decides: 204 and 304 have no body whatever their headers say, chunked takes
    // precedence over Content-Length, and with neither the body runs until the connection closes.
    void chooseFraming()
    {
        m_state = State::body;
        if (m_status == kNoContent || m_status == kNotModified) {
            m_framing = Framing::none;
        } else if (header("transfer-encoding").toLower().contains("chunked")) {
            m_framing = Framing::chunked;
        } else if (const QByteArray length = header("content-length"); !length.isEmpty()) {
            bool ok = false;
            m_remaining = length.toLongLong(&ok);
            if (!ok || m_remaining < 0) {
                m_state = State::malformed;
                return;
            }
            // A declared size over the cap is refused here, before any of the body is stored.
            if (m_remaining > m_maxBodySize) {
                m_state = State::tooLarge;
                return;
            }
            m_framing = Framing::length;
        } else {
            m_framing = Framing::untilClose;
        }
        // With nothing to read the reply is complete now; waiting for body bytes would last until
        // the server closes or a limit is reached.
        if (m_framing == Framing::none || (m_framing == Framing::length && m_remaining == 0))
            m_state = State::done;
    }

    bool readBody()
    {
        switch (m_framing) {
        case Framing::length:
            return readLength();
        case Framing::chunked:
            return readChunked();
        case Framing::untilClose:
            // The length is unknown in advance, so the cap is applied to each piece as it arrives.
            // The state stays body until finishAtClose().
            append(m_buffer.size());
            return false;
        case Framing::none:
            m_state = State::done;
            return false;
        }
        return false;
    }

    // Whether `count` more bytes keep the body within its cap (counted without adding, so
    // that no size a server names can overflow).
    [[nodiscard]] bool fits(qsizetype count) const
    {
        // With a cap of 100 and 60 bytes stored, 40 more fit and 41 do not. The difference cannot
        // be negative, because append() checks here before the body grows.
        return count <= m_maxBodySize - m_body.size();
    }

    // Moves `count` bytes of the buffer to the body; false (and tooLarge) over the cap.
    bool append(qsizetype count)
    {
        if (!fits(count)) {
            m_state = State::tooLarge;
            return false;
        }
        m_body += m_buffer.left(count);
        m_buffer.remove(0, count);
        return true;
    }

    bool readLength()
    {
        // Takes no more than the declared length. For a length of 10, a first piece of 4 leaves 6
        // to go; of a next piece of 8, 6 are taken and 2 stay in the buffer.
        const qsizetype count = std::min(m_remaining, m_buffer.size());
        if (!append(count))
            return false;
        m_remaining -= count;
        if (m_remaining == 0)
            m_state = State::done;
        return false;
    }

    // One line ending in CRLF, without it; nothing while it is incomplete.
    std::optional<QByteArray> takeLine()
    {
        // An incomplete line is left in the buffer and looked for again when more bytes have come.
        // The size test applies only then, because the buffer may rightly hold much data after a
        // complete line.
        const qsizetype end = m_buffer.indexOf("\r\n");
        if (end < 0) {
            if (m_buffer.size() > kMaxLineSize)
                m_state = State::malformed;
            return std::nullopt;
        }
        QByteArray line = m_buffer.left(end);
        m_buffer.remove(0, end + 2);
        return line;
    }

    // One step per call. "5, hello, 0, empty line", each ended by CRLF, runs as: size 5, five
    // bytes of data, the line end after them, size 0, then the empty line that ends the trailers
    // and the reply.
    bool readChunked()
    {
        switch (m_chunkStep) {
        case ChunkStep::sizeLine: {
            const std::optional<QByteArray> line = takeLine();
            if (!line)
                return false;
            bool ok = false;
            // Sizes are hexadecimal, and an extension after a semicolon is dropped: "1A;x=1" gives
            // 26. An empty line is no number and makes the reply malformed.
            const qsizetype size = line->split(';').first().trimmed().toLongLong(&ok, kHexBase);
            if (!ok || size < 0) {
                m_state = State::malformed;
                return false;
            }
            // Checked against the declared size, so an oversized chunk is refused before its data
            // arrives. The body already stored counts too, which caps the sum of the chunks.
            if (!fits(size)) {
                m_state = State::tooLarge;
                return false;
            }
            m_remaining = size;
            m_chunkStep = size == 0 ? ChunkStep::trailers : ChunkStep::data;
            return true;
        }
        case ChunkStep::data: {
            const qsizetype count = std::min(m_remaining, m_buffer.size());
            if (!append(count))
                return false;
            m_remaining -= count;
            // The chunk is not complete; the step stays at data and continues with the next bytes.
            if (m_remaining > 0)
                return false;
            m_chunkStep = ChunkStep::dataEnd;
            return true;
        }
        case ChunkStep::dataEnd: {
            const std::optional<QByteArray> line = takeLine();
            if (!line)
                return false;
            // The line end must follow the data directly; anything before it means that the
            // declared size and the data disagree.
            if (!line->isEmpty()) {
                m_state = State::malformed;
                return false;
            }
            m_chunkStep = ChunkStep::sizeLine;
            return true;
        }
        case ChunkStep::trailers: {
            const std::optional<QByteArray> line = takeLine();
            if (!line)
                return false;
            // Trailer lines are read and dropped until an empty one ends the reply.
            if (line->isEmpty())
                m_state = State::done;
            return true;
        }
        }
        return false;
    }

    qsizetype m_maxBodySize;
    State m_state = State::head;
    // Bytes received but not yet consumed by a step.
    QByteArray m_buffer;
    int m_status = 0;
    QList<QPair<QByteArray, QByteArray>> m_headers;
    QByteArray m_body;
    Framing m_framing = Framing::none;
    ChunkStep m_chunkStep = ChunkStep::sizeLine;
    // Bytes still to come, of the whole body when framed by length, or of the current chunk.
    qsizetype m_remaining = 0;
};

// ---- The exchange

QByteArray requestBytes(const ModelEndpoint &endpoint, const HttpRequest &request)
{
    // "Connection: close" asks the server to close after its reply, as this client uses a
    // connection for one exchange and some replies end only with the close.
    QByteArray bytes = request.method + ' ' + (endpoint.basePath + request.path).toUtf8()
                       + " HTTP/1.1\r\nHost: " + endpoint.hostHeader.toUtf8()
                       + "\r\nAccept: application/json\r\nConnection: close\r\n";
    if (request.method != "GET") {
        // The size is taken from the encoded bytes, not from characters, as Content-Length
        // requires.
        bytes += "Content-Type: application/json\r\nContent-Length: "
                 + QByteArray::number(request.body.size()) + "\r\n";
    }
    return bytes + "\r\n" + request.body;
}

HttpReply outcome(HttpReply::Outcome kind)
{
    HttpReply reply;
    reply.outcome = kind;
    return reply;
}

// Reads the socket's current error, so it belongs right after the failure was seen.
HttpReply connectionFailure(HttpReply::Outcome kind, const Connection &connection)
{
    HttpReply reply = outcome(kind);
    reply.errorDomain = connection.domain();
    reply.errorCode = connection.errorCode();
    reply.reason = connection.reason();
    return reply;
}

// For limits kept by this code, of which the socket knows nothing; hence the timeout code is set
// by hand. A wait of 1500 ms reads "no answer within 1.5 seconds".
HttpReply timedOut(HttpReply::Outcome kind, const Connection &connection, milliseconds waited)
{
    HttpReply reply = outcome(kind);
    reply.errorDomain = connection.domain();
    reply.errorCode = QAbstractSocket::SocketTimeoutError; // the same number in QLocalSocket
    reply.reason = QStringLiteral("no answer within %1 seconds")
                       .arg(static_cast<double>(waited.count()) / 1000.0);
    return reply;
}

// One request from connecting to the reply, for a single use. The clock starts in the constructor,
// so the total time limit covers connecting, sending and receiving together.
class Exchange {
public:
    Exchange(const ModelEndpoint &endpoint, const HttpLimits &limits, std::stop_token stop)
        : m_connection(makeConnection(endpoint))
        , m_limits(limits)
        , m_stop(std::move(stop))
        , m_started(Clock::now())
    {}
    // Drops the connection without waiting for an orderly close, on whichever path the exchange
    // ended.
    ~Exchange() { m_connection->abort(); }
    Exchange(const Exchange &) = delete;
    Exchange &operator=(const Exchange &) = delete;

    std::optional<HttpReply> connect()
    {
        m_connection->start();
        while (!m_connection->isConnected()) {
            // The stop and the total limit come first in each round, so a stop requested
            // beforehand is reported as cancelled and not as a connection error.
            if (std::optional<HttpReply> halt = interruption(HttpReply::Outcome::unreachable))
                return halt;
            if (elapsed() >= m_limits.connectTimeout)
                return timedOut(HttpReply::Outcome::unreachable, *m_connection,
                                m_limits.connectTimeout);
            // Tested before waiting, because an attempt can fail right in start(), for instance
            // when no local server listens at the path.
            if (m_connection->isClosed())
                return connectionFailure(HttpReply::Outcome::unreachable, *m_connection);
            // The return value is not needed: the next round reads the socket's state, which also
            // tells "still connecting" from "failed".
            m_connection->waitForConnected(kPollMilliseconds);
        }
        return std::nullopt;
    }

    std::optional<HttpReply> send(const QByteArray &bytes)
    {
        QIODevice &device = m_connection->device();
        // write() only queues the bytes; the loop drives the socket until the queue is empty,
        // since no event loop is assumed to do it.
        device.write(bytes);
        while (device.bytesToWrite() > 0) {
            if (std::optional<HttpReply> halt = interruption(HttpReply::Outcome::failed))
                return halt;
            if (!m_connection->isConnected())
                return connectionFailure(HttpReply::Outcome::failed, *m_connection);
            waitForBytesWritten(device);
        }
        return std::nullopt;
    }

    HttpReply receive()
    {
        QIODevice &device = m_connection->device();
        ReplyParser parser(m_limits.maxBodySize);
        for (;;) {
            // Reads before waiting, because part of the reply may already have arrived while the
            // request was being sent.
            parser.feed(device.readAll());
            if (!parser.isReading())
                break;
            if (std::optional<HttpReply> halt = interruption(HttpReply::Outcome::failed))
                return *halt;
            // A failed wait alone may just be the end of a slice; together with a lost connection
            // it means that no more will come.
            if (!device.waitForReadyRead(kPollMilliseconds) && !m_connection->isConnected()) {
                // Bytes that arrived just before the close must reach the parser before
                // finishAtClose() judges whether the reply is whole.
                parser.feed(device.readAll());
                parser.finishAtClose();
                break;
            }
        }
        return replyFrom(parser);
    }

private:
    [[nodiscard]] milliseconds elapsed() const
    {
        // Clock is the steady clock, so setting the system time does not shorten or extend a
        // limit.
        return std::chrono::duration_cast<milliseconds>(Clock::now() - m_started);
    }

    // A requested stop or the end of the total time; the connection is aborted at once.
    std::optional<HttpReply> interruption(HttpReply::Outcome timeoutKind)
    {
        // A stop wins over a timeout when both apply. `timeoutKind` lets the caller say what
        // running out of time means: unreachable while connecting, failed afterwards.
        if (m_stop.stop_requested()) {
            m_connection->abort();
            return outcome(HttpReply::Outcome::cancelled);
        }
        // Without a total limit the exchange may last until the stop, the close or the reply.
        if (m_limits.totalTimeout && elapsed() >= *m_limits.totalTimeout) {
            m_connection->abort();
            return timedOut(timeoutKind, *m_connection, *m_limits.totalTimeout);
        }
        return std::nullopt;
    }

    void waitForBytesWritten(QIODevice &device) { device.waitForBytesWritten(kPollMilliseconds); }

    HttpReply replyFrom(const ReplyParser &parser) const
    {
        switch (parser.state()) {
        case ReplyParser::State::done: {
            HttpReply reply = outcome(HttpReply::Outcome::answered);
            reply.status = parser.status();
            reply.headers = parser.headers();
            reply.body = parser.body();
            return reply;
        }
        case ReplyParser::State::tooLarge:
            return outcome(HttpReply::Outcome::tooLarge);
        case ReplyParser::State::malformed:
            return outcome(HttpReply::Outcome::malformed);
        // Reached for a truncated reply. The socket supplies domain and code, but its text would
        // speak of the closed connection alone, so the reason is replaced by one that names the
        // missing rest.
        default: {
            HttpReply reply = connectionFailure(HttpReply::Outcome::failed, *m_connection);
            reply.reason = QStringLiteral("the connection closed before the whole reply arrived");
            return reply;
        }
        }
    }

    std::unique_ptr<Connection> m_connection;
    HttpLimits m_limits;
    std::stop_token m_stop;
    Clock::time_point m_started;
};

} // namespace

HttpReply sendHttpRequest(const ModelEndpoint &endpoint, const HttpRequest &request,
                          const HttpLimits &limits, std::stop_token stop)
{
    // Turned away before a socket is created, with a reason but no socket error to report.
    if (!endpoint.isUsable()) {
        HttpReply reply = outcome(HttpReply::Outcome::unreachable);
        reply.reason = QStringLiteral("no address of this computer");
        return reply;
    }
    // Lives until the function returns, so its destructor drops the connection on the early
    // returns as well.
    Exchange exchange(endpoint, limits, std::move(stop));
    if (std::optional<HttpReply> failure = exchange.connect())
        return *failure;
    if (std::optional<HttpReply> failure = exchange.send(requestBytes(endpoint, request)))
        return *failure;
    return exchange.receive();
}

} // namespace FoundationModels
