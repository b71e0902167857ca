/*
 * Checks the weather badge as a widget, as a computed layout and as a painted picture. The fixture
 * fixes the default locale for each test, because the temperatures shown depend on it. The
 * painting test draws one panel per palette into a single image: each panel holds a row of real
 * widgets, then badges painted directly in three text styles, then barber stripes. The picture is
 * handed to the screenshot helper; the colours in it are not compared pixel by pixel.
 */
#include "WeatherBadge.h"
#include "ScreenshotPalette.h"

#include "Appearance/Appearance.h"
#include "BarberPole.h"

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QHBoxLayout>
#include <QImage>
#include <QLocale>
#include <QPainter>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// Each sample day has the same high of 12.5 and low of 4, so tests differ in the symbol alone. The
// high shows as 12°, because a half rounds to the even number.
DayForecast day(const char *symbol)
{
    return DayForecast{QStringLiteral("2026-03-03"),
                       QString::fromLatin1(symbol),
                       QStringLiteral("Rain"),
                       12.5,
                       4,
                       0.6};
}

// Sets just the four roles named here; the others keep the values of a default palette.
QPalette lightPalette()
{
    QPalette palette;
    palette.setColor(QPalette::Window, QColor(0xfa, 0xfa, 0xfa));
    palette.setColor(QPalette::WindowText, QColor(0x1c, 0x1c, 0x1e));
    palette.setColor(QPalette::Base, Qt::white);
    palette.setColor(QPalette::Text, QColor(0x1c, 0x1c, 0x1e));
    return palette;
}

QPalette darkPalette()
{
    QPalette palette;
    palette.setColor(QPalette::Window, QColor(0x1e, 0x1e, 0x1e));
    palette.setColor(QPalette::WindowText, QColor(0xf2, 0xf2, 0xf7));
    palette.setColor(QPalette::Base, QColor(0x2c, 0x2c, 0x2e));
    palette.setColor(QPalette::Text, QColor(0xf2, 0xf2, 0xf7));
    return palette;
}

// The badge tests read temperatures in Celsius.
class WeatherBadgeTest : public ::testing::Test {
protected:
    // Members are initialised before this body runs, so m_previous already holds the earlier
    // default when the new one is set. Moving the capture below this call would lose it.
    WeatherBadgeTest() { QLocale::setDefault(QLocale(QStringLiteral("en_GB"))); }
    ~WeatherBadgeTest() override { QLocale::setDefault(m_previous); }

private:
    QLocale m_previous;
};

TEST_F(WeatherBadgeTest, IsOneAccessibleElementWithTheSpokenSummary)
{
    QWidget parent;
    // The parent owns the badge and deletes it when it leaves scope.
    auto *badge = new WeatherBadge(day("cloud.rain.fill"), true, true, &parent);
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(badge);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->text(QAccessible::Name), QStringLiteral("Rain, high 12°, low 4°"));
    // The symbol and temperatures must not appear as separate children, or a screen reader would
    // step through them in addition to the summary.
    EXPECT_EQ(accessible->childCount(), 0);
    EXPECT_EQ(accessible->role(), QAccessible::StaticText);
}

TEST_F(WeatherBadgeTest, TakesItsFontFromItsParent)
{
    QWidget parent;
    QFont small = parent.font();
    small.setPointSizeF(8);
    parent.setFont(small);
    auto *badge = new WeatherBadge(day("sun.max"), false, true, &parent);
    const QSize smallSize = badge->sizeHint();
    QFont large = small;
    large.setPointSizeF(20);
    // The font changes after the badge exists, so the size hint has to follow the inherited font
    // and cannot stay at what was measured during construction.
    parent.setFont(large);
    EXPECT_EQ(badge->font().pointSizeF(), 20);
    EXPECT_GT(badge->sizeHint().height(), smallSize.height());
    EXPECT_GT(badge->sizeHint().width(), smallSize.width());
}

TEST_F(WeatherBadgeTest, ShowsWhatItsFlagsAsk)
{
    const QFont font = QApplication::font();
    // The first flag asks for the low and the second for the high. A low without a high shows
    // neither, which leaves the symbol's width as the whole width.
    const WeatherBadge::Layout symbolOnly = WeatherBadge::layout(day("sun.max"), true, false, font);
    EXPECT_TRUE(symbolOnly.high.isEmpty());
    EXPECT_TRUE(symbolOnly.low.isEmpty());
    EXPECT_EQ(symbolOnly.size.width(), symbolOnly.symbol.width());

    const WeatherBadge::Layout high = WeatherBadge::layout(day("sun.max"), false, true, font);
    EXPECT_EQ(high.high, QStringLiteral("12°"));
    EXPECT_TRUE(high.low.isEmpty());
    const WeatherBadge::Layout both = WeatherBadge::layout(day("sun.max"), true, true, font);
    EXPECT_EQ(both.low, QStringLiteral("4°"));
    EXPECT_GT(both.lowAt.x(), both.highAt.x());
    EXPECT_GT(both.size.width(), high.size.width());
    // One line, the symbol centred on it.
    EXPECT_EQ(both.highAt.y(), both.lowAt.y());
    EXPECT_DOUBLE_EQ(both.symbol.center().y(), both.size.height() / 2);
}

// ---- A look at the badges and stripes in both palettes

// A row of badge widgets in the agenda's caption font, as a window lays them out, drawn at
// the painter's resolution; answers the row's height.
int paintBadgeRow(QPainter &painter, const QPalette &palette)
{
    QWidget row;
    row.setPalette(palette);
    // Without this the row would not fill its own background with the palette's window colour.
    row.setAutoFillBackground(true);
    row.setFont(Appearance::from(palette, QApplication::font()).type.font(TextStyle::Caption1));
    auto *layout = new QHBoxLayout(&row);
    layout->setContentsMargins(8, 4, 8, 4);
    for (const char *symbol : {"sun.max.fill", "cloud.sun.fill", "cloud.rain.fill",
                               "cloud.bolt.rain.fill", "cloud.snow.fill", "cloud.fog.fill"})
        layout->addWidget(new WeatherBadge(day(symbol), false, true, &row));
    layout->addWidget(new WeatherBadge(day("cloud.heavyrain.fill"), true, true, &row));
    layout->addWidget(new WeatherBadge(day("moon.stars.fill"), true, false, &row));
    layout->addStretch();
    // The row is never shown, so no window gives it a size; it takes its preferred size before it
    // is rendered.
    row.resize(row.sizeHint());
    row.render(&painter, QPoint(0, 0));
    return row.height();
}

void paintPanel(QPainter &painter, const QRect &panel, const QPalette &palette)
{
    const Appearance appearance = Appearance::from(palette, QApplication::font());
    painter.fillRect(panel, appearance.colors.background);
    // The background is filled in the caller's coordinates; from here on, drawing is relative to
    // the panel's corner. The matching restore keeps this offset from adding to that of the next
    // panel.
    painter.save();
    painter.translate(panel.topLeft());
    const char *symbols[] = {
        "sun.max.fill",         "cloud.sun.fill",  "cloud.fill",     "cloud.rain.fill",
        "cloud.bolt.rain.fill", "cloud.snow.fill", "cloud.fog.fill", "wind"};
    qreal y = paintBadgeRow(painter, palette) + 8;
    for (const TextStyle style : {TextStyle::Caption2, TextStyle::Body, TextStyle::Title2}) {
        painter.setFont(appearance.type.font(style));
        qreal x = 8;
        for (const char *symbol : symbols) {
            const DayForecast weather = day(symbol);
            WeatherBadge::paint(painter, QPointF(x, y), weather, true, true, appearance.colors);
            // The layout is measured with the painter's current font, so the step to the next
            // badge grows with the text style.
            const WeatherBadge::Layout parts =
                WeatherBadge::layout(weather, true, true, painter.font());
            x += parts.size.width() + 12;
        }
        y += WeatherBadge::layout(day("sun.max"), true, true, painter.font()).size.height() + 10;
    }
    const QList<QList<QColor>> stripes{
        {appearance.colors.red},
        {appearance.colors.red, appearance.colors.blue},
        {appearance.colors.red, appearance.colors.green, appearance.colors.blue},
        {appearance.colors.orange, appearance.colors.cyan, appearance.colors.yellow,
         appearance.colors.gray}};
    qreal x = 8;
    for (const QList<QColor> &colors : stripes) {
        for (const qreal width : {4.0, 6.0, 12.0}) {
            // Each stripe moves x by its width plus 10. Starting at 8, the first three begin at 8,
            // 22 and 38, and the next colour list begins at 60.
            paintBarberStripe(painter, QRectF(x, y, width, 60), colors);
            x += width + 10;
        }
    }
    painter.restore();
}

TEST_F(WeatherBadgeTest, PaintsInLightAndDarkPalettes)
{
    const QSize panel(640, 230);
    // At twice the resolution, as on a high-density screen.
    QImage image(panel.width() * 2, panel.height() * 4, QImage::Format_ARGB32_Premultiplied);
    // The painter now works in logical units: the 1280 by 920 pixels act as 640 by 460, room for
    // two panels of 230 stacked.
    image.setDevicePixelRatio(2);
    // A new QImage has uninitialised pixels, so it is cleared before painting.
    image.fill(Qt::transparent);
    {
        // The inner scope ends the painter before the image is saved.
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        paintPanel(painter, QRect(QPoint(0, 0), panel), lightPalette());
        paintPanel(painter, QRect(QPoint(0, panel.height()), panel), darkPalette());
    }
    // Confirms that the two panels really stand for a light and a dark scheme, as derived from the
    // palette.
    EXPECT_FALSE(SemanticColors::from(lightPalette()).dark);
    EXPECT_TRUE(SemanticColors::from(darkPalette()).dark);
    // Set QUILLMERE_SCREENSHOT_DIR to keep the picture.
    EXPECT_TRUE(
        testing_support::saveScreenshot(image, QStringLiteral("weather-badges-and-stripes.png")));
}

} // namespace
