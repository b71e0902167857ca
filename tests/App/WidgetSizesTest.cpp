/*
 * Checks the table that turns a screen size into widget sizes. A row pairs a screen with the sizes
 * expected for it, and one parameterised test runs over the rows, comparing field by field and
 * then checking how the sizes relate to each other. Four phones carry expected numbers; the
 * remaining rows borrow one of these sets under another screen size, which shows which entry must
 * be picked. Two plain tests cover the ways in that start from bounds or from a real display, and
 * both compare against results of the same class.
 */
#include "WidgetSizes.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <ostream>
#include <string>

namespace {

struct ScreenCase {
    std::string name;
    qreal width;
    qreal height;
    // What the chosen sizes must be.
    QSizeF small;
    QSizeF medium;
    QSizeF large;
    QSizeF rectangular;
    qreal inlineWidth;
    qreal cornerRadius;
    qreal spacing;
};

// GoogleTest finds this overload through the argument's namespace, so a failure prints the row's
// name instead of the raw bytes of the struct.
void PrintTo(const ScreenCase &row, std::ostream *out)
{
    *out << row.name;
}

// An absolute margin for the spacing: a difference such as 349.67 - 2 * 164.33 = 21.01 need not
// come out as the same double as the literal.
constexpr qreal kTolerance = 1e-9;

class WidgetSizesScreenTest : public ::testing::TestWithParam<ScreenCase> {};

TEST_P(WidgetSizesScreenTest, givesTheNearestPhonesSizes)
{
    const ScreenCase &row = GetParam();
    const WidgetSizes sizes = WidgetSizes::forScreen(row.width, row.height);
    EXPECT_EQ(sizes.small, row.small);
    EXPECT_EQ(sizes.medium, row.medium);
    EXPECT_EQ(sizes.large, row.large);
    EXPECT_EQ(sizes.rectangular, row.rectangular);
    EXPECT_DOUBLE_EQ(sizes.inlineWidth, row.inlineWidth);
    EXPECT_DOUBLE_EQ(sizes.cornerRadius, row.cornerRadius);
    EXPECT_NEAR(sizes.spacing, row.spacing, kTolerance);

    // The relations that every entry keeps.
    EXPECT_DOUBLE_EQ(sizes.small.width(), sizes.small.height());
    EXPECT_DOUBLE_EQ(sizes.medium.height(), sizes.small.height());
    EXPECT_DOUBLE_EQ(sizes.large.width(), sizes.medium.width());
    EXPECT_DOUBLE_EQ(sizes.inlineWidth, sizes.rectangular.width() + 60);
    // Two small widgets and the gap fill a medium one: 2 * 170 + 24 = 364.
    EXPECT_DOUBLE_EQ(2 * sizes.small.width() + sizes.spacing, sizes.medium.width());
}

ScreenCase phone(std::string name, QSizeF screen, QSizeF small, QSizeF medium, QSizeF large,
                 QSizeF rectangular, qreal inlineWidth, qreal cornerRadius, qreal spacing)
{
    return {std::move(name), screen.width(), screen.height(), small,        medium,
            large,           rectangular,    inlineWidth,     cornerRadius, spacing};
}

const ScreenCase k440 =
    phone("440x956", {440, 956}, {170, 170}, {364, 170}, {364, 382}, {172, 76}, 232, 27.94, 24);
const ScreenCase k402 = phone("402x874", {402, 874}, {164.33, 164.33}, {349.67, 164.33},
                              {349.67, 365}, {166, 74}, 226, 27.94, 21.01);
const ScreenCase k393 =
    phone("393x852", {393, 852}, {158, 158}, {338, 158}, {338, 354}, {160, 72}, 220, 21.67, 22);
const ScreenCase k375 =
    phone("375x812", {375, 812}, {155, 155}, {329, 155}, {329, 345}, {157, 72}, 217, 21.67, 19);

// Takes the row by value, so the shared constant stays as it is; the expected sizes are kept and
// only the name and the screen change.
ScreenCase renamed(ScreenCase row, std::string name, qreal width, qreal height)
{
    row.name = std::move(name);
    row.width = width;
    row.height = height;
    return row;
}

// Distance is the sum of both differences: 437x950 is 3 + 6 = 9 from 440x956 but 7 + 18 = 25 from
// 430x932.
INSTANTIATE_TEST_SUITE_P(
    Table, WidgetSizesScreenTest,
    ::testing::Values(k440, renamed(k440, "430x932", 430, 932), k402, k393,
                      renamed(k393, "390x844", 390, 844), k375,
                      renamed(k402, "400x870 is nearest to 402x874", 400, 870),
                      // 15.5 from both 402x874 and 393x852: the earlier entry wins.
                      renamed(k402, "a tie goes to the earlier entry", 397.5, 863),
                      renamed(k440, "a desktop display gets the largest phone", 1080, 1920),
                      renamed(k440, "between the two largest, nearer the first", 437, 950),
                      renamed(k375, "smaller than every phone", 320, 568)),
    [](const ::testing::TestParamInfo<ScreenCase> &entry) {
        // GoogleTest accepts only letters, digits and underscores here, and names must stay unique
        // after the replacement. The cast to uchar matters because isalnum() is undefined for
        // negative values.
        std::string name = entry.param.name;
        std::replace_if(
            name.begin(), name.end(), [](char c) { return !std::isalnum(uchar(c)); }, '_');
        return name;
    });

TEST(WidgetSizesTest, countsALandscapeScreenAsPortrait)
{
    EXPECT_EQ(WidgetSizes::forBounds(QSizeF(874, 402)), WidgetSizes::forScreen(402, 874));
    EXPECT_EQ(WidgetSizes::forBounds(QSizeF(1920, 1080)), WidgetSizes::forScreen(440, 956));
    EXPECT_EQ(WidgetSizes::forBounds(QSizeF(390, 844)), WidgetSizes::forScreen(390, 844));
}

TEST(WidgetSizesTest, currentMeasuresTheWindowsScreen)
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    const WidgetSizes expected = WidgetSizes::forBounds(screen->availableSize());
    EXPECT_EQ(WidgetSizes::current(), expected);

    QWidget window;
    EXPECT_EQ(WidgetSizes::current(&window), expected);
}

} // namespace
