#include "AccessView.h"
#include "ScreenshotPalette.h"

#include "Bundle/Bundle.h"
#include "CalendarStore.h"
#include "Defaults/UserDefaults.h"

#include "StoreTesting.h"
#include "TempDatabase.h"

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

using testing_support::TempDatabase;

namespace {

using caldb::AuthorizationStatus;
using namespace Qt::StringLiterals;

struct AccessCase {
    const char *name;
    AuthorizationStatus status;
    const char *button; // nullptr: no screen
    AccessView::Action action;
};

class AccessContentTest : public ::testing::TestWithParam<AccessCase> {};

TEST_P(AccessContentTest, OffersTheRightAction)
{
    const AccessCase &row = GetParam();
    const std::optional<AccessView::Content> content = AccessView::content(row.status);
    if (!row.button) {
        EXPECT_EQ(content.has_value(), false);
        return;
    }
    ASSERT_TRUE(content);
    EXPECT_EQ(content->button, QString::fromUtf8(row.button));
    EXPECT_EQ(content->action, row.action);
    EXPECT_EQ(content->description,
              row.action == AccessView::Action::requestAccess
                  ? u"Quillmere needs access to your calendars to show your events."_s
                  : u"Quillmere can't read your calendars. Allow Full Access in Settings."_s);
}

INSTANTIATE_TEST_SUITE_P(
    Statuses, AccessContentTest,
    ::testing::Values(AccessCase{"not_determined", AuthorizationStatus::NotDetermined,
                                 "Allow Access", AccessView::Action::requestAccess},
                      AccessCase{"restricted", AuthorizationStatus::Restricted, "Open Settings",
                                 AccessView::Action::openSettings},
                      AccessCase{"denied", AuthorizationStatus::Denied, "Open Settings",
                                 AccessView::Action::openSettings},
                      AccessCase{"write_only", AuthorizationStatus::WriteOnly, "Open Settings",
                                 AccessView::Action::openSettings},
                      AccessCase{"full_access", AuthorizationStatus::FullAccess, nullptr,
                                 AccessView::Action::requestAccess}),
    [](const ::testing::TestParamInfo<AccessCase> &row) { return row.param.name; });

// The access screen over a real store whose calendar folder is missing, or is a file.
class AccessViewTest : public ::testing::Test {
protected:
    AccessViewTest()
        : m_defaults(m_settingsDir.filePath(u"defaults.ini"_s))
    {}

    AccessView &open(const QString &root)
    {
        CalendarStore::Dependencies dependencies;
        dependencies.databaseRoot = root;
        dependencies.defaults = &m_defaults.defaults();
        dependencies.startInitialScan = false;
        m_store = std::make_unique<CalendarStore>(std::move(dependencies));
        m_view = std::make_unique<AccessView>(*m_store, nullptr,
                                              [this](const QUrl &url) { m_opened.append(url); });
        m_view->resize(640, 480);
        m_view->show();
        return *m_view;
    }

    QPushButton *button() const { return m_view->findChild<QPushButton *>(u"accessButton"_s); }

    TempDatabase m_db;
    QTemporaryDir m_settingsDir;
    ScopedStandardUserDefaults m_defaults;
    ScopedMainBundle m_bundle{
        {{QString::fromLatin1(BundleKey::kKeychainGroup), QStringLiteral("$(TeamPrefix)")}}};
    std::unique_ptr<CalendarStore> m_store;
    std::unique_ptr<AccessView> m_view;
    QList<QUrl> m_opened;
};

TEST_F(AccessViewTest, AllowAccessCreatesTheDatabase)
{
    const QString root = m_db.path(u"quillmere/calendars"_s);
    open(root);
    ASSERT_EQ(m_store->status(), AuthorizationStatus::NotDetermined);
    EXPECT_EQ(m_view->findChild<QLabel *>(u"accessTitle"_s)->text(), u"Calendar Access"_s);
    ASSERT_TRUE(button());
    EXPECT_EQ(button()->text(), u"Allow Access"_s);

    QTest::mouseClick(button(), Qt::LeftButton);
    EXPECT_EQ(m_store->status(), AuthorizationStatus::FullAccess);
    EXPECT_TRUE(QFileInfo(root).isDir());
    EXPECT_TRUE(m_opened.isEmpty());
    // Under full access the screen offers nothing (the calendar replaces it).
    EXPECT_TRUE(button()->isHidden());
    ASSERT_TRUE(store_testing::loaded(*m_store));
}

TEST_F(AccessViewTest, OpenSettingsShowsTheFolderHoldingTheDatabase)
{
    const QString root = m_db.writeFile(u"quillmere/calendars"_s, "not a folder");
    open(root);
    ASSERT_EQ(m_store->status(), AuthorizationStatus::Denied);
    EXPECT_EQ(button()->text(), u"Open Settings"_s);
    QTest::mouseClick(button(), Qt::LeftButton);
    EXPECT_EQ(m_opened, (QList<QUrl>{QUrl::fromLocalFile(m_db.path(u"quillmere"_s))}));
    // Nothing was created or changed.
    EXPECT_EQ(m_db.read(u"quillmere/calendars"_s), QByteArray("not a folder"));
    EXPECT_EQ(m_store->status(), AuthorizationStatus::Denied);
}

TEST_F(AccessViewTest, FollowsTheStatus)
{
    const QString root = m_db.writeFile(u"quillmere/calendars"_s, "not a folder");
    open(root);
    EXPECT_EQ(button()->text(), u"Open Settings"_s);
    // The user mends it: the file goes, and the status read again says not determined.
    ASSERT_TRUE(QFile::remove(root));
    m_store->refreshStatus();
    EXPECT_EQ(button()->text(), u"Allow Access"_s);
}

// The screen light and dark, its texts whole. Set QUILLMERE_SCREENSHOT_DIR to keep the
// pictures.
TEST_F(AccessViewTest, PaintsLightAndDark)
{
    open(m_db.writeFile(u"quillmere/calendars"_s, "not a folder"));
    for (const bool dark : {false, true}) {
        QPalette palette;
        palette.setColor(QPalette::Window,
                         dark ? QColor(0x1e, 0x1e, 0x1e) : QColor(0xf2, 0xf2, 0xf7));
        palette.setColor(QPalette::WindowText,
                         dark ? QColor(0xf2, 0xf2, 0xf7) : QColor(0x1c, 0x1c, 0x1e));
        palette.setColor(QPalette::Highlight, dark ? QColor(10, 132, 255) : QColor(0, 122, 255));
        palette.setColor(QPalette::HighlightedText, Qt::white);
        m_view->setPalette(palette);
        button()->setFocus();
        QCoreApplication::processEvents();
        const QImage image = m_view->grab().toImage();
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(image.pixelColor(4, 4), palette.color(QPalette::Window));
        // The button holds its text, focused or not, and the description all its lines.
        const QFontMetrics metrics(button()->font());
        // Its style pads the text by 16 pixels and a 2-pixel border either side.
        EXPECT_GE(button()->width() - 2 * (16 + 2), metrics.horizontalAdvance(button()->text()));
        const auto *description = m_view->findChild<QLabel *>(u"accessDescription"_s);
        ASSERT_TRUE(description);
        EXPECT_GE(description->height(), description->heightForWidth(description->width()));
        EXPECT_TRUE(testing_support::saveScreenshot(image, dark ? u"access-dark.png"_s
                                                                : u"access-light.png"_s));
    }
}

} // namespace
