/*
 * Fills a fixed grid of day cells from the calendar store and paints the lines between them. A new
 * start or a store revision runs build(), which gets the days from weeks(), reads the events of
 * each valid day and hands every cell its content, identifier and label. Placement runs apart from
 * that: a resize puts the cells where cellRect() says, and cellAt() finds them again from the same
 * page size. Until setStart() has given a valid start, nothing is read.
 */
#include "FourWeeksPage.h"

#include "FourWeeksModel.h"

#include "Appearance/Appearance.h"
#include "CalendarStore.h"

#include <QElapsedTimer>
#include <QPainter>

using namespace FourWeeks;

FourWeeksPage::FourWeeksPage(CalendarStore &store, ViewClock clock,
                             std::function<DayCalendar()> calendar, QWidget *parent)
    : QWidget(parent)
    , m_store(store)
    , m_clock(std::move(clock))
    , m_calendar(std::move(calendar))
{
    setObjectName(QStringLiteral("fourWeeksPage"));
    setAttribute(Qt::WA_OpaquePaintEvent);
    // The cells are made once, in week order, and refilled from then on. Placement, filling and
    // hit testing all count on that order.
    m_cells.reserve(kWeeks * kDaysPerWeek);
    for (int i = 0; i < kWeeks * kDaysPerWeek; ++i) {
        auto *cell = new MonthDayCell(m_clock, this);
        connect(cell, &MonthDayCell::daySelected, this, &FourWeeksPage::daySelected);
        m_cells.append(cell);
    }
    connect(&m_store, &CalendarStore::revisionChanged, this, &FourWeeksPage::build);
}

void FourWeeksPage::setStart(const QDateTime &start)
{
    if (start == m_start)
        return;
    m_start = start;
    build();
}

void FourWeeksPage::build()
{
    // A revision can arrive before the first setStart(); a page without a start then reads
    // nothing.
    if (!m_start.isValid())
        return;
    QElapsedTimer timer;
    timer.start();
    // One calendar serves the whole build, so days, identifiers and labels agree with each other.
    const DayCalendar calendar = m_calendar();
    const QDateTime today = calendar.startOfDay(m_clock());
    const QList<QList<QDateTime>> rows = weeks(m_start, calendar);
    qsizetype index = 0;
    for (const QList<QDateTime> &row : rows) {
        for (const QDateTime &day : row) {
            // The index follows weeks() row by row, which must not yield more days than there are
            // cells.
            MonthDayCell *const cell = m_cells[index++];
            // A cell past the calendar's ends has no day: drawn empty, it opens nothing.
            cell->setEnabled(day.isValid());
            if (!day.isValid()) {
                cell->setContent({}, QStringLiteral("fourWeeksNoDay"), QString());
                continue;
            }
            MonthDayCell::Content content;
            content.day = day;
            // The month is named on the first cell and on each first of a month: a page starting
            // on 28 January names it on the 28th and again on 1 February.
            content.showMonth = day == m_start || calendar.date(day).day() == 1;
            content.isPast = day < today;
            content.isToday = day == today;
            content.events = m_store.events(day);
            const QString label = accessibilityText(day, content.isToday, content.events, calendar);
            cell->setContent(std::move(content), cellIdentifier(day, calendar), label);
        }
    }
    ++m_builds;
    m_lastBuildNs = timer.nsecsElapsed();
}

void FourWeeksPage::prepare()
{
    for (MonthDayCell *cell : std::as_const(m_cells))
        cell->preparePicture();
}

MonthDayCell *FourWeeksPage::cellAt(const QPoint &point) const
{
    const std::optional<std::pair<int, int>> hit = FourWeeks::cellAt(QSizeF(size()), point);
    // Row 2, column 3 is cell 2 * 7 + 3 = 17.
    return hit ? m_cells.value(hit->first * kDaysPerWeek + hit->second) : nullptr;
}

void FourWeeksPage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeCells();
}

void FourWeeksPage::placeCells()
{
    for (int row = 0; row < kWeeks; ++row) {
        for (int column = 0; column < kDaysPerWeek; ++column) {
            m_cells[row * kDaysPerWeek + column]->setGeometry(
                cellRect(QSizeF(size()), row, column).toRect());
        }
    }
}

void FourWeeksPage::paintEvent(QPaintEvent *)
{
    // The cells paint everything but the dividers between them. The separator colour may be
    // translucent: it lies on the background.
    QPainter painter(this);
    const Appearance look = Appearance::of(*this);
    const QSizeF page(size());
    const auto divider = [&painter, &look](const QRectF &line) {
        painter.fillRect(line, look.colors.background);
        painter.fillRect(line, look.colors.separator);
    };
    for (int row = 0; row < kWeeks; ++row) {
        for (int column = 0; column < kDaysPerWeek; ++column) {
            const QRectF cell = cellRect(page, row, column);
            if (column < kDaysPerWeek - 1)
                divider(QRectF(cell.right(), cell.top(), kDivider, cell.height()));
            // The line below a week spans the page, so it is drawn once per row, at the first
            // column.
            if (column == 0)
                divider(QRectF(0, cell.bottom(), page.width(), kDivider));
        }
    }
}
