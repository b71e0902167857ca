/*
 * Turns symbol names into icons from the desktop's icon theme, coloured in one or two layers. A
 * fixed list maps a name to a theme icon and to the areas that take the second colour, and becomes
 * a hash on first use. Coloured drawing, for an icon or straight onto a painter, runs through
 * pixmap(), which keeps finished pictures in QPixmapCache. The two-layer split is worked out once
 * per name on a small reference rendering, by finding separate pieces and testing their centres,
 * then stretched to the size wanted. The theme search paths must be set before the first theme
 * lookup, so installIconTheme() runs ahead of it.
 */
#include "Symbols.h"

#include <QDir>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QPixmapCache>
#include <QStandardPaths>

#include <cmath>
#include <vector>

namespace Symbols {
namespace {

// Pieces of a glyph are told apart on a rendering of this many pixels: large enough that
// the gaps between a cloud and its drops stay open, small enough to label quickly.
constexpr int kReferenceSide = 96;
// A pixel belongs to a piece from this opacity on (of 255).
constexpr int kPieceAlpha = 96;
// The second layer's mask grows by this many reference pixels, so that the soft edges of its
// pieces take its colour too.
constexpr int kMaskGrowth = 2;

// An empty list means there is no second layer: referenceMask() answers a null image for it and
// pixmap() skips the second colour.
const QList<QRectF> kOneLayer;
// Areas are fractions of the glyph's width and height, with y running down. This one, covering
// everything, is recognised by value in referenceMask() and puts the whole glyph in the second
// colour.
const QList<QRectF> kWholeGlyph{QRectF(0, 0, 1, 1)};
// Drops, flakes or hail below a cloud.
const QList<QRectF> kBelowCloud{QRectF(0, 0.6, 1, 0.4)};
// A bolt that hangs from a cloud.
const QList<QRectF> kBolt{QRectF(0, 0.5, 1, 0.5)};
// A sun and its rays above and left of a cloud.
const QList<QRectF> kSunBehindCloud{QRectF(0, 0, 1, 0.62), QRectF(0, 0, 0.35, 1)};

// One row of the fixed list. It holds plain pointers, so many rows share one area list; table()
// follows them and copies the list into the Symbol.
struct Entry {
    const char *name;
    const char *iconName;
    const QList<QRectF> *secondaryAreas;
};

// Filled and outline forms draw alike: the theme's symbolic icons have one form.
// clang-format off
const Entry kEntries[] = {
    // Weather.
    {"sun.max", "weather-clear-symbolic", &kOneLayer},
    {"sun.max.fill", "weather-clear-symbolic", &kOneLayer},
    {"sun.min", "weather-clear-symbolic", &kOneLayer},
    {"sun.min.fill", "weather-clear-symbolic", &kOneLayer},
    {"sunrise", "weather-clear-symbolic", &kOneLayer},
    {"sunrise.fill", "weather-clear-symbolic", &kOneLayer},
    {"sunset", "weather-clear-symbolic", &kOneLayer},
    {"sunset.fill", "weather-clear-symbolic", &kOneLayer},
    {"sun.horizon", "weather-clear-symbolic", &kOneLayer},
    {"sun.horizon.fill", "weather-clear-symbolic", &kOneLayer},
    {"thermometer.sun", "weather-clear-symbolic", &kWholeGlyph},
    {"thermometer.sun.fill", "weather-clear-symbolic", &kWholeGlyph},
    {"sun.haze", "weather-fog-symbolic", &kOneLayer},
    {"sun.haze.fill", "weather-fog-symbolic", &kOneLayer},
    {"sun.dust", "weather-fog-symbolic", &kOneLayer},
    {"sun.dust.fill", "weather-fog-symbolic", &kOneLayer},
    {"moon", "weather-clear-night-symbolic", &kOneLayer},
    {"moon.fill", "weather-clear-night-symbolic", &kOneLayer},
    {"moon.stars", "weather-clear-night-symbolic", &kOneLayer},
    {"moon.stars.fill", "weather-clear-night-symbolic", &kOneLayer},
    {"cloud", "weather-overcast-symbolic", &kOneLayer},
    {"cloud.fill", "weather-overcast-symbolic", &kOneLayer},
    {"smoke", "weather-overcast-symbolic", &kOneLayer},
    {"smoke.fill", "weather-overcast-symbolic", &kOneLayer},
    {"cloud.sun", "weather-few-clouds-symbolic", &kSunBehindCloud},
    {"cloud.sun.fill", "weather-few-clouds-symbolic", &kSunBehindCloud},
    {"cloud.moon", "weather-few-clouds-night-symbolic", &kOneLayer},
    {"cloud.moon.fill", "weather-few-clouds-night-symbolic", &kOneLayer},
    {"cloud.fog", "weather-fog-symbolic", &kOneLayer},
    {"cloud.fog.fill", "weather-fog-symbolic", &kOneLayer},
    {"cloud.drizzle", "weather-showers-symbolic", &kBelowCloud},
    {"cloud.drizzle.fill", "weather-showers-symbolic", &kBelowCloud},
    {"cloud.rain", "weather-showers-symbolic", &kBelowCloud},
    {"cloud.rain.fill", "weather-showers-symbolic", &kBelowCloud},
    {"cloud.heavyrain", "weather-showers-symbolic", &kBelowCloud},
    {"cloud.heavyrain.fill", "weather-showers-symbolic", &kBelowCloud},
    {"cloud.sleet", "weather-showers-symbolic", &kBelowCloud},
    {"cloud.sleet.fill", "weather-showers-symbolic", &kBelowCloud},
    {"cloud.hail", "weather-showers-symbolic", &kBelowCloud},
    {"cloud.hail.fill", "weather-showers-symbolic", &kBelowCloud},
    {"cloud.sun.rain", "weather-showers-scattered-symbolic", &kOneLayer},
    {"cloud.sun.rain.fill", "weather-showers-scattered-symbolic", &kOneLayer},
    {"cloud.moon.rain", "weather-showers-scattered-symbolic", &kOneLayer},
    {"cloud.moon.rain.fill", "weather-showers-scattered-symbolic", &kOneLayer},
    {"sun.rain", "weather-showers-scattered-symbolic", &kOneLayer},
    {"sun.rain.fill", "weather-showers-scattered-symbolic", &kOneLayer},
    {"cloud.bolt", "weather-storm-symbolic", &kBolt},
    {"cloud.bolt.fill", "weather-storm-symbolic", &kBolt},
    {"cloud.bolt.rain", "weather-storm-symbolic", &kBolt},
    {"cloud.bolt.rain.fill", "weather-storm-symbolic", &kBolt},
    {"cloud.sun.bolt", "weather-storm-symbolic", &kBolt},
    {"cloud.sun.bolt.fill", "weather-storm-symbolic", &kBolt},
    {"cloud.moon.bolt", "weather-storm-symbolic", &kBolt},
    {"cloud.moon.bolt.fill", "weather-storm-symbolic", &kBolt},
    {"cloud.snow", "weather-snow-symbolic", &kWholeGlyph},
    {"cloud.snow.fill", "weather-snow-symbolic", &kWholeGlyph},
    {"sun.snow", "weather-snow-symbolic", &kWholeGlyph},
    {"sun.snow.fill", "weather-snow-symbolic", &kWholeGlyph},
    {"snowflake", "weather-snow-symbolic", &kWholeGlyph},
    {"wind.snow", "weather-snow-symbolic", &kWholeGlyph},
    {"thermometer.snowflake", "weather-snow-symbolic", &kWholeGlyph},
    {"wind", "weather-windy-symbolic", &kOneLayer},
    {"tornado", "weather-tornado-symbolic", &kOneLayer},
    {"hurricane", "weather-tornado-symbolic", &kOneLayer},
    {"exclamationmark.triangle", "dialog-warning-symbolic", &kOneLayer},
    {"exclamationmark.triangle.fill", "dialog-warning-symbolic", &kOneLayer},
    // Controls.
    {"chevron.left", "go-previous-symbolic", &kOneLayer},
    {"chevron.right", "go-next-symbolic", &kOneLayer},
    {"plus", "list-add-symbolic", &kOneLayer},
    {"xmark", "window-close-symbolic", &kOneLayer},
    {"checkmark", "object-select-symbolic", &kOneLayer},
    {"magnifyingglass", "edit-find-symbolic", &kOneLayer},
    {"calendar", "x-office-calendar-symbolic", &kOneLayer},
    {"calendar.badge.exclamationmark", "x-office-calendar-symbolic", &kOneLayer},
    // Adwaita has no chain glyph (its "insert-link" reads as a signal icon); two pages say
    // "the same as" as well.
    {"link", "edit-copy-symbolic", &kOneLayer},
    {"arrow.up.forward", "go-jump-symbolic", &kOneLayer},
    {"arrow.up.forward.app", "go-jump-symbolic", &kOneLayer},
    {"chevron.up", "pan-up-symbolic", &kOneLayer},
    {"chevron.down", "pan-down-symbolic", &kOneLayer},
    {"ellipsis", "view-more-horizontal-symbolic", &kOneLayer},
    {"calendar.badge.plus", "appointment-new-symbolic", &kOneLayer},
    // A page in a scanner's frame: text read from an image.
    {"text.viewfinder", "scanner-symbolic", &kOneLayer},
    {"doc.viewfinder", "scanner-symbolic", &kOneLayer},
    {"doc.on.clipboard", "edit-paste-symbolic", &kOneLayer},
    {"photo.on.rectangle", "image-x-generic-symbolic", &kOneLayer},
    {"checkmark.circle.fill", "emblem-ok-symbolic", &kOneLayer},
    {"chevron.up.chevron.down", "pan-down-symbolic", &kOneLayer},
    {"globe", "web-browser-symbolic", &kOneLayer},
    {"mappin", "mark-location-symbolic", &kOneLayer},
    {"list.bullet", "view-list-bullet-symbolic", &kOneLayer},
    {"gearshape", "emblem-system-symbolic", &kOneLayer},
    {"clock", "preferences-system-time-symbolic", &kOneLayer},
    {"bell", "alarm-symbolic", &kOneLayer},
    {"repeat", "media-playlist-repeat-symbolic", &kOneLayer},
    {"person.2", "system-users-symbolic", &kOneLayer},
    {"mappin.and.ellipse", "mark-location-symbolic", &kOneLayer},
    {"square.and.arrow.up", "send-to-symbolic", &kOneLayer},
    {"trash", "user-trash-symbolic", &kOneLayer},
    {"pencil", "document-edit-symbolic", &kOneLayer},
    // A closed padlock: a calendar or copy that cannot be changed.
    {"lock", "changes-prevent-symbolic", &kOneLayer},
    {"lock.fill", "changes-prevent-symbolic", &kOneLayer},
};
// clang-format on

const QHash<QString, Symbol> &table()
{
    // Built on the first call and kept for the life of the process, so references and iterators
    // into it stay valid. Were a name listed twice, the later row would win, since insert()
    // replaces.
    static const QHash<QString, Symbol> symbols = [] {
        QHash<QString, Symbol> built;
        for (const Entry &entry : kEntries)
            built.insert(QString::fromLatin1(entry.name),
                         Symbol{QString::fromLatin1(entry.iconName), *entry.secondaryAreas});
        return built;
    }();
    return symbols;
}

// Candidate folders in order of preference, the user's own first. They may repeat or not exist;
// installIconTheme() drops those.
QStringList iconFolders()
{
    QStringList folders;
    const QString home = QDir::homePath();
    folders << home + QStringLiteral("/.icons");
    const QStringList dataFolders =
        QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation);
    for (const QString &folder : dataFolders)
        folders << folder + QStringLiteral("/icons");
    folders << QStringLiteral("/usr/share/icons");
    return folders;
}

// Tells whether a piece belongs to the second layer. The centre of its bounding box decides, so a
// piece that straddles an area's edge goes wholly to one layer.
bool centreInside(const QRect &box, const QList<QRectF> &areas)
{
    // QRect::right() is the last pixel inside the box, hence the + 1. A box over columns 40 to 55
    // has its centre at (40 + 55 + 1) / 2 = 48, which is 0.5 of the 96-pixel side.
    const QPointF centre((box.left() + box.right() + 1) / 2.0 / kReferenceSide,
                         (box.top() + box.bottom() + 1) / 2.0 / kReferenceSide);
    // One matching area is enough. With kSunBehindCloud a centre at (0.2, 0.8) counts through the
    // left strip, while (0.6, 0.7) is in neither area and stays in the first colour.
    for (const QRectF &area : areas) {
        if (area.contains(centre))
            return true;
    }
    return false;
}

// One separate piece of a glyph: a 4-connected run of opaque pixels.
struct Piece {
    // Bounding box of the pixels; it grows as they are found and gives the centre that
    // centreInside() tests.
    QRect box;
    std::vector<QPoint> pixels;
};

// Points outside the image answer false before any pixel is read, which lets the fill in pieces()
// probe past the edges.
bool isInk(const QImage &glyph, const QPoint &p)
{
    return glyph.rect().contains(p) && qAlpha(glyph.pixel(p)) >= kPieceAlpha;
}

// Flood-fills from each ink pixel not yet seen, in row order, and returns one Piece per connected
// run. Pixels that touch only at a corner fall into different pieces. An explicit stack replaces
// recursion, so a large piece cannot exhaust the call stack.
std::vector<Piece> pieces(const QImage &glyph)
{
    const int side = glyph.width();
    std::vector<bool> seen(static_cast<std::size_t>(side * glyph.height()), false);
    // Marks a pixel and tells whether this was its first visit. It does no bounds check, so
    // isInk() has to be tested first: x = -1 would land on the last pixel of the row above.
    const auto visit = [&seen, side](const QPoint &p) {
        const auto index = static_cast<std::size_t>(p.y() * side + p.x());
        const bool first = !seen[index];
        seen[index] = true;
        return first;
    };
    std::vector<Piece> found;
    std::vector<QPoint> stack;
    for (int y = 0; y < glyph.height(); ++y) {
        for (int x = 0; x < side; ++x) {
            if (!isInk(glyph, QPoint(x, y)) || !visit(QPoint(x, y)))
                continue;
            Piece piece{QRect(x, y, 1, 1), {}};
            // The start pixel is already marked by the test above; from here on a pixel is marked
            // when it is pushed, not when it is popped, so none enters the stack twice.
            stack.assign(1, QPoint(x, y));
            while (!stack.empty()) {
                const QPoint p = stack.back();
                stack.pop_back();
                piece.pixels.push_back(p);
                piece.box |= QRect(p, QSize(1, 1));
                for (const QPoint step :
                     {QPoint(1, 0), QPoint(-1, 0), QPoint(0, 1), QPoint(0, -1)}) {
                    if (isInk(glyph, p + step) && visit(p + step))
                        stack.push_back(p + step);
                }
            }
            found.push_back(std::move(piece));
        }
    }
    return found;
}

// Marks a piece in the mask, grown a little to take in its soft edges.
void mark(QImage &mask, const Piece &piece)
{
    for (const QPoint p : piece.pixels) {
        // Each pixel sets a square of 2 * 2 + 1 = 5 pixels a side. Where another piece lies within
        // two pixels, its rim falls under the mask too.
        for (int dy = -kMaskGrowth; dy <= kMaskGrowth; ++dy) {
            for (int dx = -kMaskGrowth; dx <= kMaskGrowth; ++dx) {
                const QPoint q = p + QPoint(dx, dy);
                if (mask.rect().contains(q))
                    mask.scanLine(q.y())[q.x()] = 255;
            }
        }
    }
}

// The second layer of a glyph: its pieces whose centres lie in the areas.
QImage secondaryMask(const QImage &glyph, const QList<QRectF> &areas)
{
    QImage mask(glyph.size(), QImage::Format_Alpha8);
    mask.fill(0);
    for (const Piece &piece : pieces(glyph)) {
        if (centreInside(piece.box, areas))
            mark(mask, piece);
    }
    return mask;
}

// The mask of the second layer at the reference size; a null image for a one-layer symbol.
QImage referenceMask(const QString &name, const Symbol &symbol)
{
    static QHash<QString, QImage> masks;
    // Tested before the cache, so one-layer symbols never take an entry in it.
    if (symbol.secondaryAreas.isEmpty())
        return {};
    if (const auto found = masks.constFind(name); found != masks.cend())
        return *found;
    QImage mask;
    // No pieces need finding when everything is in the second layer. A full mask also covers faint
    // pixels below kPieceAlpha, which the piece search would pass over.
    if (symbol.secondaryAreas == kWholeGlyph) {
        mask = QImage(kReferenceSide, kReferenceSide, QImage::Format_Alpha8);
        mask.fill(255);
    } else {
        const QImage glyph = QIcon::fromTheme(symbol.iconName)
                                 .pixmap(QSize(kReferenceSide, kReferenceSide), 1.0)
                                 .toImage()
                                 .convertToFormat(QImage::Format_ARGB32)
                                 .scaled(kReferenceSide, kReferenceSide);
        mask = secondaryMask(glyph, symbol.secondaryAreas);
    }
    masks.insert(name, mask);
    return mask;
}

// A sheet of one colour, which keepWhere() then cuts to shape. The premultiplied format suits the
// compositing done on it.
QImage filled(const QSize &size, const QColor &color)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(color);
    return image;
}

// Scales the image's opacity by the other picture's alpha: DestinationIn keeps what lies under it,
// DestinationOut keeps the rest. Only the alpha of the second picture counts, so the theme icon's
// own colour has no effect.
void keepWhere(QImage &image, const QImage &alpha, QPainter::CompositionMode mode)
{
    QPainter painter(&image);
    painter.setCompositionMode(mode);
    painter.drawImage(QRect(QPoint(0, 0), image.size()), alpha);
}

} // namespace

// Answers from the fixed list alone; a name can exist here while the current theme has no icon for
// it, and pixmap() then gives a null pixmap.
bool exists(QStringView name)
{
    return table().contains(name.toString());
}

std::optional<Symbol> lookup(QStringView name)
{
    const auto found = table().constFind(name.toString());
    if (found == table().cend())
        return std::nullopt;
    return *found;
}

// Takes effect once per process, so folders created later are not picked up. A theme the platform
// already chose is kept, with Adwaita as the fallback.
void installIconTheme()
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    QIcon::setFallbackThemeName(QStringLiteral("Adwaita"));
    if (QIcon::themeName().isEmpty())
        QIcon::setThemeName(QStringLiteral("Adwaita"));
    // The existing paths stay in front and so keep precedence. As the list grows inside the loop,
    // the contains() test also drops repeats among the new folders, such as /usr/share/icons
    // arriving both from the data locations and by name.
    QStringList paths = QIcon::themeSearchPaths();
    for (const QString &folder : iconFolders()) {
        if (!paths.contains(folder) && QDir(folder).exists())
            paths << folder;
    }
    QIcon::setThemeSearchPaths(paths);
}

// The theme's icon as it is, without our colours; a null icon for an unknown name.
QIcon icon(QStringView name)
{
    const std::optional<Symbol> symbol = lookup(name);
    if (!symbol)
        return {};
    installIconTheme();
    return QIcon::fromTheme(symbol->iconName);
}

QPixmap pixmap(QStringView name, int side, qreal devicePixelRatio, const QColor &primary,
               const QColor &secondary)
{
    const std::optional<Symbol> symbol = lookup(name);
    // Size in device pixels: side 16 at ratio 1.5 gives 24. A size that rounds to zero or less
    // yields a null pixmap, as an unknown name does.
    const int device = qRound(side * devicePixelRatio);
    if (!symbol || device < 1)
        return {};
    // The ratio is in the key besides the device size because the cached pixmap carries it: side
    // 32 at 1.0 and side 16 at 2.0 are both 32 pixels wide but must be laid out differently. The
    // colours go in with their alpha.
    const QString key = QStringLiteral("Symbols:%1:%2:%3:%4")
                            .arg(name)
                            .arg(device)
                            .arg(primary.rgba(), 8, 16)
                            .arg(secondary.rgba(), 8, 16)
                        + QString::number(devicePixelRatio);
    QPixmap cached;
    if (QPixmapCache::find(key, &cached))
        return cached;

    installIconTheme();
    const QIcon themed = QIcon::fromTheme(symbol->iconName);
    // Nothing is cached for an icon the theme lacks, so the next call asks the theme again.
    if (themed.isNull())
        return {};
    // Everything up to the finished picture is in device pixels, so the theme is asked at ratio
    // 1.0; passing the real ratio there would count it twice.
    const QSize size(device, device);
    // The theme may answer a smaller pixmap than asked; the glyph is stretched to the square.
    const QImage glyph = themed.pixmap(size, 1.0).toImage().scaled(size, Qt::IgnoreAspectRatio,
                                                                   Qt::SmoothTransformation);
    // First layer: the glyph in the first colour, less the second layer; second layer: the
    // glyph in the second colour where the mask is. Added, they mix exactly at soft edges.
    QImage result = filled(size, primary);
    keepWhere(result, glyph, QPainter::CompositionMode_DestinationIn);
    const QImage reference = referenceMask(name.toString(), *symbol);
    if (!reference.isNull()) {
        const QImage mask = reference.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        // With opaque colours, a glyph alpha of 0.5 under a mask of 0.25 leaves 0.5 * 0.75 = 0.375
        // in the first layer and 0.5 * 0.25 = 0.125 in the second. Plus adds them back to 0.5,
        // where ordinary source-over blending would come out thinner.
        keepWhere(result, mask, QPainter::CompositionMode_DestinationOut);
        QImage second = filled(size, secondary);
        keepWhere(second, glyph, QPainter::CompositionMode_DestinationIn);
        keepWhere(second, mask, QPainter::CompositionMode_DestinationIn);
        QPainter painter(&result);
        painter.setCompositionMode(QPainter::CompositionMode_Plus);
        painter.drawImage(0, 0, second);
    }
    QPixmap drawn = QPixmap::fromImage(result);
    // Set before the insert so that a cached copy has it too; 24 pixels at ratio 1.5 then take up
    // 16 units.
    drawn.setDevicePixelRatio(devicePixelRatio);
    QPixmapCache::insert(key, drawn);
    return drawn;
}

// Both layers get the same colour, so the split does not show. Pictures for ratios 1 and 2 let
// QIcon choose the sharper one; with no picture drawn the icon stays null.
QIcon tintedIcon(QStringView name, const QColor &color, int side)
{
    QIcon icon;
    for (const qreal ratio : {1.0, 2.0}) {
        const QPixmap picture = pixmap(name, side, ratio, color, color);
        if (!picture.isNull())
            icon.addPixmap(picture);
    }
    return icon;
}

void paint(QPainter &painter, const QRectF &target, QStringView name, const QColor &primary,
           const QColor &secondary)
{
    // The largest square that fits, centred below: a 200 by 100 target gets a 100-unit square
    // starting 50 units in.
    const qreal side = std::min(target.width(), target.height());
    // Device pixels per unit where the painter really draws: the device transform holds the
    // device's pixel ratio (also of an image a widget is rendered into) and any scaling.
    const QTransform &transform = painter.deviceTransform();
    // The length of the transformed x axis, so rotation does not disturb it: after a quarter turn
    // m11 is 0 and m12 holds the scale. A painter scaled by 1.5 on a display of ratio 2 gives 3.
    // The fallback to 1.0 covers a transform that collapses that axis.
    const qreal scale = std::hypot(transform.m11(), transform.m12());
    const qreal ratio = scale > 0 ? scale : 1.0;
    const QPixmap drawn = pixmap(name, qRound(side), ratio, primary, secondary);
    if (drawn.isNull())
        return;
    const QRectF square(target.center() - QPointF(side / 2, side / 2), QSizeF(side, side));
    // The source rectangle is the whole pixmap in its own device pixels, and the target keeps the
    // exact side, so a fractional side that was rounded for pixmap() is still filled.
    painter.drawPixmap(square, drawn, QRectF(drawn.rect()));
}

} // namespace Symbols
