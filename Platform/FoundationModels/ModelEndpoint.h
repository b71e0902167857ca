#pragma once

// Where the model server listens, as the user wrote it in the settings. Only addresses of this
// computer are accepted, so that the text of a user's pictures never leaves it:
//   http://127.x.x.x[:port], http://localhost[:port] and http://[::1][:port], each optionally
//   followed by a base path ("/ollama"), reached on the loopback address itself (never
//   through name resolution or a proxy);
//   unix:/absolute/path, a Unix socket.
// An empty text turns the model off; anything else is refused.

#include <QHostAddress>
#include <QString>

namespace FoundationModels {

struct ModelEndpoint {
    enum class Kind {
        none,     // nothing set: the model is turned off
        refused,  // set, but not an address of this computer this layer accepts
        loopback, // TCP on a loopback address
        unixSocket,
    };

    Kind kind = Kind::none;
    QHostAddress address; // loopback
    quint16 port = 0;     // loopback
    QString basePath;     // loopback: "" or "/prefix" without a trailing "/"
    QString socketPath;   // unixSocket: absolute
    QString hostHeader;   // the Host header of requests

    [[nodiscard]] bool isUsable() const
    {
        return kind == Kind::loopback || kind == Kind::unixSocket;
    }
    friend bool operator==(const ModelEndpoint &, const ModelEndpoint &) = default;

    // The endpoint a settings text names; surrounding blanks are ignored.
    [[nodiscard]] static ModelEndpoint parse(const QString &text);
};

// The user default naming the server, its value when unset, and the optional model name.
inline constexpr char kEndpointDefaultsKey[] = "eventFinderModelServer";
inline constexpr char kDefaultEndpoint[] = "http://127.0.0.1:8080";
inline constexpr char kModelDefaultsKey[] = "eventFinderModel";

} // namespace FoundationModels
