#pragma once

// The in-app widget gallery: the agenda widget's views at a phone's widget sizes, side by side
// on scrolling pages over a wallpaper (or the black of StandBy), showing the user's own events
// at the gallery's clock times. It has no controls; two launch switches choose the page and
// may fix the clock (see WidgetGalleryData).
//
// Each tile renders its widget into an image at the screen's pixel ratio and keeps it until
// the events, the colour scheme, the day's forecast or the size change. The events are read
// again when the store changes, never while painting. A click on a tile asks for the day link
// under it.

#include "CalEvent.h"
#include "Weather.h"
#include "WidgetGalleryData.h"
#include "WidgetKit/WidgetFamily.h"
#include "WidgetPalette.h"
#include "WidgetSizes.h"

#include <QDateTime>
#include <QImage>
#include <QList>
#include <QPointer>
#include <QScrollArea>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <memory>
#include <optional>

class CalendarStore;
class QuillmereWidgetContent;
class UserDefaults;
class WidgetGalleryView;

// One preview: a widget framed to its size, and below it a caption (its clock time) or a
// label. Home-screen tiles sit on the widget background with rounded corners and a shadow;
// StandBy tiles are dark, and red at night; lock-screen tiles draw in white over their panel.
class WidgetGalleryTile : public QWidget {
    Q_OBJECT

public:
    enum class Kind { home, standBy, lockScreen };
    // Where a tile's events come from.
    enum class Events { gallery, samples, none };
    // Whether a tile's widget has calendar access: always, never, or as the store says.
    enum class Access { granted, denied, store };

    struct Setup {
        Kind kind = Kind::home;
        WidgetFamily family = WidgetFamily::SystemSmall;
        QDateTime instant;
        QSize size;
        Events events = Events::gallery;
        Access access = Access::granted;
        std::optional<QString> label; // in place of the caption
        bool redacted = false;
        bool night = false;
        bool caption = true; // the inline widget has none
        int captionGap = 4;
        // The weather of the instant's day; lock-screen widgets show none.
        bool weather = true;
    };

    WidgetGalleryTile(WidgetGalleryView &gallery, Setup setup);
    ~WidgetGalleryTile() override;

    [[nodiscard]] const Setup &setup() const { return m_setup; }
    // The text under the widget: the label, else the caption of the instant; "" for none.
    [[nodiscard]] QString text() const;
    // Where the widget lies in the tile.
    [[nodiscard]] QRect frame() const;
    // The widget as drawn, at the screen's pixel ratio: rendered now when it is out of date.
    [[nodiscard]] QImage image();
    // How often the widget has been rendered.
    [[nodiscard]] int renderCount() const { return m_renderCount; }
    // The widget, built now when it is out of date.
    [[nodiscard]] QuillmereWidgetContent &content();

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    // What the image was rendered from; a different one renders it again.
    struct Key {
        quint64 events = 0;
        bool dark = false;
        std::optional<DayForecast> weather;
        QSize size;
        qreal pixelRatio = 1;
        bool access = false;
        friend bool operator==(const Key &, const Key &) = default;
    };
    [[nodiscard]] Key keyNow() const;
    void build(const Key &key);
    void render(const Key &key);
    [[nodiscard]] QFont textFont() const;

    WidgetGalleryView &m_gallery;
    Setup m_setup;
    std::optional<Key> m_built;    // what m_content was built from
    std::optional<Key> m_rendered; // what m_image was rendered from
    QPointer<QuillmereWidgetContent> m_content;
    QImage m_image;
    int m_renderCount = 0;
};

class WidgetGalleryView : public QScrollArea {
    Q_OBJECT

public:
    // The gallery over `store` (which must outlive it), its page and clock read from the
    // standard user defaults.
    explicit WidgetGalleryView(CalendarStore &store, QWidget *parent = nullptr);
    // The same with the switches read from `defaults`, and `current` as the clock when they
    // fix none.
    WidgetGalleryView(CalendarStore &store, const UserDefaults &defaults, const QDateTime &current,
                      QWidget *parent = nullptr);
    ~WidgetGalleryView() override;

    [[nodiscard]] const QString &page() const { return m_data.page(); }
    [[nodiscard]] const QDateTime &now() const { return m_data.now(); }
    [[nodiscard]] const WidgetSizes &sizes() const { return m_sizes; }
    // Whether the page stands on StandBy's black rather than the wallpaper.
    [[nodiscard]] bool onBlack() const;
    // Whether the gallery's palette is dark: the wallpaper and the home-screen tiles follow it.
    [[nodiscard]] bool isDark() const;
    // Every tile, top to bottom and left to right.
    [[nodiscard]] const QList<WidgetGalleryTile *> &tiles() const { return m_tiles; }
    [[nodiscard]] const WidgetGalleryData &data() const { return m_data; }

    // The events of a tile's source.
    [[nodiscard]] const QList<CalEvent> &events(WidgetGalleryTile::Events source) const;
    // Changes whenever the events of the gallery or whether the store grants access change.
    [[nodiscard]] quint64 eventsGeneration() const { return m_eventsGeneration; }
    [[nodiscard]] bool storeGrantsAccess() const;

    // The caption of a tile: the abbreviated weekday and the time of day ("Tue 2:40 PM").
    [[nodiscard]] static QString caption(const QDateTime &instant);
    // The night look of StandBy: `image` turned grey, then multiplied by a deep red.
    [[nodiscard]] static QImage nightLook(const QImage &image);
    // The palette of the dark colour scheme, for tiles that always draw dark.
    [[nodiscard]] static QPalette darkPalette();

Q_SIGNALS:
    // A click on a tile asked for `link` (a day link).
    void linkActivated(const QUrl &link);

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    friend class WidgetGalleryTile;

    void buildPage();
    [[nodiscard]] QWidget *tile(WidgetGalleryTile::Setup setup);
    [[nodiscard]] QWidget *homeTile(WidgetFamily family, const QDateTime &instant,
                                    const QSizeF &size);
    [[nodiscard]] QWidget *standByTile(WidgetFamily family, const QDateTime &instant,
                                       const QSizeF &size, bool night);
    [[nodiscard]] QLayout *row(const QList<QWidget *> &pieces);
    [[nodiscard]] QLayout *smallGrid();
    [[nodiscard]] QWidget *lockScreen();
    [[nodiscard]] QLayout *states();
    // Reads the events again after the store changed, and repaints the tiles when they differ.
    void storeChanged();
    void repaintTiles();

    CalendarStore &m_store;
    WidgetGalleryData m_data;
    WidgetSizes m_sizes;
    QList<CalEvent> m_samples;
    QList<CalEvent> m_shownEvents; // the gallery's events as the tiles show them
    quint64 m_eventsGeneration = 0;
    bool m_shownAccess = false;
    QWidget *m_page = nullptr;
    QList<WidgetGalleryTile *> m_tiles;
};
