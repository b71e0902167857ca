/*
 * Checks the geometry of a slanted stripe pattern and the pixels painted from it. The geometry
 * tests ask for one painter path per colour and mostly use owner() to find which path holds a
 * point, so a gap or an overlap shows up as a negative index. Positions can be worked out by hand
 * because the bands climb one point for each point to the right. The painting tests read alpha to
 * tell painted pixels from untouched ones.
 */
#include "BarberPole.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <ostream>

namespace {

// The index of the one path that holds `point`; -1 for none, -2 for several.
int owner(const QList<QPainterPath> &paths, const QPointF &point)
{
    int found = -1;
    for (qsizetype i = 0; i < paths.size(); ++i) {
        // A second hit turns the index into -2, and later hits keep it there because -2 is not -1.
        // Hits in paths 0, 1 and 2 give 0, -2, -2, so a third hit can't pass for a single owner.
        if (paths.at(i).contains(point))
            found = found == -1 ? static_cast<int>(i) : -2;
    }
    return found;
}

TEST(BarberPoleTest, FewerThanTwoColoursOrNoAreaGiveTheRectangle)
{
    const QRectF bar(2, 3, 4, 40);
    for (const int count : {0, 1}) {
        const QList<QPainterPath> paths = BarberPole::paths(bar, count);
        ASSERT_EQ(paths.size(), 1);
        EXPECT_EQ(paths.first().boundingRect(), bar);
    }
    for (const QRectF &empty : {QRectF(0, 0, 0, 40), QRectF(0, 0, 4, 0)}) {
        const QList<QPainterPath> paths = BarberPole::paths(empty, 3);
        ASSERT_EQ(paths.size(), 1) << "an empty rectangle gives one path";
    }
}

TEST(BarberPoleTest, BandsStartOneWidthAboveTheTop)
{
    const QList<QPainterPath> paths = BarberPole::paths(QRectF(0, 0, 4, 40), 2);
    ASSERT_EQ(paths.size(), 2);
    const QList<QPolygonF> bands = paths.first().toSubpathPolygons();
    ASSERT_FALSE(bands.isEmpty());
    const QPolygonF first = bands.first();
    ASSERT_GE(first.size(), 4);
    // The corners run lower left, upper left, upper right, lower right. With width 4 the band
    // starts at -4 on the left edge and is 5 high, so it ends at 1; the right edge has the same
    // span moved up by 4, from -8 to -3.
    EXPECT_EQ(first.at(0), QPointF(0, 1));
    EXPECT_EQ(first.at(1), QPointF(0, -4));
    EXPECT_EQ(first.at(2), QPointF(4, -8));
    EXPECT_EQ(first.at(3), QPointF(4, -3));
    // Each band of a colour lies two bands (10 points) below the one before.
    EXPECT_EQ(bands.at(1).at(1), QPointF(0, 6));
}

struct CornerRow {
    const char *name;
    qreal width;
    int count;
    int expected; // colour at the top left corner
};

// GoogleTest finds this overload through the argument's namespace, so it has to stay beside the
// struct; without it a failing row would be printed as raw bytes.
void PrintTo(const CornerRow &row, std::ostream *out)
{
    *out << row.name;
}

class BarberCornerTest : public ::testing::TestWithParam<CornerRow> {};

TEST_P(BarberCornerTest, TopLeftCornerColour)
{
    const CornerRow &row = GetParam();
    const QList<QPainterPath> paths = BarberPole::paths(QRectF(0, 0, row.width, 40), row.count);
    EXPECT_EQ(owner(paths, QPointF(0.1, 0.1)), row.expected);
}

// Both wide rows fit a band with index 2 at the corner: 2 mod 2 gives colour 0 and 2 mod 3 gives
// colour 2. The row names become part of the test names, so they must be unique and free of
// spaces.
INSTANTIATE_TEST_SUITE_P(Rows, BarberCornerTest,
                         ::testing::Values(CornerRow{"narrow_two", 4, 2, 0},
                                           CornerRow{"wide_two", 12, 2, 0},
                                           CornerRow{"wide_three", 12, 3, 2}),
                         [](const auto &row) { return std::string(row.param.name); });

TEST(BarberPoleTest, BandsBelowTheTopAlternate)
{
    const QList<QPainterPath> paths = BarberPole::paths(QRectF(0, 0, 4, 40), 2);
    // Along the left edge band k covers y from 5k - 4 to 5k + 1.
    EXPECT_EQ(owner(paths, QPointF(0.1, 3)), 1);
    // Followed along the slant, (0.1, 8) meets the left edge at 8.1, inside band 2 (6 to 11), and
    // 2 mod 2 is colour 0.
    EXPECT_EQ(owner(paths, QPointF(0.1, 8)), 0);
    // Along the right edge everything lies 4 points higher.
    EXPECT_EQ(owner(paths, QPointF(3.9, 3)), 0);
}

struct CoverRow {
    const char *name;
    QRectF rect;
    int count;
};

void PrintTo(const CoverRow &row, std::ostream *out)
{
    *out << row.name;
}

class BarberCoverTest : public ::testing::TestWithParam<CoverRow> {};

// Every point of the bar lies in exactly one colour's bands, the bottom right corner too.
TEST_P(BarberCoverTest, EveryPointHasOneColour)
{
    const CoverRow &row = GetParam();
    const QList<QPainterPath> paths = BarberPole::paths(row.rect, row.count);
    ASSERT_EQ(paths.size(), row.count);
    // Sampling starts half a step inside, so no sample lies on the outline. Samples do fall on
    // shared band edges: (0.125, 0.875) in the thin bar lies on the line between bands 0 and 1 and
    // must still have one owner.
    constexpr qreal kStep = 0.25;
    for (qreal y = row.rect.top() + kStep / 2; y < row.rect.bottom(); y += kStep) {
        for (qreal x = row.rect.left() + kStep / 2; x < row.rect.right(); x += kStep)
            ASSERT_GE(owner(paths, QPointF(x, y)), 0) << "at " << x << ", " << y;
    }
    const QPointF bottomRight = row.rect.bottomRight() - QPointF(0.01, 0.01);
    EXPECT_GE(owner(paths, bottomRight), 0);
}

INSTANTIATE_TEST_SUITE_P(Rows, BarberCoverTest,
                         ::testing::Values(CoverRow{"thin_bar", QRectF(0, 0, 4, 40), 2},
                                           CoverRow{"wide_bar_three", QRectF(0, 0, 12, 40), 3},
                                           CoverRow{"height_not_a_multiple", QRectF(0, 0, 6, 23.5),
                                                    4},
                                           CoverRow{"negative_top", QRectF(3.5, -17.25, 6, 33), 2},
                                           CoverRow{"wider_than_tall", QRectF(0, 0, 40, 4), 3}),
                         [](const auto &row) { return std::string(row.param.name); });

TEST(BarberPoleTest, PatternMovesWithTheRectangle)
{
    const QRectF bar(0, 0, 6, 30);
    const QPointF offset(7, -13.5);
    const QList<QPainterPath> here = BarberPole::paths(bar, 3);
    const QList<QPainterPath> moved = BarberPole::paths(bar.translated(offset), 3);
    for (qreal y = 0.5; y < 30; y += 1.0)
        EXPECT_EQ(owner(moved, QPointF(2.2, y) + offset), owner(here, QPointF(2.2, y))) << y;
}

// ---- Painting

QImage painted(const QRectF &bar, const QList<QColor> &colors)
{
    QImage image(20, 60, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels; without this fill the alpha checks outside the bar
    // would read garbage.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    paintBarberStripe(painter, bar, colors);
    return image;
}

TEST(BarberStripeTest, PaintsEveryPixelOfTheBarAndNothingElse)
{
    const QRect bar(4, 5, 6, 40);
    const QList<QList<QColor>> palettes{{Qt::red, Qt::blue},
                                        {Qt::red, Qt::green, Qt::blue},
                                        {Qt::red, Qt::green, Qt::blue, Qt::yellow}};
    for (const QList<QColor> &colors : palettes) {
        const QImage image = painted(QRectF(bar), colors);
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const int alpha = qAlpha(image.pixel(x, y));
                // QRect::contains counts the border pixels, so the bar covers x 4 to 9 and y 5 to
                // 44. Requiring full alpha at the seams too means that the transparent background
                // can't show through between two colours.
                if (bar.contains(x, y))
                    ASSERT_EQ(alpha, 255) << colors.size() << " colours at " << x << ", " << y;
                else
                    ASSERT_EQ(alpha, 0) << colors.size() << " colours at " << x << ", " << y;
            }
        }
        // The top left pixel lies in band 1 of a bar 6 wide (band 0 ends 1.5 above it).
        EXPECT_EQ(QColor(image.pixel(4, 5)), colors.at(1));
    }
}

TEST(BarberStripeTest, OneColourIsSolidAndNoneDrawsNothing)
{
    const QRectF bar(4, 5, 6, 40);
    const QImage solid = painted(bar, {Qt::red});
    EXPECT_EQ(QColor(solid.pixel(9, 44)), QColor(Qt::red));
    EXPECT_EQ(QColor(solid.pixel(4, 5)), QColor(Qt::red));
    const QImage none = painted(bar, {});
    EXPECT_EQ(qAlpha(none.pixel(6, 20)), 0);
}

TEST(BarberStripeTest, WidgetFillsItsBounds)
{
    BarberStripe stripe({Qt::red, Qt::blue});
    stripe.resize(5, 30);
    // grab() renders the widget without showing it, but a QApplication must already exist.
    const QImage image = stripe.grab().toImage();
    EXPECT_EQ(qAlpha(image.pixel(4, 29)), 255);
    EXPECT_EQ(QColor(image.pixel(0, 0)), QColor(Qt::blue)); // band 1 of a bar 5 wide
}

} // namespace
