#include "SelfUpdater.h"

#include "UpdateInstaller.h"
#include "UpdatePresenter.h"
#include "UpdateSignature.h"

#include "Defaults/UserDefaults.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <utility>

namespace {

// A line for each check or update that fails, background checks too, with the text a user
// would see. Off by default (QT_LOGGING_RULES="quillmere.update=true" turns it on).
Q_LOGGING_CATEGORY(lcUpdate, "quillmere.update", QtWarningMsg)

// A feed is a few hundred bytes; anything far larger is not one.
constexpr qint64 kMaxFeedBytes = 1 << 20;
constexpr int kTransferTimeoutMs = 60'000;
constexpr int kMaxRedirects = 5;

QString key(const char *name)
{
    return QString::fromLatin1(name);
}

bool isHttps(const QUrl &url)
{
    return url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty();
}

void relaunchAndQuit(const QString &program)
{
    if (QProcess::startDetached(program, {}))
        QCoreApplication::quit();
}

// The name the download is saved under: the last segment of its address, or one made from
// the version when the address has none.
QString downloadFileName(const UpdateItem &item)
{
    const QString name = item.url.fileName(QUrl::FullyDecoded);
    const bool usable = !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
                        && !name.contains(QLatin1Char('/'));
    return usable ? name : QStringLiteral("Quillmere-%1").arg(item.versionText);
}

} // namespace

SelfUpdater::SelfUpdater(SelfUpdaterSettings settings, UserDefaults &defaults,
                         UpdatePresenter &presenter, QObject *parent)
    : QObject(parent)
    , m_settings(std::move(settings))
    , m_defaults(defaults)
    , m_presenter(presenter)
{
    if (!m_settings.relaunch)
        m_settings.relaunch = relaunchAndQuit;
    if (m_settings.handOffFolder.isEmpty())
        m_settings.handOffFolder =
            QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    m_network.setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
    m_scheduleTimer.setSingleShot(true);
    connect(&m_scheduleTimer, &QTimer::timeout, this, &SelfUpdater::checkInBackground);
}

SelfUpdater::~SelfUpdater() = default;

bool SelfUpdater::isConfigured() const
{
    return isHttps(m_settings.feedUrl) && UpdateSignature::publicKey(m_settings.publicKey);
}

void SelfUpdater::start()
{
    QTimer::singleShot(0, this, &SelfUpdater::askOnce);
}

void SelfUpdater::checkForUpdates()
{
    check(Trigger::User);
}

void SelfUpdater::checkInBackground()
{
    check(Trigger::Schedule);
}

void SelfUpdater::askOnce()
{
    if (!isConfigured())
        return;
    if (m_defaults.boolValue(key(UpdateDefaultsKey::kAutomaticChecks))) {
        scheduleNext();
        return;
    }
    m_presenter.askAutomaticChecks([self = QPointer(this)](bool checkAutomatically) {
        if (!self)
            return;
        self->m_defaults.setBool(key(UpdateDefaultsKey::kAutomaticChecks), checkAutomatically);
        self->scheduleNext();
    });
}

void SelfUpdater::scheduleNext()
{
    m_scheduleTimer.stop();
    // Unconfigured, a check fails before it records its time, so it would be due again at once.
    if (!isConfigured() || m_defaults.boolValue(key(UpdateDefaultsKey::kAutomaticChecks)) != true)
        return;
    const qint64 intervalMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(m_settings.checkInterval).count();
    const auto lastText = m_defaults.string(key(UpdateDefaultsKey::kLastCheckTime));
    const QDateTime last = lastText ? QDateTime::fromString(*lastText, Qt::ISODate) : QDateTime();
    const qint64 sinceLast =
        last.isValid() ? last.msecsTo(QDateTime::currentDateTimeUtc()) : intervalMs;
    // A last check in the future (a clock set back) waits one interval, not longer.
    const qint64 wait = std::clamp(intervalMs - sinceLast, qint64(0), intervalMs);
    m_scheduleTimer.start(std::chrono::milliseconds(wait));
}

void SelfUpdater::recordCheckTime()
{
    m_defaults.setString(key(UpdateDefaultsKey::kLastCheckTime),
                         QDateTime::currentDateTimeUtc().toString(Qt::ISODate));
}

QNetworkRequest SelfUpdater::request(const QUrl &url) const
{
    QNetworkRequest request(url);
    request.setSslConfiguration(m_settings.ssl);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(kMaxRedirects);
    request.setTransferTimeout(kTransferTimeoutMs);
    return request;
}

void SelfUpdater::check(Trigger trigger)
{
    if (m_busy)
        return;
    if (!isHttps(m_settings.feedUrl)) {
        // A plain-HTTP feed could be replaced by anyone on the way; it is never read.
        const bool named = !m_settings.feedUrl.isEmpty();
        fail(trigger, named ? tr("The update feed must be reached over HTTPS, so it was not read.")
                            : tr("Updates are not set up for this copy of Quillmere."));
        return;
    }
    if (!UpdateSignature::publicKey(m_settings.publicKey)) {
        fail(trigger, tr("Updates are not set up for this copy of Quillmere."));
        return;
    }
    m_busy = true;
    QNetworkReply *reply = m_network.get(request(m_settings.feedUrl));
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64) {
        if (received > kMaxFeedBytes)
            reply->abort();
    });
    connect(reply, &QNetworkReply::finished, this,
            [this, reply, trigger] { onFeedFinished(reply, trigger); });
}

void SelfUpdater::onFeedFinished(QNetworkReply *reply, Trigger trigger)
{
    reply->deleteLater();
    recordCheckTime();
    if (reply->error() == QNetworkReply::InsecureRedirectError || !isHttps(reply->url())) {
        fail(trigger, tr("The update feed was redirected to an address without HTTPS, so it was "
                         "not read."));
        return;
    }
    if (reply->error() != QNetworkReply::NoError) {
        fail(trigger, tr("The update server couldn't be reached."));
        return;
    }
    const auto item = UpdateFeed::parse(reply->readAll());
    if (!item) {
        fail(trigger, tr("The update feed couldn't be read."));
        return;
    }
    if (!UpdateFeed::isNewer(*item, m_settings.currentVersion)) {
        if (trigger == Trigger::User)
            m_presenter.showUpToDate(m_settings.currentVersion);
        finish();
        return;
    }
    m_presenter.offerUpdate(*item, m_settings.currentVersion,
                            [self = QPointer(this), item = *item](bool install) {
                                if (!self)
                                    return;
                                if (install)
                                    self->download(item);
                                else
                                    self->finish();
                            });
}

void SelfUpdater::download(const UpdateItem &item)
{
    m_downloadFolder = std::make_unique<QTemporaryDir>();
    m_downloadFile = std::make_unique<QFile>(m_downloadFolder->filePath(downloadFileName(item)));
    m_downloadTooLong = false;
    if (!m_downloadFolder->isValid() || !m_downloadFile->open(QIODevice::WriteOnly)) {
        fail(Trigger::User, tr("The update couldn't be downloaded."));
        return;
    }
    QNetworkReply *reply = m_network.get(request(item.url));
    connect(reply, &QNetworkReply::readyRead, this, [this, reply, length = item.length] {
        const QByteArray chunk = reply->readAll();
        // More bytes than the feed announced: not the signed file, and possibly endless.
        if (m_downloadFile->size() + chunk.size() > length) {
            m_downloadTooLong = true;
            reply->abort();
            return;
        }
        m_downloadFile->write(chunk);
    });
    connect(reply, &QNetworkReply::finished, this,
            [this, reply, item] { onDownloadFinished(reply, item); });
}

void SelfUpdater::onDownloadFinished(QNetworkReply *reply, const UpdateItem &item)
{
    reply->deleteLater();
    if (!m_downloadTooLong && reply->error() == QNetworkReply::NoError) {
        const QByteArray rest = reply->readAll();
        m_downloadTooLong = m_downloadFile->size() + rest.size() > item.length;
        if (!m_downloadTooLong)
            m_downloadFile->write(rest);
    }
    const bool written = m_downloadFile->flush() && m_downloadFile->error() == QFile::NoError;
    m_downloadFile->close();
    const QString path = m_downloadFile->fileName();

    // From here on an unverified file is deleted before anything else is done.
    QString failure;
    if (!m_downloadTooLong && (reply->error() != QNetworkReply::NoError || !written))
        failure = tr("The update couldn't be downloaded.");
    else if (m_downloadTooLong || QFileInfo(path).size() != item.length)
        failure = tr("The downloaded update was not the size the feed gave, so it was deleted.");
    else if (!UpdateSignature::verifyFile(path, item.signature,
                                          *UpdateSignature::publicKey(m_settings.publicKey)))
        failure = tr("The downloaded update's signature did not verify, so it was deleted.");
    if (!failure.isEmpty()) {
        QFile::remove(path);
        fail(Trigger::User, failure);
        return;
    }
    install(path, item);
}

void SelfUpdater::install(const QString &verifiedFile, const UpdateItem &item)
{
    if (!m_settings.selfContainedPath.isEmpty()) {
        if (!UpdateInstaller::replaceAtomically(verifiedFile, m_settings.selfContainedPath)) {
            fail(Trigger::User, tr("The update couldn't be put in place."));
            return;
        }
        const QString program = m_settings.selfContainedPath;
        finish();
        m_settings.relaunch(program);
        return;
    }
    const auto handedOff =
        UpdateInstaller::handOff(verifiedFile, m_settings.handOffFolder, downloadFileName(item));
    if (!handedOff) {
        fail(Trigger::User, tr("The update couldn't be saved to %1.")
                                .arg(QDir::toNativeSeparators(m_settings.handOffFolder)));
        return;
    }
    m_presenter.showHandedOff(
        *handedOff,
        tr("Quillmere %1 has been downloaded and verified; to install it, put it in place of your "
           "current copy of Quillmere, or open it with your system's software installer.")
            .arg(item.versionText));
    finish();
}

void SelfUpdater::fail(Trigger trigger, const QString &message)
{
    qCInfo(lcUpdate).noquote() << (trigger == Trigger::User ? "update failed:"
                                                            : "background update check failed:")
                               << message;
    if (trigger == Trigger::User)
        m_presenter.showFailure(message);
    finish();
}

void SelfUpdater::finish()
{
    m_busy = false;
    m_downloadFile.reset();
    m_downloadFolder.reset();
    scheduleNext();
    Q_EMIT idle();
}
