#pragma once

// An HTTPS server on 127.0.0.1 for the updater's tests, with a certificate made when the
// server starts (by the openssl command) and trusted only by the client configuration that
// clientConfiguration() returns. It answers each GET with the response set for its path
// (404 for others) and closes the connection.

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslServer>
#include <QTemporaryDir>
#include <QUrl>

class LoopbackHttpsServer : public QObject {
    Q_OBJECT

public:
    // How the body is sent: at once; over and over without end (as fast as the client
    // reads); over and over to exactly the announced length; or one byte at a time, a few a
    // second, without end.
    enum class Stream { Whole, Endless, Repeated, Trickle };

    struct Response {
        int status = 200;
        QByteArray body;
        QList<std::pair<QByteArray, QByteArray>> headers;
        Stream stream = Stream::Whole;
        // The Content-Length sent when the body is not sent whole.
        qint64 announcedLength = qint64(1) << 40;
    };

    LoopbackHttpsServer();

    // Whether the certificate was made and the server listens; a reason when not.
    [[nodiscard]] bool isListening() const { return m_server.isListening(); }
    [[nodiscard]] QString failure() const { return m_failure; }

    // https://127.0.0.1:<port><path>
    [[nodiscard]] QUrl url(const QString &path) const;
    // http://127.0.0.1:<port><path>, the same server without TLS (which it will not speak).
    [[nodiscard]] QUrl plainUrl(const QString &path) const;
    // The system's configuration with only this server's certificate as an authority.
    [[nodiscard]] QSslConfiguration clientConfiguration() const;

    void setResponse(const QString &path, Response response);
    // The paths asked for, in order.
    [[nodiscard]] const QStringList &requests() const { return m_requests; }

private:
    bool makeCertificate();
    void serve(QSslSocket *socket);
    static void answer(QSslSocket *socket, const Response &response);

    QTemporaryDir m_folder;
    QSslServer m_server;
    QSslCertificate m_certificate;
    QString m_failure;
    QHash<QString, Response> m_responses;
    QStringList m_requests;
};
