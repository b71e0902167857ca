/*
 * Runs a SelfUpdater against a local HTTPS server and checks what reaches the user, the disk and
 * the relaunch hook. The fixture makes a key pair for each test, signs a JSON feed with it and
 * serves the feed together with a release file. A presenter double supplies the user's answers and
 * records what was shown, so the assertions read its lists, the server's request list and the
 * temporary folder. Responses are set up before a check begins, and each check is followed to its
 * idle signal, since the transfers need a running event loop.
 */
#include "LogCapture.h"
#include "LoopbackHttpsServer.h"

#include "SelfUpdater.h"
#include "UpdatePresenter.h"

#include "Defaults/UserDefaults.h"

#include <sodium.h>

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>

// Texts in failure messages as text, not as bytes.
inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace {

using namespace std::chrono_literals;

// The version the updater is told it runs. The releases served are chosen around it: 1.3.0 is
// newer, 1.2.0 equal, and 1.1.9 older.
const QString kRunningVersion = QStringLiteral("1.2.0");
// Serves two purposes: the path on the server and, without its leading slash, the file name
// expected in the hand-off folder.
const QString kDownloadPath = QStringLiteral("/Quillmere-1.3.0.AppImage");

// Records what the updater shows and answers its questions as told.
class RecordingPresenter final : public UpdatePresenter {
public:
    // Both answers default to yes, so a test sets only the answer that differs from the straight
    // path to an installed update.
    bool installAnswer = true;
    bool automaticAnswer = true;
    // When false, the callback is kept in pendingQuestion, which lets a test look at the state
    // between question and answer.
    bool answerQuestionAtOnce = true;

    int questions = 0;
    // Empty until a question arrives while answerQuestionAtOnce is false. Calling it empty would
    // throw, so wait for questions to reach 1 first.
    std::function<void(bool)> pendingQuestion;
    QStringList upToDate;
    QStringList offered;
    QString offeredNotes;
    QStringList failures;
    QStringList handedOff;

    void askAutomaticChecks(std::function<void(bool)> answer) override
    {
        // Counted before the answer is given, because the answer runs inside this call and may
        // lead the updater on to its next step.
        ++questions;
        if (answerQuestionAtOnce)
            answer(automaticAnswer);
        else
            pendingQuestion = std::move(answer);
    }
    void showUpToDate(const QString &currentVersion) override { upToDate.append(currentVersion); }
    void offerUpdate(const UpdateItem &item, const QString &,
                     std::function<void(bool)> answer) override
    {
        // Version and notes are recorded before answering, so they are kept even if the answer
        // sets off the download straight away.
        offered.append(item.versionText);
        offeredNotes = item.notes;
        answer(installAnswer);
    }
    void showFailure(const QString &message) override { failures.append(message); }
    void showHandedOff(const QString &filePath, const QString &) override
    {
        handedOff.append(filePath);
    }
    // Sums the four kinds of message but not the question about automatic checks. A total of 1
    // next to one expected entry proves that nothing else was shown.
    [[nodiscard]] int shown() const
    {
        return int(upToDate.size() + offered.size() + failures.size() + handedOff.size());
    }
};

// Builds the same bytes on each call, so a test can compare a saved file with a fresh payload()
// instead of keeping a copy. The 33-byte script head is filled up to exactly 300,000 bytes with i
// * 7 % 251: 0, 7, 14 and so on, with i = 36 giving 252 % 251 = 1.
QByteArray payload()
{
    QByteArray bytes = "#!/bin/sh\necho 'Quillmere 1.3.0'\n";
    // Large enough to arrive in several pieces.
    for (int i = 0; bytes.size() < 300'000; ++i)
        bytes.append(char(i * 7 % 251));
    return bytes;
}

class SelfUpdaterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests can rely on
        // the server, folder and keys being there.
        ASSERT_TRUE(m_server.isListening()) << m_server.failure().toStdString();
        ASSERT_TRUE(m_folder.isValid());
        // sodium_init returns 1 when an earlier test has already initialised the library, so only
        // a negative result is a failure.
        ASSERT_GE(sodium_init(), 0);
        // The key buffers need their full size first, because crypto_sign_keypair writes through
        // raw pointers and does not grow them.
        m_publicKey.resize(crypto_sign_PUBLICKEYBYTES);
        m_secretKey.resize(crypto_sign_SECRETKEYBYTES);
        crypto_sign_keypair(reinterpret_cast<unsigned char *>(m_publicKey.data()),
                            reinterpret_cast<unsigned char *>(m_secretKey.data()));
        // The settings file lies in this test's own temporary folder, so no stored answer or check
        // time carries over from another test.
        m_defaults = std::make_unique<UserDefaults>(m_folder.filePath(QStringLiteral("u.ini")));
    }

    // Makes a detached signature with the test's secret key. The length output may be null because
    // the buffer already has the fixed size crypto_sign_BYTES.
    [[nodiscard]] QByteArray sign(const QByteArray &message) const
    {
        QByteArray signature(crypto_sign_BYTES, '\0');
        crypto_sign_detached(reinterpret_cast<unsigned char *>(signature.data()), nullptr,
                             reinterpret_cast<const unsigned char *>(message.constData()),
                             message.size(),
                             reinterpret_cast<const unsigned char *>(m_secretKey.constData()));
        return signature;
    }

    // A feed for `file` of `version` at `url`, announcing `length`, signed with the test key
    // as the feed of `signedVersion` (the same release unless given).
    [[nodiscard]] QByteArray feed(const QString &version, qint64 length, const QByteArray &file,
                                  const QUrl &url, const QString &signedVersion = {}) const
    {
        // This item exists only to produce the signed text; the JSON below is written separately.
        // That is how the two can disagree: with version 1.3.0 and signedVersion 1.1.0, the JSON
        // announces 1.3.0 while the signature covers a text that says 1.1.0.
        UpdateItem item;
        item.versionText = signedVersion.isEmpty() ? version : signedVersion;
        item.build = QStringLiteral("130");
        // The announced length goes into both the signed text and the JSON. A wrong length
        // therefore still carries a matching signature and has to be caught by the limit on the
        // length or by counting the bytes that arrive.
        item.length = length;
        item.sha256 = QCryptographicHash::hash(file, QCryptographicHash::Sha256);
        item.notes = QStringLiteral("Faster agenda.\nFewer crashes.");
        // The address is written to the JSON but never set on the signed item, so a feed with
        // another download address keeps a matching signature.
        const QJsonObject object{
            {QStringLiteral("version"), version},
            {QStringLiteral("build"), item.build},
            {QStringLiteral("url"), url.toString()},
            {QStringLiteral("length"), length},
            {QStringLiteral("sha256"), QString::fromLatin1(item.sha256.toHex())},
            {QStringLiteral("notes"), item.notes},
            {QStringLiteral("signature"),
             QString::fromLatin1(sign(UpdateFeed::signedText(item)).toBase64())}};
        return QJsonDocument(object).toJson();
    }

    // Serves a release of `version` at `path` whose feed gives the real length plus
    // `lengthDelta`, whose file has one byte changed after signing when `tampered`, and whose
    // feed was signed for `signedVersion` when that is given.
    void serveRelease(const QString &version, qint64 lengthDelta = 0, bool tampered = false,
                      const QString &signedVersion = {}, const QString &path = kDownloadPath)
    {
        QByteArray file = payload();
        // The feed has to be made before the byte is changed. Its digest then describes the intact
        // file; made afterwards, it would match the changed one and the tampered cases would no
        // longer fail.
        const QByteArray signedFeed =
            feed(version, file.size() + lengthDelta, file, m_server.url(path), signedVersion);
        // Flipping the lowest bit of the middle byte, index 150,000 of 300,000, always changes the
        // byte and leaves the length alone, so only the digest can tell the files apart.
        if (tampered)
            file[file.size() / 2] = char(file.at(file.size() / 2) ^ 0x01);
        // Calling this again in the same test replaces earlier responses on these paths, which is
        // how a later check gets a good release after a bad one.
        m_server.setResponse(QStringLiteral("/feed.json"), {200, signedFeed, {}});
        m_server.setResponse(path, {200, file, {}});
    }

    // Leaves selfContainedPath at its default, so a verified download goes to the hand-off folder.
    // Tests that replace an installation set that field on the returned copy.
    [[nodiscard]] SelfUpdaterSettings settings(const QUrl &feedUrl)
    {
        SelfUpdaterSettings settings;
        settings.feedUrl = feedUrl;
        settings.publicKey = QString::fromLatin1(m_publicKey.toBase64());
        settings.currentVersion = kRunningVersion;
        settings.ssl = m_server.clientConfiguration();
        settings.handOffFolder = handOffFolder();
        // Records the program instead of starting it. The lambda holds the fixture's pointer, so
        // an updater must not outlive the fixture; the tests keep theirs as locals.
        settings.relaunch = [this](const QString &program) { m_relaunched.append(program); };
        return settings;
    }

    [[nodiscard]] QString handOffFolder() const
    {
        return m_folder.filePath(QStringLiteral("Downloads"));
    }
    // Hidden files are listed too, so a leftover partial file with a leading dot would show up. A
    // folder that was never created gives an empty list, which also counts as nothing kept.
    [[nodiscard]] QStringList handedOffFiles() const
    {
        return QDir(handOffFolder()).entryList(QDir::Files | QDir::Hidden);
    }

    // Runs one check the user asked for (or a scheduled one) to its end.
    void runCheck(SelfUpdater &updater, bool byUser = true)
    {
        // The spy has to be connected before the check starts, because a check refused at once may
        // emit idle before the call returns.
        QSignalSpy idle(&updater, &SelfUpdater::idle);
        if (byUser)
            updater.checkForUpdates();
        else
            updater.checkInBackground();
        // qWaitFor keeps the event loop turning while it waits, which the network transfers need.
        // A timeout returns from this helper only; the calling test continues with its own
        // expectations.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !idle.isEmpty(); }, 30'000));
        EXPECT_FALSE(updater.isBusy());
    }

    LoopbackHttpsServer m_server;
    QTemporaryDir m_folder;
    // Raw key bytes. settings() hands the public key to the updater as base64, while the secret
    // key is used by sign() alone.
    QByteArray m_publicKey;
    QByteArray m_secretKey;
    // Held by pointer because it can only be built in SetUp, once the temporary folder is known to
    // be valid.
    std::unique_ptr<UserDefaults> m_defaults;
    RecordingPresenter m_presenter;
    QStringList m_relaunched;
};

// --- Checks the user asks for, against every kind of feed.

enum class Feed {
    // Leaves the responses from serveRelease as they are, so the row's version, length and
    // tampering alone decide the outcome.
    Release,
    Malformed,
    Unreachable,
    PlainHttp,
    RedirectedToHttp,
    // The feed itself comes over HTTPS; only the download address inside it is plain HTTP.
    HttpDownload,
    EndlessDownload
};
// What the user ends up seeing. Apart from HandedOff, each outcome also requires that the hand-off
// folder holds no file.
enum class Outcome { HandedOff, UpToDate, Declined, Failure };

// The defaults describe a good 1.3.0 release that the user accepts, so a row names only what
// differs. Designated initialisers must follow the order of declaration, so moving a field means
// reordering the rows that set it.
struct CheckCase {
    const char *name;
    Feed feed = Feed::Release;
    const char *version = "1.3.0";
    const char *signedVersion = ""; // the version the feed was signed for, when another
    // Added to the real 300,000 bytes: 1 announces 300,001, so the download ends one byte short,
    // and -1 announces 299,999, so it runs one byte over.
    qint64 lengthDelta = 0;
    bool tampered = false;
    bool install = true;
    Outcome outcome = Outcome::HandedOff;
    const char *failure = ""; // a word the failure message holds
    // The exact request paths in order. A row that lists only the feed thereby also requires that
    // the download was never asked for.
    QStringList requests = {QStringLiteral("/feed.json"), kDownloadPath};
};

// Gives GoogleTest a readable row name in place of the struct's raw bytes. It has to stay in the
// namespace of CheckCase to be found by argument-dependent lookup.
void PrintTo(const CheckCase &row, std::ostream *out)
{
    *out << row.name;
}

class UserCheckTest : public SelfUpdaterTest, public ::testing::WithParamInterface<CheckCase> {};

TEST_P(UserCheckTest, ShowsTheOutcomeAndInstallsOnlyAVerifiedDownload)
{
    const CheckCase &row = GetParam();
    // A normal release is served first, and the switch below then overrides a single response or
    // the feed address. In the other order, serveRelease would overwrite the special responses.
    serveRelease(QString::fromLatin1(row.version), row.lengthDelta, row.tampered,
                 QString::fromLatin1(row.signedVersion));
    m_presenter.installAnswer = row.install;
    QUrl feedUrl = m_server.url(QStringLiteral("/feed.json"));
    switch (row.feed) {
    case Feed::Release:
        break;
    case Feed::Malformed:
        m_server.setResponse(QStringLiteral("/feed.json"), {200, "{\"version\": \"1.3.0\",", {}});
        break;
    case Feed::Unreachable: {
        // Listening makes the system pick a free port, and closing leaves nobody on it, so
        // connecting there fails without relying on a fixed port number.
        QTcpServer closed;
        ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
        // The port must be read before close(), since a server that no longer listens reports port
        // 0.
        feedUrl.setPort(closed.serverPort());
        closed.close();
        break;
    }
    case Feed::PlainHttp:
        // The row expects no request at all, so the address has to be refused by its scheme before
        // anything is sent.
        feedUrl = m_server.plainUrl(QStringLiteral("/feed.json"));
        break;
    case Feed::RedirectedToHttp:
        // The first hop is HTTPS and redirects to plain HTTP. The row expects only /moved.json in
        // the request list, so the redirect must not be followed.
        m_server.setResponse(
            QStringLiteral("/moved.json"),
            {302, {}, {{"Location", m_server.plainUrl(QStringLiteral("/feed.json")).toEncoded()}}});
        feedUrl = m_server.url(QStringLiteral("/moved.json"));
        break;
    case Feed::HttpDownload:
        // Version, digest, length and signature are all in order here, which leaves the HTTP
        // address as the only reason to refuse. That happens while reading the feed, before an
        // offer is made.
        m_server.setResponse(QStringLiteral("/feed.json"),
                             {200,
                              feed(QStringLiteral("1.3.0"), payload().size(), payload(),
                                   m_server.plainUrl(kDownloadPath)),
                              {}});
        break;
    case Feed::EndlessDownload: {
        // The feed still announces 300,000 bytes while the body never ends, so the updater has to
        // stop by itself once the announced size is passed.
        LoopbackHttpsServer::Response endless;
        endless.stream = LoopbackHttpsServer::Stream::Endless;
        m_server.setResponse(kDownloadPath, endless);
        break;
    }
    }
    // Built only after the switch, because the settings take the final value of feedUrl.
    SelfUpdater updater(settings(feedUrl), *m_defaults, m_presenter);

    runCheck(updater);

    EXPECT_EQ(m_server.requests(), row.requests);
    // No self-contained path is set in these rows, so even a successful update ends with a
    // hand-off and not with a relaunch.
    EXPECT_TRUE(m_relaunched.isEmpty());
    switch (row.outcome) {
    case Outcome::HandedOff: {
        EXPECT_EQ(m_presenter.offered, QStringList{QStringLiteral("1.3.0")});
        EXPECT_EQ(m_presenter.offeredNotes, QStringLiteral("Faster agenda.\nFewer crashes."));
        EXPECT_TRUE(m_presenter.failures.isEmpty()) << m_presenter.failures.join('|').toStdString();
        // mid(1) drops the slash, so /Quillmere-1.3.0.AppImage is expected as
        // Quillmere-1.3.0.AppImage in the hand-off folder.
        const QString expected = QDir(handOffFolder()).filePath(kDownloadPath.mid(1));
        ASSERT_EQ(m_presenter.handedOff, QStringList{expected});
        QFile file(expected);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), payload());
        break;
    }
    case Outcome::UpToDate:
        EXPECT_EQ(m_presenter.upToDate, QStringList{kRunningVersion});
        EXPECT_EQ(m_presenter.shown(), 1);
        break;
    case Outcome::Declined:
        EXPECT_EQ(m_presenter.offered, QStringList{QStringLiteral("1.3.0")});
        // The offer is the single thing shown: putting an update off must not be reported as a
        // failure.
        EXPECT_EQ(m_presenter.shown(), 1);
        break;
    case Outcome::Failure:
        // Fatal on purpose, since first() below needs a non-empty list. Offers are not checked
        // here, because a bad signature fails before the offer and a bad download after it.
        ASSERT_EQ(m_presenter.failures.size(), 1);
        EXPECT_TRUE(m_presenter.failures.first().contains(QLatin1String(row.failure)))
            << m_presenter.failures.first().toStdString();
        EXPECT_TRUE(m_presenter.handedOff.isEmpty());
        EXPECT_TRUE(m_presenter.upToDate.isEmpty());
        break;
    }
    if (row.outcome != Outcome::HandedOff) {
        EXPECT_TRUE(handedOffFiles().isEmpty()) << handedOffFiles().join('|').toStdString();
    }
}

// The request list of a check that ends with the feed, whether because it was refused, brought
// nothing newer or was declined.
const QStringList kFeedOnly{QStringLiteral("/feed.json")};

// The failure word shows which stage stopped the update: "HTTPS" the address, "read" the feed's
// content, "signature" the signed text, "size" the byte count and "signed feed" the digest. The
// far too large length is 2^40 + 300,000 and is refused with the feed; the qint64 cast is needed
// because shifting a 32-bit int by 40 is undefined.
INSTANTIATE_TEST_SUITE_P(
    SelfUpdater, UserCheckTest,
    ::testing::Values(CheckCase{.name = "newer release with a valid signature"},
                      CheckCase{.name = "newer release the user puts off",
                                .install = false,
                                .outcome = Outcome::Declined,
                                .requests = kFeedOnly},
                      CheckCase{.name = "a byte changed after signing",
                                .tampered = true,
                                .outcome = Outcome::Failure,
                                .failure = "signed feed"},
                      CheckCase{.name = "older release's signed feed offered as newer",
                                .signedVersion = "1.1.0",
                                .outcome = Outcome::Failure,
                                .failure = "signature",
                                .requests = kFeedOnly},
                      CheckCase{.name = "length far beyond an application image",
                                .lengthDelta = qint64(1) << 40,
                                .outcome = Outcome::Failure,
                                .failure = "read",
                                .requests = kFeedOnly},
                      CheckCase{.name = "endless download",
                                .feed = Feed::EndlessDownload,
                                .outcome = Outcome::Failure,
                                .failure = "size"},
                      CheckCase{.name = "download shorter than the feed says",
                                .lengthDelta = 1,
                                .outcome = Outcome::Failure,
                                .failure = "size"},
                      CheckCase{.name = "download longer than the feed says",
                                .lengthDelta = -1,
                                .outcome = Outcome::Failure,
                                .failure = "size"},
                      CheckCase{.name = "same version",
                                .version = "1.2.0",
                                .outcome = Outcome::UpToDate,
                                .requests = kFeedOnly},
                      CheckCase{.name = "older version",
                                .version = "1.1.9",
                                .outcome = Outcome::UpToDate,
                                .requests = kFeedOnly},
                      CheckCase{.name = "unreachable server",
                                .feed = Feed::Unreachable,
                                .outcome = Outcome::Failure,
                                .failure = "reached",
                                .requests = {}},
                      CheckCase{.name = "malformed feed",
                                .feed = Feed::Malformed,
                                .outcome = Outcome::Failure,
                                .failure = "read",
                                .requests = kFeedOnly},
                      CheckCase{.name = "plain HTTP feed",
                                .feed = Feed::PlainHttp,
                                .outcome = Outcome::Failure,
                                .failure = "HTTPS",
                                .requests = {}},
                      CheckCase{.name = "feed redirected to plain HTTP",
                                .feed = Feed::RedirectedToHttp,
                                .outcome = Outcome::Failure,
                                .failure = "HTTPS",
                                .requests = {QStringLiteral("/moved.json")}},
                      CheckCase{.name = "download address over plain HTTP",
                                .feed = Feed::HttpDownload,
                                .outcome = Outcome::Failure,
                                .failure = "read",
                                .requests = kFeedOnly}),
    [](const ::testing::TestParamInfo<CheckCase> &param) {
        // Test names may hold only letters, digits and underscores, so "same version" becomes
        // same_version. Two row names that differ only in punctuation would collide. The cast is
        // needed because isalnum is undefined for negative char values.
        std::string name;
        for (const char *c = param.param.name; *c; ++c)
            name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
        return name;
    });

TEST_F(SelfUpdaterTest, TricklingTransfersEndAtTheirDeadlineAndLaterChecksRun)
{
    // One updater runs all three checks, so the test also shows that a transfer cut off by its
    // deadline leaves no state that blocks the next one.
    LoopbackHttpsServer::Response trickle;
    trickle.stream = LoopbackHttpsServer::Stream::Trickle;
    SelfUpdaterSettings configured = settings(m_server.url(QStringLiteral("/feed.json")));
    // Short deadlines let each slow transfer end well within the 30 seconds that runCheck waits.
    configured.feedDeadline = 1500ms;
    configured.downloadDeadline = 1500ms;
    SelfUpdater updater(configured, *m_defaults, m_presenter);

    // A feed that trickles in.
    m_server.setResponse(QStringLiteral("/feed.json"), trickle);
    runCheck(updater);
    ASSERT_EQ(m_presenter.failures.size(), 1);
    EXPECT_TRUE(m_presenter.failures.last().contains(QLatin1String("too long")));

    // A download that trickles in: stopped, shown, and nothing kept.
    serveRelease(QStringLiteral("1.3.0"));
    // Must come after serveRelease, which puts a good file on the same path. The feed stays good,
    // so this time the download is what runs out of time.
    m_server.setResponse(kDownloadPath, trickle);
    runCheck(updater);
    ASSERT_EQ(m_presenter.failures.size(), 2);
    EXPECT_TRUE(m_presenter.failures.last().contains(QLatin1String("too long")));
    EXPECT_TRUE(handedOffFiles().isEmpty());

    // The updater is free again.
    serveRelease(QStringLiteral("1.3.0"));
    runCheck(updater);
    // The counts run on over the three checks: still two failures, and now one file handed off.
    EXPECT_EQ(m_presenter.failures.size(), 2);
    EXPECT_EQ(m_presenter.handedOff.size(), 1);
}

TEST_F(SelfUpdaterTest, DownloadNamesAreKeptToASafeForm)
{
    // The name built from the release's version. No path in the table ends in it, so finding it on
    // disk proves that the name from the address was dropped.
    const QString fallback = QStringLiteral("Quillmere-1.3.0.AppImage");
    // Only the first row keeps its own name. The others fail for a leading dot, a control
    // character (%0A is a line feed, %07 the bell), a text direction override, a backslash (%5C),
    // another extension or an empty last path segment.
    const struct {
        const char *path;
        QString saved;
    } rows[] = {
        {"/Quillmere-nightly.AppImage", QStringLiteral("Quillmere-nightly.AppImage")},
        {"/.bashrc", fallback},
        {"/.hidden.AppImage", fallback},
        {"/evil%0A.AppImage", fallback},
        {"/evil%07bell.AppImage", fallback},
        // A right-to-left override that shows "…AppImage.sh" as "…hs.egamIppA".
        {"/Quillmere%E2%80%AEhs.AppImage", fallback},
        {"/a%5Cb.AppImage", fallback},
        {"/payload.sh", fallback},
        {"/folder/", fallback},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.path);
        // Removes the previous row's file. Several rows end in the same fallback name, and a file
        // already there would push the next one to a numbered name.
        QDir(handOffFolder()).removeRecursively();
        m_presenter.handedOff.clear();
        serveRelease(QStringLiteral("1.3.0"), 0, false, {}, QString::fromLatin1(row.path));
        SelfUpdater updater(settings(m_server.url(QStringLiteral("/feed.json"))), *m_defaults,
                            m_presenter);
        runCheck(updater);
        EXPECT_TRUE(m_presenter.failures.isEmpty()) << m_presenter.failures.join('|').toStdString();
        EXPECT_EQ(handedOffFiles(), QStringList{row.saved});
        // Cleared so that a failure in one row is not reported again for the rows after it.
        m_presenter.failures.clear();
    }
}

// --- Installing.

TEST_F(SelfUpdaterTest, SelfContainedInstallationIsReplacedAndRelaunched)
{
    serveRelease(QStringLiteral("1.3.0"));
    const QString installation = m_folder.filePath(QStringLiteral("App/Quillmere.AppImage"));
    // QFile creates files but not folders, so App has to exist before the old program can be
    // written.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(installation).absolutePath()));
    {
        // The inner scope closes the file, which flushes its contents before the updater replaces
        // it.
        QFile old(installation);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old program");
    }
    SelfUpdaterSettings configured = settings(m_server.url(QStringLiteral("/feed.json")));
    // Setting this path selects replacement in place followed by a relaunch, instead of the
    // hand-off folder.
    configured.selfContainedPath = installation;
    SelfUpdater updater(configured, *m_defaults, m_presenter);

    runCheck(updater);

    EXPECT_TRUE(m_presenter.failures.isEmpty()) << m_presenter.failures.join('|').toStdString();
    // The relaunched program is the installed path, which keeps its old name and does not take the
    // release's file name.
    EXPECT_EQ(m_relaunched, QStringList{installation});
    QFile replaced(installation);
    ASSERT_TRUE(replaced.open(QIODevice::ReadOnly));
    EXPECT_EQ(replaced.readAll(), payload());
    // The old file was created without execute permission, so the bit cannot have been carried
    // over from it; the update has to set it.
    EXPECT_TRUE(QFileInfo(installation).isExecutable());
    // Nothing left beside it, nothing handed to the user.
    EXPECT_EQ(QDir(QFileInfo(installation).absolutePath()).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("Quillmere.AppImage")});
    EXPECT_TRUE(handedOffFiles().isEmpty());
}

TEST_F(SelfUpdaterTest, TamperedDownloadNeverTouchesTheInstallation)
{
    serveRelease(QStringLiteral("1.3.0"), 0, true);
    const QString installation = m_folder.filePath(QStringLiteral("Quillmere.AppImage"));
    {
        QFile old(installation);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old program");
    }
    SelfUpdaterSettings configured = settings(m_server.url(QStringLiteral("/feed.json")));
    configured.selfContainedPath = installation;
    SelfUpdater updater(configured, *m_defaults, m_presenter);

    // The capture has to be in place before the check, or the failure line would be missed. The
    // rule switches the updater's log category on.
    const testing_support::ScopedLogCapture log(QStringLiteral("quillmere.update=true"));
    runCheck(updater);

    ASSERT_EQ(m_presenter.failures.size(), 1);
    // Expects exactly one line, holding the same message the user was shown.
    EXPECT_EQ(log.lines(), QStringList(QStringLiteral("quillmere.update: update failed: ")
                                       + m_presenter.failures.first()));
    EXPECT_TRUE(m_relaunched.isEmpty());
    // The old bytes must still be there, so verification has to finish before the installed file
    // is touched.
    QFile kept(installation);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("old program"));
}

// --- The schedule.

TEST_F(SelfUpdaterTest, ScheduledCheckShowsOnlyANewerRelease)
{
    serveRelease(QStringLiteral("1.2.0"));
    SelfUpdater upToDate(settings(m_server.url(QStringLiteral("/feed.json"))), *m_defaults,
                         m_presenter);
    runCheck(upToDate, false);

    // Takes a port that was just free and closes it again, so this scheduled check cannot connect.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    QUrl unreachable = m_server.url(QStringLiteral("/feed.json"));
    unreachable.setPort(closed.serverPort());
    closed.close();
    SelfUpdater failing(settings(unreachable), *m_defaults, m_presenter);
    runCheck(failing, false);
    // Covers both checks above: in the background, neither "up to date" nor an unreachable server
    // is worth a message.
    EXPECT_EQ(m_presenter.shown(), 0);

    serveRelease(QStringLiteral("1.3.0"));
    m_presenter.installAnswer = false;
    // Reuses the first updater, which must fetch the feed again and not rely on its earlier
    // result. Declining ends the check at the offer, without a download.
    runCheck(upToDate, false);
    EXPECT_EQ(m_presenter.offered, QStringList{QStringLiteral("1.3.0")});
}

TEST_F(SelfUpdaterTest, AsksOnceThenChecksWhenDue)
{
    serveRelease(QStringLiteral("1.2.0"));
    const QUrl feedUrl = m_server.url(QStringLiteral("/feed.json"));
    {
        // The scope ends the first updater before the second is built, like an application restart
        // that shares only the stored defaults.
        SelfUpdater first(settings(feedUrl), *m_defaults, m_presenter);
        QSignalSpy idle(&first, &SelfUpdater::idle);
        first.start();
        // Never checked before: the first check is due at once.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !idle.isEmpty(); }, 30'000));
    }
    EXPECT_EQ(m_presenter.questions, 1);
    EXPECT_EQ(m_defaults->boolValue(QString::fromLatin1(UpdateDefaultsKey::kAutomaticChecks)),
              true);
    EXPECT_EQ(m_server.requests(), kFeedOnly);
    const auto lastCheck =
        m_defaults->string(QString::fromLatin1(UpdateDefaultsKey::kLastCheckTime));
    ASSERT_TRUE(lastCheck);
    // The stored time is UTC text in ISO form; being at most a minute old shows that it was
    // written by this run.
    EXPECT_LE(
        QDateTime::fromString(*lastCheck, Qt::ISODate).secsTo(QDateTime::currentDateTimeUtc()), 60);

    // Started again a moment later: not asked again, and the next check is a day away.
    SelfUpdater second(settings(feedUrl), *m_defaults, m_presenter);
    second.start();
    QTest::qWait(300);
    EXPECT_EQ(m_presenter.questions, 1);
    // The list still holds only the first updater's request, so the second one sent nothing.
    EXPECT_EQ(m_server.requests(), kFeedOnly);
}

TEST_F(SelfUpdaterTest, NoAutomaticChecksWhenTheUserSaysNo)
{
    serveRelease(QStringLiteral("1.3.0"));
    m_presenter.answerQuestionAtOnce = false;
    SelfUpdater updater(settings(m_server.url(QStringLiteral("/feed.json"))), *m_defaults,
                        m_presenter);
    updater.start();
    // The question may arrive from the event loop after start() returns, so the test waits for it
    // before using pendingQuestion.
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_presenter.questions == 1; }, 5'000));
    // Unanswered, nothing is checked.
    QTest::qWait(200);
    EXPECT_TRUE(m_server.requests().isEmpty());

    // Answers while the updater is still alive. A newer release is being served, so a check
    // started in spite of the refusal would show in the request list.
    m_presenter.pendingQuestion(false);
    QTest::qWait(300);
    EXPECT_EQ(m_defaults->boolValue(QString::fromLatin1(UpdateDefaultsKey::kAutomaticChecks)),
              false);
    EXPECT_TRUE(m_server.requests().isEmpty());
}

TEST_F(SelfUpdaterTest, WithoutFeedOrKeyAsksNothingAndSaysWhy)
{
    // Automatic checks chosen under an earlier, configured build.
    m_defaults->setBool(QString::fromLatin1(UpdateDefaultsKey::kAutomaticChecks), true);
    // An empty address with a valid key; the second half of the test turns this round, with a
    // valid address and an unusable key.
    SelfUpdaterSettings unconfigured = settings(QUrl());
    SelfUpdater updater(unconfigured, *m_defaults, m_presenter);
    EXPECT_FALSE(updater.isConfigured());
    QSignalSpy idle(&updater, &SelfUpdater::idle);
    updater.start();
    QTest::qWait(100);
    EXPECT_EQ(m_presenter.questions, 0);
    // No idle signal means that start() did not even begin a check, although automatic checks are
    // switched on in the defaults.
    EXPECT_TRUE(idle.isEmpty());

    // A check the user asks for still gets an answer: one failure message, and idle at the end.
    runCheck(updater);
    ASSERT_EQ(m_presenter.failures.size(), 1);
    // No scheduled checks follow: one that cannot run is never due.
    QTest::qWait(200);
    // The one signal belongs to the check just run by hand; a second would mean that a scheduled
    // check had followed it.
    EXPECT_EQ(idle.size(), 1);

    SelfUpdaterSettings badKey = settings(m_server.url(QStringLiteral("/feed.json")));
    badKey.publicKey = QStringLiteral("not a key");
    SelfUpdater keyless(badKey, *m_defaults, m_presenter);
    EXPECT_FALSE(keyless.isConfigured());
    runCheck(keyless);
    EXPECT_EQ(m_presenter.failures.size(), 2);
    // Covers both updaters: without a usable address or key, nothing is sent, not even for the
    // feed.
    EXPECT_TRUE(m_server.requests().isEmpty());
}

} // namespace
