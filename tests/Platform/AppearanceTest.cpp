/*
 * Checks how fonts and colours are derived from a body font and a palette, how text colours are
 * corrected for contrast, and how symbols are drawn. Most checks compare returned values, while
 * the symbol tests render an image and count pixels near an expected colour with pixelsNear(). The
 * contrast cases rest on the contrastRatio() helper, which is itself first checked against known
 * ratios. The drawing tests need an icon theme that has the named icons.
 */
#include "Appearance/Appearance.h"
#include "Symbols/Symbols.h"

#include "Contrast.h"

#include <QImage>
#include <QPalette>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

TEST(AppearanceTest, TextStylesScaleFromTheBodyFont)
{
    QFont body;
    body.setPointSizeF(13);
    const TypeScale type{body};
    EXPECT_EQ(type.font(TextStyle::Body).pointSizeF(), 13);
    EXPECT_EQ(type.font(TextStyle::Caption2).pointSizeF(), 10);
    EXPECT_EQ(type.font(TextStyle::Title2).pointSizeF(), 17);
    EXPECT_EQ(type.font(TextStyle::Headline).weight(), QFont::Bold);
    EXPECT_EQ(type.font(TextStyle::Body).weight(), QFont::Normal);

    body.setPointSizeF(8); // a small desktop font: captions stay readable
    // In proportion to the sizes above, 8 * 10 / 13 is about 6.2, so plain scaling would fall
    // below the 7 expected here.
    EXPECT_EQ(TypeScale{body}.pointSize(TextStyle::Caption2), 7);
}

// The two palettes are given different values for Window and WindowText only, so the dark flag and
// the differing yellow have to follow from those roles.
TEST(AppearanceTest, ColourRolesFollowThePalette)
{
    QPalette light;
    light.setColor(QPalette::Window, QColor(250, 250, 250));
    light.setColor(QPalette::WindowText, QColor(20, 20, 20));
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(30, 30, 30));
    dark.setColor(QPalette::WindowText, QColor(240, 240, 240));

    const SemanticColors day = SemanticColors::from(light);
    const SemanticColors night = SemanticColors::from(dark);
    EXPECT_FALSE(day.dark);
    EXPECT_TRUE(night.dark);
    EXPECT_EQ(day.label, QColor(20, 20, 20));
    // rgb() leaves out the alpha, so this compares the colour alone: the secondary label is the
    // text colour, and its rank shows in its opacity, compared next.
    EXPECT_EQ(night.secondaryLabel.rgb(), QColor(240, 240, 240).rgb());
    EXPECT_GT(night.secondaryLabel.alphaF(), night.tertiaryLabel.alphaF());
    EXPECT_NE(day.yellow, night.yellow);
}

// Pixels of the symbol near a colour, in a band of rows given as fractions of the height.
int pixelsNear(const QImage &image, const QColor &color, qreal from, qreal to)
{
    int count = 0;
    // Rounding turns the fractions into whole rows: at a height of 48, a band from 0.7 to 1 covers
    // rows 34 to 47.
    for (int y = qRound(from * image.height()); y < qRound(to * image.height()); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            // The alpha limit leaves out the faint pixels of smoothed edges, and the tolerance of
            // 40 per channel allows for small shifts in colour.
            if (pixel.alpha() > 200 && std::abs(pixel.red() - color.red()) < 40
                && std::abs(pixel.green() - color.green()) < 40
                && std::abs(pixel.blue() - color.blue()) < 40)
                ++count;
        }
    }
    return count;
}

TEST(TextContrastTest, TheMeasureAgreesWithKnownRatios)
{
    using testing_support::contrastRatio;
    // The ratio is (lighter + 0.05) / (darker + 0.05) in relative luminance, so black on white
    // gives 1.05 / 0.05 = 21, the highest possible value.
    EXPECT_NEAR(contrastRatio(Qt::black, Qt::white), 21.0, 0.01);
    EXPECT_NEAR(contrastRatio(Qt::white, Qt::white), 1.0, 0.01);
    EXPECT_NEAR(contrastRatio(QColor(0x77, 0x77, 0x77), Qt::white), 4.48, 0.01);
    // Half-transparent black on white is the grey it blends to.
    EXPECT_NEAR(contrastRatio(QColor(0, 0, 0, 128), Qt::white),
                contrastRatio(QColor(127, 127, 127), Qt::white), 0.01);
    // The application's own measure has to give the same figure as the test helper.
    EXPECT_NEAR(TextContrast::ratio(QColor(0x77, 0x77, 0x77), Qt::white), 4.48, 0.01);
}

struct ReadableCase {
    const char *name;
    QColor text;
    QColor background;
    // Names the one kind of change a case may show; each kind has its own checks in the test
    // below.
    enum { unchanged, moreOpaque, darker, lighter } expected;
};

class ReadableTest : public ::testing::TestWithParam<ReadableCase> {};

// Every case must reach the minimum ratio. The upper bounds on the ratio then catch a correction
// that goes further than needed, such as a jump straight to black or white.
TEST_P(ReadableTest, ReachesTheMinimumChangingNoMoreThanItTakes)
{
    const ReadableCase &row = GetParam();
    const QColor made = TextContrast::readable(row.text, row.background);
    const double ratio = testing_support::contrastRatio(made, row.background);
    EXPECT_GE(ratio, TextContrast::kMinimum - 0.02);
    switch (row.expected) {
    case ReadableCase::unchanged:
        EXPECT_EQ(made, row.text);
        break;
    case ReadableCase::moreOpaque:
        // A translucent text colour may gain opacity, but its red, green and blue must stay as
        // they were.
        EXPECT_EQ(made.rgb(), row.text.rgb());
        EXPECT_GT(made.alphaF(), row.text.alphaF());
        // Just enough: a step less opaque falls short.
        EXPECT_LT(ratio, TextContrast::kMinimum + 0.15);
        break;
    case ReadableCase::darker:
    case ReadableCase::lighter:
        EXPECT_EQ(made.alpha(), 255);
        // One comparison serves both cases: it has to be true for darker and false for lighter.
        EXPECT_EQ(made.lightnessF() < row.text.lightnessF(), row.expected == ReadableCase::darker);
        // Hue runs from 0 to 1 and wraps around at red. The accents used here are blues near 0.6,
        // so a plain difference is enough.
        EXPECT_NEAR(made.hslHueF(), row.text.hslHueF(), 0.02);
        EXPECT_LT(ratio, TextContrast::kMinimum + 0.3);
        break;
    }
}

// An alpha of 153 is 60% opacity: enough on the dark background, too little on the light ones. The
// names become part of the test names, so they must be unique and use only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadableTest,
    ::testing::Values(ReadableCase{"label_on_light", QColor(0x1c, 0x1c, 0x1e),
                                   QColor(0xfa, 0xfa, 0xfa), ReadableCase::unchanged},
                      ReadableCase{"secondary_on_dark", QColor(0xf2, 0xf2, 0xf7, 153),
                                   QColor(0x1e, 0x1e, 0x1e), ReadableCase::unchanged},
                      ReadableCase{"secondary_on_grey_window", QColor(0x1c, 0x1c, 0x1e, 153),
                                   QColor(0xf2, 0xf2, 0xf7), ReadableCase::moreOpaque},
                      ReadableCase{"secondary_on_blue_tint", QColor(0x1c, 0x1c, 0x1e, 153),
                                   QColor(0xd9, 0xe8, 0xfb), ReadableCase::moreOpaque},
                      ReadableCase{"light_accent_on_light_window", QColor(0x3d, 0xae, 0xe9),
                                   QColor(0xef, 0xf0, 0xf1), ReadableCase::darker},
                      ReadableCase{"dark_accent_on_dark_window", QColor(0x2a, 0x5d, 0xb0),
                                   QColor(0x20, 0x20, 0x20), ReadableCase::lighter}),
    [](const ::testing::TestParamInfo<ReadableCase> &row) { return row.param.name; });

TEST(SymbolsTest, DrawsTheSecondLayerInItsOwnColour)
{
    ASSERT_TRUE(Symbols::exists(u"cloud.rain"));
    // Symbol names are case-sensitive.
    ASSERT_FALSE(Symbols::exists(u"Cloud.rain"));
    const QImage rain = Symbols::pixmap(u"cloud.rain", 48, 1.0, Qt::darkGray, Qt::cyan).toImage();
    ASSERT_FALSE(rain.isNull()) << "the icon theme has no weather-showers-symbolic";
    // The cloud is sought in the upper half and the drops in the lowest 30%; the rows between,
    // where both may occur, are left out. Dark grey and cyan lie far enough apart that no pixel
    // counts as both.
    EXPECT_GT(pixelsNear(rain, Qt::darkGray, 0, 0.5), 100) << "the cloud";
    EXPECT_EQ(pixelsNear(rain, Qt::cyan, 0, 0.5), 0);
    EXPECT_GT(pixelsNear(rain, Qt::cyan, 0.7, 1), 20) << "the drops";
    EXPECT_EQ(pixelsNear(rain, Qt::darkGray, 0.7, 1), 0);

    const QImage sun = Symbols::pixmap(u"sun.max", 48, 2.0, Qt::yellow, Qt::yellow).toImage();
    // The size is in logical pixels: 48 at a device pixel ratio of 2 makes an image 96 pixels
    // wide.
    ASSERT_EQ(sun.size(), QSize(96, 96));
    EXPECT_GT(pixelsNear(sun, Qt::yellow, 0, 1), 500);
    // An unknown name yields a null pixmap, not a placeholder picture.
    EXPECT_TRUE(Symbols::pixmap(u"no.such.symbol", 48, 1.0, Qt::red, Qt::red).isNull());
}

// The read-only lock comes from the icon theme, as every symbol does, not from a font that
// may lack the glyph.
TEST(SymbolsTest, LockIsAThemeIcon)
{
    // Both names must lead to the same theme icon, so the filled form looks no different.
    for (const char16_t *name : {u"lock", u"lock.fill"}) {
        SCOPED_TRACE(QString::fromUtf16(name).toStdString());
        const std::optional<Symbols::Symbol> lock = Symbols::lookup(name);
        ASSERT_TRUE(lock);
        EXPECT_EQ(lock->iconName, QStringLiteral("changes-prevent-symbolic"));
        EXPECT_FALSE(Symbols::icon(name).isNull());
        const QImage image = Symbols::pixmap(name, 16, 1.0, Qt::black, Qt::black).toImage();
        ASSERT_FALSE(image.isNull()) << "the icon theme has no changes-prevent-symbolic";
        // A pixmap can be valid and still blank, so dark pixels are counted as well.
        EXPECT_GT(pixelsNear(image, Qt::black, 0, 1), 30);
    }
}

} // namespace
