#pragma once

// One planned row of an agenda widget, drawn in the style of a widget family: a day header,
// an all-day event, a timed event with its time column and calendar bar, an empty-state note,
// the count of events left out, or the summary of the next day with events.
//
// A row measures its height for a column width with font metrics (measure(), which the flow
// layout calls for rows that are not yet made) and paints itself in exactly that height. Its
// background stays clear: the widget paints its own behind the rows.

#include "AgendaFlow.h"
#include "CalEvent.h"
#include "WidgetPalette.h"

#include <QColor>
#include <QList>
#include <QString>
#include <QUrl>
#include <QWidget>

class QPainter;
struct SemanticColors;

// The sizes and metrics of a family's rows, in widget points before the type scale.
struct AgendaRowStyle {
    qreal title = 11;      // an event's title
    qreal time = 10;       // an event's time column, and its location in detailed rows
    qreal allDay = 10.5;   // an all-day event's title
    qreal header = 9;      // day headers and day summary labels; footers and counts use +0.5
    qreal note = 10.5;     // note rows
    qreal barWidth = 3;    // the calendar bar
    qreal gap = 4;         // between the bar and the content, and the time column and the title
    qreal rowPadding = 0;  // above and below event rows
    qreal spacing = 1.5;   // between rows; headers and day summaries add spacing + 1 above
    bool detailed = false; // event rows show the time range and the location

    // The rows of the small and medium widgets, and of the large one.
    [[nodiscard]] static AgendaRowStyle smallAndMedium(bool standBy);
    [[nodiscard]] static AgendaRowStyle large(bool standBy);

    friend bool operator==(const AgendaRowStyle &, const AgendaRowStyle &) = default;
};

class AgendaRowView : public WidgetPartView {
    Q_OBJECT

public:
    AgendaRowView(AgendaRow row, const AgendaRowStyle &style, QWidget *parent = nullptr);

    [[nodiscard]] const AgendaRow &row() const { return m_row; }
    [[nodiscard]] const AgendaRowStyle &style() const { return m_style; }

    // The day link the row opens when its widget links its rows: quillmere://day/<day key>.
    [[nodiscard]] QUrl link() const;

    // The height of `row` offered `width` and any height, in `style` at `typeSize`.
    [[nodiscard]] static qreal measure(const AgendaRow &row, const AgendaRowStyle &style,
                                       DynamicTypeSize typeSize, qreal width);

    // The text of an event's time column: the range in detailed styles, "now" for an ongoing
    // event otherwise, else the compact start time; in the process's time zone.
    [[nodiscard]] static QString timeText(const CalEvent &event, bool ongoing,
                                          const AgendaRowStyle &style);
    // The text that fixes the width of the time column, so that titles line up.
    [[nodiscard]] static QString timeTemplate(const AgendaRowStyle &style, bool twelveHour);

    // The lines a note row shows at `width`: at most two, the second cut with an ellipsis when
    // text is left.
    [[nodiscard]] static QStringList noteLines(const QString &note, const AgendaRowStyle &style,
                                               DynamicTypeSize typeSize, qreal width);

    // The texts the row shows, in reading order, as they read before any cut to fit.
    [[nodiscard]] QStringList texts() const;

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] bool hasHeightForWidth() const override { return true; }
    [[nodiscard]] int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void updateAccessibleName();

    AgendaRow m_row;
    AgendaRowStyle m_style;
};

// The multi-calendar stripe of an event row: the colours of at most the first three
// calendars, at 45% opacity when `faded`, in a capsule.
struct CalendarBar {
    QList<CalendarRef> calendars;
    bool faded = false;

    static constexpr int kMostColors = 3;

    // The colours it shows, in order.
    [[nodiscard]] QList<QColor> colors() const;
    [[nodiscard]] qreal opacity() const { return faded ? 0.45 : 1.0; }
    void paint(QPainter &painter, const QRectF &rect, WidgetRenderingMode mode,
               const SemanticColors &palette) const;
};
