#pragma once

// The updater that the plug-in carries: reads the update feed over HTTPS, verifies its Ed25519
// signature, compares versions, downloads a newer release (streamed to disk, within the
// announced length and a deadline), verifies its length and SHA-256 digest (off the main
// thread), and then replaces
// a self-contained installation (and relaunches it) or hands the file to the user. It keeps
// its schedule in the user defaults: whether to check automatically (asked once) and when it
// last checked. Confined to the main thread.

#include "UpdateFeed.h"

#include <QFutureWatcher>
#include <QNetworkAccessManager>
#include <QObject>
#include <QPointer>
#include <QSslConfiguration>
#include <QTimer>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QNetworkReply;
class QTemporaryDir;
class QFile;
class UpdatePresenter;
class UserDefaults;

struct SelfUpdaterSettings {
    QUrl feedUrl;
    QString publicKey; // base64 of the 32-byte Ed25519 public key
    QString currentVersion;
    // Whom the HTTPS connections trust; the system's certificate authorities by default.
    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
    std::chrono::seconds checkInterval = std::chrono::hours(24);
    // The installation an update replaces; empty when the update is handed to the user.
    QString selfContainedPath;
    // Where a handed-off update is put.
    QString handOffFolder;
    // Starts the replaced program; the default starts it detached and quits this one.
    std::function<void(const QString &program)> relaunch;
    // How long reading the feed, and downloading the release, may take in all (a server that
    // sends a byte now and then never trips the transfer timeout).
    std::chrono::milliseconds feedDeadline = std::chrono::minutes(2);
    std::chrono::milliseconds downloadDeadline = std::chrono::minutes(30);
};

namespace UpdateDefaultsKey {
inline constexpr char kAutomaticChecks[] = "SUEnableAutomaticChecks";
inline constexpr char kLastCheckTime[] = "SULastCheckTime";
} // namespace UpdateDefaultsKey

class SelfUpdater : public QObject {
    Q_OBJECT

public:
    // `defaults` and `presenter` must outlive the updater.
    SelfUpdater(SelfUpdaterSettings settings, UserDefaults &defaults, UpdatePresenter &presenter,
                QObject *parent = nullptr);
    ~SelfUpdater() override;

    // Starts the schedule: on the next turn of the event loop asks once whether to check
    // automatically, then checks whenever the interval since the last check has passed.
    void start();
    // A check the user asked for: every outcome is shown.
    void checkForUpdates();
    // A scheduled check: only a newer release is shown.
    void checkInBackground();

    [[nodiscard]] bool isBusy() const { return m_busy; }
    // Whether the feed address is HTTPS and the public key reads as a key.
    [[nodiscard]] bool isConfigured() const;

Q_SIGNALS:
    // A check, with the download and installation it led to, has ended (in any way).
    void idle();

private:
    enum class Trigger { User, Schedule };

    void check(Trigger trigger);
    void onFeedFinished(QNetworkReply *reply, Trigger trigger);
    void download(const UpdateItem &item);
    void onDownloadReadyRead(QNetworkReply *reply, qint64 length);
    void onDownloadFinished(QNetworkReply *reply, const UpdateItem &item);
    void onVerified(const QString &path, const UpdateItem &item,
                    const std::optional<QByteArray> &sha256);
    void startDeadline(QNetworkReply *reply, std::chrono::milliseconds deadline);
    void install(const QString &verifiedFile, const UpdateItem &item);
    void fail(Trigger trigger, const QString &message);
    void finish();
    void askOnce();
    void scheduleNext();
    void recordCheckTime();
    [[nodiscard]] QNetworkRequest request(const QUrl &url) const;

    SelfUpdaterSettings m_settings;
    UserDefaults &m_defaults;
    UpdatePresenter &m_presenter;
    QNetworkAccessManager m_network;
    QTimer m_scheduleTimer;
    bool m_busy = false;
    // The request in progress and its overall deadline.
    QPointer<QNetworkReply> m_reply;
    QTimer m_deadline;
    bool m_pastDeadline = false;
    // The download in progress: its private folder and the file it is written to.
    std::unique_ptr<QTemporaryDir> m_downloadFolder;
    std::unique_ptr<QFile> m_downloadFile;
    bool m_downloadTooLong = false;
    // The digest of the downloaded file, computed on another thread.
    QFutureWatcher<std::optional<QByteArray>> m_verification;
};
