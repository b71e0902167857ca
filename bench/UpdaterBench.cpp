// The updater against a loopback HTTPS server (the tests' own):
//   a 256 MiB release downloaded, checked against its digest and handed off, and an endless
//   body behind a feed that announces 256 MiB, cut off one byte past it.
// Each reports the growth of the process's peak resident memory while it ran and the longest
// time the main thread went without turning its event loop; a run that holds more than
// 64 MiB or stalls the main thread for more than 100 ms fails.

#include "LoopbackHttpsServer.h"
#include "SelfUpdater.h"
#include "UpdatePresenter.h"

#include "Defaults/UserDefaults.h"
#include "StallTicker.h"

#include <sodium.h>

#include <QCryptographicHash>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>

namespace {

// The cast makes the constant 64-bit (268435456 bytes), so the products and sums built on it, such
// as iterations times bytes, stay 64-bit too.
constexpr qint64 kReleaseBytes = qint64(256) << 20;
constexpr double kMaxPeakGrowthMiB = 64;
constexpr double kMaxStallMs = 100;
// The feed's url and the server's response are both made from this path, so the two can't drift
// apart.
const QString kReleasePath = QStringLiteral("/Quillmere-9.0.AppImage");

// Stands in for the user: it answers every question at once, inside the call, so a run never waits
// for input. It records how the run ended, and runOnce() judges the outcome from those two
// records.
class QuietPresenter final : public UpdatePresenter {
public:
    QStringList failures;
    int handedOff = 0;
    // Automatic checks are declined, which leaves the run to the check that runOnce() starts
    // itself.
    void askAutomaticChecks(std::function<void(bool)> answer) override { answer(false); }
    void showUpToDate(const QString &) override {}
    void offerUpdate(const UpdateItem &, const QString &, std::function<void(bool)> answer) override
    {
        // Accepting here lets the download follow without a click.
        answer(true);
    }
    void showFailure(const QString &message) override { failures.append(message); }
    void showHandedOff(const QString &, const QString &) override { ++handedOff; }
};

// The peak resident memory in KiB since it was last reset.
qint64 peakResidentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    // The line looks like "VmHWM:   20480 kB". Dropping the six characters of the label, trimming
    // and taking the first word leaves 20480. If the file can't be opened or has no such line, the
    // result is 0.
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return 0;
}

// Writing 5 to clear_refs makes the kernel lower the peak to what is resident now. Without it, a
// later run would be measured against the highest peak of the runs before it.
void resetPeakResident()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

// A 64 KiB block of the values 0 to 250, repeating every 251 bytes because 31 and 251 share no
// factor. It is the same on each call.
QByteArray pattern()
{
    QByteArray bytes(64 * 1024, Qt::Uninitialized);
    for (qsizetype i = 0; i < bytes.size(); ++i)
        bytes[i] = char(i * 31 % 251);
    return bytes;
}

// What one check did: whether it ended as `handedOff` expects, its memory and longest stall.
struct Run {
    // Starts as false, so a run that returns early counts as failed.
    bool asExpected = false;
    QString failure;
    double peakGrowthMiB = 0;
    double longestStallMs = 0;
};

// Sets up a server, a signed feed and a fresh updater, runs one check to its end and reports it.
// Everything is local to the call, so no settings, keys or downloads pass from one iteration to
// the next.
Run runOnce(LoopbackHttpsServer::Stream stream, bool expectHandOff)
{
    Run run;
    LoopbackHttpsServer server;
    QTemporaryDir folder;
    // sodium_init() returns 1 when it has already run, as it has from the second iteration on, so
    // only a negative result is a failure.
    if (!server.isListening() || !folder.isValid() || sodium_init() < 0) {
        run.failure = QStringLiteral("no server: ") + server.failure();
        return run;
    }
    QByteArray publicKey(crypto_sign_PUBLICKEYBYTES, '\0');
    QByteArray secretKey(crypto_sign_SECRETKEYBYTES, '\0');
    crypto_sign_keypair(reinterpret_cast<unsigned char *>(publicKey.data()),
                        reinterpret_cast<unsigned char *>(secretKey.data()));

    const QByteArray body = pattern();
    QCryptographicHash digest(QCryptographicHash::Sha256);
    // Hashes the release without ever building it: 4096 rounds of 64 KiB make exactly 256 MiB. The
    // block size must divide kReleaseBytes, or the digest would cover more than the announced
    // length.
    for (qint64 added = 0; added < kReleaseBytes; added += body.size())
        digest.addData(body);
    UpdateItem item;
    item.versionText = QStringLiteral("9.0");
    item.length = kReleaseBytes;
    item.sha256 = digest.result();
    // The version, length and digest must be set before this, since the signature covers the text
    // made from the item. The feed below repeats the same values.
    const QByteArray text = UpdateFeed::signedText(item);
    QByteArray signature(crypto_sign_BYTES, '\0');
    // The null pointer leaves out the signature's length, as the buffer already has the full fixed
    // size.
    crypto_sign_detached(reinterpret_cast<unsigned char *>(signature.data()), nullptr,
                         reinterpret_cast<const unsigned char *>(text.constData()), text.size(),
                         reinterpret_cast<const unsigned char *>(secretKey.constData()));
    const QJsonObject feed{
        {QStringLiteral("version"), item.versionText},
        {QStringLiteral("url"), server.url(kReleasePath).toString()},
        {QStringLiteral("length"), item.length},
        {QStringLiteral("sha256"), QString::fromLatin1(item.sha256.toHex())},
        {QStringLiteral("signature"), QString::fromLatin1(signature.toBase64())}};
    server.setResponse(QStringLiteral("/feed.json"), {200, QJsonDocument(feed).toJson(), {}});
    LoopbackHttpsServer::Response release;
    release.body = body;
    release.stream = stream;
    // An endless body announces a terabyte, as a hostile server would.
    if (stream == LoopbackHttpsServer::Stream::Repeated)
        release.announcedLength = kReleaseBytes;
    server.setResponse(kReleasePath, release);

    // Settings and hand-off folder both lie in the temporary folder, which is deleted when the run
    // returns.
    UserDefaults defaults(folder.filePath(QStringLiteral("u.ini")));
    QuietPresenter presenter;
    SelfUpdaterSettings settings;
    settings.feedUrl = server.url(QStringLiteral("/feed.json"));
    settings.publicKey = QString::fromLatin1(publicKey.toBase64());
    // Lower than the feed's 9.0, so the release counts as an update and is offered.
    settings.currentVersion = QStringLiteral("1.0");
    settings.ssl = server.clientConfiguration();
    settings.handOffFolder = folder.filePath(QStringLiteral("Downloads"));
    // Declared after the defaults and the presenter it is given, so it is destroyed before them.
    SelfUpdater updater(settings, defaults, presenter);

    bench::StallTicker stalls;
    QEventLoop loop;
    QObject::connect(&updater, &SelfUpdater::idle, &loop, &QEventLoop::quit);

    // Reset only now, after the keys, the hashing and the feed, so that their memory stays out of
    // the growth. The reading on the next line is the baseline.
    resetPeakResident();
    const qint64 peakBefore = peakResidentKiB();
    stalls.start();
    updater.checkForUpdates();
    loop.exec();
    stalls.stop();
    run.longestStallMs = stalls.longestMs();
    // Both readings are in KiB: from 122880 before to 143360 after is 20480 KiB, or 20 MiB.
    run.peakGrowthMiB = double(peakResidentKiB() - peakBefore) / 1024;
    // A good release must give exactly one hand-off and no failure, a cut-off one exactly one
    // failure and no hand-off. A second message or a hand-off beside a failure counts as
    // unexpected.
    run.asExpected = expectHandOff ? presenter.handedOff == 1 && presenter.failures.isEmpty()
                                   : presenter.handedOff == 0 && presenter.failures.size() == 1;
    run.failure = presenter.failures.join(QLatin1Char('|'));
    return run;
}

// Keeps the worst figure of all iterations rather than a mean, so one bad run is enough to break a
// limit.
void measure(benchmark::State &state, LoopbackHttpsServer::Stream stream, bool expectHandOff)
{
    Run worst;
    for (auto _ : state) {
        const Run run = runOnce(stream, expectHandOff);
        if (!run.asExpected) {
            // SkipWithError() doesn't leave the loop by itself, hence the return.
            state.SkipWithError(("unexpected outcome: " + run.failure).toStdString().c_str());
            return;
        }
        worst.peakGrowthMiB = std::max(worst.peakGrowthMiB, run.peakGrowthMiB);
        worst.longestStallMs = std::max(worst.longestStallMs, run.longestStallMs);
    }
    state.counters["peak_rss_growth_MiB"] = worst.peakGrowthMiB;
    state.counters["longest_main_thread_stall_ms"] = worst.longestStallMs;
    state.SetBytesProcessed(state.iterations() * kReleaseBytes);
    // Exactly 64 MiB or 100 ms still passes. When both limits are exceeded, only the memory is
    // reported.
    if (worst.peakGrowthMiB > kMaxPeakGrowthMiB)
        state.SkipWithError("the download held more than 64 MiB");
    else if (worst.longestStallMs > kMaxStallMs)
        state.SkipWithError("the main thread stalled for more than 100 ms");
}

void UpdaterDownloadsAndVerifies256MiB(benchmark::State &state)
{
    measure(state, LoopbackHttpsServer::Stream::Repeated, true);
}
// Real time, because much of a run is spent waiting in the event loop, which CPU time would leave
// out.
BENCHMARK(UpdaterDownloadsAndVerifies256MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

void UpdaterCutsOffAnEndlessBody(benchmark::State &state)
{
    // Here the refusal is the success: the run must end with one failure message and nothing
    // handed off.
    measure(state, LoopbackHttpsServer::Stream::Endless, false);
}
BENCHMARK(UpdaterCutsOffAnEndlessBody)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
