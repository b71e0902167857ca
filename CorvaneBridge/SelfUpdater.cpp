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
#include <QtConcurrent/QtConcurrentRun>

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
// What the network may hold for a download before the updater has written it to disk.
constexpr qint64 kReadBufferBytes = 1 << 20;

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

const QString kDownloadSuffix = QStringLiteral(".AppImage");
constexpr qsizetype kMaxFileNameBytes = 200;

bool isSafeFileNameCharacter(QChar c)
{
    switch (c.category()) {
    case QChar::Other_Control:
    case QChar::Other_Format: // direction overrides that disguise the suffix
    case QChar::Other_Surrogate:
    case QChar::Other_NotAssigned:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return false;
    default:
        return c != u'/' && c != u'\\';
    }
}

// The name the download is saved under: the last segment of its address when that is a
// plain, visible application image name, else one made from the (well-formed) version.
QString downloadFileName(const UpdateItem &item)
{
    const QString name = item.url.fileName(QUrl::FullyDecoded);
    const bool safe = name.size() > kDownloadSuffix.size() && !name.startsWith(u'.')
                      && name.endsWith(kDownloadSuffix, Qt::CaseInsensitive)
                      && name.toUtf8().size() <= kMaxFileNameBytes
                      && std::all_of(name.cbegin(), name.cend(), isSafeFileNameCharacter);
    return safe ? name : QStringLiteral("Quillmere-%1%2").arg(item.versionText, kDownloadSuffix);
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
    m_deadline.setSingleShot(true);
    connect(&m_deadline, &QTimer::timeout, this, [this] {
        if (!m_reply || !m_reply->isRunning())
            return;
        m_pastDeadline = true;
        m_reply->abort();
    });
}

SelfUpdater::~SelfUpdater()
{
    // The digest is read from a file in the download folder, which goes with the updater.
    m_verification.waitForFinished();
}

void SelfUpdater::startDeadline(QNetworkReply *reply, std::chrono::milliseconds deadline)
{
    m_reply = reply;
    m_pastDeadline = false;
    m_deadline.start(deadline);
}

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
    startDeadline(reply, m_settings.feedDeadline);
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
    m_deadline.stop();
    recordCheckTime();
    if (m_pastDeadline) {
        fail(trigger, tr("The update server took too long to answer."));
        return;
    }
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
    // Only a feed signed with the key names a release: its version, length and digest then
    // all come from the publisher, so an older release cannot pass for a newer one.
    if (!UpdateSignature::verify(UpdateFeed::signedText(*item), item->signature,
                                 *UpdateSignature::publicKey(m_settings.publicKey))) {
        fail(trigger, tr("The update feed's signature did not verify, so nothing was offered."));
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
    QNetworkRequest downloadRequest = request(item.url);
    // Served whole, not unpacked on the way: the length is that of the file itself.
    downloadRequest.setRawHeader("Accept-Encoding", "identity");
    QNetworkReply *reply = m_network.get(downloadRequest);
    // The network stops reading when this much waits, so memory stays bounded however fast
    // or long the body is.
    reply->setReadBufferSize(kReadBufferBytes);
    startDeadline(reply, m_settings.downloadDeadline);
    connect(reply, &QNetworkReply::readyRead, this,
            [this, reply, length = item.length] { onDownloadReadyRead(reply, length); });
    connect(reply, &QNetworkReply::finished, this,
            [this, reply, item] { onDownloadFinished(reply, item); });
}

void SelfUpdater::onDownloadReadyRead(QNetworkReply *reply, qint64 length)
{
    if (m_downloadTooLong)
        return;
    while (reply->bytesAvailable() > 0) {
        // One byte past the announced length is enough to know the body is not the file.
        const qint64 room = length - m_downloadFile->size();
        const QByteArray piece = reply->read(std::min(kReadBufferBytes, room + 1));
        if (piece.size() > room) {
            // More bytes than the feed announced: not the signed file, and possibly endless.
            m_downloadTooLong = true;
            reply->abort();
            return;
        }
        if (m_downloadFile->write(piece) != piece.size()) {
            reply->abort();
            return;
        }
    }
}

void SelfUpdater::onDownloadFinished(QNetworkReply *reply, const UpdateItem &item)
{
    reply->deleteLater();
    m_deadline.stop();
    if (!m_pastDeadline && reply->error() == QNetworkReply::NoError)
        onDownloadReadyRead(reply, item.length);
    const bool written = m_downloadFile->flush() && m_downloadFile->error() == QFile::NoError;
    m_downloadFile->close();
    const QString path = m_downloadFile->fileName();

    // From here on an unverified file is deleted before anything else is done.
    QString failure;
    if (m_pastDeadline)
        failure = tr("The update took too long to download, so it was stopped and deleted.");
    else if (!m_downloadTooLong && (reply->error() != QNetworkReply::NoError || !written))
        failure = tr("The update couldn't be downloaded.");
    else if (m_downloadTooLong || QFileInfo(path).size() != item.length)
        failure = tr("The downloaded update was not the size the feed gave, so it was deleted.");
    if (!failure.isEmpty()) {
        QFile::remove(path);
        fail(Trigger::User, failure);
        return;
    }
    // Reading a file of up to a gigabyte takes a while: not on this thread.
    m_verification.disconnect(this);
    connect(&m_verification, &QFutureWatcher<std::optional<QByteArray>>::finished, this,
            [this, path, item] { onVerified(path, item, m_verification.result()); });
    m_verification.setFuture(QtConcurrent::run(&UpdateSignature::fileSha256, path));
}

void SelfUpdater::onVerified(const QString &path, const UpdateItem &item,
                             const std::optional<QByteArray> &sha256)
{
    if (!sha256 || *sha256 != item.sha256) {
        QFile::remove(path);
        fail(Trigger::User,
             tr("The downloaded update is not the file the signed feed names, so it was deleted."));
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
    m_deadline.stop();
    m_reply = nullptr;
    m_downloadFile.reset();
    m_downloadFolder.reset();
    scheduleNext();
    Q_EMIT idle();
}
