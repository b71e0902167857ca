/*
 * Exercises UserDefaults, a typed store over an INI file with the launch arguments laid over it.
 * The tests write through one instance, or put raw bytes in the file, and then read through
 * another, so that what is checked has gone through the stored form. Values from the arguments win
 * over the file until their key is changed during the run, and they are not written to the file.
 * Readers return an optional, where nullopt covers an absent key as well as a value of the wrong
 * form. The fixture gives each test a temporary folder of its own.
 */
#include "Defaults/UserDefaults.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

namespace {

class UserDefaultsTest : public ::testing::Test {
protected:
    [[nodiscard]] QString path() const { return m_dir.filePath(QStringLiteral("defaults.ini")); }

    // Replaces the whole file. The QFile closes on return, so the contents are complete before a
    // UserDefaults opens them. A failed ASSERT here leaves only this helper, not the test that
    // called it.
    void writeFile(const QByteArray &contents) const
    {
        QFile file(path());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(contents), contents.size());
    }

    // A file that cannot be opened reads as empty, the same as one with nothing in it.
    [[nodiscard]] QByteArray readFile() const
    {
        QFile file(path());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QTemporaryDir m_dir;
};

TEST_F(UserDefaultsTest, TypedValuesSurviveAFreshInstance)
{
    // The length is given because the bytes begin with a zero, at which a plain C string would
    // end: two raw bytes and seven of text make 9.
    const QByteArray bytes("\x00\xff{\"a\":1}", 9);
    {
        UserDefaults defaults(path());
        // The comma, equals sign, quotes and semicolon all have a meaning in an INI file, so they
        // come back intact only if they are escaped.
        defaults.setString(QStringLiteral("text"), QStringLiteral("a, b = \"c\"; @d"));
        defaults.setBool(QStringLiteral("flag"), true);
        defaults.setInteger(QStringLiteral("count"), -42);
        defaults.setDouble(QStringLiteral("height"), 61.25);
        defaults.setStringList(QStringLiteral("ids"),
                               {QStringLiteral("x/1"), QStringLiteral("y, 2")});
        // Lists of one and of no elements are the hard cases: the first must not come back as a
        // plain text, nor the second as an absent key.
        defaults.setStringList(QStringLiteral("one"), {QStringLiteral("only")});
        defaults.setStringList(QStringLiteral("none"), {});
        defaults.setData(QStringLiteral("blob"), bytes);
    }
    const UserDefaults reread(path());
    EXPECT_EQ(reread.string(QStringLiteral("text")), QStringLiteral("a, b = \"c\"; @d"));
    EXPECT_EQ(reread.boolValue(QStringLiteral("flag")), true);
    EXPECT_EQ(reread.integer(QStringLiteral("count")), -42);
    // 61.25 has an exact binary form, so comparing for equality is sound.
    EXPECT_EQ(reread.doubleValue(QStringLiteral("height")), 61.25);
    EXPECT_EQ(reread.stringList(QStringLiteral("ids")),
              (QStringList{QStringLiteral("x/1"), QStringLiteral("y, 2")}));
    EXPECT_EQ(reread.stringList(QStringLiteral("one")), QStringList{QStringLiteral("only")});
    EXPECT_EQ(reread.stringList(QStringLiteral("none")), QStringList{});
    EXPECT_EQ(reread.data(QStringLiteral("blob")), bytes);
    EXPECT_TRUE(reread.contains(QStringLiteral("blob")));
}

TEST_F(UserDefaultsTest, RemoveAndAbsentKeys)
{
    UserDefaults defaults(path());
    defaults.setString(QStringLiteral("mode"), QStringLiteral("week"));
    defaults.remove(QStringLiteral("mode"));
    EXPECT_FALSE(defaults.contains(QStringLiteral("mode")));
    EXPECT_EQ(defaults.string(QStringLiteral("mode")), std::nullopt);
    EXPECT_EQ(defaults.boolValue(QStringLiteral("never")), std::nullopt);
    EXPECT_EQ(defaults.data(QStringLiteral("never")), std::nullopt);
    // The set and the remove count as one change each; the reads in between add nothing.
    EXPECT_EQ(defaults.changeCount(), 2u);
}

TEST_F(UserDefaultsTest, BoolSpellings)
{
    struct Row {
        const char *stored;
        // What boolValue() must answer; nullopt means the key is there but its text is no known
        // spelling.
        std::optional<bool> read;
    };
    const Row rows[] = {
        {"YES", true},       {"yes", true},      {"Yes", true},       {"true", true},
        {"TRUE", true},      {"1", true},        {"NO", false},       {"no", false},
        {"false", false},    {"False", false},   {"0", false},        {"maybe", std::nullopt},
        {"2", std::nullopt}, {"", std::nullopt}, {"y", std::nullopt}, {"on", std::nullopt},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.stored);
        // Rewritten for each row, and read by a new instance, so no row sees the value of the one
        // before. For the first row the file holds a flag line with YES under [General].
        writeFile(QByteArray("[General]\nflag=") + row.stored + '\n');
        EXPECT_EQ(UserDefaults(path()).boolValue(QStringLiteral("flag")), row.read);
        // The same spellings on the command line.
        const UserDefaults launched(m_dir.filePath(QStringLiteral("other.ini")),
                                    {QStringLiteral("quillmere"), QStringLiteral("-flag"),
                                     QString::fromLatin1(row.stored)});
        // The file other.ini does not exist, so the answer can only come from the argument. The
        // empty spelling is passed as an empty argument, which still counts as the value of -flag.
        EXPECT_EQ(launched.boolValue(QStringLiteral("flag")), row.read);
    }
}

TEST_F(UserDefaultsTest, CorruptStoredValuesReadAsAbsent)
{
    // Hand-edited or foreign values: each key holds something its reader cannot use.
    writeFile("[General]\n"
              "count=twelve\n"
              "fraction=1.5\n"
              "height=inf\n"
              "list=@ByteArray(abc)\n"
              "blob=plain text\n"
              "variant=@Variant(\\0\\0\\0\\x7f\\0\\0\\0\\x2garbage)\n"
              "text=a, b\n");
    const UserDefaults defaults(path());
    EXPECT_EQ(defaults.integer(QStringLiteral("count")), std::nullopt);
    // A fraction is rejected, not cut down to 1.
    EXPECT_EQ(defaults.integer(QStringLiteral("fraction")), std::nullopt);
    // The text inf can be parsed as a double, but only finite values are accepted.
    EXPECT_EQ(defaults.doubleValue(QStringLiteral("height")), std::nullopt);
    EXPECT_EQ(defaults.stringList(QStringLiteral("list")), std::nullopt);
    // Plain text without the @ByteArray wrapper is not taken for data, just as the wrapped bytes
    // above are not taken for a list.
    EXPECT_EQ(defaults.data(QStringLiteral("blob")), std::nullopt);
    EXPECT_EQ(defaults.string(QStringLiteral("variant")), std::nullopt);
    EXPECT_EQ(defaults.data(QStringLiteral("variant")), std::nullopt);
    // An unquoted comma makes a list, which is not one text.
    EXPECT_EQ(defaults.string(QStringLiteral("text")), std::nullopt);
    EXPECT_EQ(defaults.stringList(QStringLiteral("text")),
              (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
}

TEST_F(UserDefaultsTest, CorruptFileReadsAsEmpty)
{
    // The explicit length keeps the leading zero byte from ending the contents at once.
    writeFile(QByteArray("\x00\x01[[[=\xff\xfe\n==\n", 13));
    UserDefaults defaults(path());
    EXPECT_EQ(defaults.string(QStringLiteral("mode")), std::nullopt);
    // Damage does not make the store read-only: a value set now is found by a second instance
    // while this one is still alive.
    defaults.setString(QStringLiteral("mode"), QStringLiteral("agenda"));
    EXPECT_EQ(UserDefaults(path()).string(QStringLiteral("mode")), QStringLiteral("agenda"));
}

TEST_F(UserDefaultsTest, LaunchArgumentsOverrideForTheRunWithoutWritingBack)
{
    {
        UserDefaults stored(path());
        stored.setString(QStringLiteral("anchor"), QStringLiteral("2026-01-01"));
        stored.setBool(QStringLiteral("showSettings"), false);
    }
    // Taken once the first instance is gone and its values are in the file. Comparing all the
    // bytes later also catches a write under a key that no reader here asks for.
    const QByteArray before = readFile();
    {
        UserDefaults launched(path(), {QStringLiteral("/usr/bin/quillmere"),
                                       QStringLiteral("-anchor"), QStringLiteral("2026-03-03"),
                                       QStringLiteral("-showSettings"), QStringLiteral("YES"),
                                       QStringLiteral("-gridHourHeight"), QStringLiteral("72.5")});
        EXPECT_EQ(launched.string(QStringLiteral("anchor")), QStringLiteral("2026-03-03"));
        EXPECT_EQ(launched.boolValue(QStringLiteral("showSettings")), true);
        EXPECT_EQ(launched.doubleValue(QStringLiteral("gridHourHeight")), 72.5);
        // This key is in no file, yet contains() counts a launch argument as present.
        EXPECT_TRUE(launched.contains(QStringLiteral("gridHourHeight")));
    }
    EXPECT_EQ(readFile(), before);
    const UserDefaults next(path());
    EXPECT_EQ(next.string(QStringLiteral("anchor")), QStringLiteral("2026-01-01"));
    EXPECT_EQ(next.boolValue(QStringLiteral("showSettings")), false);
    EXPECT_FALSE(next.contains(QStringLiteral("gridHourHeight")));
}

// A key changed during the run holds its new value for the rest of it, whichever way it was
// changed, while the keys left alone keep their launch values.
TEST_F(UserDefaultsTest, AChangeDuringTheRunWinsOverItsLaunchArgument)
{
    const auto s = [](const char *text) { return QString::fromUtf8(text); };
    {
        UserDefaults stored(path());
        stored.setString(s("mode"), s("week"));
    }
    // Each key that follows gets a launch value which one kind of change then replaces, so that
    // every setter and remove() is covered; mode alone is left as launched.
    UserDefaults launched(
        path(), {s("quillmere"), s("-server"), s("http://127.0.0.1:1"), s("-showSettings"),
                 s("YES"), s("-hourHeight"), s("72.5"), s("-fitEnd"), s("20"), s("-hidden"), s("a"),
                 s("-blob"), s("<6869>"), s("-anchor"), s("2026-03-03"), s("-mode"), s("day")});
    launched.setString(s("server"), s("http://127.0.0.1:2"));
    launched.setBool(s("showSettings"), false);
    launched.setDouble(s("hourHeight"), 60);
    launched.setInteger(s("fitEnd"), 18);
    launched.setStringList(s("hidden"), {s("b"), s("c")});
    launched.setData(s("blob"), "x");
    launched.remove(s("anchor"));

    EXPECT_EQ(launched.string(s("server")), s("http://127.0.0.1:2"));
    EXPECT_EQ(launched.boolValue(s("showSettings")), false);
    EXPECT_EQ(launched.doubleValue(s("hourHeight")), 60);
    EXPECT_EQ(launched.integer(s("fitEnd")), 18);
    EXPECT_EQ(launched.stringList(s("hidden")), (QStringList{s("b"), s("c")}));
    EXPECT_EQ(launched.data(s("blob")), QByteArray("x"));
    // Removing has to hide the launch value as well. If only the stored one went, 2026-03-03 would
    // show through again.
    EXPECT_FALSE(launched.contains(s("anchor")));
    // Untouched during the run, so the argument day still covers the stored week.
    EXPECT_EQ(launched.string(s("mode")), s("day"));
    // What was written is what the next run finds; the launch values were never written.
    const UserDefaults next(path());
    EXPECT_EQ(next.string(s("server")), s("http://127.0.0.1:2"));
    // Writing the other keys did not carry the launch value day into the file.
    EXPECT_EQ(next.string(s("mode")), s("week"));
}

TEST_F(UserDefaultsTest, ParsesLaunchArgumentPairs)
{
    struct Row {
        const char *name;
        QStringList arguments;
        QHash<QString, QString> pairs;
    };
    const auto s = [](const char *text) { return QString::fromUtf8(text); };
    // A key is one dash followed by a name, and it takes the next argument whatever that looks
    // like: -offset -5 gives offset the value -5. A double dash, a lone dash or a plain word
    // starts no pair, and the first argument is skipped as the program name even when it begins
    // with a dash.
    const QList<Row> rows = {
        {"program only", {s("quillmere")}, {}},
        {"the program name is never a key", {s("-quillmere"), s("x")}, {}},
        {"pairs",
         {s("q"), s("-a"), s("1"), s("-b"), s("two words")},
         {{s("a"), s("1")}, {s("b"), s("two words")}}},
        {"a value may begin with a dash",
         {s("q"), s("-offset"), s("-5")},
         {{s("offset"), s("-5")}}},
        {"trailing key without value", {s("q"), s("-a"), s("1"), s("-b")}, {{s("a"), s("1")}}},
        {"long options and links are skipped",
         {s("q"), s("--gtest_filter=x"), s("quillmere://day/2026-03-03"), s("-a"), s("1")},
         {{s("a"), s("1")}}},
        {"a lone dash is no key", {s("q"), s("-"), s("-a"), s("1")}, {{s("a"), s("1")}}},
        {"the last of a repeated key wins",
         {s("q"), s("-a"), s("1"), s("-a"), s("2")},
         {{s("a"), s("2")}}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(UserDefaults::parseLaunchArguments(row.arguments), row.pairs);
    }
}

TEST_F(UserDefaultsTest, OtherArgumentsAreWhatThePairsLeave)
{
    const auto s = [](const char *text) { return QString::fromUtf8(text); };
    EXPECT_EQ(UserDefaults::otherArguments({s("q"), s("--option"), s("quillmere://day/2026-03-03"),
                                            s("-anchor"), s("quillmere://x"), s("-"), s("last"),
                                            s("-trailing")}),
              (QStringList{s("quillmere://day/2026-03-03"), s("-"), s("last")}));
    EXPECT_TRUE(UserDefaults::otherArguments({s("q")}).isEmpty());
}

TEST_F(UserDefaultsTest, LaunchArgumentsAsListsAndData)
{
    const UserDefaults launched(path(),
                                {QStringLiteral("q"), QStringLiteral("-ids"), QStringLiteral("a"),
                                 QStringLiteral("-blob"), QStringLiteral("<6869>"),
                                 QStringLiteral("-bad"), QStringLiteral("<6g>")});
    // A single argument reads as a list of one.
    EXPECT_EQ(launched.stringList(QStringLiteral("ids")), QStringList{QStringLiteral("a")});
    // Data is written as hex digits in angle brackets: 68 and 69 are the codes of h and i.
    EXPECT_EQ(launched.data(QStringLiteral("blob")), QByteArray("hi"));
    // The letter g is no hex digit, so the whole value is refused rather than read in part.
    EXPECT_EQ(launched.data(QStringLiteral("bad")), std::nullopt);
    // Without the brackets the text is not data, even though a is a hex digit.
    EXPECT_EQ(launched.data(QStringLiteral("ids")), std::nullopt);
}

TEST_F(UserDefaultsTest, StandardCanBeReplacedAndRestored)
{
    // The usual file is the user's own: this test never opens it, it only checks what is
    // installed.
    {
        ScopedStandardUserDefaults scoped(path());
        // Compares addresses: the standard instance must be this very object, not another one open
        // on the same file.
        EXPECT_EQ(&UserDefaults::standard(), &scoped.defaults());
        UserDefaults::standard().setString(QStringLiteral("k"), QStringLiteral("v"));
        {
            ScopedStandardUserDefaults inner(m_dir.filePath(QStringLiteral("inner.ini")));
            // The inner scope has a file of its own, so a key set in the outer one is not seen.
            EXPECT_EQ(UserDefaults::standard().string(QStringLiteral("k")), std::nullopt);
        }
        EXPECT_EQ(UserDefaults::standard().string(QStringLiteral("k")), QStringLiteral("v"));
    }
    // setStandard() returns what was installed until now; null shows that the outer scope left
    // nothing behind.
    EXPECT_EQ(UserDefaults::setStandard(nullptr), nullptr);
}

} // namespace
