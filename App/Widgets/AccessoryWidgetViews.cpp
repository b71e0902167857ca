/*
 * Two views show a WidgetAgenda: a rectangular one with an event's title, a detail line and rows
 * for following events, and a label of one line. In the rectangular view events() picks the
 * candidates, followingCount() finds how many rows fit the height, and lines() builds the texts
 * that both painting and the accessible name use. Days and times are judged by the agenda's own
 * now and zone, not by the system's. The row heights from metrics() serve counting, size hint and
 * painting alike, so a change to the rows has to reach all three.
 */
#include "AccessoryWidgetViews.h"

#include "Appearance/Appearance.h"
#include "Formatting.h"
#include "Text/DateTexts.h"

#include <QFontMetricsF>
#include <QLocale>
#include <QPainter>
#include <QTimeZone>

#include <algorithm>
#include <utility>

namespace {

// One event in full and up to three following rows.
constexpr qsizetype kMostEvents = 4;
constexpr int kPrefixCharacters = 3;
constexpr qreal kTitleSize = 15;
constexpr qreal kDetailSize = 13;
constexpr qreal kRowSpacing = 4; // between a following event's time and its title
// Font heights can be fractional, so rows that overrun the height by up to half a pixel still
// count as fitting.
constexpr qreal kFitTolerance = 0.5;

// The time without a date, shortened ("9:05 AM", "09:05"), in `zone`.
QString platformTime(const QDateTime &instant, const QTimeZone &zone)
{
    return DateTexts::format(instant, u"jm", QLocale(), zone);
}

QString weekdayName(const QDateTime &instant, const QTimeZone &zone)
{
    return DateTexts::format(instant, u"EEE", QLocale(), zone);
}

// The date depends on the zone: 23:30 UTC on 1 March is already 2 March in Tokyo.
QDate dayIn(const QDateTime &instant, const QTimeZone &zone)
{
    return instant.toTimeZone(zone).date();
}

// The end is exclusive: an event from 9:00 to 10:00 is under way at 9:00 but no longer at 10:00.
// All-day events never are.
bool underWay(const CalEvent &event, const QDateTime &now)
{
    return !event.isAllDay && now >= event.start && now < event.end;
}

} // namespace

// The fonts of the rectangular widget at its text size.
struct RectangularAgendaView::Metrics {
    QFont title;
    QFont detail;
    QFont following;
    QFont followingTime;

    [[nodiscard]] qreal titleHeight() const { return QFontMetricsF(title).height(); }
    [[nodiscard]] qreal detailHeight() const { return QFontMetricsF(detail).height(); }
    [[nodiscard]] qreal followingHeight() const
    {
        // A time and a title share the row, so the taller font sets its height.
        return std::max(QFontMetricsF(following).height(), QFontMetricsF(followingTime).height());
    }
};

RectangularAgendaView::RectangularAgendaView(WidgetAgenda agenda, QWidget *parent)
    : QWidget(parent)
    , m_agenda(std::move(agenda))
{
    setAttribute(Qt::WA_TranslucentBackground);
    updateAccessibleName();
}

// Larger type can leave room for fewer rows, so the accessible name is rebuilt along with the size
// hint and the drawing.
void RectangularAgendaView::setTypeSize(DynamicTypeSize size)
{
    if (m_typeSize == size)
        return;
    m_typeSize = size;
    updateAccessibleName();
    updateGeometry();
    update();
}

void RectangularAgendaView::setRedacted(bool redacted)
{
    if (m_redacted == redacted)
        return;
    m_redacted = redacted;
    // Only the drawing depends on this flag, so the geometry stays as it is.
    update();
}

bool RectangularAgendaView::startsOnNowsDay(const CalEvent &event) const
{
    return dayIn(event.start, m_agenda.zone) == dayIn(m_agenda.now, m_agenda.zone);
}

bool RectangularAgendaView::isUnderWay(const CalEvent &event) const
{
    return underWay(event, m_agenda.now);
}

// An event that has begun, or starts on the current day, needs no day in front of its time. Seen
// from a Monday, one on Tuesday gets "Tomorrow" and one on Wednesday its short weekday name.
std::optional<QString> RectangularAgendaView::dayPrefix(const CalEvent &event) const
{
    if (event.start < m_agenda.now || startsOnNowsDay(event))
        return std::nullopt;
    const QDate startDay = dayIn(event.start, m_agenda.zone);
    const QDate tomorrow = dayIn(m_agenda.today.day, m_agenda.zone).addDays(1);
    if (startDay == tomorrow)
        return tr("Tomorrow");
    return weekdayName(event.start, m_agenda.zone);
}

QString RectangularAgendaView::detail(const CalEvent &event) const
{
    QString text;
    // This case has to be tested first: an event under way has no day prefix either and would
    // otherwise show its whole range instead of its end.
    if (isUnderWay(event)) {
        text = tr("Until %1").arg(platformTime(event.end, m_agenda.zone));
    } else if (const std::optional<QString> prefix = dayPrefix(event)) {
        text = *prefix + u' ' + platformTime(event.start, m_agenda.zone);
    } else {
        text = WidgetTime::range(event.start, event.end, m_agenda.zone);
    }
    if (event.location)
        text += QStringLiteral(u" · ") + *event.location;
    return text;
}

QString RectangularAgendaView::shortTime(const CalEvent &event) const
{
    const QString time = WidgetTime::shortTime(event.start, m_agenda.zone);
    // Following rows have little room, so the prefix is cut to three characters: "Tomorrow"
    // becomes "Tom".
    if (const std::optional<QString> prefix = dayPrefix(event))
        return WidgetTime::firstCharacters(*prefix, kPrefixCharacters) + u' ' + time;
    return time;
}

QList<CalEvent> RectangularAgendaView::events() const
{
    const QList<CalEvent> next = m_agenda.nextTimedEvents();
    // first() must not be asked for more events than the list holds, hence the minimum.
    return next.first(std::min(next.size(), kMostEvents));
}

RectangularAgendaView::Metrics RectangularAgendaView::metrics() const
{
    const auto font = [this](qreal base, QFont::Weight weight) {
        return WidgetTypeScale::font(WidgetTypeScale::scaled(base, m_typeSize), weight);
    };
    return {font(kTitleSize, QFont::DemiBold), font(kDetailSize, QFont::Normal),
            font(kDetailSize, QFont::Medium), font(kDetailSize, QFont::Medium)};
}

// The title and detail lines are counted as present whatever the height. With heights of 18 and
// 16, rows of 16 and four events, three rows need 34 + 48 = 82 and two need 66, so a height of 67
// gives two.
int RectangularAgendaView::followingCount(qreal height) const
{
    const qsizetype count = events().size();
    if (count < 2)
        return 0;
    const Metrics fonts = metrics();
    const qreal firstEvent = fonts.titleHeight() + fonts.detailHeight();
    // The largest candidate that fits wins; the one without following rows when none does.
    for (int following = int(count) - 1; following > 0; --following) {
        if (firstEvent + following * fonts.followingHeight() <= height + kFitTolerance)
            return following;
    }
    return 0;
}

// The result has at least two entries, the title and the detail, followed by one per following
// event; paintEvent() relies on this order. Without timed events the first all-day event of today
// stands in, and without that a notice.
QStringList RectangularAgendaView::lines(qreal height) const
{
    const QList<CalEvent> shown = events();
    if (shown.isEmpty()) {
        const QList<CalEvent> &allDay = m_agenda.today.allDay;
        if (allDay.isEmpty())
            return {tr("No upcoming events"), tr("Next two weeks are free")};
        return {allDay.constFirst().title, tr("All day")};
    }
    QStringList result{shown.constFirst().title, detail(shown.constFirst())};
    const int following = followingCount(height);
    for (int i = 1; i <= following; ++i)
        result.append(shortTime(shown[i]) + u' ' + shown[i].title);
    return result;
}

QUrl RectangularAgendaView::link() const
{
    const QList<CalEvent> shown = events();
    if (shown.isEmpty())
        return DeepLink::day(m_agenda.today.day);
    // For an event that began yesterday and still runs, the later of the two instants is now, so
    // the link opens the current day. An event on Friday opens Friday.
    const QDateTime opened = std::max(m_agenda.now, shown.constFirst().start);
    // startOfDay() gives the day's first valid instant in the zone, which is not midnight where a
    // clock change skips it.
    return DeepLink::day(dayIn(opened, m_agenda.zone).startOfDay(m_agenda.zone));
}

QSize RectangularAgendaView::sizeHint() const
{
    constexpr int kWidth = 170;
    const Metrics fonts = metrics();
    // The hint asks for all four events even when fewer exist; given less height, followingCount()
    // drops rows.
    return {kWidth, qCeil(fonts.titleHeight() + fonts.detailHeight()
                          + (kMostEvents - 1) * fonts.followingHeight())};
}

void RectangularAgendaView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const SemanticColors colors = Appearance::of(*this).colors;
    const Metrics fonts = metrics();
    const qreal width = this->width();
    qreal y = 0;

    // y is captured by reference: each call draws at the current row, and the code below moves y
    // on afterwards.
    const auto drawText = [&](qreal x, qreal lineWidth, qreal lineHeight, const QFont &font,
                              const QColor &color, const QString &text) {
        // A time as wide as the view leaves its title a negative width, and then nothing is drawn.
        if (lineWidth <= 0)
            return;
        if (m_redacted) {
            WidgetPlaceholder::paint(painter, QRectF(x, y, lineWidth, lineHeight), font, text,
                                     colors);
            return;
        }
        painter.setFont(font);
        painter.setPen(color);
        const QString shown = QFontMetricsF(font).elidedText(text, Qt::ElideRight, lineWidth);
        painter.drawText(QRectF(x, y, lineWidth, lineHeight),
                         Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
    };

    const QStringList texts = lines(height());
    const QList<CalEvent> shown = events();
    drawText(0, width, fonts.titleHeight(), fonts.title, colors.label, texts.value(0));
    y += fonts.titleHeight();
    drawText(0, width, fonts.detailHeight(), fonts.detail, colors.secondaryLabel, texts.value(1));
    y += fonts.detailHeight();
    // Row i shows event i, whose text is entry i + 1, as the first event takes two entries. Four
    // texts therefore give rows 1 and 2. Time and title are drawn apart because their colours
    // differ, so the joined text only supplies the count here.
    for (qsizetype i = 1; i + 1 < texts.size(); ++i) {
        const QString time = shortTime(shown[i]);
        const qreal timeWidth =
            std::min(QFontMetricsF(fonts.followingTime).horizontalAdvance(time), width);
        drawText(0, timeWidth, fonts.followingHeight(), fonts.followingTime, colors.secondaryLabel,
                 time);
        const qreal titleLeft = timeWidth + kRowSpacing;
        drawText(titleLeft, width - titleLeft, fonts.followingHeight(), fonts.following,
                 colors.label, shown[i].title);
        y += fonts.followingHeight();
    }
}

void RectangularAgendaView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The height decides how many following events are listed, so the spoken name has to be
    // renewed with it.
    updateAccessibleName();
}

void RectangularAgendaView::updateAccessibleName()
{
    setAccessibleName(lines(height()).join(QStringLiteral(", ")));
}

// The text is built once from the agenda, which is not kept, so new data needs a new view.
InlineAgendaView::InlineAgendaView(const WidgetAgenda &agenda, QWidget *parent)
    : QLabel(text(agenda), parent)
{
    // The static text() hides the label's own, so that one is named in full.
    setAccessibleName(QLabel::text());
}

QString InlineAgendaView::text(const WidgetAgenda &agenda)
{
    const QList<CalEvent> next = agenda.nextTimedEvents();
    if (next.isEmpty())
        return tr("No upcoming events");
    const CalEvent &event = next.constFirst();
    const QTimeZone &zone = agenda.zone;
    QString when;
    if (underWay(event, agenda.now))
        when = tr("Now");
    else if (event.start < agenda.now || dayIn(event.start, zone) == dayIn(agenda.now, zone))
        when = platformTime(event.start, zone);
    else
        when = weekdayName(event.start, zone) + u' ' + platformTime(event.start, zone);
    // Passing both values to one arg() call replaces them in a single pass, so a "%1" inside a
    // title stays as it is.
    return tr("%1 %2").arg(when, event.title);
}

void InlineAgendaView::setRedacted(bool redacted)
{
    if (m_redacted == redacted)
        return;
    m_redacted = redacted;
    update();
}

void InlineAgendaView::paintEvent(QPaintEvent *event)
{
    if (!m_redacted) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF line = QRectF(contentsRect());
    // The placeholder gets the label's own font and text, and is told whether the label is aligned
    // to the right.
    WidgetPlaceholder::paint(painter, line, font(), QLabel::text(), Appearance::of(*this).colors,
                             bool(alignment() & Qt::AlignRight));
}
