/*
 * Checks the settings form and the build and mirror-note texts it shows. Two table-driven suites
 * call BuildInfo and SettingsView::mirrorNote without a window. The rest share a fixture that
 * fills a small database, loads a CalendarStore from it and opens a real SettingsView on that
 * store. Tests then click, press through accessibility or change the store, and read the result
 * from the child widgets, the store or the list of opened URLs. The fixture's store() must run
 * before open(), and it drops any form left from an earlier call.
 */
#include "SettingsView.h"

#include "BuildInfo.h"
#include "Bundle/Bundle.h"
#include "CalendarStore.h"
#include "CalendarToggle.h"
#include "Defaults/UserDefaults.h"
#include "EventFinderSettingsSection.h"
#include "FormStyle.h"
#include "GoogleSyncFooter.h"
#include "TimeGridSettingsSection.h"

#include "../Shared/Printers.h"
#include "Contrast.h"
#include "ScreenshotPalette.h"
#include "StoreTesting.h"
#include "TempDatabase.h"
#include "WindowClicks.h"

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

using testing_support::TempDatabase;

namespace {

using namespace Qt::StringLiterals;

// ---- Build information --------------------------------------------------------------------

struct BuildInfoCase {
    // GoogleTest appends this to the test's name, so it must be unique in the suite and hold just
    // letters, digits and underscores.
    const char *name;
    // Stands in for the application's Info dictionary. Values are variants, so a row can also give
    // a key a value of the wrong type.
    QVariantHash dictionary;
    const char *version;
    const char *build;
    const char *bundleID;
    const char *kind;
};

// One test instance runs per BuildInfoCase row of the instantiation below.
class BuildInfoTest : public ::testing::TestWithParam<BuildInfoCase> {};

// The version and build are checked as one string: "1.4" and "57" must read "1.4 (57)". With an
// empty dictionary both fall back to a question mark, so the same check expects "? (?)".
TEST_P(BuildInfoTest, ReadsTheDictionary)
{
    const BuildInfoCase &row = GetParam();
    const BuildInfo info = BuildInfo::from(Bundle(row.dictionary));
    EXPECT_EQ(info.versionAndBuild(),
              QString::fromUtf8(row.version) + u" ("_s + QString::fromUtf8(row.build) + u')');
    EXPECT_EQ(info.bundleID, QString::fromUtf8(row.bundleID));
    EXPECT_EQ(info.kind(), QString::fromUtf8(row.kind));
}

// These keys, the dictionary and the suite's rows are globals set up in the order they are written
// here. Moving a key below the dictionary, or the dictionary below the instantiation, would use
// strings that are not yet constructed.
const QString kVersionKey = QString::fromLatin1(BundleKey::kShortVersion);
const QString kBuildKey = QString::fromLatin1(BundleKey::kVersion);
const QString kIdentifierKey = QString::fromLatin1(BundleKey::kIdentifier);
const QString kCommitKey = QString::fromLatin1(BundleKey::kCommit);

// The complete case that the other rows vary by one key. Its commit has ten characters, so a kind
// that shows "abcdef0" proves the cut to seven.
const QVariantHash kFullDictionary{{kVersionKey, u"1.4"_s},
                                   {kBuildKey, u"57"_s},
                                   {kIdentifierKey, u"app.quillmere.Quillmere"_s},
                                   {kCommitKey, u"abcdef0123"_s}};

// Takes the dictionary by value, so the shared kFullDictionary stays whole for the other rows.
QVariantHash without(QVariantHash dictionary, const QString &key)
{
    dictionary.remove(key);
    return dictionary;
}

// Inserting under a key that is already there replaces its value, so this serves to overwrite
// entries as well as to add them.
QVariantHash with(QVariantHash dictionary, const QString &key, const QVariant &value)
{
    dictionary.insert(key, value);
    return dictionary;
}

// The rows pin down the fallbacks. A version that is a number is not converted but shown as "?",
// while a commit that is missing, empty or a number just leaves "Release" without the separator. A
// commit shorter than seven characters is kept whole: "abc" gives "Release · abc".
INSTANTIATE_TEST_SUITE_P(
    Cases, BuildInfoTest,
    ::testing::Values(BuildInfoCase{"commit_cut_to_seven", kFullDictionary, "1.4", "57",
                                    "app.quillmere.Quillmere", "Release \u00B7 abcdef0"},
                      BuildInfoCase{"no_commit", without(kFullDictionary, kCommitKey), "1.4", "57",
                                    "app.quillmere.Quillmere", "Release"},
                      BuildInfoCase{"empty_commit", with(kFullDictionary, kCommitKey, u""_s), "1.4",
                                    "57", "app.quillmere.Quillmere", "Release"},
                      BuildInfoCase{"short_commit_whole",
                                    with(kFullDictionary, kCommitKey, u"abc"_s), "1.4", "57",
                                    "app.quillmere.Quillmere", "Release \u00B7 abc"},
                      BuildInfoCase{"version_a_number", with(kFullDictionary, kVersionKey, 2), "?",
                                    "57", "app.quillmere.Quillmere", "Release \u00B7 abcdef0"},
                      BuildInfoCase{"commit_a_number",
                                    with(kFullDictionary, kCommitKey, 1234567890), "1.4", "57",
                                    "app.quillmere.Quillmere", "Release"},
                      BuildInfoCase{"empty_dictionary", {}, "?", "?", "?", "Release"}),
    [](const ::testing::TestParamInfo<BuildInfoCase> &row) { return row.param.name; });

// ---- Mirror notes -------------------------------------------------------------------------

caldb::CalendarPtr calendar(const char *identifier, const char *title)
{
    // Just the identifier and title are filled in; the other fields keep their defaults, which is
    // enough for the note tests.
    auto result = std::make_shared<caldb::Calendar>();
    result->calendarIdentifier = QString::fromUtf8(identifier);
    result->title = QString::fromUtf8(title);
    return result;
}

AccountGroup group(const char *id, const char *name, QList<caldb::CalendarPtr> calendars)
{
    // Every group is given the same account kind, so differences between the expected notes come
    // from names and identifiers alone.
    return AccountGroup{QString::fromUtf8(id), QString::fromUtf8(name), AccountKind::calDAV,
                        std::move(calendars), std::nullopt};
}

// iCloud: Home, Work; Google: Work, Family, Kids; Office: Work.
const QList<AccountGroup> kGroups{
    group("source:icloud", "iCloud",
          {calendar("icloud/home", "Home"), calendar("icloud/work", "Work")}),
    group("source:google", "alex@gmail.com",
          {calendar("google/work", "Work"), calendar("google/family", "Family"),
           calendar("google/kids", "Kids")}),
    group("source:office", "Office", {calendar("office/work", "Work")}),
};

// One calendar shown under one mirror grouping and locale, with the note expected beneath it.
struct MirrorNoteCase {
    const char *name;
    // Each inner list is one set of identifiers that count as the same calendar. Its order
    // matters, because the note names the partners in that order.
    QList<QStringList> mirrors;
    const char *calendar; // shown in the first group that lists it
    const char *locale;
    const char *note; // nullptr: no note
};

// Sets the default locale for one row and restores it afterwards, since the default is global to
// the process and would otherwise leak into later tests.
class MirrorNoteTest : public ::testing::TestWithParam<MirrorNoteCase> {
protected:
    MirrorNoteTest() { QLocale::setDefault(QLocale(QString::fromLatin1(GetParam().locale))); }
    ~MirrorNoteTest() override { QLocale::setDefault(m_previous); }

private:
    // Default-constructed, so it copies the default locale in force. Members are initialised
    // before the constructor's body runs, which is why this holds the old locale and not the
    // row's.
    QLocale m_previous;
};

// Finds the row's calendar in kGroups and asks for its note in the section that lists it. The
// section matters: a partner in the same account is named by title alone, one in another account
// by title and account.
TEST_P(MirrorNoteTest, NamesThePartners)
{
    const MirrorNoteCase &row = GetParam();
    const QString id = QString::fromUtf8(row.calendar);
    for (const AccountGroup &section : kGroups) {
        for (const caldb::CalendarPtr &shown : section.calendars) {
            if (shown->calendarIdentifier != id)
                continue;
            // An absent note is an empty optional, not an empty string, and the two are told apart
            // below.
            const std::optional<QString> note =
                SettingsView::mirrorNote(*shown, section, kGroups, CalendarMirrors(row.mirrors));
            if (row.note)
                EXPECT_EQ(note, std::optional(QString::fromUtf8(row.note)));
            else
                EXPECT_EQ(note, std::nullopt);
            // Stops at the first match, so reaching the end of the loops means that the row names
            // an unknown calendar. That must fail, or a misspelt identifier would pass with
            // nothing checked.
            return;
        }
    }
    FAIL() << "no group lists " << row.calendar;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MirrorNoteTest,
    ::testing::Values(
        MirrorNoteCase{
            "in_no_group", {{u"google/work"_s, u"office/work"_s}}, "icloud/home", "en_US", nullptr},
        MirrorNoteCase{"partners_listed_nowhere",
                       {{u"icloud/home"_s, u"gone/one"_s, u"gone/two"_s}},
                       "icloud/home",
                       "en_US",
                       nullptr},
        MirrorNoteCase{"partner_in_same_account",
                       {{u"google/family"_s, u"google/kids"_s}},
                       "google/kids",
                       "en_US",
                       "Same as \u201CFamily\u201D, shown once"},
        MirrorNoteCase{"partner_in_other_account",
                       {{u"icloud/work"_s, u"office/work"_s}},
                       "icloud/work",
                       "en_US",
                       "Same as \u201CWork\u201D in Office, shown once"},
        MirrorNoteCase{"two_partners_in_group_order",
                       {{u"office/work"_s, u"icloud/work"_s, u"google/work"_s}},
                       "icloud/work",
                       "en_US",
                       "Same as \u201CWork\u201D in Office and \u201CWork\u201D in "
                       "alex@gmail.com, shown once"},
        MirrorNoteCase{"missing_partner_skipped",
                       {{u"icloud/home"_s, u"gone/one"_s, u"google/family"_s}},
                       "icloud/home",
                       "en_US",
                       "Same as \u201CFamily\u201D in alex@gmail.com, shown once"},
        MirrorNoteCase{"three_partners_us_list",
                       {{u"icloud/home"_s, u"icloud/work"_s, u"google/family"_s, u"google/kids"_s}},
                       "icloud/home",
                       "en_US",
                       "Same as \u201CWork\u201D, \u201CFamily\u201D in alex@gmail.com, and "
                       "\u201CKids\u201D in alex@gmail.com, shown once"},
        MirrorNoteCase{"three_partners_gb_list",
                       {{u"icloud/home"_s, u"icloud/work"_s, u"google/family"_s, u"google/kids"_s}},
                       "icloud/home",
                       "en_GB",
                       "Same as \u201CWork\u201D, \u201CFamily\u201D in alex@gmail.com and "
                       "\u201CKids\u201D in alex@gmail.com, shown once"}),
    [](const ::testing::TestParamInfo<MirrorNoteCase> &row) { return row.param.name; });

// ---- The form -----------------------------------------------------------------------------

QPalette palette(bool dark)
{
    // The fixed colour is passed for both light and dark, so the pictures do not depend on the
    // desktop's own colours.
    return testing_support::screenshotPalette(dark, QColor(0xf2, 0xf2, 0xf7));
}

// A form over a small database: an iCloud account (Home, Family), a Google account
// (Calendar, Family) and a local account (Calendar), with private settings.
class SettingsViewTest : public ::testing::Test {
protected:
    SettingsViewTest()
        : m_defaults(m_settingsDir.filePath(u"defaults.ini"_s))
    {
        // Rows must be in the database before store() reads it. Account and calendar names join
        // into identifiers such as "icloud/home". Two pairs of titles, Family and Calendar, are
        // repeated across accounts on purpose, so that a lookup by title would be ambiguous.
        m_db.addAccount(u"icloud"_s, u"caldav"_s, u"iCloud"_s);
        m_db.addCalendar(u"icloud"_s, u"home"_s, u"Home"_s, u"#34C759"_s);
        m_db.addCalendar(u"icloud"_s, u"family"_s, u"Family"_s, u"#FF9500"_s);
        m_db.addAccount(u"google"_s, u"caldav"_s, u"alex@gmail.com"_s);
        m_db.addCalendar(u"google"_s, u"primary"_s, u"Calendar"_s, u"#4285F4"_s);
        m_db.addCalendar(u"google"_s, u"family"_s, u"Family"_s, u"#DB4437"_s);
        m_db.addAccount(u"local"_s, u"local"_s, u"Mac"_s);
        m_db.addCalendar(u"local"_s, u"calendar"_s, u"Calendar"_s);
    }

    // Builds a store on the given root, or on the fixture's database when the root is empty, and
    // waits until it has loaded. Each call destroys the previous store, so a reference from an
    // earlier call must not be used afterwards.
    CalendarStore &store(const QString &root = {})
    {
        // The form was given the old store by reference, so it has to go before that store is
        // replaced.
        m_view.reset();
        CalendarStore::Dependencies dependencies;
        dependencies.databaseRoot = root.isEmpty() ? m_db.root() : root;
        // A fixed clock, noon on 10 March 2026, keeps the tests independent of the day they run.
        dependencies.now = [] { return QDateTime(QDate(2026, 3, 10), QTime(12, 0)); };
        dependencies.defaults = &m_defaults.defaults();
        // The load is driven by the helper below instead of starting by itself, so the store is
        // ready when this method returns.
        dependencies.startInitialScan = false;
        m_store = std::make_unique<CalendarStore>(std::move(dependencies));
        EXPECT_TRUE(store_testing::loaded(*m_store));
        return *m_store;
    }

    // Shows a form on the store and replaces any earlier one, which makes pointers to the earlier
    // form's widgets invalid. The list of opened URLs is not cleared here.
    SettingsView &open(CalendarStore &store, BuildInfo info = kBuild)
    {
        SettingsOptions options;
        options.buildInfo = std::move(info);
        // Records the address instead of starting a browser, so tests can compare what a link
        // would open.
        options.openUrl = [this](const QUrl &url) { m_opened.append(url); };
        // The form gets no parent, so the unique_ptr is its sole owner.
        m_view = std::make_unique<SettingsView>(store, nullptr, std::move(options));
        m_view->resize(480, 900);
        m_view->show();
        // Lets the pending show and layout events run, so that visibility, sizes and click
        // positions are real when the caller looks.
        QCoreApplication::processEvents();
        return *m_view;
    }

    // The form's visible sections from top to bottom: their names, and for an account
    // section its header.
    QStringList sections() const
    {
        QStringList result;
        // Walks the form's layout, not its child list, because children come in order of creation
        // while the layout gives the order on screen.
        const auto *form = m_view->findChild<QWidget *>(u"settingsForm"_s);
        // A lambda cannot name itself, so it receives itself as an argument in order to recurse.
        const auto collect = [&result](const QLayout &layout, const auto &self) -> void {
            for (int i = 0; i < layout.count(); ++i) {
                const QWidget *widget = layout.itemAt(i)->widget();
                // Spacers and nested layouts have no widget and are skipped. isHidden() is true
                // for a widget that was itself hidden, so a section that is merely scrolled out of
                // sight still counts.
                if (!widget || widget->isHidden())
                    continue;
                // The accounts sit in a container of their own. It is replaced by its contents, so
                // the result is one flat list.
                if (widget->objectName() == u"accountSections"_s) {
                    self(*widget->layout(), self);
                    continue;
                }
                QString line = widget->objectName();
                // With a header the entry becomes, for example, "accountSection-source:icloud:
                // iCloud"; without one it stays the bare object name.
                if (const auto *header = widget->findChild<QLabel *>(u"accountHeader"_s))
                    line += u": "_s + header->text();
                result.append(line);
            }
        };
        collect(*form->layout(), collect);
        return result;
    }

    // Looks the row up afresh on each call and gives null if there is none. Do not keep the
    // pointer across a change of the mirror groups, since the rows are built again then.
    CalendarToggle *toggle(const QString &identifier) const
    {
        return m_view->findChild<CalendarToggle *>(u"calendarToggle-"_s + identifier);
    }

    QString labelText(const QString &name) const
    {
        // A missing label yields a marker text, so the comparison fails with a readable message
        // instead of crashing on a null pointer.
        const auto *label = m_view->findChild<QLabel *>(name);
        return label ? label->text() : u"<missing>"_s;
    }

    // Holds the commit already cut to seven characters, as the form receives it. Also the default
    // argument of open().
    static inline const BuildInfo kBuild{u"1.4"_s, u"57"_s, u"app.quillmere.Quillmere"_s,
                                         u"abcdef0"_s};

    // The order of these members matters. The defaults file lies in the settings directory, so the
    // directory comes first. Destruction runs backwards, so the form goes before its store, and
    // the store before the defaults and the database it was given.
    TempDatabase m_db;
    QTemporaryDir m_settingsDir;
    ScopedStandardUserDefaults m_defaults;
    ScopedMainBundle m_bundle{
        {{QString::fromLatin1(BundleKey::kKeychainGroup), QStringLiteral("$(TeamPrefix)")}}};
    std::unique_ptr<CalendarStore> m_store;
    std::unique_ptr<SettingsView> m_view;
    QList<QUrl> m_opened;
};

TEST_F(SettingsViewTest, ShowsTheSectionsInOrder)
{
    const SettingsView &view = open(store());
    // The Google account was stored as "caldav", like iCloud, yet its header is marked as Google.
    // The local account's stored name, "Mac", gives way to a fixed title.
    EXPECT_EQ(sections(),
              (QStringList{u"declinedSection"_s, u"accountSection-source:icloud"_s + u": iCloud"_s,
                           u"accountSection-source:google"_s + u": alex@gmail.com \u00B7 Google"_s,
                           u"accountSection-source:local"_s + u": On This Computer"_s,
                           u"aboutSection"_s}));
    // Rows are named by calendar identifier: both "Calendar" rows are told apart.
    QStringList rows;
    for (const CalendarToggle *row : view.calendarToggles())
        rows.append(row->objectName());
    // Rows are expected by title within each account, not in the order added: Family stands above
    // Home although Home was inserted first.
    EXPECT_EQ(rows,
              (QStringList{u"calendarToggle-icloud/family"_s, u"calendarToggle-icloud/home"_s,
                           u"calendarToggle-google/primary"_s, u"calendarToggle-google/family"_s,
                           u"calendarToggle-local/calendar"_s}));
    EXPECT_TRUE(view.findChild<QToolButton *>(u"settingsClose"_s));
}

TEST_F(SettingsViewTest, PlacesOtherSectionsInTheirSlots)
{
    SettingsView &view = open(store());
    auto *finder = new QLabel(u"finder"_s);
    finder->setObjectName(u"finderSection"_s);
    // The finder is placed first although its slot is the lower one, which shows that the slot
    // decides the position and not the order of the calls.
    view.placeSection(SettingsSlot::eventFinder, finder);
    auto *grid = new QLabel(u"grid"_s);
    grid->setObjectName(u"gridSection"_s);
    view.placeSection(SettingsSlot::timeGrid, grid);
    const QStringList shown = sections();
    ASSERT_GE(shown.size(), 3);
    // The names listed are those of the slots, because the placed labels sit inside them. The test
    // above, which places nothing, expects no slot in its list, so an empty slot takes up no
    // place.
    EXPECT_EQ(shown.mid(0, 3), (QStringList{u"declinedSection"_s, u"timeGridSettingsSlot"_s,
                                            u"eventFinderSettingsSlot"_s}));
    EXPECT_TRUE(grid->isVisible());
    EXPECT_TRUE(finder->isVisible());
}

TEST_F(SettingsViewTest, NotesMirrorsAndShowsAGroupTogether)
{
    CalendarStore &calendars = store();
    calendars.setMirrors(CalendarMirrors({{u"icloud/family"_s, u"google/family"_s}}));
    open(calendars);
    ASSERT_TRUE(toggle(u"icloud/family"_s));
    EXPECT_EQ(toggle(u"icloud/family"_s)->mirrorNote(),
              u"Same as \u201CFamily\u201D in alex@gmail.com, shown once"_s);
    EXPECT_EQ(toggle(u"google/family"_s)->mirrorNote(),
              u"Same as \u201CFamily\u201D in iCloud, shown once"_s);
    EXPECT_EQ(toggle(u"icloud/home"_s)->mirrorNote(), QString());
    // Without a note the label must not exist at all; an empty one could still take up space in
    // the row.
    EXPECT_FALSE(toggle(u"icloud/home"_s)->findChild<QLabel *>(u"mirrorNote"_s));

    // Turning one member off hides the group; both switches follow, and back on.
    QTest::mouseClick(toggle(u"google/family"_s)->switchButton(), Qt::LeftButton);
    QCoreApplication::processEvents();
    // One click has to hide both members of the group, as they stand for the same calendar. The
    // unrelated row stays on.
    EXPECT_EQ(calendars.hiddenCalendarIDs(),
              (QSet<QString>{u"icloud/family"_s, u"google/family"_s}));
    EXPECT_FALSE(toggle(u"icloud/family"_s)->isOn());
    EXPECT_FALSE(toggle(u"google/family"_s)->isOn());
    EXPECT_TRUE(toggle(u"icloud/home"_s)->isOn());
    // The second click goes to the other member, so each of the two is shown to control the whole
    // group.
    QTest::mouseClick(toggle(u"icloud/family"_s)->switchButton(), Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_TRUE(calendars.hiddenCalendarIDs().isEmpty());
    EXPECT_TRUE(toggle(u"google/family"_s)->isOn());

    // A new grouping from the store rebuilds the notes.
    calendars.setMirrors(CalendarMirrors());
    QCoreApplication::processEvents();
    // The row is looked up again because the regrouping rebuilt it.
    ASSERT_TRUE(toggle(u"icloud/family"_s));
    EXPECT_EQ(toggle(u"icloud/family"_s)->mirrorNote(), QString());
}

TEST_F(SettingsViewTest, FollowsHiddenCalendarsAndTheDeclinedSwitch)
{
    CalendarStore &calendars = store();
    // Hidden before the form opens, so this checks the state a row starts with and not a later
    // update.
    calendars.setHiddenCalendarIDs({u"local/calendar"_s});
    SettingsView &view = open(calendars);
    EXPECT_FALSE(toggle(u"local/calendar"_s)->isOn());
    // A click on the row, off the switch, turns it too.
    QTest::mouseClick(toggle(u"local/calendar"_s), Qt::LeftButton, {}, QPoint(40, 10));
    EXPECT_TRUE(calendars.hiddenCalendarIDs().isEmpty());
    EXPECT_TRUE(toggle(u"local/calendar"_s)->isOn());

    auto *declined = view.findChild<FormSwitch *>(u"showDeclinedSwitch"_s);
    ASSERT_TRUE(declined);
    EXPECT_FALSE(declined->isChecked());
    QTest::mouseClick(declined, Qt::LeftButton);
    EXPECT_TRUE(calendars.showDeclined());
    // Its row's title turns it too.
    QTest::mouseClick(view.findChild<QWidget *>(u"showDeclinedRow"_s), Qt::LeftButton, {},
                      QPoint(40, 10));
    EXPECT_FALSE(calendars.showDeclined());
    QTest::mouseClick(declined, Qt::LeftButton);
    EXPECT_TRUE(calendars.showDeclined());
    // Here the change comes from the store. No events are processed before the check, so the
    // switch must follow at once.
    calendars.setShowDeclined(false);
    EXPECT_FALSE(declined->isChecked());
}

TEST_F(SettingsViewTest, LinksGoogleAccountsToTheirSyncPage)
{
    const SettingsView &view = open(store());
    const QList<GoogleSyncFooter *> footers = view.findChildren<GoogleSyncFooter *>();
    // Exactly one footer for three accounts: iCloud and the local account must not get one. The
    // check also guards the front() calls below.
    ASSERT_EQ(footers.size(), 1);
    const QWidget *google = view.findChild<QWidget *>(u"accountSection-source:google"_s);
    ASSERT_TRUE(google);
    EXPECT_TRUE(google->isAncestorOf(footers.front()));
    auto *link = footers.front()->findChild<FormLink *>(u"googleSyncLink"_s);
    ASSERT_TRUE(link);
    QTest::mouseClick(link, Qt::LeftButton);
    ASSERT_EQ(m_opened.size(), 1);
    // The address is built from the account's name, so the link leads to the page of that very
    // account.
    EXPECT_EQ(m_opened.front(), AccountKinds::googleSyncURL(u"alex@gmail.com"_s));
}

TEST_F(SettingsViewTest, ShowsBuildInformationAndLinks)
{
    // A form's build information with the text expected for its kind. The second row has no
    // commit, so "Release" must stand alone without a separator.
    struct Shown {
        BuildInfo info;
        const char *build;
    };
    for (const Shown &shown : {Shown{kBuild, "Release \u00B7 abcdef0"},
                               Shown{BuildInfo{u"1.4"_s, u"57"_s, u"?"_s, {}}, "Release"}}) {
        SCOPED_TRACE(shown.build);
        // Each round makes a new store and form. After the loop m_view is the form of the last
        // round, and the link clicks below go to that one.
        SettingsView &view = open(store(), shown.info);
        EXPECT_EQ(labelText(u"versionValue"_s), u"1.4 (57)"_s);
        EXPECT_EQ(labelText(u"buildValue"_s), QString::fromUtf8(shown.build));
        EXPECT_EQ(labelText(u"bundleIDValue"_s), shown.info.bundleID);
        // The identifier must be selectable with the mouse so that a user can copy it.
        EXPECT_TRUE(view.findChild<QLabel *>(u"bundleIDValue"_s)->textInteractionFlags()
                    & Qt::TextSelectableByMouse);
    }
    m_opened.clear();
    QTest::mouseClick(m_view->findChild<FormLink *>(u"privacyPolicyLink"_s), Qt::LeftButton);
    QTest::mouseClick(m_view->findChild<FormLink *>(u"supportLink"_s), Qt::LeftButton);
    EXPECT_EQ(m_opened, (QList<QUrl>{QUrl(u"https://quillmere.app/quillmere/privacy"_s),
                                     QUrl(u"https://quillmere.app/support?app=Quillmere"_s)}));
}

// Tab follows the form from top to bottom, whenever each part was built: the declined switch,
// the sections placed later, the accounts read after the form was made, then the about links.
TEST_F(SettingsViewTest, TabFollowsTheFormFromTopToBottom)
{
    SettingsView &view = open(store());
    auto *finder = new QLineEdit;
    finder->setObjectName(u"finderField"_s);
    // Finder before grid, and the accounts rebuilt last: the order of creation now differs from
    // the order on screen. Qt's focus chain follows creation unless it is set otherwise, so a form
    // that did not arrange it would fail.
    view.placeSection(SettingsSlot::eventFinder, finder);
    auto *grid = new QLineEdit;
    grid->setObjectName(u"gridField"_s);
    view.placeSection(SettingsSlot::timeGrid, grid);
    // The accounts are built again after a change of the mirror groups.
    m_store->setMirrors(CalendarMirrors({{u"icloud/family"_s, u"google/family"_s}}));
    QCoreApplication::processEvents();

    QStringList chain;
    // The focus chain is a ring, so the walk ends when it comes back to the form itself.
    for (QWidget *widget = view.nextInFocusChain(); widget != &view;
         widget = widget->nextInFocusChain()) {
        // The ring also holds labels, containers and hidden widgets; these are left out because
        // Tab does not stop there.
        if (!(widget->focusPolicy() & Qt::TabFocus) || !widget->isVisible())
            continue;
        // In a calendar row the focus belongs to the inner switch, so the name is taken from the
        // row around it, which carries the identifier.
        const auto *row = qobject_cast<CalendarToggle *>(widget->parentWidget());
        chain.append(row ? row->objectName() : widget->objectName());
    }
    EXPECT_EQ(chain,
              (QStringList{u"settingsClose"_s, u"settingsScroll"_s, u"showDeclinedSwitch"_s,
                           u"gridField"_s, u"finderField"_s, u"calendarToggle-icloud/family"_s,
                           u"calendarToggle-icloud/home"_s, u"calendarToggle-google/primary"_s,
                           u"calendarToggle-google/family"_s, u"googleSyncLink"_s,
                           u"calendarToggle-local/calendar"_s, u"privacyPolicyLink"_s,
                           u"supportLink"_s}));
}

// What a screen reader reads: the scrolling form by name, the about values as themselves
// labelled by their titles, and the web links as links that open their pages.
TEST_F(SettingsViewTest, ReadsValuesUnderTheirTitlesAndLinksAsLinks)
{
    // Turned on before the form is built, so that its widgets are created with accessibility in
    // use.
    QAccessible::setActive(true);
    SettingsView &view = open(store());
    QAccessibleInterface *scroll =
        QAccessible::queryAccessibleInterface(view.findChild<QScrollArea *>(u"settingsScroll"_s));
    ASSERT_TRUE(scroll);
    EXPECT_EQ(scroll->text(QAccessible::Name), u"Settings"_s);

    struct Value {
        const char *name;
        QString value;
        QString title;
    };
    for (const Value &row :
         {Value{"versionValue", u"1.4 (57)"_s, u"Version"_s},
          Value{"buildValue", u"Release \u00B7 abcdef0"_s, u"Build"_s},
          Value{"bundleIDValue", u"app.quillmere.Quillmere"_s, u"Bundle ID"_s}}) {
        SCOPED_TRACE(row.name);
        QAccessibleInterface *value = QAccessible::queryAccessibleInterface(
            view.findChild<QLabel *>(QString::fromLatin1(row.name)));
        ASSERT_TRUE(value);
        // A label's accessible name could be replaced by its title, and then the value would not
        // be read at all. The name must be the value, and the title is reached through the label
        // relation.
        EXPECT_EQ(value->text(QAccessible::Name), row.value);
        const auto labels = value->relations(QAccessible::Label);
        // Exactly one label: with none the value would be read without context, and the line below
        // would have nothing to look at.
        ASSERT_EQ(labels.size(), 1);
        EXPECT_EQ(labels.front().first->text(QAccessible::Name), row.title);
    }

    m_opened.clear();
    // The order of these names is the order in which the presses add their addresses, and the list
    // below relies on it.
    for (const char *name : {"privacyPolicyLink", "supportLink", "googleSyncLink"}) {
        SCOPED_TRACE(name);
        QAccessibleInterface *link = QAccessible::queryAccessibleInterface(
            view.findChild<FormLink *>(QString::fromLatin1(name)));
        ASSERT_TRUE(link);
        EXPECT_EQ(link->role(), QAccessible::Link);
        const QString linkName = link->text(QAccessible::Name);
        EXPECT_FALSE(linkName.isEmpty());
        EXPECT_EQ(linkName, linkName.trimmed()); // read without the space left for the symbol
        ASSERT_TRUE(link->actionInterface());
        // Presses the link as a screen reader would, without a mouse event, so the link must open
        // its page on this route too.
        link->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    }
    EXPECT_EQ(m_opened, (QList<QUrl>{QUrl(u"https://quillmere.app/quillmere/privacy"_s),
                                     QUrl(u"https://quillmere.app/support?app=Quillmere"_s),
                                     AccountKinds::googleSyncURL(u"alex@gmail.com"_s)}));
}

// Secondary text (account headers, footers, the about values) and links (the Google sync link,
// Privacy Policy, Support) reach the contrast of normal text on the window and on the cards,
// light and dark, also with a desktop accent too pale to be read as it is.
TEST_F(SettingsViewTest, TextReachesTheContrastOfNormalText)
{
    // The accent, #3DAEE9, has a contrast of only about 2.5 to 1 on the white base, so using it
    // unchanged for links would fail the test.
    QPalette paleAccent;
    paleAccent.setColor(QPalette::Window, QColor(0xef, 0xf0, 0xf1));
    paleAccent.setColor(QPalette::WindowText, QColor(0x23, 0x26, 0x29));
    paleAccent.setColor(QPalette::Base, Qt::white);
    paleAccent.setColor(QPalette::Text, QColor(0x23, 0x26, 0x29));
    paleAccent.setColor(QPalette::Highlight, QColor(0x3d, 0xae, 0xe9));
    struct Case {
        const char *name;
        QPalette palette;
    };
    // One form goes through all three palettes, so colours derived from one palette must be
    // derived again when the next is set.
    SettingsView &view = open(store());
    for (const Case &shown : {Case{"light", palette(false)}, Case{"dark", palette(true)},
                              Case{"pale accent", paleAccent}}) {
        SCOPED_TRACE(shown.name);
        view.setPalette(shown.palette);
        QCoreApplication::processEvents();
        const QList<testing_support::TextOnBackground> measured =
            testing_support::textContrasts(view.palette());
        // A fixed count, so that a pair dropped from the measurement is noticed instead of passing
        // silently.
        ASSERT_EQ(measured.size(), 8);
        for (const testing_support::TextOnBackground &pair : measured)
            EXPECT_GE(pair.ratio, 4.5) << qPrintable(pair.name);
        // The link in the footer is drawn in the role measured.
        const auto *link = view.findChild<FormLink *>(u"googleSyncLink"_s);
        ASSERT_TRUE(link);
        const auto *text = link->findChild<QLabel *>();
        ASSERT_TRUE(text);
        // The measurement works on the palette alone. This ties it to the screen: the text label's
        // own colour must be the link colour that was measured.
        EXPECT_EQ(text->palette().color(text->foregroundRole()),
                  view.palette().color(QPalette::Link));
    }
}

TEST_F(SettingsViewTest, WithoutAccessOffersTheOtherSections)
{
    // The store is pointed at a path other than the fixture's database, so no accounts can be read
    // and just the sections that need none remain.
    SettingsView &view = open(store(m_db.path(u"missing"_s)));
    EXPECT_EQ(sections(), (QStringList{u"declinedSection"_s, u"aboutSection"_s}));
    EXPECT_TRUE(view.calendarToggles().isEmpty());

    // Access granted while the form is open: the accounts appear once the database is read.
    m_store->requestAccess();
    ASSERT_TRUE(store_testing::loaded(*m_store));
    QCoreApplication::processEvents();
    // One row, not the fixture's five, because the store still uses the other root. The three
    // sections are the declined switch, that one account and the about section.
    ASSERT_EQ(view.calendarToggles().size(), 1);
    EXPECT_EQ(sections().size(), 3);
}

TEST_F(SettingsViewTest, CloseButtonDismissesTheSheet)
{
    SettingsView &view = open(store());
    ASSERT_TRUE(view.isVisible());
    // The form is still owned by the fixture and is asked for its visibility afterwards, so
    // closing must hide it and not delete it.
    testing_support::clickAt(*view.findChild<QToolButton *>(u"settingsClose"_s));
    EXPECT_FALSE(view.isVisible());
}

// The form light and dark, and in a narrow sheet with a long title and a long account name.
// Set QUILLMERE_SCREENSHOT_DIR to keep the pictures.
TEST_F(SettingsViewTest, PaintsLightAndDark)
{
    // Added before store() is called, since the store reads the database there. The long names
    // test the narrow picture, where they could push the switches out of view.
    m_db.addAccount(u"work"_s, u"caldav"_s, u"someone.with.a.long.name@example-company.com"_s);
    m_db.addCalendar(u"work"_s, u"long"_s,
                     u"Quarterly planning, reviews and the all-hands of the platform team"_s,
                     u"#AF52DE"_s);
    CalendarStore &calendars = store();
    calendars.setMirrors(CalendarMirrors({{u"icloud/family"_s, u"google/family"_s}}));
    calendars.setHiddenCalendarIDs({u"local/calendar"_s});
    struct Shot {
        bool dark;
        int width;
        const char *name;
    };
    for (const Shot &shot :
         {Shot{false, 480, "settings-light.png"}, Shot{true, 480, "settings-dark.png"},
          Shot{false, 320, "settings-narrow-light.png"}}) {
        // Each picture gets a new form on the same store. The previous form takes its placed
        // sections with it, so they are created again below.
        SettingsView &view = open(calendars);
        view.placeSection(SettingsSlot::timeGrid, new TimeGridSettingsSection);
        // A fixed status, so the section looks the same whatever the machine running the test
        // offers.
        auto *finder = new EventFinderSettingsSection([] {
            return AppleIntelligence::Status{AppleIntelligence::Status::Availability::notRunning,
                                             {}};
        });
        view.placeSection(SettingsSlot::eventFinder, finder);
        view.resize(shot.width, 1400);
        view.setPalette(palette(shot.dark));
        QCoreApplication::processEvents();
        const QImage image = view.grab().toImage();
        ASSERT_FALSE(image.isNull());
        // The window's background around the cards, and the secondary text role derived
        // from the palette in use.
        EXPECT_EQ(image.pixelColor(4, image.height() / 2),
                  palette(shot.dark).color(QPalette::Window));
        const QColor secondary = view.palette().color(QPalette::PlaceholderText);
        // rgb() leaves out transparency, so the secondary colour must share its red, green and
        // blue with the window's text. It is lighter to the eye through its alpha alone, which the
        // next check requires to be below 1.
        EXPECT_EQ(secondary.rgb(), palette(shot.dark).color(QPalette::WindowText).rgb());
        EXPECT_LT(secondary.alphaF(), 1.0F);
        // Every switch lies wholly inside the sheet: nothing is pushed off its right edge.
        for (const CalendarToggle *row : view.calendarToggles()) {
            // The switch's position is relative to its row, so it is translated to the form's
            // coordinates before the comparison.
            const QRect shown(row->switchButton()->mapTo(&view, QPoint(0, 0)),
                              row->switchButton()->size());
            EXPECT_TRUE(view.rect().contains(shown)) << row->objectName().toStdString();
        }
        // The finder's section follows the time grid's, inside the sheet's width.
        const QWidget *grid = view.findChild<QWidget *>(u"timeGridSettings"_s);
        ASSERT_TRUE(grid);
        const QRect finderShown(finder->mapTo(&view, QPoint(0, 0)), finder->size());
        // The mapped point is the first pixel row below the grid, and one less is the grid's last
        // row. With the grid at 100 and 200 high, the point is 300 and the finder's top must be
        // greater than 299, so touching sections pass and overlapping ones fail.
        EXPECT_GT(finderShown.top(), grid->mapTo(&view, QPoint(0, grid->height())).y() - 1);
        // QRect::right() is the last column inside, so at a width of 320 both sides may be 319.
        EXPECT_LE(finderShown.right(), view.rect().right());
        EXPECT_TRUE(testing_support::saveScreenshot(image, QString::fromLatin1(shot.name)));
    }
}

} // namespace
