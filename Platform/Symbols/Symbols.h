#pragma once

// Symbol images by name. The application names its images the way the platform it was
// designed for does ("cloud.rain.fill", "chevron.left"); here each name maps to an icon of
// the freedesktop icon theme, with Adwaita as the fallback theme so that every name draws on
// any desktop. The table of names is the one source of truth for which symbols exist.
//
// A symbol is drawn as a silhouette in one or two colours (the icon theme's symbolic icons
// are one-colour glyphs). For a two-colour symbol the registry knows which separate pieces
// of the glyph form its second layer (the drops under a cloud, the bolt, the sun behind a
// cloud): those pieces take the second colour, the rest the first.
//
// Main thread only (QIcon and QPixmap are GUI objects).

#include <QColor>
#include <QIcon>
#include <QList>
#include <QPixmap>
#include <QRectF>
#include <QString>
#include <QStringView>

#include <optional>

class QPainter;

namespace Symbols {

// How a symbol name is drawn.
struct Symbol {
    // The icon-theme name, normally a "-symbolic" icon.
    QString iconName;
    // Areas of the unit square (0..1 in both directions, y down): every separate piece of
    // the glyph whose bounding box centre lies in one of them belongs to the second layer.
    // Empty: the glyph is one layer. The whole unit square: the glyph is all second layer.
    QList<QRectF> secondaryAreas;
};

// Whether the registry knows the name. Exact, case-sensitive.
[[nodiscard]] bool exists(QStringView name);
// The registry's entry for a name; nothing for an unknown name.
[[nodiscard]] std::optional<Symbol> lookup(QStringView name);

// Makes the icon theme usable: Adwaita as fallback theme (and as the theme when the desktop
// names none, as on the offscreen and minimal platforms) and the XDG data folders on the
// theme search path. Idempotent; drawing calls it on first use.
void installIconTheme();

// The theme icon of a symbol; a null icon for an unknown name or one the theme lacks.
[[nodiscard]] QIcon icon(QStringView name);

// The symbol as a square pixmap `side` device-independent pixels wide at the given device
// pixel ratio, the first layer in `primary` and the second in `secondary`. A null pixmap
// for an unknown name, one the theme lacks, or a side below one pixel. Cached.
[[nodiscard]] QPixmap pixmap(QStringView name, int side, qreal devicePixelRatio,
                             const QColor &primary, const QColor &secondary);

// The symbol in one colour as an icon `side` device-independent pixels square, with pictures
// for screens of device pixel ratio 1 and 2: how buttons and rows show a symbol that reads on
// light and dark palettes alike. A null icon when the name does not resolve.
[[nodiscard]] QIcon tintedIcon(QStringView name, const QColor &color, int side = 16);

// Draws the symbol centred in `target` as a square of the target's smaller side. Draws
// nothing for a name that does not resolve.
void paint(QPainter &painter, const QRectF &target, QStringView name, const QColor &primary,
           const QColor &secondary);

} // namespace Symbols
