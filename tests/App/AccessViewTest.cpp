/*
 * Checks what the calendar access screen says and does for each state of the calendar folder. The
 * wording and the folder to open are tested first through static functions of AccessView, without
 * a widget. The fixture then puts a real view over a real CalendarStore in a temporary folder.
 * Clicks and keys go in at the button, and their effect is read from the store's status, from the
 * disk and from m_opened, where the view's requests to open a folder land instead of on the
 * desktop. A fixture test has to call open() before it uses the view, the store or button().
 */
#include "AccessView.h"
#include "ScreenshotPalette.h"

#include "Bundle/Bundle.h"
#include "CalendarStore.h"
#include "Defaults/UserDefaults.h"

#include "StoreTesting.h"
#include "TempDatabase.h"

#include <QAccessible>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <unistd.h>

using testing_support::TempDatabase;

namespace {

using caldb::AuthorizationStatus;
using namespace Qt::StringLiterals;

// What the screen shows as the user reads it: without the line-break chances in paths.
QString plain(QString text)
{
    // U+200B is the zero-width space. The text is taken by value because remove() changes it in
    // place.
    return text.remove(QChar(0x200B));
}

// The calendar folder of each row, in a temporary folder unless it names its own.
enum class Root { missing, file, folder, inHome };

// One row of the table: a status and what lies at the path go in, the button and the folder line
// come out.
struct AccessCase {
    const char *name;
    AuthorizationStatus status;
    Root root;
    const char *button; // nullptr: no screen
    const char *folder; // "%1": the folder's path
};

class AccessContentTest : public ::testing::TestWithParam<AccessCase> {};

// The status is passed in rather than read from the disk, so a row can pair any status with any
// kind of root. The folders made here are in fact readable, even in the rows that say they are
// not.
TEST_P(AccessContentTest, NamesTheFolderAndOffersTheRightAction)
{
    const AccessCase &row = GetParam();
    TempDatabase db;
    QString root = db.path(u"calendars"_s);
    QString shown = root;
    switch (row.root) {
    case Root::missing:
        // Nothing is made, so the path stays absent.
        break;
    case Root::file:
        db.writeFile(u"calendars"_s, "not a folder");
        break;
    case Root::folder:
        ASSERT_TRUE(QDir().mkpath(root));
        break;
    case Root::inHome:
        // Only the text is checked for this row, and nothing is created in the home folder. With a
        // home of /home/u, the path /home/u/typo/../typo has to be cleaned and shortened to
        // ~/typo.
        root = QDir::homePath() + u"/typo/../typo"_s;
        shown = u"~/typo"_s;
        break;
    }
    const std::optional<AccessView::Content> content = AccessView::content(row.status, root);
    if (!row.button) {
        // An empty content means there is no screen to show. The row ends here, before anything
        // reads the content.
        EXPECT_EQ(content.has_value(), false);
        return;
    }
    ASSERT_TRUE(content);
    // Among the rows with a screen, only the undetermined status leads to a request. The others
    // can merely show the folder.
    const bool asks = row.status == AuthorizationStatus::NotDetermined;
    EXPECT_EQ(content->button, QString::fromUtf8(row.button));
    EXPECT_EQ(content->action,
              asks ? AccessView::Action::requestAccess : AccessView::Action::showFolder);
    EXPECT_EQ(content->description,
              asks ? u"Quillmere needs access to your calendars to show your events."_s
                   : u"Quillmere can't read your calendars."_s);
    // The wording is compared without the break chances, which are then counted on their own. The
    // sentences hold no "/" themselves, so the count must equal the slashes of the path as shown:
    // one for ~/typo, not the three or more of the path passed in.
    EXPECT_EQ(plain(content->folder), QString::fromUtf8(row.folder).arg(shown));
    // The path may break after each "/", nowhere else.
    EXPECT_EQ(content->folder.count(QChar(0x200B)), shown.count(u'/'));
}

// The two denied rows differ only in what is on the disk, and that alone changes the sentence. The
// first field becomes part of the test's name, so it must be unique and made of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(
    Statuses, AccessContentTest,
    ::testing::Values(
        AccessCase{"not_determined", AuthorizationStatus::NotDetermined, Root::missing,
                   "Allow Access", "Your calendars will be kept in %1."},
        AccessCase{"not_determined_in_home", AuthorizationStatus::NotDetermined, Root::inHome,
                   "Allow Access", "Your calendars will be kept in %1."},
        AccessCase{"denied_folder", AuthorizationStatus::Denied, Root::folder, "Show Folder",
                   "The folder %1 can't be read. Check its permissions."},
        AccessCase{"denied_file", AuthorizationStatus::Denied, Root::file, "Show Folder",
                   "%1 is not a folder. Move it aside to let Quillmere create one there."},
        AccessCase{"restricted", AuthorizationStatus::Restricted, Root::folder, "Show Folder",
                   "The folder %1 can't be read. Check its permissions."},
        AccessCase{"write_only", AuthorizationStatus::WriteOnly, Root::folder, "Show Folder",
                   "The folder %1 can't be read. Check its permissions."},
        AccessCase{"full_access", AuthorizationStatus::FullAccess, Root::folder, nullptr, ""}),
    [](const ::testing::TestParamInfo<AccessCase> &row) { return row.param.name; });

// Uses real folders, since the answer depends on what exists and can be listed.
TEST(AccessFolderTest, ShowsTheNearestFolderThatCanBeListed)
{
    TempDatabase db;
    db.writeFile(u"data/file"_s, "x");
    ASSERT_TRUE(QDir().mkpath(db.path(u"data/calendars"_s)));
    const struct {
        const char *root;
        const char *shown;
    } rows[] = {
        {"data/calendars", "data/calendars"}, // a folder: itself
        {"data/file", "data"},                // a file: the folder holding it
        {"data/missing/deeper", "data"},      // missing: the nearest existing one above
        {"data/calendars/", "data/calendars"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.root);
        // URLs are compared exactly, so the row with a trailing slash also checks that the slash
        // is gone from the result.
        EXPECT_EQ(AccessView::folderToShow(db.path(QString::fromUtf8(row.root))),
                  QUrl::fromLocalFile(db.path(QString::fromUtf8(row.shown))));
    }
    if (::geteuid() == 0)
        return; // permissions do not bind the superuser
    const QString locked = db.path(u"data/locked"_s);
    ASSERT_TRUE(QDir().mkpath(locked + u"/calendars"_s));
    // With write permission alone the folder can be neither listed nor entered. The calendars
    // folder inside is then out of reach and its parent can't be shown, so the answer climbs two
    // levels to data.
    ASSERT_TRUE(QFile::setPermissions(locked, QFileDevice::WriteOwner));
    EXPECT_EQ(AccessView::folderToShow(locked + u"/calendars"_s),
              QUrl::fromLocalFile(db.path(u"data"_s)));
    // Given back so that the temporary folder can be emptied and removed. The check above is an
    // EXPECT, not an ASSERT, so this line runs even when it fails.
    QFile::setPermissions(locked,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

// The access screen over a real store whose calendar folder is missing, or is a file.
class AccessViewTest : public ::testing::Test {
protected:
    // Needs m_settingsDir to be declared before m_defaults, because members are initialised in the
    // order of their declaration.
    AccessViewTest()
        : m_defaults(m_settingsDir.filePath(u"defaults.ini"_s))
    {}

    // Builds a new store and view over the root and shows the view. It may be called again within
    // a test, and the reference from the earlier call is then no longer valid.
    AccessView &open(const QString &root)
    {
        // The old view goes first, as it was built on the store that is about to be replaced.
        m_view.reset();
        CalendarStore::Dependencies dependencies;
        dependencies.databaseRoot = root;
        dependencies.defaults = &m_defaults.defaults();
        dependencies.startInitialScan = false;
        m_store = std::make_unique<CalendarStore>(std::move(dependencies));
        // The last argument receives the URL the view wants opened. Recording it keeps a file
        // manager from starting and gives the tests something to compare.
        m_view = std::make_unique<AccessView>(*m_store, nullptr,
                                              [this](const QUrl &url) { m_opened.append(url); });
        m_view->resize(640, 480);
        m_view->show();
        return *m_view;
    }

    // Searched by object name on each call, so it follows the view that open() last made. The
    // result is null if the view has no such button.
    QPushButton *button() const { return m_view->findChild<QPushButton *>(u"accessButton"_s); }

    TempDatabase m_db;
    QTemporaryDir m_settingsDir;
    ScopedStandardUserDefaults m_defaults;
    ScopedMainBundle m_bundle{
        {{QString::fromLatin1(BundleKey::kKeychainGroup), QStringLiteral("$(TeamPrefix)")}}};
    // Declared before m_view and so destroyed after it, which keeps the store alive as long as the
    // view built on it.
    std::unique_ptr<CalendarStore> m_store;
    std::unique_ptr<AccessView> m_view;
    // The URLs in the order they were asked for. open() doesn't clear the list.
    QList<QUrl> m_opened;
};

TEST_F(AccessViewTest, AllowAccessCreatesTheDatabase)
{
    const QString root = m_db.path(u"quillmere/calendars"_s);
    open(root);
    // A root that doesn't exist, under a parent that doesn't either, is what makes the status
    // undetermined. The rest of the test has no meaning without it.
    ASSERT_EQ(m_store->status(), AuthorizationStatus::NotDetermined);
    EXPECT_EQ(m_view->findChild<QLabel *>(u"accessTitle"_s)->text(), u"Calendar Access"_s);
    EXPECT_EQ(plain(m_view->findChild<QLabel *>(u"accessFolder"_s)->text()),
              u"Your calendars will be kept in %1."_s.arg(root));
    ASSERT_TRUE(button());
    EXPECT_EQ(button()->text(), u"Allow Access"_s);
    // Showing the screen creates nothing.
    QCoreApplication::processEvents();
    // Looks at the parent folder, so a path created only halfway would fail too.
    EXPECT_FALSE(QFileInfo::exists(m_db.path(u"quillmere"_s)));

    QTest::mouseClick(button(), Qt::LeftButton);
    // Read directly after the click: the same store has to move on to full access, without being
    // built again.
    EXPECT_EQ(m_store->status(), AuthorizationStatus::FullAccess);
    EXPECT_TRUE(QFileInfo(root).isDir());
    // Granting access must not also open a folder.
    EXPECT_TRUE(m_opened.isEmpty());
    // Under full access the screen offers nothing (the calendar replaces it).
    EXPECT_TRUE(button()->isHidden());
    // Beyond reporting full access, the store must also finish loading from the folder just
    // created.
    ASSERT_TRUE(store_testing::loaded(*m_store));
}

TEST_F(AccessViewTest, ShowFolderOpensTheFolderHoldingTheDatabase)
{
    // A plain file where the folder should be gives the denied status without touching
    // permissions, so this works for the superuser as well.
    const QString root = m_db.writeFile(u"quillmere/calendars"_s, "not a folder");
    open(root);
    ASSERT_EQ(m_store->status(), AuthorizationStatus::Denied);
    EXPECT_EQ(button()->text(), u"Show Folder"_s);
    QTest::mouseClick(button(), Qt::LeftButton);
    // Comparing the whole list checks both the folder and that one click asks for it once.
    EXPECT_EQ(m_opened, (QList<QUrl>{QUrl::fromLocalFile(m_db.path(u"quillmere"_s))}));
    // Nothing was created or changed.
    EXPECT_EQ(m_db.read(u"quillmere/calendars"_s), QByteArray("not a folder"));
    EXPECT_EQ(m_store->status(), AuthorizationStatus::Denied);
}

// From the keyboard alone: Return, Enter and Space press the button; screen readers find it
// and the texts by name.
TEST_F(AccessViewTest, KeysPressTheButtonAndScreenReadersNameTheScreen)
{
    const QString root = m_db.writeFile(u"quillmere/calendars"_s, "not a folder");
    open(root);
    // One URL is recorded for each press, so three keys must give three. A key that did nothing or
    // pressed twice would change the count.
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space})
        QTest::keyClick(button(), key);
    EXPECT_EQ(m_opened.size(), 3);

    QAccessibleInterface *pressed = QAccessible::queryAccessibleInterface(button());
    ASSERT_TRUE(pressed);
    EXPECT_EQ(pressed->role(), QAccessible::Button);
    EXPECT_EQ(pressed->text(QAccessible::Name), u"Show Folder"_s);
    for (const QString &name : {u"accessTitle"_s, u"accessDescription"_s, u"accessFolder"_s}) {
        SCOPED_TRACE(name.toStdString());
        auto *label = m_view->findChild<QLabel *>(name);
        QAccessibleInterface *text = QAccessible::queryAccessibleInterface(label);
        ASSERT_TRUE(text);
        EXPECT_EQ(text->role(), QAccessible::StaticText);
        // Compared with the label's own text rather than through plain(), so the folder's name is
        // expected with its break chances still in it.
        EXPECT_EQ(text->text(QAccessible::Name), label->text());
    }
}

// The view isn't opened again between the two states, so the new button and text can only come
// from its following the store.
TEST_F(AccessViewTest, FollowsTheStatus)
{
    const QString root = m_db.writeFile(u"quillmere/calendars"_s, "not a folder");
    open(root);
    EXPECT_EQ(button()->text(), u"Show Folder"_s);
    // The user mends it: the file goes, and the status read again says not determined.
    ASSERT_TRUE(QFile::remove(root));
    // Removing the file leaves nothing at the path, which the store now reads as undetermined
    // instead of denied.
    m_store->refreshStatus();
    EXPECT_EQ(button()->text(), u"Allow Access"_s);
    EXPECT_EQ(plain(m_view->findChild<QLabel *>(u"accessFolder"_s)->text()),
              u"Your calendars will be kept in %1."_s.arg(root));
}

// The screen light and dark, its texts whole. Set QUILLMERE_SCREENSHOT_DIR to keep the
// pictures.
TEST_F(AccessViewTest, PaintsLightAndDark)
{
    // A long path, that must wrap, to a folder that does not exist yet; then a file in the
    // folder's place.
    const QString missing =
        m_db.path(u"a-rather-long-folder-name/holding/another/quillmere/calendars"_s);
    // Lies in another branch of the temporary folder than the missing path, so both cases can
    // stand side by side.
    const QString file = m_db.writeFile(u"quillmere/calendars"_s, "not a folder");
    for (const auto &[root, name] :
         {std::pair{missing, u"access-allow"_s}, std::pair{file, u"access-show-folder"_s}}) {
        // Each root gets its own view, while light and dark are set in turn on the same one. The
        // second pass therefore also checks that an open screen takes on a new palette.
        open(root);
        for (const bool dark : {false, true}) {
            QPalette palette;
            palette.setColor(QPalette::Window,
                             dark ? QColor(0x1e, 0x1e, 0x1e) : QColor(0xf2, 0xf2, 0xf7));
            palette.setColor(QPalette::WindowText,
                             dark ? QColor(0xf2, 0xf2, 0xf7) : QColor(0x1c, 0x1c, 0x1e));
            palette.setColor(QPalette::Highlight,
                             dark ? QColor(10, 132, 255) : QColor(0, 122, 255));
            palette.setColor(QPalette::HighlightedText, Qt::white);
            m_view->setPalette(palette);
            // The picture is to show the focused button. The events are handled before the grab so
            // that pending layout and style changes are in it.
            button()->setFocus();
            QCoreApplication::processEvents();
            const QImage image = m_view->grab().toImage();
            ASSERT_FALSE(image.isNull());
            // A point near the corner, clear of the texts and the button, shows the bare
            // background, which must be the palette's window colour.
            EXPECT_EQ(image.pixelColor(4, 4), palette.color(QPalette::Window));
            // The button holds its text, focused or not, and the texts all their lines,
            // inside the screen.
            const QFontMetrics metrics(button()->font());
            // Its style pads the text by 16 pixels and a 2-pixel border either side.
            EXPECT_GE(button()->width() - 2 * (16 + 2),
                      metrics.horizontalAdvance(button()->text()));
            for (const QString &text : {u"accessDescription"_s, u"accessFolder"_s}) {
                SCOPED_TRACE(text.toStdString());
                const auto *label = m_view->findChild<QLabel *>(text);
                ASSERT_TRUE(label);
                // A wrapping label needs more height the narrower it is. Being lower than
                // heightForWidth() at its present width would mean that lines are cut off.
                EXPECT_GE(label->height(), label->heightForWidth(label->width()));
                // The label's corner is converted to the view's coordinates first, since its own
                // position is relative to its direct parent.
                EXPECT_TRUE(m_view->rect().contains(
                    QRect(label->mapTo(m_view.get(), QPoint(0, 0)), label->size())));
            }
            // Two roots in two palettes give four names, from access-allow-light.png to
            // access-show-folder-dark.png.
            EXPECT_TRUE(testing_support::saveScreenshot(
                image, name + (dark ? u"-dark.png"_s : u"-light.png"_s)));
        }
    }
}

} // namespace
