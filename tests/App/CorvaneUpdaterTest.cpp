/*
 * Decides whether the updater offers its menu command by pairing a made-up bundle dictionary with
 * a plug-ins folder, then looking at the bridge, the action and the menu. The dictionary goes in
 * before the updater is built, because feed, key and folder together settle whether a command
 * exists. Later tests trigger the command and read the plug-in's own counter, or wait for a dialog
 * from the real plug-in. Environment, bundle and menus are scoped to one test, and their
 * declaration order sets the order of cleanup.
 */
#include "CorvaneUpdater.h"

#include "Bundle/Bundle.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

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

const QString kFeed = QStringLiteral("https://updates.example.org/quillmere/feed.json");
const QString kKey = QStringLiteral("11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHURo=");

QString key(const char *name)
{
    return QString::fromLatin1(name);
}

// An invalid variant leaves the entry out altogether, while a variant holding an empty QString is
// still valid and is inserted. That is how "no key" and "empty key" become two different cases.
QVariantHash dictionary(const QVariant &feed, const QVariant &publicKey)
{
    QVariantHash info = Bundle::builtInDictionary();
    // Both entries go first, so a feed or key from the built-in dictionary cannot stand in for one
    // that a case leaves out.
    info.remove(key(BundleKey::kUpdateFeedURL));
    info.remove(key(BundleKey::kUpdatePublicKey));
    if (feed.isValid())
        info.insert(key(BundleKey::kUpdateFeedURL), feed);
    if (publicKey.isValid())
        info.insert(key(BundleKey::kUpdatePublicKey), publicKey);
    return info;
}

// Relative leads to the same plug-in as Answering, so only the form of the path can make the two
// differ.
enum class Folder { Answering, Silent, Empty, Relative };

// The defaults describe a working set-up with the opposite verdict: the successful row sets only
// present, and a refused row names just the one thing it spoils.
struct CommandCase {
    const char *name;
    QVariant feed = kFeed;
    QVariant publicKey = kKey;
    Folder folder = Folder::Answering;
    bool present = false;
};

void PrintTo(const CommandCase &row, std::ostream *out)
{
    *out << row.name;
}

class UpdateCommandTest : public ::testing::TestWithParam<CommandCase> {};

// The caller owns the empty folder and must keep it alive while the path is in use, since
// QTemporaryDir deletes the folder when destroyed.
QString pluginsFolder(Folder folder, const QTemporaryDir &empty)
{
    switch (folder) {
    case Folder::Answering:
        return QStringLiteral(CORVANE_ANSWERING_PLUGINS);
    case Folder::Silent:
        return QStringLiteral(CORVANE_SILENT_PLUGINS);
    case Folder::Empty:
        return empty.path();
    case Folder::Relative:
        // A relative folder would be looked up from the working folder: never loaded.
        return QDir::current().relativeFilePath(QStringLiteral(CORVANE_ANSWERING_PLUGINS));
    }
    return {};
}

TEST_P(UpdateCommandTest, OfferedOnlyWithFeedKeyAndAnAnsweringPlugin)
{
    const CommandCase &row = GetParam();
    const ScopedMainBundle bundle(dictionary(row.feed, row.publicKey));
    const QTemporaryDir empty;
    // Without a real temporary folder, the "plug-in file missing" row would be testing some other
    // path.
    ASSERT_TRUE(empty.isValid());

    const CorvaneUpdater updater(pluginsFolder(row.folder, empty));

    EXPECT_EQ(updater.bridge() != nullptr, row.present);
    // This one must stop the test on a mismatch, because the lines below dereference the action
    // when a command is expected.
    ASSERT_EQ(updater.checkForUpdatesAction() != nullptr, row.present);
    // Declared after the updater, so the menu goes away first and never outlives the updater's
    // action that it lists.
    QMenu menu;
    QAction *about = menu.addAction(QStringLiteral("About Quillmere"));
    QAction *quit = menu.addAction(QStringLiteral("Quit Quillmere"));
    updater.addCommand(menu, about);
    if (!row.present) {
        // The extra parentheses keep the commas inside the braces from splitting the macro's
        // arguments.
        EXPECT_EQ(menu.actions(), (QList<QAction *>{about, quit}));
        updater.checkForUpdates(); // without a plug-in: nothing, and no crash
        return;
    }
    EXPECT_EQ(menu.actions(), (QList<QAction *>{about, updater.checkForUpdatesAction(), quit}));
    EXPECT_EQ(updater.checkForUpdatesAction()->text(), QStringLiteral("Check for Updates…"));
    EXPECT_TRUE(updater.checkForUpdatesAction()->isEnabled());
    EXPECT_TRUE(updater.checkForUpdatesAction()->shortcut().isEmpty());
}

// The QUrl row matters because QVariant can convert a URL to text: a plain toString() would accept
// it, but the command must stay absent unless the entry really is text.
INSTANTIATE_TEST_SUITE_P(
    CorvaneUpdater, UpdateCommandTest,
    ::testing::Values(CommandCase{.name = "feed, key and a plug-in that answers", .present = true},
                      CommandCase{.name = "empty key", .publicKey = QString()},
                      CommandCase{.name = "no key", .publicKey = QVariant()},
                      CommandCase{.name = "empty feed", .feed = QString()},
                      CommandCase{.name = "feed that is not text", .feed = QUrl(kFeed)},
                      CommandCase{.name = "plug-in file missing", .folder = Folder::Empty},
                      CommandCase{.name = "plug-in without the method", .folder = Folder::Silent},
                      CommandCase{.name = "relative plug-ins folder", .folder = Folder::Relative}),
    [](const ::testing::TestParamInfo<CommandCase> &param) {
        // Test names may not hold spaces or punctuation, so "empty key" becomes "empty_key". The
        // cast is needed because isalnum() is undefined for negative char values.
        std::string name;
        for (const char *c = param.param.name; *c; ++c)
            name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
        return name;
    });

TEST(CorvaneUpdaterTest, CommandCallsThePluginsCheck)
{
    const ScopedMainBundle bundle(dictionary(kFeed, kKey));
    const CorvaneUpdater updater(QStringLiteral(CORVANE_ANSWERING_PLUGINS));
    ASSERT_NE(updater.checkForUpdatesAction(), nullptr);
    // The counter is compared with its earlier value, so checks already counted in this process do
    // not matter. It is read as a property by name because the plug-in's class is not known here.
    const int before = updater.bridge()->property("checkCount").toInt();

    updater.checkForUpdatesAction()->trigger();
    updater.checkForUpdatesAction()->trigger();

    EXPECT_EQ(updater.bridge()->property("checkCount").toInt(), before + 2);
}

TEST(CorvaneUpdaterTest, CommandWithoutAnAboutItemGoesLast)
{
    const ScopedMainBundle bundle(dictionary(kFeed, kKey));
    const CorvaneUpdater updater(QStringLiteral(CORVANE_ANSWERING_PLUGINS));
    QMenu menu;
    QAction *quit = menu.addAction(QStringLiteral("Quit Quillmere"));
    updater.addCommand(menu);
    EXPECT_EQ(menu.actions(), (QList<QAction *>{quit, updater.checkForUpdatesAction()}));
}

TEST(CorvaneUpdaterTest, PluginsFolderIsBesideTheExecutable)
{
    const QString folder = CorvaneUpdater::applicationPluginsFolder();
    EXPECT_TRUE(QDir::isAbsolutePath(folder));
    // cleanPath() folds the "..": an executable in /usr/bin gives /usr/lib/quillmere/plugins.
    EXPECT_EQ(folder, QDir::cleanPath(QCoreApplication::applicationDirPath()
                                      + QStringLiteral("/../lib/quillmere/plugins")));
}

// The real plug-in, as the build makes it: loaded, answering, and its check reaching the user
// through one of its dialogs (the build's own feed settings decide which one).
TEST(CorvaneUpdaterTest, RealPluginOffersTheCommandAndChecks)
{
    // The plug-in keeps its schedule in the user defaults: a private settings folder.
    const QTemporaryDir config;
    ASSERT_TRUE(config.isValid());
    const QByteArray previousConfig = qgetenv("XDG_CONFIG_HOME");
    // An unset variable and an empty one both read as empty bytes, so this flag tells the guard
    // whether to restore or to unset.
    const bool hadConfig = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    // Declared after the folder and before the updater: on exit the updater goes first, then the
    // variable is restored, then the folder is deleted.
    const auto restoreConfig = qScopeGuard([&] {
        if (hadConfig)
            qputenv("XDG_CONFIG_HOME", previousConfig);
        else
            qunsetenv("XDG_CONFIG_HOME");
    });
    const ScopedMainBundle bundle(dictionary(kFeed, kKey));

    const CorvaneUpdater updater(QStringLiteral(CORVANE_REAL_PLUGINS));
    ASSERT_NE(updater.bridge(), nullptr);
    EXPECT_STREQ(updater.bridge()->metaObject()->className(), "CorvaneBridge");
    ASSERT_NE(updater.checkForUpdatesAction(), nullptr);

    updater.checkForUpdatesAction()->trigger();

    const auto outcome = []() -> QWidget * {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            const QString name = widget->objectName();
            if (widget->isVisible()
                && (name == QLatin1String("updateFailureMessage")
                    || name == QLatin1String("upToDateMessage")
                    || name == QLatin1String("updateAvailableDialog")))
                return widget;
        }
        return nullptr;
    };
    // The dialog may appear only after trigger() has returned, so events are processed until one
    // is visible, for at most 20 seconds.
    EXPECT_TRUE(QTest::qWaitFor([&] { return outcome() != nullptr; }, 20'000));
    for (QWidget *widget : QApplication::topLevelWidgets())
        widget->close();
    // Lets events left over from closing the windows run while the updater still exists.
    QTest::qWait(0);
}

} // namespace
