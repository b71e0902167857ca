#pragma once

// A small blocking HTTP/1.1 client for the model server on this computer, over TCP on a
// loopback address or over a Unix socket. It runs on worker threads without an event loop
// (the socket's waitFor* calls), one request per connection ("Connection: close").
//
// Replies framed by Content-Length, by chunks or by the end of the connection are read; a
// reply body over the size cap is refused, so a generation that runs away costs bounded
// memory. The stop token is looked at every 50 ms: a requested stop aborts the connection
// at once.

#include "ModelEndpoint.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <chrono>
#include <optional>
#include <stop_token>

namespace FoundationModels {

struct HttpRequest {
    QByteArray method = "GET";
    QString path;    // below the endpoint's base path, beginning with "/"
    QByteArray body; // sent as application/json when not empty
};

struct HttpLimits {
    std::chrono::milliseconds connectTimeout{3000};
    // The whole exchange, connecting included; none waits as long as the server takes.
    std::optional<std::chrono::milliseconds> totalTimeout;
    qsizetype maxBodySize = 1024 * 1024;
};

struct HttpReply {
    enum class Outcome {
        answered,    // a whole reply arrived, whatever its status
        cancelled,   // the stop was requested
        unreachable, // no connection: nothing listens there, or not within the deadline
        failed,      // the connection broke or timed out after connecting
        tooLarge,    // the body is over the size cap
        malformed,   // not an HTTP/1.x reply
    };

    Outcome outcome = Outcome::failed;
    int status = 0; // answered
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    // For unreachable and failed: the socket's error ("QAbstractSocket" or "QLocalSocket" and
    // its error number) and a short reason in words ("connection refused").
    QString errorDomain;
    qint64 errorCode = 0;
    QString reason;

    [[nodiscard]] bool isAnswered() const { return outcome == Outcome::answered; }
};

// Sends one request and waits for the reply, the deadline or the stop. The endpoint must be
// usable (ModelEndpoint::isUsable()); another gives `unreachable`.
[[nodiscard]] HttpReply sendHttpRequest(const ModelEndpoint &endpoint, const HttpRequest &request,
                                        const HttpLimits &limits, std::stop_token stop = {});

} // namespace FoundationModels
