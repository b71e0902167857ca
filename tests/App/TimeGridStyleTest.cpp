/*
 * Checks the calculations a time grid draws with, without creating a widget: colours, label texts,
 * the mapping between minutes and heights, column widths, hour heights and the column a scroll
 * rests on. Most tests are tables, where a row holds a name, the inputs and the expected results,
 * and the lambda at the end of the table turns the name into the test's suffix. Locale-dependent
 * functions are given a QLocale or run under a ScopedLocale, which has to be in place before the
 * call. Expected numbers are written out rather than computed by the code under test, so changing
 * a constant there means changing rows here.
 */
#include "TimeGrid/TimeGridColors.h"
#include "TimeGrid/TimeGridGeometry.h"
#include "TimeGrid/TimeGridMetrics.h"
#include "TimeGrid/TimeGridText.h"
#include "TimeGridTesting.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>
#include <set>

namespace {

using time_grid_testing::event;
using time_grid_testing::newYork;
using time_grid_testing::ScopedLocale;

// ICU separates times with thin and narrow no-break spaces that differ between its versions.
QString plainSpaces(QString text)
{
    // Replacing them with plain spaces lets the tables below spell their expected texts with the
    // ordinary space key.
    for (const char16_t space : {u'\u2009', u'\u202f', u'\u00a0'})
        text.replace(QChar(space), u' ');
    return text;
}

// ---- Colours ----

struct ColorRow {
    const char *name;
    bool dark;
    RGB fill;
    RGB text;
};

class TimeGridColorsTest : public ::testing::TestWithParam<ColorRow> {};

void expectColor(const QColor &color, const RGB &expected)
{
    // One whole 16-bit step is allowed, twice what rounding to the nearest step can cost: 0.86 is
    // stored as 56360 / 65535, about 0.0000015 off. The tiny addend covers floating-point noise.
    constexpr double kTolerance = 1.0 / 65535 + 1e-9; // QColor keeps 16 bits a component
    EXPECT_NEAR(color.redF(), expected.r, kTolerance);
    EXPECT_NEAR(color.greenF(), expected.g, kTolerance);
    EXPECT_NEAR(color.blueF(), expected.b, kTolerance);
    // Full opacity is stored without rounding, so it can be compared exactly. The tint is mixed
    // into the background beforehand, not painted translucent over it.
    EXPECT_EQ(color.alphaF(), 1.0f);
}

TEST_P(TimeGridColorsTest, TintTheCalendarColour)
{
    const ColorRow &row = GetParam();
    expectColor(TimeGridColors::fill(RGB::fallback(), row.dark), row.fill);
    expectColor(TimeGridColors::text(RGB::fallback(), row.dark), row.text);
    // Only the dark flag is set: the palette overload must give the same fill as the plain flag,
    // whatever the palette's other colours are.
    SemanticColors palette;
    palette.dark = row.dark;
    EXPECT_EQ(TimeGridColors::fill(RGB::fallback(), palette),
              TimeGridColors::fill(RGB::fallback(), row.dark));
}

// Traced for red: the light fill is 1 - 0.2 * (1 - 0.3) = 0.86 and the light text 0.3 * 0.58 =
// 0.174. The dark fill is 0.08 + 0.34 * (0.3 - 0.08) = 0.1548 and the dark text 1 - 0.55 * (1 -
// 0.3) = 0.615. The empty first macro argument leaves the test names without a prefix.
INSTANTIATE_TEST_SUITE_P(
    , TimeGridColorsTest,
    ::testing::Values(
        // The calendar colour (0.3, 0.5, 0.9): 20 % over white, and a deep shade for text.
        ColorRow{"Light", false, {0.86, 0.9, 0.98}, {0.174, 0.29, 0.522}},
        // Mixed at 34 % into the dark background (0.08, 0.08, 0.09), with a light text.
        ColorRow{"Dark", true, {0.1548, 0.2228, 0.3654}, {0.615, 0.725, 0.945}}),
    [](const auto &row) { return std::string(row.param.name); });

TEST(TimeGridColorsStripe, ShowsAtMostFourCalendars)
{
    // Five fully saturated, distinct colours, so that one pixel value identifies one calendar; the
    // fifth is the one that must not appear.
    const QList<RGB> rgbs{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 0}, {1, 0, 1}};
    QList<CalendarRef> calendars;
    for (const RGB &rgb : rgbs)
        calendars.append({QStringLiteral("c%1").arg(calendars.size()), QString(), rgb});
    QImage image(4, 200, QImage::Format_ARGB32);
    // Starting transparent keeps unpainted pixels from matching an opaque calendar colour.
    image.fill(Qt::transparent);
    {
        // The inner block ends the painter before the pixels are read.
        QPainter painter(&image);
        TimeGridColors::drawStripe(painter, calendars, QRectF(0, 0, 4, 200));
    }
    // Only presence matters, not order or share of the height, so the pixels of one column away
    // from the outer edges go into a set. Blended colours where two parts meet would do no harm,
    // as nothing counts the set's size.
    std::set<QRgb> seen;
    for (int y = 0; y < image.height(); ++y)
        seen.insert(image.pixel(2, y));
    for (qsizetype i = 0; i < 4; ++i)
        EXPECT_TRUE(seen.count(TimeGridColors::calendar(rgbs[i]).rgba())) << "calendar " << i;
    EXPECT_FALSE(seen.count(TimeGridColors::calendar(rgbs[4]).rgba()));

    // The flag takes one off the width and a second calendar adds one. Further calendars add
    // nothing: five with the flag give 3, the same step up from 2 that two make from 3 to 4.
    EXPECT_EQ(TimeGridColors::stripeWidth(true, 1), 2);
    EXPECT_EQ(TimeGridColors::stripeWidth(false, 1), 3);
    EXPECT_EQ(TimeGridColors::stripeWidth(true, 5), 3);
    EXPECT_EQ(TimeGridColors::stripeWidth(false, 2), 4);
}

// ---- Texts ----

struct RangeRow {
    const char *name;
    QDateTime start;
    QDateTime end;
    const char *text;
};

class TimeGridTimeRange : public ::testing::TestWithParam<RangeRow> {};

TEST_P(TimeGridTimeRange, ShowsTimesOnly)
{
    const RangeRow &row = GetParam();
    // timeRange takes no locale, so the default one is pinned for the length of the test.
    ScopedLocale locale("en_US");
    EXPECT_EQ(
        plainSpaces(TimeGridText::timeRange(event(QStringLiteral("Event"), row.start, row.end))),
        QString::fromUtf8(row.text));
}

// A day-period marker shared by both ends is written once, as in 9:00 – 10:30 AM; when the ends
// differ, both keep theirs. An event without length shows a single time instead of a range from
// 9:00 to 9:00.
INSTANTIATE_TEST_SUITE_P(
    , TimeGridTimeRange,
    ::testing::Values(RangeRow{"SameDay", newYork(QDate(2026, 3, 2), QTime(9, 0)),
                               newYork(QDate(2026, 3, 2), QTime(10, 30)), "9:00 – 10:30 AM"},
                      RangeRow{"AcrossMidnight", newYork(QDate(2026, 3, 2), QTime(22, 0)),
                               newYork(QDate(2026, 3, 3), QTime(2, 0)), "10:00 PM – 2:00 AM"},
                      // ICU's interval form would add both dates here.
                      RangeRow{"EndsAtMidnight", newYork(QDate(2026, 3, 2), QTime(23, 0)),
                               newYork(QDate(2026, 3, 3), QTime(0, 0)), "11:00 PM – 12:00 AM"},
                      RangeRow{"ZeroLength", newYork(QDate(2026, 3, 2), QTime(9, 0)),
                               newYork(QDate(2026, 3, 2), QTime(9, 0)), "9:00 AM"}),
    [](const auto &row) { return std::string(row.param.name); });

TEST(TimeGridTextTest, CompactPatternDropsOnlyTheDayPeriod)
{
    EXPECT_EQ(TimeGridText::compactPattern(QLocale(QStringLiteral("en_US"))), u"h:mm");
    EXPECT_EQ(TimeGridText::compactPattern(QLocale(QStringLiteral("en_GB"))), u"HH:mm");
    EXPECT_EQ(TimeGridText::compactPattern(QLocale(QStringLiteral("ko_KR"))), u"h:mm");
    // Quoted text stays whole, even where it holds day-period letters.
    EXPECT_EQ(TimeGridText::compactPattern(QLocale(QStringLiteral("fr_CA"))), u"HH 'h' mm");
    // The a inside the quotes is literal text and stays; only the unquoted one goes, together with
    // the space before it.
    EXPECT_EQ(TimeGridText::compactPatternFrom(QStringLiteral("h:mm 'bar' a")), u"h:mm 'bar'");
    // B is a day-period letter too, and here it leads the pattern. The doubled quote stands for an
    // apostrophe and does not end the quoted text.
    EXPECT_EQ(TimeGridText::compactPatternFrom(QStringLiteral("B h:mm 'o''clock'")),
              u"h:mm 'o''clock'");
    // The escape takes exactly four hex digits, so the a after it is the day period itself. The
    // narrow no-break space has to go with it.
    EXPECT_EQ(TimeGridText::compactPatternFrom(QString::fromUtf8("h:mm\u202fa")), u"h:mm");
    // A pattern that is empty, or has nothing left once the marker is gone, falls back to the
    // 24-hour form, so a label is not blank.
    EXPECT_EQ(TimeGridText::compactPatternFrom(QString()), u"HH:mm");
    EXPECT_EQ(TimeGridText::compactPatternFrom(QStringLiteral(" a ")), u"HH:mm");

    ScopedLocale locale("en_US");
    EXPECT_EQ(TimeGridText::compactTime(newYork(QDate(2026, 3, 2), QTime(21, 5))), u"9:05");
}

struct HourTextsRow {
    const char *name;
    const char *locale;
    QStringList some; // hours 0, 1, 12, 13, 23
};

class TimeGridHourTexts : public ::testing::TestWithParam<HourTextsRow> {};

TEST_P(TimeGridHourTexts, LabelEveryHourAndMidnightTwice)
{
    const HourTextsRow &row = GetParam();
    const QStringList texts = TimeGridText::hourTexts(QLocale(QString::fromLatin1(row.locale)));
    // Labels run from hour 0 to hour 24, the lower edge of the grid. This has to be an assertion
    // that stops the test, because the lines below index up to 24.
    ASSERT_EQ(texts.size(), 25);
    EXPECT_EQ(texts[24], texts[0]);
    const QStringList some{texts[0], texts[1], texts[12], texts[13], texts[23]};
    EXPECT_EQ(some, row.some);
}

// Latin markers shrink to one letter with neither space nor minutes, and the dotted ones of en_CA
// end in the same form. A 24-hour locale keeps its minutes.
INSTANTIATE_TEST_SUITE_P(
    , TimeGridHourTexts,
    ::testing::Values(
        HourTextsRow{"TwelveHourAmPm", "en_US", {"12a", "1a", "12p", "1p", "11p"}},
        HourTextsRow{"TwelveHourDottedMarkers", "en_CA", {"12a", "1a", "12p", "1p", "11p"}},
        HourTextsRow{"TwentyFourHour", "en_GB", {"00:00", "01:00", "12:00", "13:00", "23:00"}},
        // Other markers: the locale's own hour form.
        HourTextsRow{"OtherMarkers",
                     "ko_KR",
                     {QString::fromUtf8("오전 12시"), QString::fromUtf8("오전 1시"),
                      QString::fromUtf8("오후 12시"), QString::fromUtf8("오후 1시"),
                      QString::fromUtf8("오후 11시")}}),
    [](const auto &row) { return std::string(row.param.name); });

TEST(TimeGridTextTest, LongTitlesAreCutBeforeLayout)
{
    EXPECT_EQ(TimeGridText::layoutTitle(QStringLiteral("Standup")), u"Standup");
    const QString huge(1 << 20, u'x');
    EXPECT_EQ(TimeGridText::layoutTitle(huge).size(), TimeGridText::kMaxTitleLength);
    // A cut never leaves half of a surrogate pair.
    const QString emoji = QString(TimeGridText::kMaxTitleLength - 1, u'x')
                          + QString::fromUtf8("\U0001F600") + QStringLiteral("tail");
    // The emoji takes two UTF-16 units, the first of them the last one the limit admits. Cutting
    // at the limit would split the pair, so the result is one unit shorter than the limit.
    EXPECT_EQ(TimeGridText::layoutTitle(emoji), emoji.left(TimeGridText::kMaxTitleLength - 1));
}

// ---- Metrics and sizing rules ----

TEST(TimeGridMetricsTest, PlacesMinutesAndBands)
{
    TimeGridMetrics metrics;
    EXPECT_EQ(metrics, TimeGridMetrics{});
    // Nine hours of 50 below a grid top of 9: 9 * 50 + 9 = 459.
    EXPECT_DOUBLE_EQ(metrics.y(9 * 60), 459);
    EXPECT_DOUBLE_EQ(metrics.contentHeight(), 24 * 50 + 18);
    EXPECT_DOUBLE_EQ(metrics.headerHeight(), 30);
    metrics.allDayRows = 3;
    // Three all-day rows of 19 and 2 extra give 30 + 57 + 2 = 89. The extra 2 comes only with
    // rows: without them the header is 30.
    EXPECT_DOUBLE_EQ(metrics.headerHeight(), 30 + 3 * 19 + 2);
    metrics.startHour = 8;
    metrics.endHour = 20;
    // Heights count from the first hour shown, so 8:00 now sits at the grid top, where midnight
    // was.
    EXPECT_DOUBLE_EQ(metrics.y(8 * 60), 9);
    EXPECT_NE(metrics, TimeGridMetrics{});
}

// The mapping both ways, and keeping a minute in place while the metrics change under it.
struct MappingRow {
    const char *name;
    double hourHeight;
    int startHour;
    int endHour;
    double afterHourHeight; // the metrics the minute is kept across
    int afterStartHour;
};

class TimeGridMapping : public ::testing::TestWithParam<MappingRow> {};

TEST_P(TimeGridMapping, RoundTripsAndKeepsAMinuteInPlace)
{
    const MappingRow &row = GetParam();
    TimeGridMetrics metrics;
    metrics.hourHeight = row.hourHeight;
    metrics.startHour = row.startHour;
    metrics.endHour = row.endHour;
    constexpr double kPixel = 0.01;
    EXPECT_NEAR(metrics.y(row.startHour * 60), metrics.gridTop, kPixel);
    EXPECT_NEAR(metrics.y(row.endHour * 60), metrics.contentHeight() - metrics.gridBottom, kPixel);
    // Minute zero has a position even when the first hour shown is later. With hours from 6 at
    // 44.4 each it is 9 - 266.4 = -257.4, above the content.
    EXPECT_NEAR(metrics.minuteZeroY(), metrics.gridTop - row.startHour * row.hourHeight, kPixel);
    // Midnight and 1440 lie outside the fitted hours of some rows. They must still come back
    // unchanged, so neither direction may clamp or round.
    for (const double minute : {0.0, 7.5, 9 * 60 + 7.0, 13 * 60 + 59.99, 1440.0})
        EXPECT_NEAR(metrics.minute(metrics.y(minute)), minute, 1e-9) << minute;
    for (const double y : {-20.0, 0.0, 9.5, 333.3, metrics.contentHeight()})
        EXPECT_NEAR(metrics.y(metrics.minute(y)), y, 1e-9) << y;

    TimeGridMetrics after = metrics;
    after.hourHeight = row.afterHourHeight;
    after.startHour = row.afterStartHour;
    for (const double offset : {0.0, 123.4}) {
        for (const double at : {0.0, 250.5}) {
            // offsetKeeping returns the scroll offset that leaves the minute at height `at` of the
            // viewport where it was. In the Resized row, offset 123.4 and `at` 250.5 give content
            // height 373.9, which is minute 1368.375; at 29.875 an hour that minute lies at
            // 690.34, so the offset becomes 439.84. The result is not clamped: with both at 0 it
            // is about -7.8.
            const double kept = after.offsetKeeping(metrics, offset, at);
            EXPECT_NEAR(after.minute(kept + at), metrics.minute(offset + at), 1e-9);
            EXPECT_NEAR(after.y(metrics.minute(offset + at)) - kept, at, kPixel);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    , TimeGridMapping,
    ::testing::Values(
        MappingRow{"AllDayScrolling", 50, 0, 24, 50, 0},
        // Fitted hours: a later first hour and a height that no pixel count divides.
        MappingRow{"FittedToAPage", (700.0 - 30 - 18) / 11, 8, 19, (700.0 - 30 - 18) / 13, 7},
        // A zoom in and out about a point, with heights a pinch leaves between whole pixels.
        MappingRow{"ZoomedIn", 56, 0, 24, 56 * 1.37, 0},
        MappingRow{"ZoomedOut", 37.3, 0, 24, 16.05, 0},
        // A resize that clamps the hour height up, and a reload that fits other hours.
        MappingRow{"Resized", 16, 0, 24, 29.875, 0},
        MappingRow{"ReloadedToOtherHours", 44.4, 6, 22, 44.4, 9}),
    [](const auto &row) { return std::string(row.param.name); });

struct ColumnsRow {
    const char *name;
    double width;
    int dayCount;
    double preferredGutter;
    double scale;
    double columnWidth;
    double gutterWidth;
};

class TimeGridColumnWidths : public ::testing::TestWithParam<ColumnsRow> {};

TEST_P(TimeGridColumnWidths, ShareTheWidthWithTheGutter)
{
    const ColumnsRow &row = GetParam();
    const TimeGridGeometry::Columns columns =
        TimeGridGeometry::columns(row.width, row.dayCount, row.preferredGutter, row.scale);
    EXPECT_DOUBLE_EQ(columns.columnWidth, row.columnWidth);
    EXPECT_DOUBLE_EQ(columns.gutterWidth, row.gutterWidth);
}

// The width left by the preferred gutter is shared out and rounded down to device pixels: (300 -
// 44) / 7 = 36.57 becomes 36.5 at scale 2, and the gutter takes 300 - 255.5 = 44.5. In the narrow
// week 56 / 7 = 8 is raised to 20, so 184 points are laid out in 100. A scale of 0 must still give
// a usable width.
INSTANTIATE_TEST_SUITE_P(, TimeGridColumnWidths,
                         ::testing::Values(
                             // Whole device pixels at scale 2; the gutter takes the rest.
                             ColumnsRow{"WeekAtScale2", 300, 7, 44, 2, 36.5, 44.5},
                             ColumnsRow{"OneDay", 800, 1, 44, 1, 756, 44},
                             // Too narrow for seven columns of 20 points: the columns run past the
                             // edge and the gutter keeps the room its labels need.
                             ColumnsRow{"NarrowWeekKeepsTheGutter", 100, 7, 44, 1, 20, 44},
                             ColumnsRow{"NoDaysCountsAsOne", 300, 0, 44, 0, 256, 44}),
                         [](const auto &row) { return std::string(row.param.name); });

TEST(TimeGridGeometryTest, HourHeightLimits)
{
    using namespace TimeGridGeometry;
    TimeGridMetrics metrics;
    metrics.dateRowHeight = 32;
    // 700 less the date row of 32 and the 18 the grid keeps above and below its hours.
    const double available = availableHeight(700, metrics, 0);
    EXPECT_DOUBLE_EQ(available, 650);
    // floor(650 / 24) = 27 fills the body.
    EXPECT_DOUBLE_EQ(clampHourHeight(10, available, 24), 27);
    EXPECT_DOUBLE_EQ(clampHourHeight(20, available, 24), 27);
    EXPECT_DOUBLE_EQ(clampHourHeight(100, available, 24), 100);
    EXPECT_DOUBLE_EQ(clampHourHeight(300, available, 24), 200);
    // floor(100 / 24) = 4 would be unreadable, so 16 is the least height and the day scrolls.
    EXPECT_DOUBLE_EQ(clampHourHeight(0, 100, 24), 16);
    // NaN compares false with everything and could slip through a plain clamp; it has to end at
    // the lower bound.
    EXPECT_DOUBLE_EQ(clampHourHeight(std::nan(""), available, 24), 27);
    // When even the smallest height exceeds the limit, the limit; no hours count as one.
    EXPECT_DOUBLE_EQ(clampHourHeight(50, available, 0), 200);
    // Fitted hours are not limited above.
    EXPECT_DOUBLE_EQ(fittedHourHeight(available, 1), 650);
    // Fitted heights are not rounded down to whole pixels, unlike the lower bound above: twelve
    // hours get 54.17 each and fill the body exactly.
    EXPECT_DOUBLE_EQ(fittedHourHeight(available, 12), 650.0 / 12);
    EXPECT_DOUBLE_EQ(fittedHourHeight(100, 24), 16);
    EXPECT_DOUBLE_EQ(fittedHourHeight(available, 0), 650);
    EXPECT_DOUBLE_EQ(defaultHourHeight(true), 56);
    EXPECT_DOUBLE_EQ(defaultHourHeight(false), 50);
    EXPECT_DOUBLE_EQ(dateRowHeight(79.5), 40);
    EXPECT_DOUBLE_EQ(dateRowHeight(80), 32);
    EXPECT_DOUBLE_EQ(preferredGutterWidth(30.2, 40), 40);
    // 45 * 0.88 + 3 = 42.6, rounded up to 43.
    EXPECT_DOUBLE_EQ(preferredGutterWidth(30.2, 45), std::ceil(45 * 0.88 + 3));
}

TEST(TimeGridGeometryTest, QuarterHourUnderTheFinger)
{
    using TimeGridGeometry::quarterHourAt;
    TimeGridMetrics metrics; // 50 points an hour, grid top 9, hours 0 to 24
    const auto yAt = [&](int minute) { return metrics.y(minute); };
    // Times round down to the quarter that contains them, not to the nearest: 11:20 gives 11:15
    // and 23:50 gives 23:45.
    EXPECT_DOUBLE_EQ(quarterHourAt(yAt(9 * 60 + 7), metrics), 9 * 60);
    EXPECT_DOUBLE_EQ(quarterHourAt(yAt(11 * 60 + 20), metrics), 11 * 60 + 15);
    EXPECT_DOUBLE_EQ(quarterHourAt(yAt(23 * 60 + 50), metrics), 23 * 60 + 45);
    EXPECT_DOUBLE_EQ(quarterHourAt(-50, metrics), 0);
    metrics.startHour = 8;
    metrics.endHour = 20;
    // Far below the grid the answer is the start of the last quarter, 19:45, not the closing hour
    // 20:00, so that the quarter still lies within the hours shown.
    EXPECT_DOUBLE_EQ(quarterHourAt(5000, metrics), 19 * 60 + 45);
    EXPECT_DOUBLE_EQ(quarterHourAt(0, metrics), 8 * 60);
    metrics.hourHeight = 0;
    // A zero hour height cannot be divided by; the first hour shown is the answer.
    EXPECT_DOUBLE_EQ(quarterHourAt(300, metrics), 8 * 60);
}

struct SnapRow {
    const char *name;
    bool paged;
    int pageSize;
    double position;     // in columns
    double restPosition; // where the deceleration would stop, in columns
    double velocity;
    // The limits of one page or nine columns count from here, not from where the fingers let go.
    int dragStartIndex;
    int expected;
};

class TimeGridSnap : public ::testing::TestWithParam<SnapRow> {};

TEST_P(TimeGridSnap, RestsOnAPageOrColumn)
{
    const SnapRow &row = GetParam();
    constexpr double kColumn = 100;
    constexpr double kGutter = 44;
    TimeGridGeometry::SnapRequest request;
    request.paged = row.paged;
    request.pageSize = row.pageSize;
    // A column stands at rest when its left edge meets the gutter, hence the subtraction: position
    // 72 is offset 72 * 100 - 44 = 7156.
    request.offset = row.position * kColumn - kGutter;
    request.proposedOffset = row.restPosition * kColumn - kGutter;
    request.velocity = row.velocity;
    request.dragStartIndex = row.dragStartIndex;
    request.gutterWidth = kGutter;
    request.columnWidth = kColumn;
    EXPECT_EQ(TimeGridGeometry::snapIndex(request), row.expected);
}

// Paged: 72 lies between pages 70 and 77, so without speed the nearer one wins and with speed its
// sign decides; 90 is held to 70 + 7. Gliding: a rest at 35.6 rounds to 36, while 31.2 lies behind
// the position 31.4, so a forward flick still goes on to 32. A rest at 60 is held to 30 + 9 = 39.
// Without speed the proposed rest is ignored and 31.4 rounds to 31.
INSTANTIATE_TEST_SUITE_P(
    , TimeGridSnap,
    ::testing::Values(SnapRow{"SlowReleaseGoesToTheNearerPage", true, 7, 72, 72, 0, 70, 70},
                      SnapRow{"FlickForward", true, 7, 72, 72, 0.5, 70, 77},
                      SnapRow{"FlickBack", true, 7, 72, 72, -0.5, 70, 70},
                      SnapRow{"AtMostOnePage", true, 7, 90, 90, 1, 70, 77},
                      SnapRow{"OnAPageBoundaryAFlickStays", true, 7, 77, 77, 0.5, 70, 77},
                      SnapRow{"OneDay", true, 1, 12.6, 12.6, 0, 12, 13},
                      SnapRow{"GlideToTheRest", false, 3, 31.4, 35.6, 0.5, 30, 36},
                      SnapRow{"GlideAtLeastOneColumn", false, 3, 31.4, 31.2, 0.5, 30, 32},
                      SnapRow{"GlideBack", false, 3, 31.4, 27.4, -0.5, 30, 27},
                      SnapRow{"GlideAtMostNine", false, 3, 31.4, 60, 3, 30, 39},
                      SnapRow{"GlideSlow", false, 3, 31.4, 60, 0, 30, 31}),
    [](const auto &row) { return std::string(row.param.name); });

TEST(TimeGridGeometryTest, NearestPage)
{
    using TimeGridGeometry::nearestIndex;
    // Position 72 is 10.29 pages and rounds to page 10, index 70; 74 is 10.57 pages and rounds to
    // index 77.
    EXPECT_EQ(nearestIndex(72 * 100 - 44, 44, 100, 7), 70);
    EXPECT_EQ(nearestIndex(74 * 100 - 44, 44, 100, 7), 77);
    EXPECT_EQ(nearestIndex(31.6 * 100 - 44, 44, 100, 1), 32);
    // Rounding must also hold left of column zero: -3.6 goes to -4, where cutting off the fraction
    // would give -3.
    EXPECT_EQ(nearestIndex(-3.6 * 100 - 44, 44, 100, 1), -4);
    // A column width of 0 gives index 0 instead of a division by zero.
    EXPECT_EQ(nearestIndex(500, 44, 0, 7), 0);
}

} // namespace
