/*
 * Checks reading a feed, verifying it and putting the file in place, each on its own and without a
 * network. One valid field list is the base for the feed cases: the refused ones mostly change a
 * single piece of its text, so each has one reason to fail. Another test runs the release script
 * with openssl and passes its output through the parser and the signature check, which ties both
 * sides to the same signed text. The installer tests work in temporary folders and compare what is
 * left there.
 */
#include "UpdateFeed.h"
#include "UpdateInstaller.h"
#include "UpdateSignature.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cctype>
#include <optional>
#include <ostream>
#include <string>

// Texts in failure messages as text, not as bytes.
inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace {

// Has the right length of 64 bytes but signs nothing. Parsing accepts it, so parse() checks the
// form only and verification remains a separate step.
const QByteArray kSignature = QByteArray(64, 'S').toBase64();
// A 32-byte digest written as 64 hex digits.
const QByteArray kDigest = QByteArray(32, '\xab').toHex();

QByteArray feed(const QByteArray &fields)
{
    return "{" + fields + "}";
}

// The refused cases search this text literally, quotes and spacing included. If a value here
// changes, the matching replacements must change too, or they find nothing and leave the feed
// valid.
QByteArray validFields()
{
    return "\"version\": \"1.4.0\", \"build\": \"212\", "
           "\"url\": \"https://updates.example.org/Quillmere-1.4.0.AppImage\", "
           "\"length\": 48213504, \"sha256\": \""
           + kDigest + "\", \"signature\": \"" + kSignature + "\", \"notes\": \"Faster.\"";
}

TEST(UpdateFeedTest, ReadsAWellFormedFeed)
{
    const auto item = UpdateFeed::parse(feed(validFields()));
    ASSERT_TRUE(item);
    EXPECT_EQ(item->version, QVersionNumber(1, 4, 0));
    EXPECT_EQ(item->versionText, QStringLiteral("1.4.0"));
    EXPECT_EQ(item->build, QStringLiteral("212"));
    EXPECT_EQ(item->url,
              QUrl(QStringLiteral("https://updates.example.org/Quillmere-1.4.0.AppImage")));
    EXPECT_EQ(item->length, 48213504);
    EXPECT_EQ(item->sha256, QByteArray(32, '\xab'));
    EXPECT_EQ(item->signature, QByteArray(64, 'S'));
    EXPECT_EQ(item->notes, QStringLiteral("Faster."));

    // The smallest accepted feed: no build, no notes, a version of one number and a length of 1.
    // The digest is in capitals, so both cases of hex digits must be read.
    const auto bare = UpdateFeed::parse(
        "{\"version\": \"2\", \"url\": \"https://u.example.org/q\", \"length\": 1, "
        "\"sha256\": \""
        + kDigest.toUpper() + "\", \"signature\": \"" + kSignature + "\"}");
    ASSERT_TRUE(bare);
    EXPECT_TRUE(bare->notes.isEmpty());
}

// The name ends up in the test's name, so it must stay unique once punctuation is turned into
// underscores.
struct BadFeedCase {
    const char *name;
    QByteArray text;
};

void PrintTo(const BadFeedCase &row, std::ostream *out)
{
    *out << row.name;
}

class BadFeedTest : public ::testing::TestWithParam<BadFeedCase> {};

TEST_P(BadFeedTest, IsRefused)
{
    EXPECT_FALSE(UpdateFeed::parse(GetParam().text));
}

// Changes each occurrence of the text, so the quotes in a pattern matter: "1.4.0" with its quotes
// matches the version field but not the file name in the address.
QByteArray replaced(const QByteArray &from, const QByteArray &to)
{
    return feed(validFields().replace(from, to));
}

// The numbers sit close to the limits: 1073741825 is 1 GiB plus one byte, the short digest has 62
// hex digits, and the short signature decodes to 63 bytes. In the build row the JSON escape
// becomes a real line break, which would otherwise slip a "length 1" line into the signed text.
INSTANTIATE_TEST_SUITE_P(
    UpdateFeed, BadFeedTest,
    ::testing::Values(
        BadFeedCase{"not JSON", "version 1.4.0"},
        BadFeedCase{"cut short", feed(validFields()).chopped(3)},
        BadFeedCase{"an array", "[" + feed(validFields()) + "]"},
        BadFeedCase{"no version", replaced("\"version\"", "\"v\"")},
        BadFeedCase{"version with a suffix", replaced("\"1.4.0\"", "\"1.4.0beta\"")},
        BadFeedCase{"version as a number", replaced("\"1.4.0\"", "1.4")},
        BadFeedCase{"plain HTTP download", replaced("https://", "http://")},
        BadFeedCase{"download without a host", replaced("https://updates.example.org", "https://")},
        BadFeedCase{"zero length", replaced("48213504", "0")},
        BadFeedCase{"negative length", replaced("48213504", "-5")},
        BadFeedCase{"fractional length", replaced("48213504", "12.5")},
        BadFeedCase{"length as text", replaced("48213504", "\"48213504\"")},
        BadFeedCase{"length above 1 GiB", replaced("48213504", "1073741825")},
        BadFeedCase{"length of 2^40", replaced("48213504", "1099511627776")},
        BadFeedCase{"no digest", replaced("\"sha256\"", "\"sha\"")},
        BadFeedCase{"short digest", replaced(kDigest, kDigest.chopped(2))},
        BadFeedCase{"digest not hex", replaced(kDigest, QByteArray(64, 'g'))},
        BadFeedCase{"build with a line break", replaced("\"212\"", "\"212\\nlength 1\"")},
        BadFeedCase{"short signature", replaced(kSignature, QByteArray(63, 'S').toBase64())},
        BadFeedCase{"signature not base64", replaced(kSignature, "!!!!")},
        BadFeedCase{"notes not text", replaced("\"Faster.\"", "[1]")}),
    [](const ::testing::TestParamInfo<BadFeedCase> &param) {
        // Turns "length of 2^40" into length_of_2_40, since test names allow only letters, digits
        // and underscores.
        std::string name;
        for (const char *c = param.param.name; *c; ++c)
            name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
        return name;
    });

TEST(UpdateFeedTest, SignedTextHoldsEveryFieldThatDecidesWhatIsInstalled)
{
    // The notes get a second line that looks like a version field, to show how free text behaves
    // inside a line-based format.
    const auto item =
        UpdateFeed::parse(feed(validFields().replace("\"Faster.\"", "\"Faster.\\nversion 9.9\"")));
    ASSERT_TRUE(item);
    // The notes come last, after the fixed fields, so a line in them cannot pass for one of those
    // fields. The text is compared byte for byte, because a change in order or line breaks would
    // invalidate signatures already made.
    EXPECT_EQ(UpdateFeed::signedText(*item),
              "Quillmere update feed 1\nversion 1.4.0\nbuild 212\nlength 48213504\nsha256 "
                  + kDigest + "\nnotes\nFaster.\nversion 9.9");
}

// Returns the program's standard output. If it cannot start, takes over 30 seconds, crashes or
// exits with another code than 0, the failure is recorded with its error output and the result is
// empty; the caller continues.
QByteArray run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(30'000) || process.exitStatus() != QProcess::NormalExit
        || process.exitCode() != 0) {
        ADD_FAILURE() << program.toStdString() << ": "
                      << process.readAllStandardError().toStdString();
        return {};
    }
    return process.readAllStandardOutput();
}

TEST(UpdateFeedTest, TheFeedScriptWritesAFeedTheUpdaterAccepts)
{
    const QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString key = folder.filePath(QStringLiteral("key.pem"));
    run(QStringLiteral("openssl"), {QStringLiteral("genpkey"), QStringLiteral("-algorithm"),
                                    QStringLiteral("ed25519"), QStringLiteral("-out"), key});
    const QByteArray publicKeyDer =
        run(QStringLiteral("openssl"),
            {QStringLiteral("pkey"), QStringLiteral("-in"), key, QStringLiteral("-pubout"),
             QStringLiteral("-outform"), QStringLiteral("DER")});
    // An Ed25519 public key in DER form ends with its 32 raw bytes, so the header is cut off by
    // taking the tail. The size check stops the test if openssl gave no key.
    ASSERT_GE(publicKeyDer.size(), 32);
    const QByteArray publicKey = publicKeyDer.right(32);

    const QByteArray release = QByteArray("release bytes ").repeated(1000);
    const QString releasePath = folder.filePath(QStringLiteral("Quillmere-1.4.0.AppImage"));
    const QString notesPath = folder.filePath(QStringLiteral("notes.txt"));
    // The notes hold quotes, accented letters and a final line break, so the script has to escape
    // them for JSON and still sign the plain text. Each file closes at the end of its pass, before
    // the script reads it.
    for (const auto &[path, contents] :
         {std::pair{releasePath, release},
          {notesPath, QByteArray("Faster.\n\u00c9t\u00e9 \"2\".\n")}}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(contents);
    }
    const QByteArray json =
        run(QStringLiteral(QUILLMERE_FEED_SCRIPT),
            {QStringLiteral("--key"), key, QStringLiteral("--file"), releasePath,
             QStringLiteral("--version"), QStringLiteral("1.4.0"), QStringLiteral("--build"),
             QStringLiteral("212"), QStringLiteral("--url"),
             QStringLiteral("https://example.org/Quillmere-1.4.0.AppImage"),
             QStringLiteral("--notes"), notesPath});

    const auto item = UpdateFeed::parse(json);
    ASSERT_TRUE(item) << json.toStdString();
    EXPECT_EQ(item->length, release.size());
    EXPECT_EQ(item->sha256, QCryptographicHash::hash(release, QCryptographicHash::Sha256));
    EXPECT_EQ(item->notes, QStringLiteral("Faster.\n\u00c9t\u00e9 \"2\".\n"));
    // The signed text is rebuilt from the parsed item, so the check passes only if script and
    // parser agree on it to the byte.
    EXPECT_TRUE(UpdateSignature::verify(UpdateFeed::signedText(*item), item->signature, publicKey));
    EXPECT_EQ(UpdateSignature::fileSha256(releasePath), item->sha256);
}

TEST(UpdateFeedTest, ComparesVersionNumbersNotText)
{
    // Only the parsed version is set, since that is the side isNewer compares. As text, 1.10.0
    // would sort before 1.9.3.
    UpdateItem item;
    item.version = QVersionNumber(1, 10, 0);
    EXPECT_TRUE(UpdateFeed::isNewer(item, QStringLiteral("1.9.3")));
    EXPECT_FALSE(UpdateFeed::isNewer(item, QStringLiteral("1.10.0")));
    // Trailing zeros must not count: QVersionNumber itself ranks 1.10.0 above 1.10, which would
    // offer the same release again.
    EXPECT_FALSE(UpdateFeed::isNewer(item, QStringLiteral("1.10")));
    EXPECT_FALSE(UpdateFeed::isNewer(item, QStringLiteral("2.0")));
    // A running version that is not a number: nothing to offer against.
    EXPECT_FALSE(UpdateFeed::isNewer(item, QStringLiteral("dev")));
}

TEST(UpdateInstallerTest, HandOffNeverOverwrites)
{
    const QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString downloads = folder.filePath(QStringLiteral("Downloads"));
    QStringList placed;
    for (const char *contents : {"first", "second", "third"}) {
        // The same source path is written anew in each round, which works because handOff moves
        // the file away, as checked below.
        const QString verified = folder.filePath(QStringLiteral("verified"));
        QFile file(verified);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(contents);
        // Closed so that the contents are on disk before the file is moved.
        file.close();
        const auto path = UpdateInstaller::handOff(verified, downloads,
                                                   QStringLiteral("Quillmere-1.4.0.AppImage"));
        ASSERT_TRUE(path);
        placed.append(QDir(downloads).relativeFilePath(*path));
        EXPECT_FALSE(QFile::exists(verified));
    }
    // The number goes before the extension and starts at 2, so the files remain recognisable as
    // AppImages.
    EXPECT_EQ(placed, (QStringList{QStringLiteral("Quillmere-1.4.0.AppImage"),
                                   QStringLiteral("Quillmere-1.4.0 (2).AppImage"),
                                   QStringLiteral("Quillmere-1.4.0 (3).AppImage")}));
    QFile first(QDir(downloads).filePath(placed.first()));
    ASSERT_TRUE(first.open(QIODevice::ReadOnly));
    EXPECT_EQ(first.readAll(), QByteArray("first"));
}

TEST(UpdateInstallerTest, SelfContainedOnlyForAWritableAppImageFile)
{
    const QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString appImage = folder.filePath(QStringLiteral("Quillmere.AppImage"));
    // Opened only to create the file; an empty one is enough, because the content plays no part
    // here.
    QFile file(appImage);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    const QString link = folder.filePath(QStringLiteral("link.AppImage"));
    ASSERT_TRUE(QFile::link(appImage, link));

    // qgetenv gives an empty result both for an unset and for an empty variable, so wasSet is
    // needed to restore the right one.
    const QByteArray previous = qgetenv("APPIMAGE");
    const bool wasSet = qEnvironmentVariableIsSet("APPIMAGE");
    // A guard restores the variable on each way out, so later tests in this process see the
    // original environment.
    const auto restore = qScopeGuard([&] {
        if (wasSet)
            qputenv("APPIMAGE", previous);
        else
            qunsetenv("APPIMAGE");
    });
    // nullopt leaves the variable unset, while QString() sets it to empty text. An empty
    // expectation means that there is no installation to replace; the link is refused even though
    // it points to the writable file.
    const struct {
        const char *name;
        std::optional<QString> value;
        QString expected;
    } rows[] = {
        {"not an AppImage", std::nullopt, {}},
        {"empty", QString(), {}},
        {"relative path", QStringLiteral("Quillmere.AppImage"), {}},
        {"missing file", folder.filePath(QStringLiteral("gone.AppImage")), {}},
        {"a folder", folder.path(), {}},
        {"a symbolic link", link, {}},
        {"a writable file", appImage, appImage},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        if (row.value)
            qputenv("APPIMAGE", row.value->toLocal8Bit());
        else
            qunsetenv("APPIMAGE");
        EXPECT_EQ(UpdateInstaller::selfContainedInstallation(), row.expected);
    }
}

TEST(UpdateInstallerTest, FailedReplacementLeavesNothingBehind)
{
    const QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString verified = folder.filePath(QStringLiteral("verified"));
    QFile file(verified);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("new program");
    file.close();

    // Two ways to fail: the target's folder does not exist, then the source file does not exist.
    EXPECT_FALSE(UpdateInstaller::replaceAtomically(
        verified, folder.filePath(QStringLiteral("missing/Quillmere.AppImage"))));
    EXPECT_FALSE(UpdateInstaller::replaceAtomically(folder.filePath(QStringLiteral("unreadable")),
                                                    folder.filePath(QStringLiteral("target"))));
    // The verified file survives the failed attempt, and neither a target nor a hidden temporary
    // file has appeared.
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("verified")});
}

} // namespace
