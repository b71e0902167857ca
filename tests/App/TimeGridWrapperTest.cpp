// The time grid as the window shows it: its stored settings, the settings section, the
// anchor reported to the window and reloading on a change of the store.

#include "TimeGridCanvas.h"
#include "TimeGridColumnView.h"
#include "TimeGridSettings.h"
#include "TimeGridSettingsSection.h"
#include "TimeGridView.h"

#include "Bundle/Bundle.h"
#include "CalendarStore.h"
#include "Defaults/UserDefaults.h"
#include "UI/LoadingIndicator.h"

#include "ScreenshotPalette.h"
#include "StoreTesting.h"
#include "TempDatabase.h"

#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using store_testing::loaded;

namespace {

// One row of the clamping table: the raw start and end as they might sit in the settings, and the
// range they must come out as. The inputs are 64-bit and unchecked, so a row may hold an hour no
// day has.
struct ClampCase {
    const char *name;
    qint64 start;
    qint64 end;
    TimeGridHourRange range;
};

class TimeGridFitClamp : public ::testing::TestWithParam<ClampCase> {};

TEST_P(TimeGridFitClamp, KeepsTheStoredHoursInRange)
{
    EXPECT_EQ(TimeGridSettings::clamped(GetParam().start, GetParam().end), GetParam().range);
}

// The rows pin both limits: the start ends up within 0 to 23 and the end between one hour past the
// start and 24. In StartPastEnd, 30 drops to 23, and the end of 10 then has to rise to 24, the one
// hour left after it. EmptyRange keeps its start and gains an hour, 8 to 9.
INSTANTIATE_TEST_SUITE_P(Hours, TimeGridFitClamp,
                         ::testing::Values(ClampCase{"Defaults", 8, 20, {8, 20}},
                                           ClampCase{"StartPastEnd", 30, 10, {23, 24}},
                                           ClampCase{"NegativeStart", -3, 20, {0, 20}},
                                           ClampCase{"EmptyRange", 8, 8, {8, 9}},
                                           ClampCase{"EndPastMidnight", 8, 99, {8, 24}}),
                         [](const ::testing::TestParamInfo<ClampCase> &row) {
                             // GoogleTest appends this to the test's name, so each row needs a
                             // unique name of letters, digits or underscores.
                             return row.param.name;
                         });

// Private settings and a small database, "today" being Tuesday 10 March 2026.
class TimeGridWrapper : public ::testing::Test {
protected:
    // m_settingsDir is declared before m_defaults, so its path exists when the settings file is
    // named. The calendar goes into the database here, before a test opens a store on it.
    TimeGridWrapper()
        : m_defaults(m_settingsDir.filePath(QStringLiteral("defaults.ini")))
    {
        m_db.addCalendar(QStringLiteral("work"), QStringLiteral("main"), {},
                         QStringLiteral("#3478F6"));
    }

    // `waitForLoad` false: the view opens while the store may still read the database.
    TimeGridView &open(const TimeGridSpan &span, const QDateTime &anchor, bool waitForLoad = true)
    {
        CalendarStore::Dependencies dependencies;
        dependencies.databaseRoot = m_db.root();
        // Reads m_now at each call, so a test that moves the member moves the store's clock too.
        dependencies.now = [this] { return m_now; };
        dependencies.defaults = &m_defaults.defaults();
        dependencies.startInitialScan = false;
        m_store = std::make_unique<CalendarStore>(std::move(dependencies));
        if (waitForLoad) {
            // EXPECT, not ASSERT: a fatal assertion returns without a value, which a function
            // returning a reference cannot do.
            EXPECT_TRUE(loaded(*m_store));
        }
        m_view = std::make_unique<TimeGridView>(span, anchor, *m_store, fixedClock(m_now));
        m_view->resize(800, 600);
        m_view->show();
        // Handles the events that showing the view has queued, so that tests read a grid already
        // laid out at 800 by 600.
        QCoreApplication::processEvents();
        return *m_view;
    }

    // The settings section takes no settings object when it is built, so tests share values with
    // it through the standard defaults.
    [[nodiscard]] UserDefaults &defaults() { return UserDefaults::standard(); }

    // Declared ahead of m_now, so that the local noon below is made with New York as the time
    // zone, and destroyed after everything that relies on it.
    testing_support::ScopedTimeZone m_zone{"America/New_York"};
    testing_support::TempDatabase m_db;
    QTemporaryDir m_settingsDir;
    ScopedStandardUserDefaults m_defaults;
    ScopedMainBundle m_bundle{
        {{QString::fromLatin1(BundleKey::kKeychainGroup), QStringLiteral("$(TeamPrefix)")}}};
    QDateTime m_now = QDateTime(QDate(2026, 3, 10), QTime(12, 0));
    std::unique_ptr<CalendarStore> m_store;
    // Declared after m_store, so it is destroyed first: the view is built on a reference to the
    // store.
    std::unique_ptr<TimeGridView> m_view;
};

TEST_F(TimeGridWrapper, FreshDefaultsFitEightToEightAndFollowTheSection)
{
    TimeGridView &view = open(TimeGridSpan::week(), m_now);
    // Stops the test here if no hours are fitted, since the next line dereferences the optional.
    ASSERT_TRUE(view.canvas()->fitHours());
    EXPECT_EQ(*view.canvas()->fitHours(), (TimeGridHourRange{8, 20}));
    EXPECT_EQ(view.canvas()->metrics().startHour, 8);

    // The section and the view are never connected to each other. The click reaches the grid
    // through the stored setting alone.
    TimeGridSettingsSection section;
    section.fitToggle()->click();
    EXPECT_EQ(defaults().boolValue(TimeGridSettings::kFitHoursKey), false);
    EXPECT_FALSE(view.canvas()->fitHours());
    EXPECT_EQ(view.canvas()->metrics().startHour, 0);
    EXPECT_EQ(view.canvas()->metrics().endHour, 24);
    // The section is never shown, so isVisible() would be false whatever the toggle did;
    // isHidden() tells the picker's own state.
    EXPECT_TRUE(section.startPicker()->isHidden());
    EXPECT_EQ(section.footer()->text(),
              QStringLiteral("Shows all 24 hours. Scroll to move through the day; pinch to zoom."));
}

TEST_F(TimeGridWrapper, SectionPickersClampAndMoveTheEnd)
{
    defaults().setInteger(TimeGridSettings::kFitStartKey, 30);
    defaults().setInteger(TimeGridSettings::kFitEndKey, 10);
    TimeGridSettingsSection section;
    EXPECT_EQ(section.startPicker()->currentData().toInt(), 23);
    // 30 and 10 clamp to 23 and 24, and the end picker offers only hours after the start, which
    // leaves 24.
    ASSERT_EQ(section.endPicker()->count(), 1);
    EXPECT_EQ(section.endPicker()->itemText(0), QStringLiteral("Midnight"));

    const auto choose = [&section](int hour) {
        QComboBox *picker = section.startPicker();
        const int row = picker->findData(hour);
        picker->setCurrentIndex(row);
        // setCurrentIndex() does not emit activated(), which Qt keeps for a choice by the user, so
        // the choice is signalled by hand.
        Q_EMIT picker->activated(row);
    };
    // Against the clamped end (24), no start of the day moves the end.
    choose(19);
    // The stored end stays at 10, as 19 lies before the clamped end of 24. The picker shows the
    // pair 19 and 10 clamped again, hence 20.
    EXPECT_EQ(defaults().integer(TimeGridSettings::kFitEndKey), 10);
    EXPECT_EQ(section.endPicker()->currentData().toInt(), 20);

    defaults().setInteger(TimeGridSettings::kFitEndKey, 20);
    choose(8);
    choose(21);
    EXPECT_EQ(defaults().integer(TimeGridSettings::kFitStartKey), 21);
    // 21 is not before the stored end of 20, so the end is pushed to one hour past the new start,
    // 22. Choosing 19 afterwards does not bring the 20 back.
    EXPECT_EQ(defaults().integer(TimeGridSettings::kFitEndKey), 22);
    choose(19);
    EXPECT_EQ(defaults().integer(TimeGridSettings::kFitEndKey), 22);
    EXPECT_EQ(section.startPicker()->itemText(8), QStringLiteral("8 AM"));
}

TEST_F(TimeGridWrapper, ReportsScrolledPagesButNotItsOwnEcho)
{
    TimeGridView &view = open(TimeGridSpan::week(), QDateTime(QDate(2026, 3, 8), QTime()));
    QSignalSpy anchors(&view, &TimeGridView::anchorChanged);
    QCoreApplication::processEvents();
    EXPECT_EQ(anchors.count(), 0); // the week starts on the anchor: nothing to report

    // The window moves the anchor to a Wednesday: the grid shows that week from its Sunday and
    // leaves the Wednesday to the window.
    view.setAnchor(QDateTime(QDate(2026, 3, 25), QTime(15, 0)));
    TimeGridCanvas &canvas = *view.canvas();
    // Ends the glide at once. The event rounds after it give a late report time to arrive, so a
    // count of zero means that none was sent.
    canvas.finishScrolling();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(canvas.date(canvas.nearestIndex()).date(), QDate(2026, 3, 22));
    EXPECT_EQ(anchors.count(), 0);
    EXPECT_EQ(view.anchor().date(), QDate(2026, 3, 25));

    // The user pages on once the grid is there: one report per page, of its first day.
    canvas.setHorizontalOffset(canvas.horizontalOffset() + 7 * canvas.metrics().columnWidth);
    EXPECT_EQ(anchors.count(), 1);
    EXPECT_EQ(view.anchor().date(), QDate(2026, 3, 29));
    // The window handing back what it was told moves nothing and reports nothing.
    view.setAnchor(view.anchor());
    QCoreApplication::processEvents();
    EXPECT_EQ(anchors.count(), 1);
}

TEST_F(TimeGridWrapper, ReloadsOnceForEachNewRevision)
{
    TimeGridView &view = open(TimeGridSpan::days(3), m_now);
    const qint64 before = view.canvas()->revision();
    m_store->invalidate();
    // The test runs no event loop after invalidate(), so the view has to take up the new revision
    // during that call.
    EXPECT_NE(view.canvas()->revision(), before);
    EXPECT_EQ(view.canvas()->revision(), m_store->revision());
    const qint64 after = view.canvas()->revision();
    view.setAnchor(m_now.addDays(1));
    EXPECT_EQ(view.canvas()->revision(), after);
}

struct LoadingSpan {
    const char *name;
    TimeGridSpan span;
};

// Adds the parameter to the existing fixture through WithParamInterface, as TestWithParam would
// bring in a second ::testing::Test base.
class TimeGridLoading : public TimeGridWrapper, public ::testing::WithParamInterface<LoadingSpan> {
protected:
    // The titles the live columns show.
    [[nodiscard]] QStringList shownTitles() const
    {
        QStringList titles;
        // Goes through every day of the strip, not just those on screen, so an event found in two
        // columns would be listed twice.
        for (const TimeGridDay &day : m_view->canvas()->strip().days()) {
            for (const CalEvent &event : day.column->events())
                titles.append(event.title);
        }
        return titles;
    }

    void saveScreenshots(const char *state)
    {
        // Light comes first and dark last, so the view keeps the dark palette afterwards; each
        // call sets both again. A file is named like timegrid-Day-loading-light.png.
        for (const bool dark : {false, true}) {
            m_view->setPalette(testing_support::screenshotPalette(dark));
            const QString name = QStringLiteral("timegrid-%1-%2-%3.png")
                                     .arg(QLatin1String(GetParam().name), QLatin1String(state),
                                          dark ? QStringLiteral("dark") : QStringLiteral("light"));
            EXPECT_TRUE(testing_support::saveScreenshot(m_view->grab().toImage(), name));
        }
    }
};

// Until the store has read the database the grid lies under the loading indicator, in every
// mode; once read, the indicator goes and the columns show their events.
TEST_P(TimeGridLoading, LiesUnderTheLoadingIndicatorUntilTheDatabaseIsRead)
{
    m_db.addItem(QStringLiteral("work"), QStringLiteral("main"), QStringLiteral("a.ics"),
                 store_testing::item("a", "Standup", "20260310T090000", "20260310T093000"));
    // Taken before the store is opened, so that its read cannot finish before the loading state
    // has been checked.
    store_testing::HeldThreads held;
    TimeGridView &view = open(GetParam().span, m_now, false);
    ASSERT_TRUE(m_store->isLoading());
    auto *loading = view.findChild<LoadingIndicator *>(QStringLiteral("loadingIndicator"));
    ASSERT_TRUE(loading);
    EXPECT_TRUE(loading->isVisible());
    // Qt paints later siblings over earlier ones, so being the last child puts the indicator on
    // top.
    EXPECT_EQ(view.children().last(), loading); // above the canvas
    EXPECT_EQ(loading->geometry(), view.rect());
    // The columns already exist while loading; only their events are missing.
    EXPECT_FALSE(view.canvas()->strip().days().isEmpty());
    EXPECT_TRUE(shownTitles().isEmpty());
    saveScreenshots("loading");

    held.release();
    ASSERT_TRUE(loaded(*m_store));
    // Lets queued updates reach the view before the indicator and the columns are checked.
    QCoreApplication::processEvents();
    EXPECT_FALSE(loading->isVisible());
    EXPECT_EQ(view.canvas()->revision(), m_store->revision());
    EXPECT_EQ(shownTitles(), QStringList{"Standup"});
    saveScreenshots("loaded");
}

// Every span includes Tuesday the 10th, the day of the test's only event, so all modes expect the
// same single title.
INSTANTIATE_TEST_SUITE_P(Modes, TimeGridLoading,
                         ::testing::Values(LoadingSpan{"Day", TimeGridSpan::days(1)},
                                           LoadingSpan{"ThreeDays", TimeGridSpan::days(3)},
                                           LoadingSpan{"WorkWeek", TimeGridSpan::workWeek()},
                                           LoadingSpan{"Week", TimeGridSpan::week()}),
                         [](const ::testing::TestParamInfo<LoadingSpan> &row) {
                             return row.param.name;
                         });

} // namespace

// The grid's focus stop, and the view that holds it (focused along with it), read as the grid.
TEST_F(TimeGridWrapper, FocusStopIsNamed)
{
    TimeGridView &view = open(TimeGridSpan::week(), m_now);
    view.setFocus(Qt::TabFocusReason);
    // The cast gives both list entries one type, which the braced list needs. focusWidget() may
    // return null, hence the check before the query.
    for (QWidget *widget : {static_cast<QWidget *>(&view), view.focusWidget()}) {
        ASSERT_TRUE(widget);
        QAccessibleInterface *stop = QAccessible::queryAccessibleInterface(widget);
        ASSERT_TRUE(stop);
        EXPECT_EQ(stop->text(QAccessible::Name), QStringLiteral("Time grid"));
    }
}
