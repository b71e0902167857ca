#include "SaneScanner.h"
#include "SaneWire.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QLoggingCategory>
#include <QProcess>

namespace {

// Off unless asked for (QT_LOGGING_RULES="quillmere.scanner=true").
Q_LOGGING_CATEGORY(lcScanner, "quillmere.scanner", QtCriticalMsg)

// How long the helper has to end after it was told to stop, or after it said how the scan
// ended (it closes the device then); after that it is killed.
constexpr int kEndWaitMs = 3000;
// Listing devices probes the network; a helper still at it after this has hung.
constexpr int kListWaitMs = 60'000;
// How often a running scan looks at its stop flag.
constexpr int kStopPollMs = 100;

QString helperPath()
{
    // Test programs live elsewhere than the application and name the helper they built.
    const QByteArray given = qgetenv("QUILLMERE_SANE_HELPER");
    if (!given.isEmpty())
        return QFile::decodeName(given);
    return QCoreApplication::applicationDirPath() + QStringLiteral("/quillmere-sane");
}

// Starts the helper; its warnings go where the application's go. Its standard input stays open
// until the application tells it to stop by closing it.
bool startHelper(QProcess &helper, const QStringList &arguments)
{
    helper.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    helper.start(helperPath(), arguments);
    if (!helper.waitForStarted(-1)) {
        qCWarning(lcScanner) << "The scanner helper did not start:" << helper.errorString();
        return false;
    }
    return true;
}

// Gives the helper `waitMs` to end on its own, then kills it.
void endHelper(QProcess &helper, int waitMs)
{
    if (!helper.waitForFinished(waitMs)) {
        helper.kill();
        helper.waitForFinished(-1);
    }
}

} // namespace

namespace SaneScanner {

QList<Device> devices()
{
    QProcess helper;
    if (!startHelper(helper, {QStringLiteral("devices")}))
        return {};
    const QDeadlineTimer deadline(kListWaitMs);
    QByteArray text;
    while (helper.state() != QProcess::NotRunning && !deadline.hasExpired()
           && text.size() <= Wire::kMaxDevicesText) {
        helper.waitForReadyRead(int(deadline.remainingTime()));
        text += helper.readAllStandardOutput();
    }
    text += helper.readAllStandardOutput();
    if (helper.state() != QProcess::NotRunning) {
        qCWarning(lcScanner) << "The scanner helper did not finish listing devices";
        endHelper(helper, 0);
        return {};
    }
    std::optional<QList<Device>> found = Wire::devicesFromText(text);
    if (helper.exitStatus() != QProcess::NormalExit || helper.exitCode() != 0 || !found) {
        qCWarning(lcScanner) << "The scanner helper failed listing devices";
        return {};
    }
    return *found;
}

Scan scan(const QByteArray &device, const std::atomic_bool &stop)
{
    QProcess helper;
    if (!startHelper(helper, {QStringLiteral("scan"), QString::fromUtf8(device)}))
        return {};
    Wire::ScanReader reader;
    for (;;) {
        if (stop) {
            helper.closeWriteChannel();
            endHelper(helper, kEndWaitMs);
            return {Scan::Outcome::cancelled, {}};
        }
        // Output that comes with the helper's end is read on the round after it.
        const bool running = helper.state() != QProcess::NotRunning;
        if (running)
            helper.waitForReadyRead(kStopPollMs);
        reader.read(helper.readAllStandardOutput());
        if (reader.state() == Wire::ScanReader::State::broken) {
            qCWarning(lcScanner) << "The scanner helper wrote what is not a scan";
            endHelper(helper, 0);
            return {};
        }
        if (reader.state() == Wire::ScanReader::State::ended) {
            endHelper(helper, kEndWaitMs);
            return reader.result();
        }
        if (!running) {
            qCWarning(lcScanner) << "The scanner helper ended without a result";
            return {};
        }
    }
}

} // namespace SaneScanner
