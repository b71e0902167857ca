/*
 * Turns day sections into a plan of rows and alternative footers, then chooses which measured rows
 * go into which column. The AgendaPlan constructor emits more items than may be shown, each with a
 * slot; AgendaFlowLayout measures them through the caller's function and hands slots and heights
 * to a Packer built for that one pass. The two halves meet in the slots' numbers: a row's `min`
 * selects the footer with the same `k`, and its section selects the continuation label. Indices
 * stay those of the slot list throughout, so slots, heights and placements must keep the same
 * order.
 */
#include "AgendaFlow.h"

#include "Formatting.h"

#include <QHash>

#include <algorithm>
#include <cmath>
#include <limits>

// ---- Planning ----

namespace {

// For each section, the index of the first later section that has events; -1 when none.
QList<qsizetype> nextSectionsWithEvents(const QList<WidgetAgenda::Section> &sections)
{
    QList<qsizetype> next(sections.size(), -1);
    qsizetype following = -1;
    // Walking backwards, each entry is written before `following` takes in the section itself, so
    // a section never names itself: sections with 2, 0 and 3 events give 2, 2, -1.
    for (qsizetype s = sections.size() - 1; s >= 0; --s) {
        next[s] = following;
        if (!sections[s].events.isEmpty())
            following = s;
    }
    return next;
}

AgendaRow::Kind eventKind(const CalEvent &event, const AgendaPlan::IsOngoing &isOngoing)
{
    // All-day events return first, so `isOngoing` is asked only about timed ones.
    if (event.isAllDay)
        return AgendaRow::AllDay{event};
    return AgendaRow::Event{event, isOngoing(event)};
}

} // namespace

AgendaPlan::AgendaPlan(const QList<WidgetAgenda::Section> &sections, int cap,
                       const IsOngoing &isOngoing)
{
    const auto add = [this](QString id, AgendaRow::Kind kind, const QDateTime &day, Slot slot) {
        items.append({{std::move(id), std::move(kind), day}, slot});
    };
    const QList<qsizetype> next = nextSectionsWithEvents(sections);
    int used = 0; // event rows planned so far
    for (qsizetype s = 0; s < sections.size(); ++s) {
        const WidgetAgenda::Section &section = sections[s];
        const QString key = Fmt::dayKey(section.day);
        const int sectionIndex = int(s);
        if (section.events.isEmpty()) {
            // A note carries the count of events so far, so a last column ending with it takes the
            // footer of the event before it. With a day of one event, a noted empty day and a day
            // of two, ending after the note still summarises the third day.
            if (section.emptyNote)
                add(QStringLiteral("note|") + key, AgendaRow::Note{*section.emptyNote}, section.day,
                    {Slot::Row{used, sectionIndex, false}});
            continue;
        }
        // Returning before the header keeps a day label from being planned with no event under it.
        // Empty sections were handled above, so their notes are still planned after the cap is
        // reached, up to the next section with events.
        if (used >= cap)
            return;
        // `used + 1` because a header is only shown together with the event below it, which is the
        // next one counted.
        if (section.header)
            add(QStringLiteral("hdr|") + key, AgendaRow::Header{*section.header}, section.day,
                {Slot::Row{used + 1, sectionIndex, true}});
        // Planned even for a day without a header; whether it is shown depends on where the packer
        // breaks the columns.
        add(QStringLiteral("cont|") + key, AgendaRow::Header{section.continuation}, section.day,
            {Slot::Continuation{sectionIndex}});
        const qsizetype count = section.events.size();
        for (qsizetype i = 0; i < count; ++i) {
            if (used >= cap)
                return;
            const CalEvent &event = section.events[i];
            ++used;
            // The day key in front keeps the ids apart when the same event is listed under two
            // days.
            add(key + u'|' + event.id, eventKind(event, isOngoing), section.day,
                {Slot::Row{used, sectionIndex, false}});
            // The footer for a cut right after this event.
            const qsizetype remaining = count - i - 1;
            // Counted from the whole section, not from the cap: with five events in the first day
            // and a cap of three, the third event's footer still says 2 more.
            if (remaining > 0) {
                add(QStringLiteral("more|") + QString::number(used),
                    AgendaRow::More{int(remaining)}, section.day, {Slot::Footer{used, false}});
            } else if (next[s] >= 0) {
                // The header is optional, so the summary takes its label from the continuation,
                // which each section has.
                const WidgetAgenda::Section &following = sections[next[s]];
                add(QStringLiteral("sum|") + QString::number(used),
                    AgendaRow::DaySummary{following.continuation, int(following.events.size())},
                    following.day, {Slot::Footer{used, true}});
            }
        }
    }
}

QList<AgendaPlan::Slot> AgendaPlan::slots() const
{
    QList<Slot> result;
    result.reserve(items.size());
    for (const Item &item : items)
        result.append(item.slot);
    return result;
}

size_t qHash(const AgendaPlan::Slot &slot, size_t seed) noexcept
{
    const size_t kind = slot.role.index();
    return std::visit(
        [&](const auto &role) -> size_t {
            using Role = std::decay_t<decltype(role)>;
            // Hashes the fields that the defaulted comparison looks at. A field left out of that
            // comparison must stay out here too, or equal slots would hash differently.
            if constexpr (std::is_same_v<Role, AgendaPlan::Slot::Row>)
                return qHashMulti(seed, kind, role.min, role.section, role.isHeader);
            else if constexpr (std::is_same_v<Role, AgendaPlan::Slot::Footer>)
                return qHashMulti(seed, kind, role.k, role.optional);
            else
                return qHashMulti(seed, kind, role.section);
        },
        slot.role);
}

// ---- Packing ----

namespace {

// Packing rows that are known to go together needs only sums: heights of a run of rows come
// from prefix sums, so trying a shorter last column costs no more than trying a longer one.
class Packer {
public:
    // Holds references to both lists, so they must outlive the packer. The half unit added to the
    // limit lets a column through whose sum exceeds the height slightly, for instance by rounding.
    Packer(const QList<AgendaPlan::Slot> &slots, const QList<qreal> &heights, qreal height,
           qreal spacing)
        : m_slots(slots)
        , m_heights(heights)
        , m_limit(height + 0.5)
        , m_spacing(spacing)
    {
        Q_ASSERT(slots.size() == heights.size());
        // The leading zero makes this list one longer than m_rows, so the rows from a up to but
        // not including b take m_rowSums[b] - m_rowSums[a]. Heights 10, 20, 20 give 0, 10, 30, 50,
        // and the last two rows take 50 - 10 = 40.
        m_rowSums.append(0);
        for (qsizetype i = 0; i < slots.size(); ++i) {
            const AgendaPlan::Slot &slot = slots[i];
            if (slot.row()) {
                m_rows.append(int(i));
                m_rowSums.append(m_rowSums.last() + heightOf(int(i)));
            } else if (const auto *footer = slot.footer()) {
                m_footers.insert(footer->k, {int(i), footer->optional});
            } else if (const auto *continuation = slot.continuation()) {
                m_continuations.insert(continuation->section, int(i));
            }
        }
    }

    // Fills the columns strictly in order, since each starts at the m_pos the one before left
    // behind. m_pos is not reset, so a packer serves for one call. With a single column, the first
    // is also the last and goes straight to fillLastColumn().
    QList<QList<int>> pack(int columns)
    {
        const int count = std::max(columns, 1);
        QList<QList<int>> result;
        result.reserve(count);
        for (int c = 0; c < count; ++c) {
            const QList<int> opening = c > 0 ? continuationFor(m_pos) : QList<int>{};
            QList<int> column = c < count - 1 ? fillColumn(opening) : fillLastColumn(opening);
            // An empty column holds no storage: Qt compares two empty lists by their data,
            // and a null one against a reserved one passes a null pointer to memcmp.
            result.append(column.isEmpty() ? QList<int>{} : std::move(column));
        }
        return result;
    }

private:
    struct FooterEntry {
        int index = 0;
        bool optional = false;
    };

    // A run of subviews and how much of the column it takes.
    struct Run {
        qreal heights = 0;
        qsizetype count = 0;

        // Gives a new run, so a row can be tried with fits() before it is taken.
        [[nodiscard]] Run plus(qreal height, qsizetype subviews = 1) const
        {
            return {heights + height, count + subviews};
        }
    };

    [[nodiscard]] qreal heightOf(int index) const { return m_heights.value(index, 0); }

    [[nodiscard]] bool fits(const Run &run) const
    {
        // Gaps lie only between subviews: three rows of 30 at spacing 5 take 90 + 10 = 100 and fit
        // a height of 100.
        const qreal gaps = run.count > 1 ? qreal(run.count - 1) * m_spacing : 0;
        return run.heights + gaps <= m_limit;
    }

    [[nodiscard]] const AgendaPlan::Slot &rowSlot(qsizetype position) const
    {
        return m_slots[m_rows[position]];
    }

    // The continuation that opens a later column whose first row is rows[position].
    [[nodiscard]] QList<int> continuationFor(qsizetype position) const
    {
        // A header already names its day, so no label is repeated above it. A day planned without
        // a header gets its label here even when its first event opens the column.
        if (position >= m_rows.size() || rowSlot(position).isHeaderRow())
            return {};
        const auto found = m_continuations.constFind(rowSlot(position).row()->section);
        if (found == m_continuations.cend())
            return {};
        return {found.value()};
    }

    [[nodiscard]] Run runOf(const QList<int> &subviews) const
    {
        Run run;
        for (const int index : subviews)
            run = run.plus(heightOf(index));
        return run;
    }

    // Every column but the last: rows while they fit, then no day header at the bottom.
    QList<int> fillColumn(QList<int> column)
    {
        Run run = runOf(column);
        // Stops at the first row that does not fit instead of trying smaller ones behind it, which
        // keeps the rows in order without holes.
        while (m_pos < m_rows.size() && fits(run.plus(heightOf(m_rows[m_pos])))) {
            run = run.plus(heightOf(m_rows[m_pos]));
            column.append(m_rows[m_pos]);
            ++m_pos;
        }
        // Moving m_pos back hands the header to the next column. With height 115, spacing 5 and
        // rows 20, 30, 30, 20 (the last a header), all four fit at 115, but the header is taken
        // off and opens the next column above its events.
        while (!column.isEmpty() && m_slots[column.last()].isHeaderRow()) {
            column.removeLast();
            --m_pos;
        }
        // A repeated label with no row under it is dropped; m_pos is unaffected, because a
        // continuation is not in m_rows.
        if (column.size() == 1 && m_slots[column.first()].continuation())
            column.clear();
        return column;
    }

    // The last column: the longest run of the remaining rows that fits together with the
    // footer of its last row (or without it, when that footer is optional).
    QList<int> fillLastColumn(const QList<int> &opening) const
    {
        const Run openingRun = runOf(opening);
        qsizetype end = m_rows.size();
        // Tries the longest run first and gives up one row at a time, so the first fit shows the
        // most rows. Each `end` has its own footer, so a shorter run can need more height than a
        // longer one, and the search cannot skip ahead.
        while (true) {
            if (end <= m_pos)
                return {};
            // A header's `min` counts the event after it, which this cut leaves out, so a run
            // ending there would pick the wrong footer. The opening label is dropped too when no
            // row remains.
            if (end < m_rows.size() && rowSlot(end - 1).isHeaderRow()) {
                while (end > m_pos && rowSlot(end - 1).isHeaderRow())
                    --end;
                if (end <= m_pos)
                    return {};
            }
            // Passing the number of rows along with their summed height lets fits() count the gaps
            // between them.
            const Run base = openingRun.plus(m_rowSums[end] - m_rowSums[m_pos], end - m_pos);
            const int k = rowSlot(end - 1).row()->min;
            const auto footer = m_footers.constFind(k);
            if (footer == m_footers.cend()) {
                if (fits(base))
                    return columnOf(opening, end, std::nullopt);
            } else {
                if (fits(base.plus(heightOf(footer->index))))
                    return columnOf(opening, end, footer->index);
                // Only an optional footer may be left off. When a mandatory one does not fit, the
                // loop gives up another row and tries the footer belonging to the shorter run.
                if (footer->optional && fits(base))
                    return columnOf(opening, end, std::nullopt);
            }
            --end;
        }
    }

    [[nodiscard]] QList<int> columnOf(const QList<int> &opening, qsizetype end,
                                      std::optional<int> footer) const
    {
        QList<int> column = opening;
        column.reserve(opening.size() + (end - m_pos) + 1);
        for (qsizetype position = m_pos; position < end; ++position)
            column.append(m_rows[position]);
        if (footer)
            column.append(*footer);
        return column;
    }

    const QList<AgendaPlan::Slot> &m_slots;
    const QList<qreal> &m_heights;
    const qreal m_limit;
    const qreal m_spacing;
    QList<int> m_rows;                 // subviews with a row slot, in subview order
    QList<qreal> m_rowSums;            // m_rowSums[i]: the heights of m_rows[0 .. i - 1]
    QHash<int, FooterEntry> m_footers; // by k; a later footer replaces an earlier one
    QHash<int, int> m_continuations;   // by section; likewise
    qsizetype m_pos = 0;               // the first row not yet placed
};

} // namespace

QList<QList<int>> AgendaFlow::columns(const QList<AgendaPlan::Slot> &slots,
                                      const QList<qreal> &heights, qreal height, qreal spacing,
                                      int columns)
{
    return Packer(slots, heights, height, spacing).pack(columns);
}

// ---- Layout ----

qreal AgendaFlowLayout::columnWidth(qreal width) const
{
    // Fewer than one column counts as one, as in the packer, which also avoids dividing by zero. A
    // width of 320 with two columns 12 apart gives (320 - 12) / 2 = 154 each.
    const int count = std::max(columns, 1);
    return std::max<qreal>(0, (width - qreal(count - 1) * columnSpacing) / count);
}

QList<QList<int>> AgendaFlowLayout::flow(qreal width, qreal height,
                                         const QList<AgendaPlan::Slot> &slots,
                                         const Measure &measure, Cache &cache) const
{
    const qreal column = columnWidth(width);
    // A fresh cache has width -1, which no column width equals, so the first pass measures. A new
    // height alone reuses the heights. Changed contents with the same number of slots go unnoticed
    // here, so the caller must invalidate the cache.
    if (cache.width != column || cache.heights.size() != slots.size()) {
        cache.width = column;
        cache.heights.resize(slots.size());
        for (qsizetype i = 0; i < slots.size(); ++i)
            cache.heights[i] = measure(int(i), column);
    }
    return AgendaFlow::columns(slots, cache.heights, height, spacing, columns);
}

QSizeF AgendaFlowLayout::sizeThatFits(std::optional<qreal> proposedWidth,
                                      std::optional<qreal> proposedHeight,
                                      const QList<AgendaPlan::Slot> &slots, const Measure &measure,
                                      Cache &cache) const
{
    constexpr qreal kUnproposedWidth = 200;
    const qreal width =
        proposedWidth && std::isfinite(*proposedWidth) ? *proposedWidth : kUnproposedWidth;
    // Returns without measuring, so the cache may still be empty afterwards. An infinite height
    // counts as no proposal.
    if (proposedHeight && std::isfinite(*proposedHeight))
        return {width, *proposedHeight};

    // Without a limit the first of several columns takes all the planned rows, so the height is
    // that of one long column.
    const QList<QList<int>> packed =
        flow(width, std::numeric_limits<qreal>::max(), slots, measure, cache);
    qreal tallest = 0;
    for (const QList<int> &column : packed) {
        qreal sum = 0;
        for (const int index : column)
            sum += cache.heights[index] + spacing;
        tallest = std::max(tallest, sum);
    }
    return {width, tallest};
}

AgendaFlowLayout::Placements AgendaFlowLayout::placeSubviews(const QRectF &bounds,
                                                             const QList<AgendaPlan::Slot> &slots,
                                                             const Measure &measure,
                                                             Cache &cache) const
{
    const QList<QList<int>> packed = flow(bounds.width(), bounds.height(), slots, measure, cache);
    // Read only after flow(), which has just set it to the width the heights were measured at.
    const qreal column = cache.width;
    // All entries start out absent, and only packed subviews get a rectangle, so rows, footers and
    // labels left out stay absent.
    Placements placements(slots.size());
    for (qsizetype c = 0; c < packed.size(); ++c) {
        const qreal x = bounds.left() + qreal(c) * (column + columnSpacing);
        qreal y = bounds.top();
        for (const int index : packed[c]) {
            const qreal height = cache.heights[index];
            placements[index] = QRectF(x, y, column, height);
            y += height + spacing;
        }
    }
    return placements;
}
