#include "AgendaView.h"

#include "Appearance/Appearance.h"
#include "Bundle/Bundle.h"
#include "CalendarStore.h"
#include "Defaults/UserDefaults.h"
#include "DemoDatabase.h"
#include "DemoWeather.h"
#include "UI/LoadingIndicator.h"
#include "Weather/WeatherStore.h"

#include "ScreenshotPalette.h"
#include "StoreTesting.h"
#include "TempDatabase.h"

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QKeyEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <utility>

using testing_support::calendarText;
using testing_support::TempDatabase;

namespace {

using store_testing::item;
using store_testing::loaded;

QDateTime local(int month, int day, int hour = 0, int minute = 0)
{
    return QDateTime(QDate(2026, month, day), QTime(hour, minute));
}

QList<QDateTime> days(const QList<Agenda::ListedDay> &listed)
{
    QList<QDateTime> result;
    for (const Agenda::ListedDay &day : listed)
        result.append(day.day);
    return result;
}

QPalette palette(bool dark)
{
    return testing_support::screenshotPalette(dark);
}

// An agenda on a small database, "today" being Tuesday 10 March 2026 at noon, with no
// weather, private settings and a small window so the list scrolls.
class AgendaViewTest : public ::testing::Test {
protected:
    AgendaViewTest()
        : m_defaults(m_settingsDir.filePath(QStringLiteral("defaults.ini")))
    {
        m_previousWeather = WeatherStore::setShared(&m_weather);
        m_db.addCalendar(QStringLiteral("work"), QStringLiteral("main"), {},
                         QStringLiteral("#3478F6"));
    }
    ~AgendaViewTest() override { WeatherStore::setShared(m_previousWeather); }

    void addEvent(const char *uid, const char *title, const char *start, const char *end)
    {
        m_db.addItem(QStringLiteral("work"), QStringLiteral("main"),
                     QString::fromLatin1(uid) + QStringLiteral(".ics"),
                     item(uid, title, start, end));
    }

    // A few events in March and April.
    void addSampleEvents()
    {
        addEvent("a", "Standup", "20260310T090000", "20260310T093000");
        addEvent("b", "Review", "20260310T140000", "20260310T150000");
        addEvent("c", "Dentist", "20260312T100000", "20260312T110000");
        addEvent("d", "Offsite", "20260402T090000", "20260402T170000");
        addEvent("e", "Planning", "20260415T090000", "20260415T100000");
        addEvent("f", "Retro", "20260428T090000", "20260428T100000");
    }

    // `waitForLoad` false: the view opens while the store may still read the database.
    AgendaView &open(const QDateTime &anchor, QSize size = QSize(360, 240), bool waitForLoad = true)
    {
        CalendarStore::Dependencies dependencies;
        dependencies.databaseRoot = m_db.root();
        dependencies.now = [this] { return m_now; };
        dependencies.defaults = &m_defaults.defaults();
        dependencies.startInitialScan = false;
        m_store = std::make_unique<CalendarStore>(std::move(dependencies));
        if (waitForLoad) {
            EXPECT_TRUE(loaded(*m_store));
        }
        m_view = std::make_unique<AgendaView>(*m_store, anchor, fixedClock(m_now));
        m_view->resize(size);
        m_view->show();
        QCoreApplication::processEvents();
        return *m_view;
    }

    // The top of a listed day's section on screen.
    qreal screenTop(const QDateTime &day) const
    {
        const qsizetype index = days(m_view->listedDays()).indexOf(day);
        EXPECT_GE(index, 0);
        return index < 0 ? -1 : m_view->plan().sections[index].top - m_view->scrollPosition();
    }

    [[nodiscard]] bool settled() const
    {
        return QTest::qWaitFor([this] { return !m_view->isAnimating(); }, 3000);
    }

    TempDatabase m_db;
    QTemporaryDir m_settingsDir;
    ScopedStandardUserDefaults m_defaults;
    ScopedMainBundle m_bundle{
        {{QString::fromLatin1(BundleKey::kKeychainGroup), QStringLiteral("$(TeamPrefix)")}}};
    WeatherStore m_weather{std::nullopt, std::nullopt};
    WeatherStore *m_previousWeather = nullptr;
    QDateTime m_now = local(3, 10, 12);
    std::unique_ptr<CalendarStore> m_store;
    std::unique_ptr<AgendaView> m_view;
};

TEST_F(AgendaViewTest, ListsSectionsWithMonthHeaders)
{
    addSampleEvents();
    AgendaView &view = open(local(3, 9, 15));
    EXPECT_EQ(view.window().start, local(3, 9));
    // The first day (empty), today, the days with events; one header per month.
    const QList<Agenda::ListedDay> &listed = view.listedDays();
    ASSERT_EQ(days(listed), (QList<QDateTime>{local(3, 9), local(3, 10), local(3, 12), local(4, 2),
                                              local(4, 15), local(4, 28)}));
    QList<bool> headers;
    for (const Agenda::ListedDay &day : listed)
        headers.append(day.showMonth);
    EXPECT_EQ(headers, (QList<bool>{true, false, false, true, false, false}));
    EXPECT_TRUE(listed[0].events.isEmpty());
    EXPECT_EQ(listed[1].events.size(), 2);

    // A section with a header is taller by the header; the plan follows the listed days.
    const Agenda::Plan &plan = view.plan();
    ASSERT_EQ(plan.sections.size(), listed.size());
    EXPECT_GT(plan.headerRect(3).height(), 0);
    EXPECT_LT(plan.rowRect(3, 0).top(), plan.sections[4].top);
    EXPECT_GE(plan.rowRect(3, 0).top(), plan.headerRect(3).bottom());
    EXPECT_EQ(view.scrollPosition(), 0);
    EXPECT_FALSE(view.scrolledDay());
    EXPECT_EQ(view.anchor(), local(3, 9, 15));
}

TEST_F(AgendaViewTest, ShowEarlierKeepsTheTopSectionInPlace)
{
    addSampleEvents();
    AgendaView &view = open(local(3, 10, 8));
    auto *button = view.findChild<QPushButton *>(QStringLiteral("showEarlier"));
    ASSERT_TRUE(button);
    const qreal before = screenTop(local(3, 10));
    QSignalSpy anchors(&view, &AgendaView::anchorChanged);

    QTest::mouseClick(button, Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_EQ(view.window().start, local(3, 10).addDays(-Agenda::kBackDays));
    EXPECT_EQ(screenTop(local(3, 10)), before);

    QTest::mouseClick(button, Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_EQ(view.window().start, local(3, 10).addDays(-2 * Agenda::kBackDays));
    ASSERT_FALSE(view.listedDays().isEmpty());
    EXPECT_EQ(view.listedDays().first().day, view.window().start);
    EXPECT_TRUE(view.listedDays().first().events.isEmpty());
    EXPECT_TRUE(view.listedDays().first().showMonth);
    EXPECT_FALSE(view.scrolledDay());
    EXPECT_EQ(anchors.count(), 0);
}

TEST_F(AgendaViewTest, EmptyDatabaseGrowsOnceWhenTheFootShows)
{
    // Today lies outside the window.
    AgendaView &view = open(local(6, 1, 9), QSize(360, 600));
    QTest::qWait(200);
    ASSERT_EQ(view.listedDays().size(), 1);
    EXPECT_EQ(view.listedDays().first().day, local(6, 1));
    EXPECT_TRUE(view.listedDays().first().events.isEmpty());
    // The foot came into view once, so the window grew once, and the foot staying in view
    // does not grow it again.
    const QDateTime end = local(6, 1).addDays(Agenda::kInitialDays + Agenda::kForwardDays);
    EXPECT_EQ(view.window().end, end);
    QTest::qWait(200);
    m_store->invalidate();
    QTest::qWait(100);
    EXPECT_EQ(view.window().end, end);
    EXPECT_EQ(view.window().start, local(6, 1));
}

TEST_F(AgendaViewTest, GrowingForwardListsWhatAFullReadWould)
{
    addSampleEvents();
    addEvent("g", "Summer party", "20260720T180000", "20260720T230000");
    AgendaView &view = open(local(3, 9, 8), QSize(360, 900));
    QTest::qWait(100);
    // The foot showed, so the window grew once, past the party.
    ASSERT_EQ(view.window().end, local(3, 9).addDays(Agenda::kInitialDays + Agenda::kForwardDays));
    const QList<Agenda::ListedDay> full = Agenda::listedDays(
        m_store->days(view.window().start, view.window().end), view.window().start, local(3, 10));
    EXPECT_EQ(view.listedDays(), full);
    ASSERT_EQ(days(full).last(), local(7, 20));
    EXPECT_TRUE(full.last().showMonth);
    const Agenda::Plan planned =
        Agenda::plan(full, Agenda::Metrics::from(Appearance::of(view).type),
                     view.viewport()->width(), [](const QDateTime &) { return false; });
    EXPECT_EQ(view.plan().height, planned.height);
    ASSERT_EQ(view.plan().sections.size(), planned.sections.size());
    EXPECT_EQ(view.plan().sections.last().top, planned.sections.last().top);
}

TEST_F(AgendaViewTest, ReportsTheClickedEvent)
{
    addSampleEvents();
    AgendaView &view = open(local(3, 10, 8));
    QSignalSpy selected(&view, &AgendaView::eventSelected);

    // Today's second row: "Review".
    const QRectF row = view.plan().rowRect(0, 1).translated(0, -view.scrollPosition());
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, row.center().toPoint());
    ASSERT_EQ(selected.count(), 1);
    EXPECT_EQ(selected.first().first().value<CalEvent>().title, QStringLiteral("Review"));
    // The keys go on from the clicked row.
    EXPECT_EQ(view.focusedRow(),
              AgendaView::RowKey(local(3, 10), selected.first().first().value<CalEvent>().id));

    // The badge and the space between sections select nothing.
    const QRectF badge = view.plan().badgeRect(0).translated(0, -view.scrollPosition());
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, badge.center().toPoint());
    EXPECT_EQ(selected.count(), 1);
}

TEST_F(AgendaViewTest, RowsReadAsTextAndPressLikeAClick)
{
    addSampleEvents();
    AgendaView &view = open(local(3, 10, 8));
    QSignalSpy selected(&view, &AgendaView::eventSelected);
    QAccessibleInterface *list = QAccessible::queryAccessibleInterface(&view);
    ASSERT_TRUE(list);
    EXPECT_EQ(list->role(), QAccessible::List);
    QStringList names;
    QAccessibleInterface *review = nullptr;
    for (int index = 0; index < list->childCount(); ++index) {
        QAccessibleInterface *child = list->child(index);
        ASSERT_TRUE(child);
        names.append(child->text(QAccessible::Name));
        if (names.last().contains(QStringLiteral("Review")))
            review = child;
    }
    EXPECT_TRUE(names.contains(QStringLiteral("Show Earlier"))) << names.join(u'/').toStdString();
    ASSERT_TRUE(review) << names.join(u'/').toStdString();
    EXPECT_EQ(review->text(QAccessible::Name),
              QStringLiteral("Tuesday, March 10, Review, 2:00\u202FPM – 3:00\u202FPM"));
    EXPECT_EQ(list->indexOfChild(review), names.indexOf(review->text(QAccessible::Name)));
    ASSERT_TRUE(review->actionInterface());
    review->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    ASSERT_EQ(selected.count(), 1);
    EXPECT_EQ(selected.first().first().value<CalEvent>().title, QStringLiteral("Review"));
}

// Down and Up walk the events across days, keeping the focused row in sight and telling
// screen readers; Return and Space open it as a click does.
TEST_F(AgendaViewTest, KeysWalkTheEventsAndOpenTheFocusedOne)
{
    addSampleEvents();
    AgendaView &view = open(local(3, 10, 8));
    view.activateWindow();
    view.setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(QTest::qWaitFor([&view] { return view.hasFocus(); }, 2000));
    QSignalSpy selected(&view, &AgendaView::eventSelected);
    const auto focusedTitle = [&view]() -> QString {
        const std::optional<AgendaView::RowKey> key = view.focusedRow();
        const std::optional<Agenda::Plan::Hit> row = key ? view.rowOf(*key) : std::nullopt;
        return row ? view.listedDays()[row->section].events[row->row].title : QString();
    };
    const auto rowInSight = [&view] {
        const QRect rect = view.rowRectInViewport(*view.rowOf(*view.focusedRow()));
        return rect.top() >= 0 && rect.bottom() < view.viewport()->height();
    };
    // Tabbing in lands on the first row on screen.
    EXPECT_EQ(focusedTitle(), QStringLiteral("Standup"));

    // Down across the empty stretch and the month boundary, each row scrolled into sight.
    const QStringList walk{QStringLiteral("Review"),  QStringLiteral("Dentist"),
                           QStringLiteral("Offsite"), QStringLiteral("Planning"),
                           QStringLiteral("Retro"),   QStringLiteral("Retro")};
    for (const QString &title : walk) {
        QTest::keyClick(&view, Qt::Key_Down);
        EXPECT_EQ(focusedTitle(), title);
        EXPECT_TRUE(rowInSight()) << qPrintable(title);
    }
    EXPECT_GT(view.scrollPosition(), 0);
    QTest::keyClick(&view, Qt::Key_Up);
    EXPECT_EQ(focusedTitle(), QStringLiteral("Planning"));

    // The screen reader's focus is the row, read with its day.
    QAccessibleInterface *list = QAccessible::queryAccessibleInterface(&view);
    ASSERT_TRUE(list);
    QAccessibleInterface *focused = list->focusChild();
    ASSERT_TRUE(focused);
    EXPECT_TRUE(focused->state().focused);
    EXPECT_TRUE(focused->text(QAccessible::Name)
                    .startsWith(QStringLiteral("Wednesday, April 15, Planning")))
        << qPrintable(focused->text(QAccessible::Name));
    EXPECT_GE(list->indexOfChild(focused), 1);

    QTest::keyClick(&view, Qt::Key_Return);
    QTest::keyClick(&view, Qt::Key_Up);
    QTest::keyClick(&view, Qt::Key_Space);
    ASSERT_EQ(selected.count(), 2);
    EXPECT_EQ(selected[0].first().value<CalEvent>().title, QStringLiteral("Planning"));
    EXPECT_EQ(selected[1].first().value<CalEvent>().title, QStringLiteral("Offsite"));

    // A focused row scrolled away comes back into sight before the focus moves on.
    view.verticalScrollBar()->setValue(0);
    QTest::keyClick(&view, Qt::Key_Down);
    EXPECT_EQ(focusedTitle(), QStringLiteral("Offsite"));
    EXPECT_TRUE(rowInSight());
}

// The focused row's ring, light and dark. Set QUILLMERE_SCREENSHOT_DIR to keep the pictures.
TEST_F(AgendaViewTest, PaintsTheFocusedRow)
{
    addSampleEvents();
    AgendaView &view = open(local(3, 10, 8), QSize(360, 300));
    view.activateWindow();
    view.setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(QTest::qWaitFor([&view] { return view.hasFocus(); }, 2000));
    QTest::keyClick(&view, Qt::Key_Down);
    const QRect row = view.rowRectInViewport(*view.rowOf(*view.focusedRow()));
    for (const bool dark : {false, true}) {
        view.setPalette(palette(dark));
        QCoreApplication::processEvents();
        const QImage image = view.viewport()->grab().toImage();
        const QColor accent = Appearance::of(view).colors.accent;
        // The ring runs along the row's top edge.
        EXPECT_EQ(image.pixelColor(row.center().x(), row.top()).rgb(), accent.rgb());
        EXPECT_TRUE(testing_support::saveScreenshot(
            image, QString::fromLatin1(dark ? "agenda-focus-dark.png" : "agenda-focus-light.png")));
    }
}

// A place written on two lines (its name above its address) reads on one, its words apart:
// its row looks like that of the same place written with a space.
TEST_F(AgendaViewTest, DrawsAPlaceOnTwoLinesOnOne)
{
    addEvent("a", "Dinner\nLOCATION:Le Bernardin\\n155 W 51st St", "20260310T190000",
             "20260310T210000");
    addEvent("b", "Dinner\nLOCATION:Le Bernardin 155 W 51st St", "20260311T190000",
             "20260311T210000");
    AgendaView &view = open(local(3, 10, 8), QSize(420, 300));
    ASSERT_EQ(days(view.listedDays()), (QList<QDateTime>{local(3, 10), local(3, 11)}));
    const QImage image = view.viewport()->grab().toImage();
    const QRect broken = view.rowRectInViewport({0, 0});
    const QRect spaced = view.rowRectInViewport({1, 0});
    ASSERT_EQ(broken.size(), spaced.size());
    EXPECT_EQ(image.copy(broken), image.copy(spaced));
}

TEST_F(AgendaViewTest, AnchorScrollsToTheNextListedDayAndLandsThere)
{
    addSampleEvents();
    AgendaView &view = open(local(4, 1, 8));
    QSignalSpy anchors(&view, &AgendaView::anchorChanged);

    // An empty day lands on the next day with events, and the anchor follows it.
    view.setAnchor(local(4, 10, 9));
    EXPECT_TRUE(view.isAnimating());
    ASSERT_TRUE(settled());
    EXPECT_EQ(view.scrolledDay(), local(4, 15));
    EXPECT_EQ(view.anchor(), local(4, 15));
    ASSERT_GE(anchors.count(), 2);
    EXPECT_EQ(anchors.last().first().toDateTime(), local(4, 15));
    const qsizetype index = days(view.listedDays()).indexOf(local(4, 15));
    ASSERT_GE(index, 0);
    EXPECT_EQ(view.scrollPosition(),
              std::min<int>(view.verticalScrollBar()->maximum(),
                            int(std::lround(view.plan().sections[index].top))));

    // Before the window: it starts on that day (listed, empty), and the list lands on the
    // first day after it with events.
    const QDateTime end = view.window().end;
    view.setAnchor(local(3, 11, 9));
    ASSERT_TRUE(settled());
    EXPECT_EQ(view.window().start, local(3, 11));
    EXPECT_EQ(view.window().end, end);
    EXPECT_EQ(view.listedDays().first().day, local(3, 11));
    EXPECT_EQ(view.anchor(), local(3, 12));
    EXPECT_EQ(view.scrolledDay(), local(3, 12));

    // Years away: a fresh window around the anchor rather than every month between.
    const QDateTime far(QDate(2031, 5, 6), QTime(10, 0));
    const quint64 loadsBefore = m_store->monthLoads();
    view.setAnchor(far);
    ASSERT_TRUE(settled());
    EXPECT_EQ(view.window().start, QDateTime(QDate(2031, 5, 6), QTime(0, 0)));
    EXPECT_EQ(view.window().end, view.window().start.addDays(Agenda::kInitialDays));
    EXPECT_LE(m_store->monthLoads() - loadsBefore, 6u);
    // Nothing listed but the first day, which is no target: the list stays put.
    EXPECT_EQ(view.anchor(), far);
}

TEST_F(AgendaViewTest, ScrollingWritesTheTopDayToTheAnchor)
{
    addSampleEvents();
    AgendaView &view = open(local(3, 9, 8));
    QSignalSpy anchors(&view, &AgendaView::anchorChanged);
    const qsizetype index = days(view.listedDays()).indexOf(local(4, 2));
    ASSERT_GE(index, 0);
    const int top = int(std::lround(view.plan().sections[index].top));
    ASSERT_LE(top + 5, view.verticalScrollBar()->maximum());

    view.verticalScrollBar()->setValue(top + 5);
    ASSERT_EQ(anchors.count(), 1);
    EXPECT_EQ(anchors.first().first().toDateTime(), local(4, 2));
    EXPECT_EQ(view.anchor(), local(4, 2));
    EXPECT_EQ(view.scrolledDay(), local(4, 2));
    // That anchor change does not scroll the list again.
    EXPECT_FALSE(view.isAnimating());
    EXPECT_EQ(view.scrollPosition(), top + 5);

    // Setting the anchor the list just wrote changes nothing.
    view.setAnchor(local(4, 2));
    EXPECT_EQ(anchors.count(), 1);
    EXPECT_FALSE(view.isAnimating());

    // Keys other than the row keys reach the list through the agenda, which keeps the focus
    // itself.
    EXPECT_EQ(view.focusPolicy(), Qt::StrongFocus);
    QTest::keyClick(&view, Qt::Key_PageUp);
    EXPECT_EQ(view.scrollPosition(), std::max(0, top + 5 - view.verticalScrollBar()->pageStep()));

    // Keys the list does not take go on to the window (its shortcuts, its other keys), once:
    // the list passing them back to the agenda sent them round until the stack overflowed.
    const std::pair<Qt::Key, Qt::KeyboardModifiers> unused[] = {{Qt::Key_A, Qt::NoModifier},
                                                                {Qt::Key_6, Qt::ControlModifier},
                                                                {Qt::Key_Escape, Qt::NoModifier}};
    for (const auto &[key, modifiers] : unused) {
        QKeyEvent press(QEvent::KeyPress, key, modifiers);
        QCoreApplication::sendEvent(&view, &press);
        EXPECT_FALSE(press.isAccepted()) << key;
    }
}

// Until the store has read the database the list holds no days (no page of "No events"): the
// loading indicator stands in for it, on screen and for screen readers. Once read, the days
// are listed, and an anchor moved meanwhile is scrolled to.
TEST_F(AgendaViewTest, ShowsLoadingInsteadOfEmptyDaysUntilTheDatabaseIsRead)
{
    addSampleEvents();
    store_testing::HeldThreads held;
    AgendaView &view = open(local(3, 10), QSize(360, 240), false);
    ASSERT_TRUE(m_store->isLoading());
    auto *loading = view.findChild<LoadingIndicator *>(QStringLiteral("loadingIndicator"));
    ASSERT_TRUE(loading);
    EXPECT_TRUE(loading->isVisible());
    EXPECT_TRUE(loading->isAnimating());
    EXPECT_EQ(loading->geometry(), view.viewport()->rect());
    EXPECT_TRUE(view.listedDays().isEmpty());
    EXPECT_FALSE(view.findChild<QPushButton *>(QStringLiteral("showEarlier"))->isVisible());

    QAccessibleInterface *list = QAccessible::queryAccessibleInterface(&view);
    ASSERT_TRUE(list);
    ASSERT_EQ(list->childCount(), 1);
    QAccessibleInterface *placeholder = list->child(0);
    ASSERT_TRUE(placeholder);
    EXPECT_EQ(placeholder->object(), loading);
    EXPECT_EQ(placeholder->role(), QAccessible::ProgressBar);
    EXPECT_TRUE(placeholder->state().busy);
    EXPECT_EQ(placeholder->text(QAccessible::Name), QStringLiteral("Loading Calendars…"));

    // The busy line runs along the top, in the palette's highlight, light and dark.
    for (const bool dark : {false, true}) {
        view.setPalette(palette(dark));
        const QImage image = view.grab().toImage();
        const QColor background = palette(dark).color(QPalette::Window);
        EXPECT_NE(image.pixelColor(view.viewport()->width() / 2, 1), background);
        EXPECT_EQ(image.pixelColor(4, image.height() / 4), background);
        EXPECT_TRUE(testing_support::saveScreenshot(
            image, dark ? QStringLiteral("agenda-loading-dark.png")
                        : QStringLiteral("agenda-loading-light.png")));
    }
    view.setPalette(palette(false));

    // Moving the anchor meanwhile finds no day to scroll to yet.
    view.setAnchor(local(3, 12, 9));
    EXPECT_EQ(view.scrollPosition(), 0);

    held.release();
    ASSERT_TRUE(loaded(*m_store));
    QCoreApplication::processEvents();
    EXPECT_FALSE(loading->isVisible());
    EXPECT_FALSE(loading->isAnimating());
    EXPECT_TRUE(view.findChild<QPushButton *>(QStringLiteral("showEarlier"))->isVisible());
    ASSERT_FALSE(view.listedDays().isEmpty());
    EXPECT_EQ(view.listedDays().first().events.size(), 2);
    EXPECT_EQ(screenTop(local(3, 12)), 0);
    EXPECT_EQ(view.anchor(), local(3, 12));
    EXPECT_EQ(list->child(0)->object(),
              view.findChild<QPushButton *>(QStringLiteral("showEarlier")));
    EXPECT_GT(list->childCount(), 1);
    for (const bool dark : {false, true}) {
        view.setPalette(palette(dark));
        EXPECT_TRUE(testing_support::saveScreenshot(
            view.grab().toImage(), dark ? QStringLiteral("agenda-loaded-dark.png")
                                        : QStringLiteral("agenda-loaded-light.png")));
    }
}

// The agenda on the demo database around today, light and dark, with the sample weather.
// Set QUILLMERE_SCREENSHOT_DIR to keep the pictures.
TEST_F(AgendaViewTest, PaintsTheDemoDatabase)
{
    QTemporaryDir demoDir;
    const QString root = demoDir.filePath(QStringLiteral("demo"));
    const demo::Result written = demo::generate(root, {1, demo::defaultAnchor(m_now.date())});
    ASSERT_TRUE(written.ok) << qPrintable(written.error);
    const demo::SampleWeather sample = demo::sampleWeather(m_now.date());
    WeatherStore weather(sample.place, sample.forecast);
    WeatherStore::setShared(&weather);

    CalendarStore store(store_testing::fixedDependencies(root, m_now, m_defaults.defaults()));
    ASSERT_TRUE(loaded(store));

    using testing_support::Shot;
    // Light and dark, and a narrow and a wide window.
    const Shot shots[] = {{false, QSize(420, 900), "agenda-light.png"},
                          {true, QSize(420, 900), "agenda-dark.png"},
                          {false, QSize(280, 900), "agenda-narrow-light.png"},
                          {true, QSize(1100, 900), "agenda-wide-dark.png"}};
    for (const Shot &shot : shots) {
        const bool dark = shot.dark;
        AgendaView view(store, m_now.addDays(-1), fixedClock(m_now));
        view.setPalette(palette(dark));
        view.resize(shot.size);
        view.show();
        QCoreApplication::processEvents();
        ASSERT_GT(view.listedDays().size(), 3);
        EXPECT_GT(view.plan().height, 900);
        const QImage image = view.grab().toImage();
        ASSERT_FALSE(image.isNull());
        // Today's section is on screen, with the view's own background around it.
        EXPECT_TRUE(days(view.listedDays()).contains(local(3, 10)));
        EXPECT_EQ(image.pixelColor(2, image.height() / 2), palette(dark).color(QPalette::Window));
        EXPECT_TRUE(testing_support::saveScreenshot(image, QString::fromLatin1(shot.name)));
    }
    WeatherStore::setShared(&m_weather);
}

} // namespace
