#pragma once

// Planning the rows of an agenda widget and packing measured rows into columns of fixed
// height, so that nothing scrolls and no row is cut.
//
// The planner turns day sections into more rows than fit: after every event row it adds the
// footer that belongs there when the list is cut after that event (how many more events the
// day holds, or a summary of the next day with events). The packer keeps the rows that fit,
// opens each later column with the day's label repeated when the day continues there, and
// ends the last column with exactly the footer of the last event shown. Everything here is
// plain values and arithmetic: the views measure their rows and hand the heights in.

#include "CalEvent.h"
#include "WidgetAgenda.h"

#include <QDateTime>
#include <QHashFunctions>
#include <QList>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <cstddef>
#include <functional>
#include <optional>
#include <variant>

// One planned row of an agenda widget.
struct AgendaRow {
    // A day label: a day's header row, or the label repeated atop a column that continues it.
    struct Header {
        QString label;
        friend bool operator==(const Header &, const Header &) = default;
    };
    struct AllDay {
        CalEvent event;
        friend bool operator==(const AllDay &, const AllDay &) = default;
    };
    // A timed event; `ongoing` while it runs.
    struct Event {
        CalEvent event;
        bool ongoing = false;
        friend bool operator==(const Event &, const Event &) = default;
    };
    // An empty-state note.
    struct Note {
        QString text;
        friend bool operator==(const Note &, const Note &) = default;
    };
    // The number of further events of the same day that are not shown.
    struct More {
        int count = 0;
        friend bool operator==(const More &, const More &) = default;
    };
    // The label of the next day with events, and how many events it holds.
    struct DaySummary {
        QString label;
        int count = 0;
        friend bool operator==(const DaySummary &, const DaySummary &) = default;
    };
    using Kind = std::variant<Header, AllDay, Event, Note, More, DaySummary>;

    QString id; // unique within one plan
    Kind kind;
    QDateTime day; // the start of the row's day; for a day summary, of the day it summarises

    friend bool operator==(const AgendaRow &, const AgendaRow &) = default;
};

// The rows of an agenda widget in display order, each with its role in the flow.
struct AgendaPlan {
    struct Slot {
        // A row that flows. Once it is shown, `min` events are shown; `section` indexes the
        // planner's input (-1 for rows of no section, such as the widget's own header).
        struct Row {
            int min = 0;
            int section = -1;
            bool isHeader = false; // a day header, which never ends a column
            friend bool operator==(const Row &, const Row &) = default;
        };
        // Belongs at the bottom of the last column when the last row shown has `min` == `k`.
        // An optional footer is left out when it does not fit; a mandatory one may not be.
        struct Footer {
            int k = 0;
            bool optional = false;
            friend bool operator==(const Footer &, const Footer &) = default;
        };
        // The label of `section`, repeated atop a later column that continues that section.
        struct Continuation {
            int section = 0;
            friend bool operator==(const Continuation &, const Continuation &) = default;
        };

        // The default is the slot of a widget header above the planned rows.
        std::variant<Row, Footer, Continuation> role = Row{};

        [[nodiscard]] const Row *row() const { return std::get_if<Row>(&role); }
        [[nodiscard]] const Footer *footer() const { return std::get_if<Footer>(&role); }
        [[nodiscard]] const Continuation *continuation() const
        {
            return std::get_if<Continuation>(&role);
        }
        [[nodiscard]] bool isHeaderRow() const
        {
            const Row *flowing = row();
            return flowing && flowing->isHeader;
        }

        friend bool operator==(const Slot &, const Slot &) = default;
    };

    struct Item {
        AgendaRow row;
        Slot slot;
        friend bool operator==(const Item &, const Item &) = default;
    };

    using IsOngoing = std::function<bool(const CalEvent &)>;

    // Plans at most `cap` event rows from `sections`; an empty-state note never counts
    // against the cap. `isOngoing` decides the flag of timed event rows.
    AgendaPlan(const QList<WidgetAgenda::Section> &sections, int cap, const IsOngoing &isOngoing);

    // The slot of every item, in item order.
    [[nodiscard]] QList<Slot> slots() const;

    QList<Item> items;
};

// Equal slots hash alike; the case takes part, so a row and a footer with equal numbers
// differ.
[[nodiscard]] size_t qHash(const AgendaPlan::Slot &slot, size_t seed = 0) noexcept;

namespace AgendaFlow {

// Packs subviews into `columns` columns (at least one) of `height`, rows `spacing` apart; a
// list fits when its heights and gaps add up to at most height + 0.5. `slots` and `heights`
// are indexed alike, by subview. The result holds one list per column with the indices of
// the subviews placed there from top to bottom; a subview in no column is not shown.
// Footers appear only in the last column, continuations only atop a later column, and no
// column ends with a day header.
[[nodiscard]] QList<QList<int>> columns(const QList<AgendaPlan::Slot> &slots,
                                        const QList<qreal> &heights, qreal height, qreal spacing,
                                        int columns);

} // namespace AgendaFlow

// Places an agenda's subviews in columns: sizes in, placements out. Every subview is
// measured once per column width (its height when offered that width) and every later pass
// repacks from the kept heights.
struct AgendaFlowLayout {
    // The height of subview `index` when it is offered `width` and any height.
    using Measure = std::function<qreal(int index, qreal width)>;

    // The heights measured at one column width; -1 when nothing is measured.
    struct Cache {
        qreal width = -1;
        QList<qreal> heights;

        // Forgets the heights, so the next pass measures anew; call when the subviews change.
        void invalidate() { *this = Cache{}; }
    };

    // A subview's place: its column width and measured height at the top-leading corner.
    // Absent for a subview that is not shown.
    using Placements = QList<std::optional<QRectF>>;

    int columns = 1;
    qreal columnSpacing = 0; // between columns
    qreal spacing = 0;       // between rows

    // The proposed width, or 200 without one. With a finite proposed height the size is
    // (width, height); without one its height is that of the tallest column when packed
    // with no height limit, counting one spacing after every row, its last included.
    [[nodiscard]] QSizeF sizeThatFits(std::optional<qreal> proposedWidth,
                                      std::optional<qreal> proposedHeight,
                                      const QList<AgendaPlan::Slot> &slots, const Measure &measure,
                                      Cache &cache) const;

    // Where each subview goes within `bounds`, one entry per slot.
    [[nodiscard]] Placements placeSubviews(const QRectF &bounds,
                                           const QList<AgendaPlan::Slot> &slots,
                                           const Measure &measure, Cache &cache) const;

    // The width of one column within `width`; never negative.
    [[nodiscard]] qreal columnWidth(qreal width) const;

private:
    [[nodiscard]] QList<QList<int>> flow(qreal width, qreal height,
                                         const QList<AgendaPlan::Slot> &slots,
                                         const Measure &measure, Cache &cache) const;
};
