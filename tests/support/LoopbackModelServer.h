#pragma once

// A stand-in for a model server on this computer, for tests: it listens on 127.0.0.1 (a free
// port) or on a Unix socket in a temporary folder, serves every connection on a thread of its
// own (the client under test blocks its caller), and answers from a script.
//
// Each path has a queue of scripted replies and a standing reply used when its queue is empty.
// Out of the box, GET /health answers 200 {"status":"ok"}, GET /v1/models lists one model
// ("stub-model"), and any other path answers 404. Every request is recorded (method, path,
// headers, body) so that tests can check what the client sent.
//
//     LoopbackModelServer server;
//     server.enqueue("/v1/chat/completions", LoopbackModelServer::chatReply(R"({"events":[]})"));
//     FoundationModels::SystemLanguageModel::configure({server.endpoint(), std::nullopt});
//     ... run the code under test ...
//     EXPECT_EQ(server.requests("/v1/chat/completions").size(), 1);

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>
#include <QTemporaryDir>
#include <QThread>

#include <chrono>
#include <memory>
#include <mutex>

class LoopbackModelServer {
public:
    enum class Transport { tcp, unixSocket };

    struct Reply {
        // How the body is delimited: Content-Length, chunks (of 100 bytes), chunks the body
        // already spells out, or the end of the connection.
        enum class Framing { contentLength, chunked, chunkedAsGiven, untilClose };

        int status = 200;
        QByteArray body;
        QByteArray contentType = "application/json";
        Framing framing = Framing::contentLength;
        std::chrono::milliseconds delay{0}; // before anything of the reply is sent
        // Sends the status line, the headers and the body without a length, then nothing more
        // while the connection lasts: a generation that never ends.
        bool neverFinish = false;
    };

    struct Request {
        QByteArray method;
        QString path;
        QHash<QByteArray, QByteArray> headers; // names in lower case
        QByteArray body;

        // The body as a JSON object (empty when it is none).
        [[nodiscard]] QJsonObject json() const;
    };

    explicit LoopbackModelServer(Transport transport = Transport::tcp);
    ~LoopbackModelServer();
    LoopbackModelServer(const LoopbackModelServer &) = delete;
    LoopbackModelServer &operator=(const LoopbackModelServer &) = delete;

    // The address in the form the settings take: "http://127.0.0.1:<port>" or "unix:<path>".
    [[nodiscard]] QString endpoint() const;

    // The next request to `path` gets `reply` (first in, first out).
    void enqueue(const QString &path, const Reply &reply);
    // What `path` answers when nothing is queued for it.
    void setStandingReply(const QString &path, const Reply &reply);

    // Every request so far, in arrival order; or those to one path.
    [[nodiscard]] QList<Request> requests() const;
    [[nodiscard]] QList<Request> requests(const QString &path) const;
    // How many connections the client has closed (or aborted) so far.
    [[nodiscard]] int closedConnections() const;
    // Waits until `count` connections were closed by the client; false on timeout.
    [[nodiscard]] bool waitForClosedConnections(int count, std::chrono::milliseconds timeout) const;

    // A chat completion whose message content is `content` (the model's answer).
    [[nodiscard]] static Reply chatReply(const QByteArray &content);
    // An error reply in the form llama-server gives: {"error":{"code":..,"message":..,"type":..}}.
    [[nodiscard]] static Reply errorReply(int status, const QString &type, const QString &message);
    // GET /v1/models listing `ids`.
    [[nodiscard]] static Reply modelsReply(const QStringList &ids);

private:
    class Worker;
    friend class Worker;

    // Called on the server's thread: records the request and picks its reply.
    Reply replyFor(const Request &request);
    void noteClosed();

    Transport m_transport;
    QTemporaryDir m_socketDir;
    QString m_endpoint;
    mutable std::mutex m_mutex;
    QHash<QString, QList<Reply>> m_queued;
    QHash<QString, Reply> m_standing;
    QList<Request> m_requests;
    int m_closed = 0;
    QThread m_thread;
    Worker *m_worker = nullptr; // lives on m_thread
};
