/*
 * Builds small calendar trees in temporary folders, runs the Discovery functions over them and
 * checks the sources, calendars, access status and item lists that come back. The usual path is to
 * fill a TempDatabase, call scan and read the returned Layout, whose order is fixed by the bytes
 * of the folder names, so checks can go by index. Tables of cases drive the colour, account type,
 * tree shape and file name tests. Permission tests write their tree first and lock it afterwards
 * through ScopedMode, because a locked folder would refuse the writes, then ask the system whether
 * the lock has any effect for the current user.
 */
#include "CalendarDatabase/Discovery.h"
#include "CalendarDatabase/FileNames.h"
#include "TempDatabase.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using caldb::AuthorizationStatus;
using caldb::CalendarType;
using caldb::SourceType;
using testing_support::TempDatabase;
namespace Discovery = caldb::Discovery;

// Makes a folder's permissions `mode` for a scope and restores them, so QTemporaryDir can
// clean up behind a test that fails half-way.
class ScopedMode {
public:
    // The old mode is read in the initialiser list, which runs before the body sets the new one,
    // so m_previous holds the mode to go back to.
    ScopedMode(const QString &path, QFile::Permissions mode)
        : m_path(path)
        , m_previous(QFile::permissions(path))
    {
        QFile::setPermissions(path, mode);
    }
    // Runs on an early return too, which is how a failed ASSERT or a GTEST_SKIP leaves a test.
    // Guards are declared after their TempDatabase, so they are destroyed first and the folder has
    // its old mode again when the database goes.
    ~ScopedMode() { QFile::setPermissions(m_path, m_previous); }
    // A copy would restore the same folder a second time, perhaps while the original guard still
    // needs the changed mode.
    ScopedMode(const ScopedMode &) = delete;
    ScopedMode &operator=(const ScopedMode &) = delete;

private:
    // Held by value, so a guard may be built from a temporary string such as the result of
    // db.path().
    QString m_path;
    QFile::Permissions m_previous;
};

// The execute bit is what allows lookups inside a folder. With the read bit alone a scan could
// list names but not reach the entries behind them.
constexpr QFile::Permissions kReadOnlyFolder = QFile::ReadOwner | QFile::ExeOwner;

// Asks the kernel instead of looking at the mode bits, because a privileged user may write
// whatever the bits say. The permission tests call this after locking a folder to learn whether
// their expectation applies.
bool canStillWrite(const QString &path)
{
    return ::access(QFile::encodeName(path).constData(), W_OK) == 0;
}

// The reading counterpart, used where the folder is locked against listing.
bool canStillRead(const QString &path)
{
    return ::access(QFile::encodeName(path).constData(), R_OK) == 0;
}

// --- Colours -----------------------------------------------------------------------------

struct ColorCase {
    // Becomes the suffix of the test's name, where googletest accepts only letters, digits and
    // underscores.
    const char *name;
    const char *text;
    // Holds std::nullopt when the text must be refused.
    std::optional<QColor> expected;
};

class ParseColorTest : public testing::TestWithParam<ColorCase> {};

TEST_P(ParseColorTest, ReadsOnlyHashHexColours)
{
    const ColorCase &row = GetParam();
    const std::optional<QColor> color = Discovery::parseColor(QString::fromUtf8(row.text));
    // Stops here if just one side has a value. Past this line a set color means a set
    // row.expected, so both can be dereferenced.
    ASSERT_EQ(color.has_value(), row.expected.has_value());
    if (color) {
        // Compares with rgba() because it includes the alpha channel, which rgb() would replace
        // with full opacity. For example, "#1E88E580" must give 0x801E88E5.
        EXPECT_EQ(color->rgba(), row.expected->rgba());
    }
}

// "#FF000000" tells the two readings of eight digits apart: as RGBA it is red with alpha 0, as
// ARGB it would be opaque black. Space around the text is dropped but space inside is an error,
// and digit counts other than six and eight are refused, including the three-digit short form that
// QColor itself would read.
INSTANTIATE_TEST_SUITE_P(
    Table, ParseColorTest,
    testing::Values(ColorCase{"rgb", "#1E88E5", QColor(0x1E, 0x88, 0xE5)},
                    // Eight digits are RGBA, not QColor's ARGB.
                    ColorCase{"rgba", "#1E88E580", QColor(0x1E, 0x88, 0xE5, 0x80)},
                    ColorCase{"rgba_opaque", "#FF000000", QColor(0xFF, 0, 0, 0)},
                    ColorCase{"lower_case", "#abcdef", QColor(0xAB, 0xCD, 0xEF)},
                    ColorCase{"mixed_case", "#aBcDeF7f", QColor(0xAB, 0xCD, 0xEF, 0x7F)},
                    ColorCase{"surrounding_space", "  #102030\n", QColor(0x10, 0x20, 0x30)},
                    ColorCase{"inner_space", "#10 2030", std::nullopt},
                    ColorCase{"three_digits", "#abc", std::nullopt},
                    ColorCase{"four_digits", "#abcd", std::nullopt},
                    ColorCase{"seven_digits", "#1234567", std::nullopt},
                    ColorCase{"ten_digits", "#1234567890", std::nullopt},
                    ColorCase{"bad_digit", "#12345G", std::nullopt},
                    ColorCase{"bad_alpha_digit", "#123456-1", std::nullopt},
                    ColorCase{"no_hash", "1E88E5", std::nullopt},
                    ColorCase{"colour_name", "red", std::nullopt},
                    ColorCase{"hash_only", "#", std::nullopt},
                    ColorCase{"empty", "", std::nullopt}),
    [](const testing::TestParamInfo<ColorCase> &row) { return std::string(row.param.name); });

// --- Access ------------------------------------------------------------------------------

TEST(DiscoveryAccess, MissingRootIsNotDetermined)
{
    TempDatabase db;
    // A root that does not exist has a status of its own, apart from the Denied that a plain file
    // or an unreadable folder gets in the tests below.
    EXPECT_EQ(Discovery::authorizationStatus(db.path(QStringLiteral("nowhere"))),
              AuthorizationStatus::NotDetermined);
}

TEST(DiscoveryAccess, WritableRootHasFullAccess)
{
    TempDatabase db;
    ASSERT_TRUE(db.isValid());
    EXPECT_EQ(Discovery::authorizationStatus(db.root()), AuthorizationStatus::FullAccess);
}

TEST(DiscoveryAccess, RootThatIsAFileIsDenied)
{
    TempDatabase db;
    const QString file = db.writeFile(QStringLiteral("calendars"), "not a folder");
    EXPECT_EQ(Discovery::authorizationStatus(file), AuthorizationStatus::Denied);
    // Scanning such a path gives an empty layout, so a caller need not check the status first.
    EXPECT_TRUE(Discovery::scan(file).calendars.isEmpty());
}

TEST(DiscoveryAccess, ReadOnlyRootHasFullAccessWithReadOnlyCalendars)
{
    TempDatabase db;
    db.addAccount(QStringLiteral("local"), QStringLiteral("local"));
    db.addCalendar(QStringLiteral("local"), QStringLiteral("home"));
    // Locks the root folder alone; local/home keeps its own writable mode. The calendar must still
    // come out read-only, so the root's permissions count for the calendars below it.
    const ScopedMode readOnly(db.root(), kReadOnlyFolder);
    // The skip returns from the test, and the guard above still restores the folder.
    if (canStillWrite(db.root()))
        GTEST_SKIP() << "running with privileges that ignore folder permissions";

    // Being unable to write does not lower the status. The restriction shows up in the calendar's
    // allowsContentModifications instead.
    EXPECT_EQ(Discovery::authorizationStatus(db.root()), AuthorizationStatus::FullAccess);
    const Discovery::Layout layout = Discovery::scan(db.root());
    ASSERT_EQ(layout.calendars.size(), 1);
    EXPECT_FALSE(layout.calendars.first()->allowsContentModifications);
}

TEST(DiscoveryAccess, UnreadableRootIsDenied)
{
    TempDatabase db;
    db.addCalendar(QStringLiteral("local"), QStringLiteral("home"));
    // Leaves the owner neither the read nor the execute bit, so the root can be neither listed nor
    // entered.
    const ScopedMode unreadable(db.root(), QFile::WriteOwner);
    if (canStillRead(db.root()))
        GTEST_SKIP() << "running with privileges that ignore folder permissions";

    EXPECT_EQ(Discovery::authorizationStatus(db.root()), AuthorizationStatus::Denied);
    EXPECT_TRUE(Discovery::scan(db.root()).sources.isEmpty());
}

TEST(DiscoveryAccess, DefaultRootFollowsXdgDataHome)
{
    // qgetenv gives an empty array both for an unset variable and for an empty one, so whether it
    // was set is asked separately on the next line.
    const QByteArray previous = qgetenv("XDG_DATA_HOME");
    const bool hadPrevious = qEnvironmentVariableIsSet("XDG_DATA_HOME");
    const QString home = QDir::homePath();

    // The trailing slash is deliberate: the expected path has a single slash at the join.
    qputenv("XDG_DATA_HOME", "/srv/data/");
    EXPECT_EQ(Discovery::defaultRoot(), QStringLiteral("/srv/data/quillmere/calendars"));
    qputenv("XDG_DATA_HOME", "relative/data"); // ignored, as the XDG rules ask
    EXPECT_EQ(Discovery::defaultRoot(), home + QStringLiteral("/.local/share/quillmere/calendars"));
    qunsetenv("XDG_DATA_HOME");
    EXPECT_EQ(Discovery::defaultRoot(), home + QStringLiteral("/.local/share/quillmere/calendars"));

    // The variable is unset at this point, so only a former value has to be put back. The checks
    // above are EXPECTs, which do not return on failure, so this step is reached even when one of
    // them fails.
    if (hadPrevious)
        qputenv("XDG_DATA_HOME", previous);
}

// --- The default database ----------------------------------------------------------------

TEST(DiscoveryDefaultDatabase, CreatesOneLocalCalendar)
{
    TempDatabase db;
    // Lies several folders below the temporary root, so createDefaultDatabase has to make the
    // parents as well.
    const QString root = db.path(QStringLiteral("data/quillmere/calendars"));
    ASSERT_TRUE(Discovery::createDefaultDatabase(root));

    EXPECT_EQ(Discovery::authorizationStatus(root), AuthorizationStatus::FullAccess);
    const Discovery::Layout layout = Discovery::scan(root);
    ASSERT_EQ(layout.sources.size(), 1);
    EXPECT_EQ(layout.sources.first()->sourceType, SourceType::Local);
    EXPECT_EQ(layout.sources.first()->title, QStringLiteral("On This Computer"));
    ASSERT_EQ(layout.calendars.size(), 1);
    // Refers into an object held by layout, which must outlive the reference.
    const caldb::Calendar &calendar = *layout.calendars.first();
    EXPECT_EQ(calendar.title, QStringLiteral("Calendar"));
    EXPECT_EQ(calendar.type, CalendarType::Local);
    EXPECT_TRUE(calendar.allowsContentModifications);
    // The new calendar starts without items; its folderPath can be passed straight to itemFiles.
    EXPECT_TRUE(Discovery::itemFiles(calendar.folderPath).isEmpty());
}

TEST(DiscoveryDefaultDatabase, LeavesAnExistingRootAlone)
{
    TempDatabase db;
    db.addCalendar(QStringLiteral("work"), QStringLiteral("team"));
    // An existing folder counts as success and is left as it is. The scan below finds work/team
    // alone, so no default calendar was added beside it.
    EXPECT_TRUE(Discovery::createDefaultDatabase(db.root()));
    const Discovery::Layout layout = Discovery::scan(db.root());
    ASSERT_EQ(layout.calendars.size(), 1);
    EXPECT_EQ(layout.calendars.first()->calendarIdentifier, QStringLiteral("work/team"));

    const QString file = db.writeFile(QStringLiteral("file"), "user data");
    // A file in the root's place makes the call fail, and the file must keep its content.
    EXPECT_FALSE(Discovery::createDefaultDatabase(file));
    EXPECT_EQ(db.read(QStringLiteral("file")), QByteArray("user data"));
}

// --- Accounts and calendars --------------------------------------------------------------

TEST(DiscoveryScan, MetadataDefaultsToFolderNames)
{
    TempDatabase db;
    // Gives neither title nor colour and adds no account metadata, so the values checked below are
    // the defaults: titles from the folder names, CalDAV as the type, no colour and write access.
    db.addCalendar(QStringLiteral("nextcloud"), QStringLiteral("personal"));
    const Discovery::Layout layout = Discovery::scan(db.root());

    ASSERT_EQ(layout.sources.size(), 1);
    const caldb::Source &source = *layout.sources.first();
    EXPECT_EQ(source.sourceIdentifier, QStringLiteral("nextcloud"));
    EXPECT_EQ(source.title, QStringLiteral("nextcloud"));
    EXPECT_EQ(source.sourceType, SourceType::CalDAV);
    EXPECT_TRUE(source.ownAddresses.isEmpty());

    ASSERT_EQ(layout.calendars.size(), 1);
    const caldb::Calendar &calendar = *layout.calendars.first();
    EXPECT_EQ(calendar.calendarIdentifier, QStringLiteral("nextcloud/personal"));
    EXPECT_EQ(calendar.title, QStringLiteral("personal"));
    EXPECT_FALSE(calendar.color.has_value());
    EXPECT_EQ(calendar.type, CalendarType::CalDAV);
    EXPECT_TRUE(calendar.allowsContentModifications);
    // Compares pointers, not values: the calendar refers to the same Source object that the layout
    // lists.
    EXPECT_EQ(calendar.source.get(), layout.sources.first().get());
    EXPECT_EQ(calendar.folderPath, QDir(db.root()).absoluteFilePath("nextcloud/personal"));
    EXPECT_TRUE(QFileInfo(calendar.folderPath).isAbsolute());
}

TEST(DiscoveryScan, ReadsAccountAndCalendarMetadata)
{
    TempDatabase db;
    // Three address lines become two entries. The "mailto:" prefix is dropped in any letter case,
    // space and the carriage return are trimmed, the blank line is skipped and the text is
    // lower-cased. After that the third line equals the second and is left out as a duplicate.
    db.addAccount(QStringLiteral("google"), QStringLiteral("caldav\n"),
                  QStringLiteral("  Google ✓\n"),
                  QStringLiteral("MAILTO:Alex.Morgan@Gmail.com\n\n  alex@example.org  \r\n"
                                 "mailto:alex@example.org\n"));
    db.addCalendar(QStringLiteral("google"), QStringLiteral("primary"),
                   QStringLiteral("alex.morgan@gmail.com\n"), QStringLiteral("#4285F4CC\n"));
    // A blank title and an unreadable colour fall back to the defaults.
    db.addCalendar(QStringLiteral("google"), QStringLiteral("other"), QStringLiteral("  \n"),
                   QStringLiteral("blue"));
    const Discovery::Layout layout = Discovery::scan(db.root());

    ASSERT_EQ(layout.sources.size(), 1);
    const caldb::Source &source = *layout.sources.first();
    EXPECT_EQ(source.title, QStringLiteral("Google ✓"));
    EXPECT_EQ(source.ownAddresses, QStringList({QStringLiteral("alex.morgan@gmail.com"),
                                                QStringLiteral("alex@example.org")}));
    // The question is normalised like the stored list, so neither the prefix nor capitals prevent
    // a match.
    EXPECT_TRUE(source.isOwnAddress(QStringLiteral("mailto:ALEX@example.org")));

    ASSERT_EQ(layout.calendars.size(), 2);
    // "other" sorts before "primary" although it was added second.
    const caldb::Calendar &other = *layout.calendars.at(0);
    const caldb::Calendar &primary = *layout.calendars.at(1);
    EXPECT_EQ(other.title, QStringLiteral("other"));
    EXPECT_FALSE(other.color.has_value());
    EXPECT_EQ(primary.title, QStringLiteral("alex.morgan@gmail.com"));
    // Has to be an ASSERT, since the next line dereferences the optional.
    ASSERT_TRUE(primary.color.has_value());
    EXPECT_EQ(primary.color->rgba(), QColor(0x42, 0x85, 0xF4, 0xCC).rgba());
}

struct TypeCase {
    const char *name;
    const char *accountType;  // "" writes no .type file
    const char *calendarType; // "" writes no type file
    SourceType expectedSource;
    CalendarType expectedCalendar;
    // The expected allowsContentModifications. In the table it is false exactly where the
    // calendar's type is Subscription or Birthday.
    bool writable;
};

class DiscoveryTypeTest : public testing::TestWithParam<TypeCase> {};

TEST_P(DiscoveryTypeTest, CalendarTypeFollowsTheAccountUnlessNamed)
{
    const TypeCase &row = GetParam();
    TempDatabase db;
    db.addAccount(QStringLiteral("account"), QString::fromUtf8(row.accountType));
    db.addCalendar(QStringLiteral("account"), QStringLiteral("calendar"));
    // Tests the first character, so an empty string skips the write and the calendar takes its
    // type from the account.
    if (*row.calendarType)
        db.writeFile(QStringLiteral("account/calendar/type"), row.calendarType);

    const Discovery::Layout layout = Discovery::scan(db.root());
    ASSERT_EQ(layout.calendars.size(), 1);
    EXPECT_EQ(layout.sources.first()->sourceType, row.expectedSource);
    EXPECT_EQ(layout.calendars.first()->type, row.expectedCalendar);
    EXPECT_EQ(layout.calendars.first()->allowsContentModifications, row.writable);
}

// Type names are trimmed and matched in any letter case, so " Exchange\n" is Exchange. An unknown
// account type such as "icloud" falls back to CalDAV, and an unknown calendar type such as
// "shared" falls back to the account's type. A calendar's own type overrides the account's for
// that calendar alone: a subscription inside a CalDAV account is read-only while its source stays
// CalDAV.
INSTANTIATE_TEST_SUITE_P(
    Table, DiscoveryTypeTest,
    testing::Values(
        TypeCase{"no_type", "", "", SourceType::CalDAV, CalendarType::CalDAV, true},
        TypeCase{"caldav", "caldav", "", SourceType::CalDAV, CalendarType::CalDAV, true},
        TypeCase{"local", "local", "", SourceType::Local, CalendarType::Local, true},
        TypeCase{"exchange", "exchange", "", SourceType::Exchange, CalendarType::Exchange, true},
        TypeCase{"subscribed", "subscribed", "", SourceType::Subscribed, CalendarType::Subscription,
                 false},
        TypeCase{"birthdays", "birthdays", "", SourceType::Birthdays, CalendarType::Birthday,
                 false},
        TypeCase{"unknown_type", "icloud", "", SourceType::CalDAV, CalendarType::CalDAV, true},
        TypeCase{"type_case_and_space", " Exchange\n", "", SourceType::Exchange,
                 CalendarType::Exchange, true},
        TypeCase{"subscription_in_caldav", "caldav", "subscription\n", SourceType::CalDAV,
                 CalendarType::Subscription, false},
        TypeCase{"birthday_in_local", "local", "birthday", SourceType::Local,
                 CalendarType::Birthday, false},
        TypeCase{"unknown_calendar_type", "exchange", "shared", SourceType::Exchange,
                 CalendarType::Exchange, true}),
    [](const testing::TestParamInfo<TypeCase> &row) { return std::string(row.param.name); });

TEST(DiscoveryScan, ReadOnlyFileOrFolderMakesACalendarReadOnly)
{
    TempDatabase db;
    db.addCalendar(QStringLiteral("work"), QStringLiteral("marked"));
    // The file is empty, so its presence is what marks the calendar, not its content.
    db.writeFile(QStringLiteral("work/marked/readonly"), "");
    db.addCalendar(QStringLiteral("work"), QStringLiteral("open"));
    db.addCalendar(QStringLiteral("work"), QStringLiteral("protected"));
    const ScopedMode protectedFolder(db.path(QStringLiteral("work/protected")), kReadOnlyFolder);
    // The other two calendars do not depend on permissions, so the test goes on for a privileged
    // user instead of skipping. The last check then expects write access.
    const bool permissionsCount = !canStillWrite(db.path(QStringLiteral("work/protected")));

    const Discovery::Layout layout = Discovery::scan(db.root());
    ASSERT_EQ(layout.calendars.size(), 3);
    EXPECT_FALSE(layout.calendars.at(0)->allowsContentModifications); // marked
    EXPECT_TRUE(layout.calendars.at(1)->allowsContentModifications);  // open
    EXPECT_EQ(layout.calendars.at(2)->allowsContentModifications, !permissionsCount);
}

TEST(DiscoveryScan, IgnoresDotFoldersAndFilesAndOrdersByBytes)
{
    TempDatabase db;
    db.addCalendar(QStringLiteral("b"), QStringLiteral("x"));
    db.addCalendar(QStringLiteral("a"), QStringLiteral("z"));
    db.addCalendar(QStringLiteral("a"), QStringLiteral("Y"));
    db.addCalendar(QStringLiteral("a"), QStringLiteral("é"));
    // Dot folders are skipped at both levels: this one among the calendars of an account, .git
    // below among the accounts.
    db.addCalendar(QStringLiteral("a"), QStringLiteral(".hidden"));
    db.addCalendar(QStringLiteral("Z"), QStringLiteral("c"));
    db.addCalendar(QStringLiteral(".git"), QStringLiteral("objects"));
    db.writeFile(QStringLiteral("a/notes.txt"), "not a calendar");
    db.writeFile(QStringLiteral("stray.ics"), "not an account");

    const Discovery::Layout layout = Discovery::scan(db.root());
    QStringList sources;
    for (const caldb::SourcePtr &source : layout.sources)
        sources.append(source->sourceIdentifier);
    QStringList calendars;
    for (const caldb::CalendarPtr &calendar : layout.calendars)
        calendars.append(calendar->calendarIdentifier);
    // Byte order puts capitals before small letters and anything outside ASCII last: Z is 0x5A and
    // a is 0x61, while é starts with 0xC3 in UTF-8 and so follows z, 0x7A. A locale-aware sort
    // would give another order.
    EXPECT_EQ(sources, QStringList({"Z", "a", "b"}));
    EXPECT_EQ(calendars, QStringList({"Z/c", "a/Y", "a/z", QStringLiteral("a/é"), "b/x"}));
}

TEST(DiscoveryScan, FollowsLinkedFoldersWithoutLooping)
{
    TempDatabase elsewhere;
    elsewhere.addCalendar(QStringLiteral("synced"), QStringLiteral("family"),
                          QStringLiteral("Family"));
    TempDatabase db;
    db.addCalendar(QStringLiteral("own"), QStringLiteral("home"));
    // QFile::link takes the target first and the link's name second. This link makes a folder of
    // another database appear as the account "icloud".
    ASSERT_TRUE(QFile::link(elsewhere.path(QStringLiteral("synced")), db.path("icloud")));
    // This link and the next three must add nothing to the result: two lead from inside an account
    // back to the root and to the account itself, one leads from the root to itself, and the last
    // has no target.
    ASSERT_TRUE(QFile::link(db.root(), db.path(QStringLiteral("own/root-loop"))));
    ASSERT_TRUE(QFile::link(db.path(QStringLiteral("own")), db.path("own/account-loop")));
    ASSERT_TRUE(QFile::link(db.root(), db.path(QStringLiteral("root-loop"))));
    ASSERT_TRUE(QFile::link(db.path(QStringLiteral("gone")), db.path("own/dangling")));

    const Discovery::Layout layout = Discovery::scan(db.root());
    QStringList calendars;
    for (const caldb::CalendarPtr &calendar : layout.calendars)
        calendars.append(calendar->calendarIdentifier);
    EXPECT_EQ(calendars, QStringList({"icloud/family", "own/home"}));
    // The EXPECT above does not stop the test, and calling first() on an empty list is not
    // allowed.
    ASSERT_FALSE(layout.calendars.isEmpty());
    EXPECT_EQ(layout.calendars.first()->title, QStringLiteral("Family"));
    // Identifiers and paths stay below the root, as the user laid them out.
    EXPECT_EQ(layout.calendars.first()->folderPath,
              QDir(db.root()).absoluteFilePath("icloud/family"));
}

// --- Plain trees: calendar folders directly in the root ------------------------------------

// A root named "cals" filled with `entries` ("folder/" makes a folder, anything else an empty
// file; "@name>target" links name to target below the root).
struct TreeCase {
    const char *name;
    std::vector<const char *> entries;
    // Expected identifiers, in the order in which scan returns them; the same holds for calendars.
    QStringList sources;
    QStringList calendars;
    Discovery::TreeShape shape;
};

class DiscoveryTreeTest : public testing::TestWithParam<TreeCase> {};

TEST_P(DiscoveryTreeTest, FoldersInTheRootAreAccountsOrCalendarsOfTheRootsOwn)
{
    const TreeCase &row = GetParam();
    TempDatabase db;
    // The root's own account takes its identifier from this folder, so a fixed name lets the table
    // spell identifiers out.
    const QString root = db.path(QStringLiteral("cals"));
    ASSERT_TRUE(QDir().mkpath(root));
    for (const char *entry : row.entries) {
        const QString text = QString::fromUtf8(entry);
        if (text.startsWith(QLatin1Char('@'))) {
            // "@work/loop>." splits into the name "work/loop" and the target ".", which makes
            // cals/work/loop a link to cals itself.
            const QStringList link = text.mid(1).split(QLatin1Char('>'));
            ASSERT_TRUE(QFile::link(root + QLatin1Char('/') + link.at(1),
                                    root + QLatin1Char('/') + link.at(0)));
        } else if (text.endsWith(QLatin1Char('/'))) {
            ASSERT_TRUE(QDir().mkpath(root + QLatin1Char('/') + text));
        } else {
            // The path starts at the database's root, hence the "cals/" in front. An entry such as
            // "work/a.ics" comes without one for "work/", so this relies on writeFile to make the
            // folder. Items are empty because scan is expected to go by their names.
            db.writeFile(QStringLiteral("cals/") + text, "");
        }
    }

    const Discovery::Layout layout = Discovery::scan(root);
    QStringList sources;
    for (const caldb::SourcePtr &source : layout.sources)
        sources.append(source->sourceIdentifier);
    QStringList calendars;
    for (const caldb::CalendarPtr &calendar : layout.calendars) {
        calendars.append(calendar->calendarIdentifier);
        // An identifier names its folder, wherever that is.
        const QString folder = calendar->calendarIdentifier.section(QLatin1Char('/'), 1);
        // Calendars of the root's own account lie directly in the root, others inside their
        // account's folder. Identifiers alone cannot tell where: in the case
        // "account_named_like_the_root", ".cals/work" is the folder work in the root, while
        // "cals/work" is work inside the sub-folder cals.
        const bool own = calendar->source == layout.rootAccount;
        EXPECT_EQ(calendar->folderPath,
                  own ? root + QLatin1Char('/') + folder
                      : calendar->source->folderPath + QLatin1Char('/') + folder);
    }
    EXPECT_EQ(sources, row.sources);
    EXPECT_EQ(calendars, row.calendars);
    EXPECT_EQ(layout.shape(), row.shape);
    // Not set when the root has no calendars of its own, as in the Accounts cases.
    if (layout.rootAccount) {
        EXPECT_EQ(layout.rootAccount->folderPath, root);
    }
}

using Shape = Discovery::TreeShape;

// A folder with an item or a metadata file and no sub-folders is a calendar of the root's own
// account; one with sub-folders is an account, even with items beside them. An empty folder goes
// by its neighbours: "new/" beside work/a.ics is a calendar, but "spare/" stays an account because
// home, which has a sub-folder, is one too. Hidden folders and links that loop back do not count
// as sub-folders. In the list of sources ".cals" comes before "cals" since a dot sorts before
// letters.
INSTANTIATE_TEST_SUITE_P(
    Table, DiscoveryTreeTest,
    testing::Values(TreeCase{"accounts",
                             {"home/personal/a.ics", "home/work/"},
                             {"home"},
                             {"home/personal", "home/work"},
                             Shape::Accounts},
                    TreeCase{"empty_folders_stay_accounts",
                             {"home/", "work/"},
                             {"home", "work"},
                             {},
                             Shape::Accounts},
                    TreeCase{"plain",
                             {"work/displayname", "work/color", "work/a.ics", "home/b.ics"},
                             {"cals"},
                             {"cals/home", "cals/work"},
                             Shape::Plain},
                    // vdirsyncer makes the folder of a calendar that holds nothing yet.
                    TreeCase{"empty_calendar_beside_calendars",
                             {"work/a.ics", "new/"},
                             {"cals"},
                             {"cals/new", "cals/work"},
                             Shape::Plain},
                    TreeCase{"metadata_alone_makes_a_calendar",
                             {"work/displayname", "home/personal/"},
                             {"cals", "home"},
                             {"cals/work", "home/personal"},
                             Shape::Mixed},
                    TreeCase{"mixed_empty_folder_stays_an_account",
                             {"work/a.ics", "home/personal/", "spare/"},
                             {"cals", "home", "spare"},
                             {"cals/work", "home/personal"},
                             Shape::Mixed},
                    // Items beside sub-folders: an account as before, whose calendars stay.
                    TreeCase{"items_beside_folders_make_an_account",
                             {"home/stray.ics", "home/personal/a.ics"},
                             {"home"},
                             {"home/personal"},
                             Shape::Accounts},
                    TreeCase{"hidden_and_looping_folders_are_no_sub_folders",
                             {"work/a.ics", "work/.git/", "@work/loop>.", "@work/up>work"},
                             {"cals"},
                             {"cals/work"},
                             Shape::Plain},
                    // An account folder that bears the root's name keeps it; the root's own account
                    // steps aside to a name no folder can have.
                    TreeCase{"account_named_like_the_root",
                             {"cals/work/", "work/a.ics"},
                             {".cals", "cals"},
                             {".cals/work", "cals/work"},
                             Shape::Mixed},
                    TreeCase{"a_folder_named_like_an_item_is_no_item",
                             {"home/personal.ics/"},
                             {"home"},
                             {"home/personal.ics"},
                             Shape::Accounts}),
    [](const testing::TestParamInfo<TreeCase> &row) { return std::string(row.param.name); });

TEST(DiscoveryScan, PlainTreeReadsItsAccountMetadataFromTheRoot)
{
    TempDatabase db;
    // A calendar's metadata files have plain names, while the account's start with a dot. The two
    // kinds therefore stay apart even when the root serves as the account, as it does here.
    db.writeFile(QStringLiteral("work/displayname"), "Work\n");
    db.writeFile(QStringLiteral("work/color"), "#FF8800\n");
    db.writeFile(QStringLiteral("work/event.ics"), "");
    db.writeFile(QStringLiteral(".displayname"), "Fastmail\n");
    db.writeFile(QStringLiteral(".type"), "local\n");
    db.writeFile(QStringLiteral(".addresses"), "mailto:Me@Example.org\n");

    const Discovery::Layout layout = Discovery::scan(db.root());
    ASSERT_EQ(layout.sources.size(), 1);
    const caldb::Source &source = *layout.sources.first();
    // Taken from the folder's name even though .displayname supplies a different title.
    EXPECT_EQ(source.sourceIdentifier, QFileInfo(db.root()).fileName());
    EXPECT_EQ(source.title, QStringLiteral("Fastmail"));
    EXPECT_EQ(source.sourceType, SourceType::Local);
    EXPECT_EQ(source.ownAddresses, QStringList{QStringLiteral("me@example.org")});
    ASSERT_EQ(layout.calendars.size(), 1);
    const caldb::Calendar &calendar = *layout.calendars.first();
    EXPECT_EQ(calendar.title, QStringLiteral("Work"));
    EXPECT_EQ(calendar.color->rgb(), QColor(0xFF, 0x88, 0x00).rgb());
    // The calendar has no type file, so the root's .type reaches it through the account.
    EXPECT_EQ(calendar.type, CalendarType::Local);
    EXPECT_TRUE(calendar.allowsContentModifications);
}

// Without a `.displayname` the root's own account is named after the root folder, without a
// leading dot and capitalised; its identifier stays the folder's name.
TEST(DiscoveryScan, PlainTreeAccountIsTitledAfterTheRootFolder)
{
    // Every leading dot goes, as "..étoile" shows, and only the first letter changes, so "Work
    // cals" keeps its small c. The Deseret letter is a surrogate pair in UTF-16; upper-casing the
    // first unit by itself would leave it unchanged.
    const std::pair<const char *, const char *> rows[] = {
        {".calendars", "Calendars"}, // vdirsyncer's usual place
        {"calendars", "Calendars"},
        {"Work cals", "Work cals"},
        {"..étoile", "Étoile"},
        {"\U00010428ccount", "\U00010400ccount"}, // a Deseret letter: two UTF-16 units
    };
    TempDatabase db;
    for (const auto &[folder, title] : rows) {
        const QString name = QString::fromUtf8(folder);
        const QString root = db.path(name);
        // The item makes work a calendar, which is what gives the layout a rootAccount to look at.
        db.writeFile(name + QStringLiteral("/work/event.ics"), "");
        const Discovery::Layout layout = Discovery::scan(root);
        // Guards the dereferences below. The folder is printed because the rows share one test and
        // a failure would not say which it was.
        ASSERT_TRUE(layout.rootAccount) << folder;
        EXPECT_EQ(layout.rootAccount->sourceIdentifier, name);
        EXPECT_EQ(layout.rootAccount->title, QString::fromUtf8(title)) << folder;
    }
    // Adds the file to a tree that was already scanned in the loop, so the next scan has to read
    // the folder again to find the new title.
    db.writeFile(QStringLiteral(".calendars/.displayname"), "Fastmail\n");
    EXPECT_EQ(Discovery::scan(db.path(QStringLiteral(".calendars"))).rootAccount->title,
              QStringLiteral("Fastmail"));
}

// --- Item files --------------------------------------------------------------------------

TEST(DiscoveryItemFiles, ListsOnlyIcsFilesByName)
{
    TempDatabase db;
    db.addCalendar(QStringLiteral("a"), QStringLiteral("c"));
    // Five of these are not items: the match needs a final ".ics" in small letters and no leading
    // dot, so upper.ICS, .hidden.ics and names ending in .tmp or .tmp-1234 are left out along with
    // the plain ones.
    for (const char *name :
         {"b.ics", "A.ics", "a.ics", "é.ics", ".hidden.ics", "x.ics.tmp", ".x.ics.tmp-1234",
          "noextension", "displayname", "note.txt", "upper.ICS"})
        db.writeFile(QStringLiteral("a/c/") + QString::fromUtf8(name), "BEGIN:VCALENDAR\r\n");
    // A folder with an item's name is passed over quietly: it is neither listed nor part of the
    // unreadable count below.
    QDir().mkpath(db.path(QStringLiteral("a/c/folder.ics")));
    // A link to a readable file is listed under its own name; the one after it has no target and
    // counts as unreadable.
    ASSERT_TRUE(QFile::link(db.path("a/c/b.ics"), db.path(QStringLiteral("a/c/linked.ics"))));
    ASSERT_TRUE(QFile::link(db.path("a/c/gone.ics"), db.path(QStringLiteral("a/c/dead.ics"))));

    // A name in a legacy encoding, and entries named like items that are no files.
    const QByteArray latin1Name = "caf\xe9.ics";
    const QByteArray folder = QFile::encodeName(db.path(QStringLiteral("a/c")));
    {
        // Goes through the system call with raw bytes, so that exactly the byte 0xE9, which is not
        // valid UTF-8 here, ends up in the file's name.
        const int fd =
            ::open((folder + '/' + latin1Name).constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        ::close(fd);
    }
    // Opening a pipe for reading waits until something opens it for writing, so a listing that
    // tried its entries by opening them could hang here.
    ASSERT_EQ(::mkfifo((folder + "/pipe.ics").constData(), 0644), 0);

    // The text form of the raw name, needed to state the expected list. It sorts between b.ics and
    // linked.ics by its first byte.
    const QString latin1 = caldb::decodeFileName(latin1Name);
    EXPECT_EQ(
        Discovery::itemFiles(db.path(QStringLiteral("a/c"))),
        QStringList({"A.ics", "a.ics", "b.ics", latin1, "linked.ics", QStringLiteral("é.ics")}));
    const Discovery::ItemListing listing = Discovery::listItems(db.path(QStringLiteral("a/c")));
    EXPECT_EQ(listing.unreadable, 2); // dead.ics and pipe.ics
    ASSERT_EQ(listing.paths.size(), 6);
    // Index 3 is the raw name. Encoding its path has to give back the original bytes, or the file
    // could not be opened from the listing.
    EXPECT_EQ(caldb::encodeFileName(listing.paths.at(3)), folder + '/' + latin1Name);
    // The names' bytes come with the paths, in their order.
    ASSERT_EQ(listing.nameEnds.size(), 6u);
    for (qsizetype file = 0; file < listing.paths.size(); ++file) {
        // A string_view owns nothing and need not end in a null byte, so listing must stay alive
        // and the size is passed along when the bytes are copied.
        const std::string_view name = listing.name(file);
        EXPECT_EQ(folder + '/' + QByteArray(name.data(), qsizetype(name.size())),
                  caldb::encodeFileName(listing.paths.at(file)));
    }
    EXPECT_TRUE(Discovery::itemFiles(db.path(QStringLiteral("missing"))).isEmpty());
}

// Names go from bytes to text and back unchanged, whatever the bytes; valid UTF-8 reads as
// itself.
struct NameBytes {
    const char *name;
    QByteArray bytes;
    // Also says whether the decoded text must be free of escaped bytes.
    bool validUtf8;
};

class FileNameRoundTrip : public ::testing::TestWithParam<NameBytes> {};

TEST_P(FileNameRoundTrip, BytesComeBack)
{
    const NameBytes &row = GetParam();
    const QString text = caldb::decodeFileName(row.bytes);
    // The round trip is checked for valid and invalid rows alike.
    EXPECT_EQ(caldb::encodeFileName(text), row.bytes);
    EXPECT_EQ(caldb::hasEscapedBytes(text), !row.validUtf8);
    if (row.validUtf8) {
        // Checked for valid rows only, because QString::fromUtf8 replaces bad bytes with U+FFFD
        // and so loses what they were.
        EXPECT_EQ(text, QString::fromUtf8(row.bytes));
    }
}

// The invalid rows cover different ways to break UTF-8. C0 AF is an overlong form of the slash,
// which a lenient decoder would turn into a path separator. ED B2 80 encodes the surrogate U+DC80,
// E2 82 lacks its third byte, and F4 90 80 80 would be 0x110000, one past the last code point. In
// the last row a valid é follows a bad byte, so decoding must pick up again after an escape.
INSTANTIATE_TEST_SUITE_P(Names, FileNameRoundTrip,
                         ::testing::Values(NameBytes{"ascii", "meeting-2026.ics", true},
                                           NameBytes{"two_byte", "caf\xc3\xa9.ics", true},
                                           NameBytes{"four_byte", "\xf0\x9f\x8e\x82.ics", true},
                                           NameBytes{"latin1", "caf\xe9.ics", false},
                                           NameBytes{"lone_continuation", "a\x80z.ics", false},
                                           NameBytes{"overlong_slash", "\xc0\xaf.ics", false},
                                           NameBytes{"encoded_surrogate", "\xed\xb2\x80.ics",
                                                     false},
                                           NameBytes{"cut_sequence", "\xe2\x82.ics", false},
                                           NameBytes{"past_unicode", "\xf4\x90\x80\x80.ics", false},
                                           NameBytes{"escape_then_valid", "\xff\xc3\xa9", false}),
                         [](const auto &row) { return std::string(row.param.name); });

} // namespace
