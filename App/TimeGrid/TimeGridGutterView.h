#pragma once

// The hour labels at the left of the time grid's body, each centred on its hour line and
// ending a little before the grid, and the red label of the current time, which hides the
// hour labels it would overlap. The labels are made once, for the locale current when the
// gutter is made. Main thread.

#include "TimeGridMetrics.h"

#include <QFont>
#include <QList>
#include <QRectF>
#include <QStaticText>
#include <QStringList>
#include <QWidget>

#include <optional>

class TimeGridGutterView : public QWidget {
    Q_OBJECT

public:
    explicit TimeGridGutterView(QWidget *parent = nullptr);

    // Places the labels. `nowMinute`: minutes since midnight while the grid shows the
    // current-time line, else none.
    void configure(const TimeGridMetrics &metrics, std::optional<double> nowMinute);

    // The width the gutter needs for the current locale, in whole pixels.
    [[nodiscard]] static double preferredWidth();

    [[nodiscard]] const QStringList &hourTexts() const { return m_texts; }
    // Label i (hour i): where it sits, and whether the current time's label hides it.
    [[nodiscard]] QRectF labelRect(int hour) const { return m_rects.value(hour); }
    [[nodiscard]] bool isLabelHidden(int hour) const { return m_hidden.value(hour); }
    // The current time's text and place; empty while no current time is shown.
    [[nodiscard]] QString nowText() const { return m_nowText; }
    [[nodiscard]] QRectF nowRect() const { return m_nowRect; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void place();

    QStringList m_texts;
    QList<QStaticText> m_labels; // m_texts laid out once, so painting shapes no text
    QList<QRectF> m_rects;
    QList<bool> m_hidden;
    QString m_nowText;
    QRectF m_nowRect;
    TimeGridMetrics m_metrics;
    std::optional<double> m_nowMinute;
    bool m_placed = false;
};
