#pragma once

// What a view shows while the calendar store reads the database for the first time: a thin
// indeterminate busy line along its top and a dim "Loading Calendars…" in its middle, so that
// calendars not read yet never pass for empty ones.
//
// It covers its parent, following the parent's size, and lets the pointer through to it.
// With a veil it lays the window colour, mostly opaque, over what the parent draws, so a grid
// of days shows faintly as structure instead of as days without events; a view that draws
// nothing while loading takes it clear. Colours follow the palette, light or dark. Screen
// readers find a busy progress bar named by the text. Main thread.

#include <QString>
#include <QWidget>

struct Appearance;
class QVariantAnimation;

class LoadingIndicator : public QWidget {
    Q_OBJECT

public:
    enum class Backdrop { Clear, Veil };

    // The busy line's height, and how long its bar takes to cross the view once.
    static constexpr int kLineHeight = 3;
    static constexpr int kSweepMs = 1400;

    // Hidden until activated. `parent` (required) is the view it covers.
    LoadingIndicator(Backdrop backdrop, QWidget *parent);
    ~LoadingIndicator() override;

    // Shows the indicator over the whole parent, above its other children, or hides it.
    void setActive(bool active);
    [[nodiscard]] bool isActive() const { return !isHidden(); }
    // Whether the busy line is moving (only while it is on screen).
    [[nodiscard]] bool isAnimating() const;
    // "Loading Calendars…", as shown and as screen readers name it.
    [[nodiscard]] static QString text();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void cover();
    void paintVeil(QPainter &painter, const Appearance &look) const;
    void paintLine(QPainter &painter, const Appearance &look) const;
    void paintText(QPainter &painter, const Appearance &look) const;

    Backdrop m_backdrop;
    QVariantAnimation *m_sweep = nullptr;
    qreal m_progress = 0; // where the bar is in its crossing, 0 to 1
};
