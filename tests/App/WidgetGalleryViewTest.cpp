/*
 * Tests the gallery window as a whole: which tiles each page builds, how they are placed and
 * coloured, when they render again and what a click on them does. The fixture sets up zone,
 * locale, settings, weather and a loaded calendar store; its gallery() helper then writes the page
 * switch, builds the view and waits until it is on screen. A large table gives the expected tiles
 * of each page in order. The other cases read tile images, render counts and signals, and the last
 * one saves every page as a picture.
 */
#include "WidgetGalleryView.h"

#include "CalendarStore.h"
#include "Defaults/UserDefaults.h"
#include "ScreenshotPalette.h"
#include "StoreTesting.h"
#include "TempDatabase.h"
#include "WindowClicks.h"
#include "Weather/WeatherStore.h"
#include "WidgetViews.h"

#include <QApplication>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

using testing_support::ScopedLocale;
using testing_support::ScopedTimeZone;
using testing_support::TempDatabase;
using Kind = WidgetGalleryTile::Kind;
using Family = WidgetFamily;
using namespace Qt::StringLiterals;

QDateTime local(int day, int hour, int minute = 0)
{
    return QDateTime(QDate(2026, 3, day), QTime(hour, minute));
}

// The gallery's clock: Tuesday 10 March 2026 at noon; t4 is 14:40 that day.
const QDateTime kNow = local(10, 12);
const QDateTime kAfternoon = local(10, 14, 40);

// What a tile should be: its look, family, instant and the text under it.
struct TileRow {
    Kind kind;
    Family family;
    QDateTime instant;
    QString text;
    bool night = false;
};

// The page is the raw value of the switch, so a row may also hold an unknown or empty name.
struct PageCase {
    std::string name;
    QString page;
    bool onBlack;
    std::vector<TileRow> tiles;
};

void PrintTo(const PageCase &row, std::ostream *out)
{
    *out << row.name;
}

// ICU writes a narrow no-break space before the day period; the table writes a plain one.
QString plain(QString text)
{
    // The ordinary no-break space is replaced as well, so either form matches the typed text.
    return text.replace(QChar(0x202F), u' ').replace(QChar(0x00A0), u' ');
}

TileRow home(Family family, const QDateTime &instant, const QString &text)
{
    return {Kind::home, family, instant, text};
}

TileRow standBy(Family family, const QDateTime &instant, const QString &text, bool night)
{
    return {Kind::standBy, family, instant, text, night};
}

// The inline tile has no text under it, hence the empty string.
std::vector<TileRow> lockTiles()
{
    return {{Kind::lockScreen, Family::AccessoryRectangular, kNow, u"Tue 12:00 PM"_s},
            {Kind::lockScreen, Family::AccessoryRectangular, kAfternoon, u"Tue 2:40 PM"_s},
            {Kind::lockScreen, Family::AccessoryInline, kNow, QString()}};
}

// The order matters, as tiles are compared by index: four home screen tiles, then the lock screen
// ones. Unknown and empty page names expect this same list, and the click test relies on the
// medium tile being at index 2.
std::vector<TileRow> allTiles()
{
    std::vector<TileRow> tiles{home(Family::SystemSmall, kNow, u"Tue 12:00 PM"_s),
                               home(Family::SystemSmall, kAfternoon, u"Tue 2:40 PM"_s),
                               home(Family::SystemMedium, kNow, u"Tue 12:00 PM"_s),
                               home(Family::SystemLarge, kNow, u"Tue 12:00 PM"_s)};
    for (const TileRow &tile : lockTiles())
        tiles.push_back(tile);
    return tiles;
}

// A store over one calendar with one event this afternoon, private settings, no weather, in
// New York and US English; the gallery's clock fixed by its switch.
class WidgetGalleryViewTest : public ::testing::Test {
protected:
    // The order counts: the empty weather replaces the shared one before a view exists, and the
    // event is in the database before the store is made, so the first load finds it. The clock
    // switch only has to be there before a view is built; a test may still overwrite it.
    WidgetGalleryViewTest()
        : m_defaults(m_settingsDir.filePath(u"defaults.ini"_s))
    {
        m_previousWeather = WeatherStore::setShared(&m_weather);
        m_db.addCalendar(u"work"_s, u"main"_s);
        m_db.addItem(u"work"_s, u"main"_s, u"a.ics"_s,
                     store_testing::item("a", "Review", "20260310T150000", "20260310T160000"));
        m_store = std::make_unique<CalendarStore>(
            store_testing::fixedDependencies(m_db.root(), kNow, m_defaults.defaults()));
        EXPECT_TRUE(store_testing::loaded(*m_store));
        m_defaults.defaults().setString(u"widgetGalleryNow"_s, u"2026-03-10T12:00"_s);
    }
    // The store goes first, while the database and settings it was built on still exist. The
    // shared weather must be restored here because m_weather is destroyed right after this body,
    // which would leave the shared pointer dangling.
    ~WidgetGalleryViewTest() override
    {
        m_store.reset();
        WeatherStore::setShared(m_previousWeather);
    }

    // The view receives nothing but the store, so the page must be in the defaults before it is
    // built. Palette and size are set before it is shown, so the first painting already uses them.
    // A fatal assertion cannot be used in a function that returns a value, hence the EXPECT.
    // Callers hold the view in a local variable, so it is gone before the fixture tears down the
    // store.
    std::unique_ptr<WidgetGalleryView> gallery(const QString &page, bool dark = false,
                                               QSize size = QSize(480, 900))
    {
        m_defaults.defaults().setString(u"widgetGalleryPage"_s, page);
        auto view = std::make_unique<WidgetGalleryView>(*m_store);
        view->setPalette(testing_support::screenshotPalette(dark));
        view->resize(size);
        view->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        return view;
    }

    // Members are built from top to bottom: zone and locale are in force before the rest exists
    // and are given back last. The settings directory must precede the defaults, which take their
    // path from it.
    ScopedTimeZone m_zone{"America/New_York"};
    ScopedLocale m_locale{"en_US"};
    TempDatabase m_db;
    QTemporaryDir m_settingsDir;
    ScopedStandardUserDefaults m_defaults;
    WeatherStore m_weather{std::nullopt, std::nullopt};
    WeatherStore *m_previousWeather = nullptr;
    std::unique_ptr<CalendarStore> m_store;
};

// The fixture already derives from Test, so only the parameter interface is added; TestWithParam
// would bring in Test a second time.
class GalleryPageTest : public WidgetGalleryViewTest,
                        public ::testing::WithParamInterface<PageCase> {};

TEST_P(GalleryPageTest, buildsThePagesTilesInOrder)
{
    const PageCase &row = GetParam();
    const auto view = gallery(row.page);
    EXPECT_EQ(view->onBlack(), row.onBlack);
    const QList<WidgetGalleryTile *> &tiles = view->tiles();
    // Fatal, because the loop below uses the table's indices on the list of tiles.
    ASSERT_EQ(size_t(tiles.size()), row.tiles.size());
    const WidgetSizes &sizes = view->sizes();
    for (size_t index = 0; index < row.tiles.size(); ++index) {
        SCOPED_TRACE(index);
        const WidgetGalleryTile::Setup &setup = tiles.at(qsizetype(index))->setup();
        const TileRow &expected = row.tiles.at(index);
        EXPECT_EQ(setup.kind, expected.kind);
        EXPECT_EQ(setup.family, expected.family);
        EXPECT_EQ(setup.instant, expected.instant);
        EXPECT_EQ(setup.night, expected.night);
        EXPECT_EQ(plain(tiles.at(qsizetype(index))->text()), expected.text);
        // The expected size follows from the family alone. For the inline family only the width is
        // prescribed: the height is taken from the tile itself, so that part of the comparison is
        // bound to match.
        const QSizeF size = setup.family == Family::SystemSmall    ? sizes.small
                            : setup.family == Family::SystemMedium ? sizes.medium
                            : setup.family == Family::SystemLarge  ? sizes.large
                            : setup.family == Family::AccessoryRectangular
                                ? sizes.rectangular
                                : QSizeF(sizes.inlineWidth, setup.size.height());
        EXPECT_EQ(setup.size, size.toSize());
    }
    // Every tile lies inside the page, none over another.
    for (qsizetype first = 0; first < tiles.size(); ++first) {
        for (qsizetype second = first + 1; second < tiles.size(); ++second) {
            // Positions are mapped to the scrolled page, not to the visible area, so tiles below
            // the fold are compared too. Starting at first + 1 takes each pair once: six tiles
            // make 15 checks.
            const QRect a(tiles[first]->mapTo(view->widget(), QPoint()), tiles[first]->size());
            const QRect b(tiles[second]->mapTo(view->widget(), QPoint()), tiles[second]->size());
            EXPECT_FALSE(a.intersects(b)) << first << " and " << second;
        }
    }
}

// The timed home pages show the clock first and then the fixed times of the day, cut to six small,
// four medium or two large tiles. An unknown name such as weekly falls back to the tiles of the
// page all. The background is decided separately, by the start of the name: standbyX is black
// although it shows those same fallback tiles.
INSTANTIATE_TEST_SUITE_P(
    Pages, GalleryPageTest,
    ::testing::Values(PageCase{"small",
                               u"small"_s,
                               false,
                               {home(Family::SystemSmall, kNow, u"Tue 12:00 PM"_s),
                                home(Family::SystemSmall, local(10, 8), u"Tue 8:00 AM"_s),
                                home(Family::SystemSmall, local(10, 9, 35), u"Tue 9:35 AM"_s),
                                home(Family::SystemSmall, local(10, 12, 20), u"Tue 12:20 PM"_s),
                                home(Family::SystemSmall, kAfternoon, u"Tue 2:40 PM"_s),
                                home(Family::SystemSmall, local(10, 21, 30), u"Tue 9:30 PM"_s)}},
                      PageCase{"medium",
                               u"medium"_s,
                               false,
                               {home(Family::SystemMedium, kNow, u"Tue 12:00 PM"_s),
                                home(Family::SystemMedium, local(10, 8), u"Tue 8:00 AM"_s),
                                home(Family::SystemMedium, local(10, 9, 35), u"Tue 9:35 AM"_s),
                                home(Family::SystemMedium, local(10, 12, 20), u"Tue 12:20 PM"_s)}},
                      PageCase{"large",
                               u"large"_s,
                               false,
                               {home(Family::SystemLarge, kNow, u"Tue 12:00 PM"_s),
                                home(Family::SystemLarge, local(10, 8), u"Tue 8:00 AM"_s)}},
                      PageCase{"lock", u"lock"_s, false, lockTiles()},
                      PageCase{"states",
                               u"states"_s,
                               false,
                               {home(Family::SystemSmall, kNow, u"No access"_s),
                                home(Family::SystemSmall, kNow, u"Empty calendar"_s),
                                home(Family::SystemSmall, kNow, u"Sample (preview)"_s),
                                home(Family::SystemSmall, kNow, u"Placeholder"_s),
                                home(Family::SystemMedium, kNow, u"No access"_s),
                                home(Family::SystemMedium, kNow, u"Sample (preview)"_s)}},
                      PageCase{"standby",
                               u"standby"_s,
                               true,
                               {standBy(Family::SystemSmall, kNow, u"Tue 12:00 PM"_s, false),
                                standBy(Family::SystemSmall, kAfternoon, u"Tue 2:40 PM"_s, false),
                                standBy(Family::SystemSmall, kNow, u"Tue 12:00 PM"_s, true),
                                standBy(Family::SystemSmall, kAfternoon, u"Tue 2:40 PM"_s, true),
                                standBy(Family::SystemMedium, kNow, u"Tue 12:00 PM"_s, false),
                                standBy(Family::SystemMedium, kAfternoon, u"Tue 2:40 PM"_s, true)}},
                      PageCase{"standbyLarge",
                               u"standbyLarge"_s,
                               true,
                               {standBy(Family::SystemLarge, kNow, u"Tue 12:00 PM"_s, false),
                                standBy(Family::SystemLarge, kNow, u"Tue 12:00 PM"_s, true)}},
                      PageCase{"all", u"all"_s, false, allTiles()},
                      PageCase{"unknown_page_shows_all", u"weekly"_s, false, allTiles()},
                      PageCase{"empty_page_shows_all", QString(), false, allTiles()},
                      PageCase{"standby_prefix_shows_all_on_black", u"standbyX"_s, true,
                               allTiles()}),
    [](const ::testing::TestParamInfo<PageCase> &param) { return param.param.name; });

TEST_F(WidgetGalleryViewTest, statesTilesGetTheirEventsAndAccess)
{
    const auto view = gallery(u"states"_s);
    using Events = WidgetGalleryTile::Events;
    using Access = WidgetGalleryTile::Access;
    const QList<WidgetGalleryTile *> &tiles = view->tiles();
    ASSERT_EQ(tiles.size(), 6);
    // One entry per tile in page order: event source, access, redaction. Four small tiles come
    // first, then two medium ones. Samples appear both plain and redacted; the redacted one is the
    // placeholder, the only tile with that flag.
    const std::vector<std::tuple<Events, Access, bool>> expected{
        {Events::none, Access::denied, false},     {Events::none, Access::granted, false},
        {Events::samples, Access::granted, false}, {Events::samples, Access::granted, true},
        {Events::none, Access::denied, false},     {Events::samples, Access::granted, false}};
    for (qsizetype index = 0; index < tiles.size(); ++index) {
        const WidgetGalleryTile::Setup &setup = tiles.at(index)->setup();
        EXPECT_EQ(std::tuple(setup.events, setup.access, setup.redacted),
                  expected.at(size_t(index)))
            << index;
    }
    EXPECT_FALSE(view->events(Events::samples).isEmpty());
    EXPECT_TRUE(view->events(Events::none).isEmpty());
}

TEST_F(WidgetGalleryViewTest, clockOnAGalleryTimeKeepsBothTiles)
{
    // Replaces the fixture's noon before the view is built. With the clock at 8:00, the large
    // page's two instants are the same, and neither tile may be dropped or laid over the other.
    m_defaults.defaults().setString(u"widgetGalleryNow"_s, u"2026-03-10T8:00"_s);
    const auto view = gallery(u"large"_s);
    ASSERT_EQ(view->tiles().size(), 2);
    EXPECT_EQ(view->tiles().at(0)->setup().instant, view->tiles().at(1)->setup().instant);
    EXPECT_NE(view->tiles().at(0)->geometry(), view->tiles().at(1)->geometry());
}

TEST_F(WidgetGalleryViewTest, backgroundIsBlackOnlyForStandByPages)
{
    // The first entry names std::pair so that the loop can deduce the type of the braced entries
    // after it.
    for (const auto &[page, black] : {std::pair{u"standbyX"_s, true},
                                      {u"standby"_s, true},
                                      {u"all"_s, false},
                                      {QString(), false}}) {
        SCOPED_TRACE(page.toStdString());
        const auto view = gallery(page);
        const QImage shot = view->grab().toImage();
        // A point near the corner stands for the page background. The palette is the light one, so
        // black there comes from the page and not from a dark scheme.
        const QColor corner = shot.pixelColor(2, 2);
        EXPECT_EQ(corner == QColor(Qt::black), black) << corner.name().toStdString();
    }
}

TEST_F(WidgetGalleryViewTest, nightLookIsRedTintedGrey)
{
    QImage colours(4, 1, QImage::Format_ARGB32_Premultiplied);
    const QList<QColor> inputs{Qt::white, QColor(40, 200, 90), QColor(250, 20, 20), Qt::black};
    for (int x = 0; x < 4; ++x)
        colours.setPixelColor(x, 0, inputs.at(x));
    const QImage night = WidgetGalleryView::nightLook(colours);
    // White shows the factors directly: red stays 255, green is 255 * 0.22 = 56.1 and blue 255 *
    // 0.18 = 45.9, rounded to 56 and 46.
    EXPECT_EQ(night.pixelColor(0, 0), QColor(255, 56, 46));
    EXPECT_EQ(night.pixelColor(3, 0), QColor(Qt::black));
    for (int x = 1; x < 3; ++x) {
        const QColor pixel = night.pixelColor(x, 0);
        // Rules out a nearly black result, for which the two ratio checks below would pass without
        // proving anything. Their margin of 1.5 allows for rounding to whole colour steps.
        EXPECT_GT(pixel.red(), 20) << x;
        EXPECT_NEAR(pixel.green(), pixel.red() * 0.22, 1.5) << x;
        EXPECT_NEAR(pixel.blue(), pixel.red() * 0.18, 1.5) << x;
        EXPECT_EQ(pixel.alpha(), 255);
    }
    // Grey first: a bright green ends brighter than a dark red.
    EXPECT_GT(night.pixelColor(1, 0).red(), night.pixelColor(2, 0).red());

    // The night tiles of StandBy carry the look, up to their faint white border.
    const auto view = gallery(u"standby"_s);
    for (WidgetGalleryTile *tile : view->tiles()) {
        const QImage image = tile->image();
        // Inside the border and its rounded corners.
        const int inset = int(std::ceil(view->sizes().cornerRadius * image.devicePixelRatio())) + 1;
        // Set to false by any sampled pixel that is off the tint. Every third pixel in each
        // direction is read, inside a margin scaled by the pixel ratio because image coordinates
        // are device pixels.
        bool tinted = true;
        for (int y = inset; y < image.height() - inset; y += 3) {
            for (int x = inset; x < image.width() - inset; x += 3) {
                const QColor pixel = image.pixelColor(x, y);
                tinted = tinted && std::abs(pixel.green() - pixel.red() * 0.22) <= 2
                         && std::abs(pixel.blue() - pixel.red() * 0.18) <= 2;
            }
        }
        // Day tiles are not held to the opposite: a day tile made only of black would fit the tint
        // as well.
        if (tile->setup().night) {
            EXPECT_TRUE(tinted);
        }
        // Halfway along the top edge, clear of the rounded corners, the border must be fully
        // opaque on day and night tiles alike.
        EXPECT_EQ(image.pixelColor(image.width() / 2, 0).alpha(), 255);
    }
}

TEST_F(WidgetGalleryViewTest, rendersAgainOnlyWhenWhatATileShowsChanges)
{
    const auto view = gallery(u"all"_s);
    QCoreApplication::processEvents();
    WidgetGalleryTile &small = *view->tiles().first();
    (void)small.image();
    // Taken as a baseline after the pending events have run, since the number of renders during
    // start-up is not fixed. From here on only differences count, and image() is called before
    // each reading so that a render still due is included.
    const int rendered = small.renderCount();
    ASSERT_GE(rendered, 1);

    // Painting again, or a store change that leaves the events as they were, renders nothing.
    (void)view->grab();
    // The fixture's event has no attendees, so showing declined events changes the setting but not
    // the list.
    m_store->setShowDeclined(true);
    (void)small.image();
    EXPECT_EQ(small.renderCount(), rendered);

    // A new event does.
    QSignalSpy revision(m_store.get(), &CalendarStore::revisionChanged);
    m_db.addItem(u"work"_s, u"main"_s, u"b.ics"_s,
                 store_testing::item("b", "Dinner", "20260310T190000", "20260310T200000"));
    // The new file is noticed asynchronously. First the signal must arrive, then the load must
    // finish, and then the event loop must run so that the view can react before its events are
    // counted.
    ASSERT_TRUE(revision.wait(5000));
    ASSERT_TRUE(store_testing::loaded(*m_store));
    QCoreApplication::processEvents();
    EXPECT_EQ(view->events(WidgetGalleryTile::Events::gallery).size(), 2);
    (void)small.image();
    // Exactly one more: a single change to the events may not render the tile twice.
    EXPECT_EQ(small.renderCount(), rendered + 1);

    // So does the scheme.
    view->setPalette(testing_support::screenshotPalette(true));
    (void)small.image();
    EXPECT_EQ(small.renderCount(), rendered + 2);
}

TEST_F(WidgetGalleryViewTest, clickOpensTheLinkUnderTheTile)
{
    const auto view = gallery(u"all"_s);
    QSignalSpy links(view.get(), &WidgetGalleryView::linkActivated);
    WidgetGalleryTile &medium = *view->tiles().at(2);
    const QPoint inside = medium.frame().center();
    // The content counts from the corner of its own frame, while the click is given in tile
    // coordinates, so the frame's offset is subtracted.
    const QUrl expected = medium.content().linkAt(inside - medium.frame().topLeft());
    // Without a link under the point, the comparison after the click would have nothing to prove.
    ASSERT_FALSE(expected.isEmpty());
    testing_support::clickAt(medium, inside);
    ASSERT_EQ(links.size(), 1);
    EXPECT_EQ(links.first().first().toUrl(), expected);
    // Only the month is fixed, because the day under the centre depends on the layout.
    EXPECT_TRUE(expected.toString().startsWith(u"quillmere://day/2026-03-"_s));
}

TEST_F(WidgetGalleryViewTest, savesEveryPageLightAndDark)
{
    for (const QString &page : {u"small"_s, u"medium"_s, u"large"_s, u"lock"_s, u"states"_s,
                                u"standby"_s, u"standbyLarge"_s, u"all"_s}) {
        for (const bool dark : {false, true}) {
            // Eight pages in two schemes give sixteen pictures, named like gallery-small-dark.png.
            // The window is taller than in the other cases so that more of a long page fits into
            // the picture.
            const auto view = gallery(page, dark, QSize(440, 1400));
            QCoreApplication::processEvents();
            const QImage shot = view->grab().toImage();
            EXPECT_FALSE(shot.isNull());
            EXPECT_TRUE(testing_support::saveScreenshot(
                shot, u"gallery-%1-%2.png"_s.arg(page, dark ? u"dark"_s : u"light"_s)));
        }
    }
}

} // namespace
