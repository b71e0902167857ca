#pragma once

// The agenda list of the home-screen widgets: a header above planned rows that flow down
// fixed-height columns.
//
// The list plans its rows once, from its sections, and packs them for its size with the flow
// layout; only the rows that fit become row views, placed where the layout puts them, and
// every other row is neither made nor painted. Layout happens as soon as the size is known,
// shown or not, so a host can render the list into an image right after resizing it.

#include "AgendaFlow.h"
#include "AgendaRowView.h"
#include "WidgetAgenda.h"
#include "WidgetPalette.h"

#include <QList>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <optional>

class AgendaFlowList : public QWidget {
    Q_OBJECT

public:
    struct Options {
        AgendaRowStyle style;
        int columns = 1;
        qreal columnSpacing = 0; // between columns
        int cap = 0;             // the most events planned
        bool linkRows = false;   // a click on a row opens its day
    };

    // Takes `header` as its child; it is measured by its height for the column width (or its
    // size hint) and placed above the rows.
    AgendaFlowList(WidgetAgenda agenda, const QList<WidgetAgenda::Section> &sections,
                   const Options &options, QWidget *header, QWidget *parent = nullptr);

    [[nodiscard]] const WidgetAgenda &agenda() const { return m_agenda; }
    [[nodiscard]] const Options &options() const { return m_options; }
    [[nodiscard]] const AgendaPlan &plan() const { return m_plan; }
    [[nodiscard]] QWidget *header() const { return m_header; }

    // Rows and header follow the reader's text size, the host's rendering mode and the
    // placeholder look.
    void setTypeSize(DynamicTypeSize size);
    void setRenderingMode(WidgetRenderingMode mode);
    void setRedacted(bool redacted);

    // The link a click on the header opens; none by default.
    void setHeaderLink(const QUrl &link);

    // The rows shown at the current size, in plan order.
    [[nodiscard]] QList<const AgendaRowView *> shownRows() const;
    // The column of every shown row (by its id) and the header (by "header").
    [[nodiscard]] QList<QList<QString>> columnIds() const;
    // The link a click at `position` opens: a linked row's day, or the header's link; none
    // elsewhere.
    [[nodiscard]] std::optional<QUrl> linkAt(const QPoint &position) const;

    // Places the header and the rows for the current size, when not done yet for it.
    void layoutNow();

    [[nodiscard]] QSize sizeHint() const override;

Q_SIGNALS:
    // A click opened a link.
    void linkActivated(const QUrl &link);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    [[nodiscard]] QList<AgendaPlan::Slot> slots() const;
    [[nodiscard]] qreal measure(int index, qreal width) const;
    [[nodiscard]] AgendaRowView *rowView(qsizetype item);
    void applyLook(AgendaRowView &view) const;
    void invalidateLayout();

    WidgetAgenda m_agenda;
    Options m_options;
    AgendaPlan m_plan;
    QPointer<QWidget> m_header;
    std::optional<QUrl> m_headerLink;
    DynamicTypeSize m_typeSize = DynamicTypeSize::Large;
    WidgetRenderingMode m_renderingMode = WidgetRenderingMode::FullColor;
    bool m_redacted = false;

    AgendaFlowLayout m_layout;
    AgendaFlowLayout::Cache m_cache;
    // The size the children were placed for; invalid when they must be placed again.
    QSize m_laidOutSize;
    // Where each subview went (the header first, then the plan's items); none when not shown.
    AgendaFlowLayout::Placements m_placements;
    // The row view of each plan item, made when the item is first placed.
    QList<AgendaRowView *> m_rows;
};
