#pragma once

// One running Quillmere per user. The first launch becomes the primary instance and listens on
// a socket in the user's private folder; a later launch hands its links (day links given on
// the command line) to it and exits. The socket's folder is reachable by this user only, so
// only the user's own processes can talk to the primary.

#include <QLockFile>
#include <QObject>
#include <QStringList>

#include <memory>

class QLocalServer;
class QLocalSocket;

namespace desktop {

class SingleInstance : public QObject {
    Q_OBJECT
public:
    // `folder`: where the lock and the socket live (the private folder in the application;
    // a test's own folder in tests).
    explicit SingleInstance(QString folder, QObject *parent = nullptr);
    ~SingleInstance() override;

    // The folder the application uses; empty when no private folder can be made, in which case
    // every launch runs on its own.
    [[nodiscard]] static QString defaultFolder();

    enum class Role { Primary, HandedOff, Alone };
    // Becomes the primary instance, or hands `links` to the running one. Alone: neither (no
    // usable folder, or the primary did not answer); the caller then runs on its own.
    [[nodiscard]] Role start(const QStringList &links);

    // Longest link accepted, and most links per launch: a sender cannot make the primary hold
    // more than this.
    static constexpr qsizetype kMaxLinkBytes = 4096;
    static constexpr qsizetype kMaxLinks = 16;

    // The links a launch acts on or hands over: the first kMaxLinks of `links` that are no
    // longer than kMaxLinkBytes and are one line each, in their order.
    [[nodiscard]] static QStringList cappedLinks(const QStringList &links);

Q_SIGNALS:
    // A link another launch handed over, as its text arrived (the receiver parses it), in the
    // order given.
    void linkReceived(const QString &link);

private:
    bool listen();
    bool handOff(const QStringList &links) const;
    void accept();
    void read(QLocalSocket *socket);

    QString m_folder;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer *m_server = nullptr;
};

} // namespace desktop
