/*
 * Plans agenda rows once, asks the flow layout where they go and turns the placed ones into child
 * widgets, then maps clicks back to links. Subview 0 is the header and plan item i is subview i +
 * 1, an offset shared by measuring, placing and lookup. layoutNow fills m_placements for the
 * current size and makes or hides row views to match; the queries that read placements call it
 * first. A new text size changes heights and so forces a fresh layout, while rendering mode and
 * redaction only go to the views that exist.
 */
#include "AgendaFlowList.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QMouseEvent>
#include <QtMath>

#include <cmath>
#include <utility>

namespace {

// Every subview after the first (the header) is an item of the plan.
constexpr int kHeaderIndex = 0;
constexpr int kFirstItem = 1;

// A placement in whole pixels that never cuts its measured height.
QRect pixelRect(const QRectF &rect)
{
    // Rounds the edges, not the height: top 10.9 with height 13.2 ends at 24.1 and gives 10 to 25,
    // where rounding the height alone to 14 would stop at 24 and cut the row.
    const int left = qFloor(rect.left());
    const int top = qFloor(rect.top());
    return {left, top, qCeil(rect.right()) - left, qCeil(rect.bottom()) - top};
}

// Screen readers meet the list as one element, named by its spoken summary; its rows are not
// read one by one.
class AccessibleFlowList : public QAccessibleWidget {
public:
    explicit AccessibleFlowList(QWidget *widget)
        : QAccessibleWidget(widget, QAccessible::StaticText)
    {}

    // These three overrides have to agree; the base class would otherwise report the child
    // widgets, among them the row views.
    [[nodiscard]] int childCount() const override { return 0; }
    [[nodiscard]] QAccessibleInterface *child(int) const override { return nullptr; }
    [[nodiscard]] int indexOfChild(const QAccessibleInterface *) const override { return -1; }
};

QAccessibleInterface *accessibleFlowList(const QString &className, QObject *object)
{
    // Returning null lets Qt try its other factories. The widget check comes before the cast,
    // which does no checking itself.
    if (className != QLatin1String("AgendaFlowList") || !object || !object->isWidgetType())
        return nullptr;
    return new AccessibleFlowList(static_cast<QWidget *>(object));
}

} // namespace

// The lambda reads `now` from m_agenda, not from the parameter, which has been moved from by then.
// This relies on m_agenda being declared before m_plan.
AgendaFlowList::AgendaFlowList(WidgetAgenda agenda, const QList<WidgetAgenda::Section> &sections,
                               const Options &options, QWidget *header, QWidget *parent)
    : QWidget(parent)
    , m_agenda(std::move(agenda))
    , m_options(options)
    , m_plan(sections, options.cap,
             [now = m_agenda.now](const CalEvent &event) {
                 // The end is exclusive: at 10:00 an event from 9:00 to 10:00 is over and one that
                 // starts at 10:00 is ongoing.
                 return !event.isAllDay && event.start <= now && event.end > now;
             })
    , m_header(header)
{
    setAttribute(Qt::WA_TranslucentBackground);
    m_layout.columns = options.columns;
    m_layout.columnSpacing = options.columnSpacing;
    m_layout.spacing = options.style.spacing;
    // One null entry per plan item, so an index into m_rows is also an index into the plan;
    // rowView fills the entries on demand.
    m_rows.resize(m_plan.items.size(), nullptr);
    if (m_header) {
        // The header stays hidden until layoutNow gives it a place, and lets the mouse through so
        // that this widget's mouseReleaseEvent sees the click.
        m_header->setParent(this);
        m_header->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_header->setVisible(false);
    }
    // One element for screen readers: the spoken summary stands for the rows.
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(accessibleFlowList);
        return true;
    }();
    Q_UNUSED(factoryInstalled);
    setAccessibleName(m_agenda.accessibilitySummary(options.cap));
    setObjectName(QStringLiteral("agendaFlowList"));
}

void AgendaFlowList::setTypeSize(DynamicTypeSize size)
{
    if (m_typeSize == size)
        return;
    m_typeSize = size;
    // Entries are null for items not placed so far; their views pick up the current look in
    // applyLook when they are made.
    for (AgendaRowView *view : std::as_const(m_rows)) {
        if (view)
            view->setTypeSize(size);
    }
    invalidateLayout();
}

void AgendaFlowList::setRenderingMode(WidgetRenderingMode mode)
{
    if (m_renderingMode == mode)
        return;
    m_renderingMode = mode;
    for (AgendaRowView *view : std::as_const(m_rows)) {
        if (view)
            view->setRenderingMode(mode);
    }
}

void AgendaFlowList::setRedacted(bool redacted)
{
    if (m_redacted == redacted)
        return;
    m_redacted = redacted;
    for (AgendaRowView *view : std::as_const(m_rows)) {
        if (view)
            view->setRedacted(redacted);
    }
}

void AgendaFlowList::setHeaderLink(const QUrl &link)
{
    m_headerLink = link;
}

QList<const AgendaRowView *> AgendaFlowList::shownRows() const
{
    // Placing is lazy, so even this const query may create, move or hide child widgets.
    const_cast<AgendaFlowList *>(this)->layoutNow();
    QList<const AgendaRowView *> result;
    for (qsizetype item = 0; item < m_rows.size(); ++item) {
        if (m_placements.value(item + kFirstItem))
            result.append(m_rows.at(item));
    }
    return result;
}

QList<QList<QString>> AgendaFlowList::columnIds() const
{
    const_cast<AgendaFlowList *>(this)->layoutNow();
    QList<QList<QString>> result(std::max(m_options.columns, 1));
    // The column follows from the left edge: with columns 150 wide and a spacing of 10, a row at
    // 160 gives 160 / 160 = 1. Rounding absorbs fractions, and a step of 0 or less counts as
    // column 0 instead of being divided by.
    const qreal step = m_layout.columnWidth(width()) + m_options.columnSpacing;
    for (qsizetype index = 0; index < m_placements.size(); ++index) {
        const std::optional<QRectF> &place = m_placements.at(index);
        if (!place)
            continue;
        const qsizetype column =
            step > 0 ? std::clamp<qsizetype>(qRound(place->left() / step), 0, result.size() - 1)
                     : 0;
        result[column].append(index == kHeaderIndex ? QStringLiteral("header")
                                                    : m_plan.items.at(index - kFirstItem).row.id);
    }
    return result;
}

std::optional<QUrl> AgendaFlowList::linkAt(const QPoint &position) const
{
    const_cast<AgendaFlowList *>(this)->layoutNow();
    for (qsizetype index = 0; index < m_placements.size(); ++index) {
        const std::optional<QRectF> &place = m_placements.at(index);
        // Hits are tested against the layout's own fractional rectangles, and the first match
        // decides, even when it has no link.
        if (!place || !place->contains(position))
            continue;
        if (index == kHeaderIndex)
            return m_headerLink;
        const AgendaRowView *row = m_rows.at(index - kFirstItem);
        if (m_options.linkRows && row)
            return row->link();
        return std::nullopt;
    }
    return std::nullopt;
}

QList<AgendaPlan::Slot> AgendaFlowList::slots() const
{
    // The header flows as a plain row of no section, the slot's default.
    return QList<AgendaPlan::Slot>{AgendaPlan::Slot{}} + m_plan.slots();
}

qreal AgendaFlowList::measure(int index, qreal width) const
{
    // A header that was not given, or was deleted since (m_header is a QPointer), takes no height.
    // The width is floored so that a wrapping header is not measured wider than its column.
    if (index == kHeaderIndex) {
        if (!m_header)
            return 0;
        return m_header->hasHeightForWidth() ? m_header->heightForWidth(qFloor(width))
                                             : m_header->sizeHint().height();
    }
    return AgendaRowView::measure(m_plan.items.at(index - kFirstItem).row, m_options.style,
                                  m_typeSize, width);
}

AgendaRowView *AgendaFlowList::rowView(qsizetype item)
{
    // A reference into m_rows, so the assignment below stores the new view. The list owns it as
    // its parent.
    AgendaRowView *&view = m_rows[item];
    if (!view) {
        view = new AgendaRowView(m_plan.items.at(item).row, m_options.style, this);
        view->setAttribute(Qt::WA_TransparentForMouseEvents);
        applyLook(*view);
    }
    return view;
}

void AgendaFlowList::applyLook(AgendaRowView &view) const
{
    view.setTypeSize(m_typeSize);
    view.setRenderingMode(m_renderingMode);
    view.setRedacted(m_redacted);
}

void AgendaFlowList::invalidateLayout()
{
    m_cache.invalidate();
    // An invalid size never equals a widget's size, so the next layoutNow cannot return early.
    m_laidOutSize = QSize();
    layoutNow();
    update();
}

void AgendaFlowList::layoutNow()
{
    if (m_laidOutSize == size())
        return;
    // Recorded before children are moved, so a nested call for the same size returns at once.
    m_laidOutSize = size();
    const auto measureSubview = [this](int index, qreal width) { return measure(index, width); };
    m_placements = m_layout.placeSubviews(QRectF(rect()), slots(), measureSubview, m_cache);

    const std::optional<QRectF> headerPlace = m_placements.value(kHeaderIndex);
    if (m_header) {
        if (headerPlace)
            m_header->setGeometry(pixelRect(*headerPlace));
        m_header->setVisible(headerPlace.has_value());
    }
    for (qsizetype item = 0; item < m_rows.size(); ++item) {
        const std::optional<QRectF> place = m_placements.value(item + kFirstItem);
        if (place) {
            AgendaRowView *view = rowView(item);
            view->setGeometry(pixelRect(*place));
            view->setVisible(true);
        } else if (m_rows.at(item)) {
            // A row that no longer fits is hidden, not deleted, and is reused when the widget
            // grows again.
            m_rows.at(item)->setVisible(false);
        }
    }
}

QSize AgendaFlowList::sizeHint() const
{
    // A cache of its own keeps this measurement without a proposed size apart from m_cache, which
    // serves the placed size.
    AgendaFlowLayout::Cache cache;
    const auto measureSubview = [this](int index, qreal width) { return measure(index, width); };
    const QSizeF size =
        m_layout.sizeThatFits(std::nullopt, std::nullopt, slots(), measureSubview, cache);
    return {qCeil(size.width()), qCeil(size.height())};
}

void AgendaFlowList::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutNow();
}

void AgendaFlowList::mouseReleaseEvent(QMouseEvent *event)
{
    // The release position decides the link. Other buttons and spots without a link go to QWidget,
    // which ignores the event so that a parent can handle it.
    if (event->button() == Qt::LeftButton) {
        if (const std::optional<QUrl> link = linkAt(event->position().toPoint())) {
            Q_EMIT linkActivated(*link);
            event->accept();
            return;
        }
    }
    QWidget::mouseReleaseEvent(event);
}
