/*
 * Turns a settings text into a ModelEndpoint, letting through only addresses of this computer.
 * parse() trims the text and sends it by its prefix to unixSocket() or loopback(). Both finish
 * their checks before filling in an endpoint, so a refused one carries nothing but its kind.
 */
#include "ModelEndpoint.h"

#include <QDir>
#include <QUrl>

namespace FoundationModels {

namespace {

constexpr quint16 kHttpPort = 80;
const QString kUnixPrefix = QStringLiteral("unix:");

ModelEndpoint refused()
{
    ModelEndpoint endpoint;
    endpoint.kind = ModelEndpoint::Kind::refused;
    return endpoint;
}

ModelEndpoint unixSocket(const QString &path)
{
    if (path.isEmpty() || !QDir::isAbsolutePath(path))
        return refused();
    ModelEndpoint endpoint;
    endpoint.kind = ModelEndpoint::Kind::unixSocket;
    endpoint.socketPath = path;
    endpoint.hostHeader = QStringLiteral("localhost");
    return endpoint;
}

// The loopback address a URL host names; a null address for anything else. Only literal
// addresses and "localhost" count: no name is ever looked up.
QHostAddress loopbackAddress(const QString &host)
{
    if (host.compare(u"localhost", Qt::CaseInsensitive) == 0)
        return QHostAddress(QHostAddress::LocalHost);
    const QHostAddress address(host);
    return address.isLoopback() ? address : QHostAddress();
}

ModelEndpoint loopback(const QString &text)
{
    const QUrl url(text, QUrl::StrictMode);
    // User info, a query or a fragment has no field in ModelEndpoint, so such a text is refused
    // rather than silently shortened.
    if (!url.isValid() || url.scheme() != u"http" || !url.userInfo().isEmpty() || url.hasQuery()
        || url.hasFragment())
        return refused();
    const QHostAddress address = loopbackAddress(url.host());
    const int port = url.port(kHttpPort);
    if (address.isNull() || port <= 0)
        return refused();

    ModelEndpoint endpoint;
    endpoint.kind = ModelEndpoint::Kind::loopback;
    endpoint.address = address;
    endpoint.port = static_cast<quint16>(port);
    QString path = url.path(QUrl::FullyEncoded);
    // "/ollama/" becomes "/ollama" and "/" becomes "", so a request path beginning with "/" can
    // follow without a double slash.
    while (path.endsWith(u'/'))
        path.chop(1);
    endpoint.basePath = path;
    const QString host = address.protocol() == QAbstractSocket::IPv6Protocol
                             ? u'[' + address.toString() + u']'
                             : address.toString();
    endpoint.hostHeader = host + u':' + QString::number(port);
    return endpoint;
}

} // namespace

ModelEndpoint ModelEndpoint::parse(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return {};
    if (trimmed.startsWith(kUnixPrefix, Qt::CaseInsensitive))
        return unixSocket(trimmed.mid(kUnixPrefix.size()));
    return loopback(trimmed);
}

} // namespace FoundationModels
