/*
 * Builds the popover from hand-painted mode tiles, a QCalendarWidget and a Today button, and turns
 * their clicks into signals for the owner. The constructor creates and connects the children;
 * popup then sizes, places and shows the finished panel. Days picked in the month pass through
 * choose, which compares them with m_picked, while Today emits directly. The calendar and clock
 * callables are asked again at each use, so the results follow the current time and settings.
 */
#include "TitlePopover.h"

#include "Appearance/Appearance.h"
#include "ModeSymbol.h"
#include "UI/AccessibleRoles.h"

#include <QAbstractButton>
#include <QCalendarWidget>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScreen>
#include <QTextCharFormat>
#include <QVBoxLayout>

#include <utility>

namespace {

constexpr int kIdealWidth = 340;
constexpr int kPadding = 12;
constexpr int kSpacing = 8;
constexpr int kTileSpacing = 4;
constexpr int kTodayBottom = 4;
// A tile: its padding above and below, the symbol's frame, the gap before the title.
constexpr int kTilePadding = 8;
constexpr int kSymbolFrame = 24;
constexpr int kTileGap = 4;
constexpr qreal kTileCorner = 10;
constexpr qreal kUnselectedFillOpacity = 0.12;
// A title shrinks to this share of its size before it is cut.
constexpr qreal kMinimumTitleScale = 0.7;
constexpr int kTileSideInset = 2;

// One mode's tile. Checkable only so that assistive technology hears which tile is the
// current mode; pressing it never changes that.
class ModeTile : public QAbstractButton {
public:
    // The text set here serves both as the painted title and as the accessible name. Tab focus
    // alone means that a mouse click does not move the keyboard focus to the tile.
    ModeTile(ViewMode mode, bool current, QWidget *parent)
        : QAbstractButton(parent)
        , m_symbol(ViewModes::symbol(mode))
    {
        AccessibleRoles::setChoice(*this);
        setObjectName(QStringLiteral("quickMode-") + ViewModes::rawValue(mode));
        setText(ViewModes::title(mode));
        setAccessibleName(text());
        setCheckable(true);
        setChecked(current);
        setFocusPolicy(Qt::TabFocus);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

    [[nodiscard]] QSize sizeHint() const override
    {
        const Appearance look = Appearance::of(*this);
        const QFontMetrics caption(look.type.font(TextStyle::Caption2));
        // With a caption 13 pixels high the tile is 16 + 24 + 4 + 13 = 57 high. paintTitle
        // subtracts the same parts, so a change here must be made there too.
        return {kSymbolFrame * 2, kTilePadding * 2 + kSymbolFrame + kTileGap + caption.height()};
    }
    [[nodiscard]] QSize minimumSizeHint() const override
    {
        // The width may shrink to the symbol's frame so that a row of tiles fits the panel;
        // paintTitle then scales or cuts the title.
        return {kSymbolFrame, sizeHint().height()};
    }

protected:
    // QAbstractButton calls this on a click to toggle a checkable button. Doing nothing keeps the
    // mark where the constructor put it, while clicked is still emitted.
    void nextCheckState() override {}

    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const Appearance look = Appearance::of(*this);
        const QColor ink = isChecked() ? QColor(Qt::white) : look.colors.label;
        paintBackground(painter, look.colors);
        paintSymbol(painter, look, ink);
        paintTitle(painter, look, ink);
        if (hasFocus())
            paintFocus(painter, look.colors);
    }

private:
    void paintBackground(QPainter &painter, const SemanticColors &colors) const
    {
        QColor fill = colors.accent;
        if (!isChecked()) {
            fill = colors.secondaryLabel;
            // Scales the colour's own alpha instead of replacing it: an alpha of 0.5 becomes 0.06.
            fill.setAlphaF(fill.alphaF() * kUnselectedFillOpacity);
        }
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawRoundedRect(QRectF(rect()), kTileCorner, kTileCorner);
    }

    void paintSymbol(QPainter &painter, const Appearance &look, const QColor &ink) const
    {
        const QFontMetricsF title3(look.type.font(TextStyle::Title3));
        // The glyph follows the Title3 font height but never outgrows its frame: a height of 20
        // leaves 2 pixels on each side of the 24.
        const qreal side = std::min<qreal>(kSymbolFrame, title3.height());
        const QRectF frame(0, kTilePadding, width(), kSymbolFrame);
        const QRectF glyph(frame.center() - QPointF(side / 2, side / 2), QSizeF(side, side));
        ModeSymbol::paint(painter, glyph, m_symbol, ink);
    }

    void paintTitle(QPainter &painter, const Appearance &look, const QColor &ink) const
    {
        const QRectF line(kTileSideInset, kTilePadding + kSymbolFrame + kTileGap,
                          width() - 2 * kTileSideInset,
                          height() - kSymbolFrame - kTileGap - 2 * kTilePadding);
        QFont font = look.type.font(TextStyle::Caption2);
        const qreal fullWidth = QFontMetricsF(font).horizontalAdvance(text());
        if (fullWidth > line.width() && fullWidth > 0) {
            const qreal scale = std::max(kMinimumTitleScale, line.width() / fullWidth);
            font.setPointSizeF(font.pointSizeF() * scale);
        }
        painter.setFont(font);
        painter.setPen(ink);
        const QString shown = QFontMetricsF(font).elidedText(text(), Qt::ElideRight, line.width());
        painter.drawText(line, Qt::AlignHCenter | Qt::AlignTop, shown);
    }

    void paintFocus(QPainter &painter, const SemanticColors &colors) const
    {
        painter.setBrush(Qt::NoBrush);
        // An accent ring would vanish on the checked tile's accent fill, so that tile takes the
        // label colour. The pen is 2 wide and centred on its path, hence the inset of 1.
        painter.setPen(QPen(isChecked() ? colors.label : colors.accent, 2));
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), kTileCorner, kTileCorner);
    }

    QString m_symbol;
};

} // namespace

TitlePopover::TitlePopover(ViewMode mode, const QDateTime &day, ViewClock clock,
                           std::function<DayCalendar()> calendar, QWidget *parent)
    : QFrame(parent, Qt::Popup)
    , m_clock(std::move(clock))
    , m_calendar(std::move(calendar))
{
    setObjectName(QStringLiteral("titlePopover"));
    setFrameShape(QFrame::StyledPanel);
    setAutoFillBackground(true);
    // One calendar value serves the picked day and the first weekday, so the two agree. The
    // callable must not be empty, as it is called here unconditionally.
    const DayCalendar days = m_calendar();
    m_picked = days.date(day);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    column->setSpacing(kSpacing);

    auto *modes = new QHBoxLayout;
    modes->setSpacing(kTileSpacing);
    for (const ViewMode each : ViewModes::kAll) {
        auto *tile = new ModeTile(each, each == mode, this);
        connect(tile, &QAbstractButton::clicked, this, [this, each] { Q_EMIT modeChosen(each); });
        if (each == mode)
            m_currentTile = tile;
        modes->addWidget(tile);
    }
    column->addLayout(modes);

    m_month = new QCalendarWidget(this);
    m_month->setObjectName(QStringLiteral("titleMonth"));
    m_month->setAccessibleName(tr("Go to"));
    // The calendar's month arrows show icons only.
    const std::pair<const char *, QString> arrows[] = {
        {"qt_calendar_prevmonth", tr("Previous Month")},
        {"qt_calendar_nextmonth", tr("Next Month")}};
    for (const auto &[name, text] : arrows) {
        // These are object names internal to Qt's calendar widget, so a lookup that finds nothing
        // is skipped.
        if (auto *arrow = m_month->findChild<QWidget *>(QLatin1StringView(name)))
            arrow->setAccessibleName(text);
    }
    m_month->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    m_month->setFirstDayOfWeek(days.firstDayOfWeek());
    // Set before the selection, because the widget keeps its selected date within this range.
    m_month->setDateRange(QDate(1, 1, 1), QDate(9999, 12, 31));
    m_month->setSelectedDate(m_picked);
    markDays();
    // A click or Enter chooses; the arrow keys and page keys only move the selection.
    connect(m_month, &QCalendarWidget::clicked, this, &TitlePopover::choose);
    // A double click sends both signals; choose drops the second because m_picked already holds
    // that day.
    connect(m_month, &QCalendarWidget::activated, this, &TitlePopover::choose);
    column->addWidget(m_month);

    auto *today = new QPushButton(tr("Today"), this);
    today->setObjectName(QStringLiteral("titleToday"));
    today->setFlat(true);
    QFont todayFont = Appearance::of(*this).type.font(TextStyle::Subheadline);
    todayFont.setWeight(QFont::DemiBold);
    today->setFont(todayFont);
    // The clock is read at the press, so a panel left open past midnight gives the new day. This
    // bypasses choose and leaves m_picked as it was.
    connect(today, &QPushButton::clicked, this,
            [this] { Q_EMIT dayChosen(m_calendar().startOfDay(m_clock())); });
    column->addWidget(today, 0, Qt::AlignHCenter);
    column->addSpacing(kTodayBottom);

    setMinimumWidth(kIdealWidth);
    resize(kIdealWidth, sizeHint().height());
}

void TitlePopover::popup(const QRect &anchor)
{
    // The placement below uses width() and size(), so the layout's final size has to be settled
    // first.
    adjustSize();
    QRect placed(QPoint(anchor.center().x() - width() / 2, anchor.bottom() + 1), size());
    if (const QScreen *screen = QGuiApplication::screenAt(anchor.center())) {
        const QRect room = screen->availableGeometry();
        // On a screen spanning 0 to 1919, a 340 wide panel centred at 1900 would start at 1730 and
        // is moved back to 1580. The inner max keeps the bounds in order, as std::clamp requires,
        // when the panel is wider than the screen; its left edge then stays visible.
        placed.moveLeft(std::clamp(placed.left(), room.left(),
                                   std::max(room.left(), room.right() - placed.width() + 1)));
        // When there is no room below, the panel flips to end one pixel above the anchor.
        if (placed.bottom() > room.bottom())
            placed.moveBottom(anchor.top() - 1);
    }
    move(placed.topLeft());
    // The keyboard, and with it a screen reader, starts on the mode shown.
    if (m_currentTile)
        m_currentTile->setFocus(Qt::PopupFocusReason);
    show();
}

void TitlePopover::choose(QDate day)
{
    if (!day.isValid() || day == m_picked)
        return;
    // Stored before the signal, so a slot that calls picked() already sees the new day.
    m_picked = day;
    Q_EMIT dayChosen(m_calendar().startOfDay(day));
}

void TitlePopover::markDays()
{
    // No colour for the weekend (whose days differ between locales); today in the accent.
    for (int day = Qt::Monday; day <= Qt::Sunday; ++day)
        m_month->setWeekdayTextFormat(static_cast<Qt::DayOfWeek>(day), QTextCharFormat());
    // A null date clears the formats of all dates, including the mark on an earlier today. It must
    // come before today's format is set, or it would wipe it.
    m_month->setDateTextFormat(QDate(), QTextCharFormat());
    QTextCharFormat today;
    today.setForeground(Appearance::of(*this).colors.accent);
    today.setFontWeight(QFont::Bold);
    m_month->setDateTextFormat(m_calendar().date(m_clock()), today);
}

void TitlePopover::changeEvent(QEvent *event)
{
    QFrame::changeEvent(event);
    // The accent is copied into the text format, so a new palette needs the marks made again.
    // m_month is null until the constructor has created the calendar.
    if (event->type() == QEvent::PaletteChange && m_month != nullptr)
        markDays();
}

void TitlePopover::hideEvent(QHideEvent *event)
{
    QFrame::hideEvent(event);
    // Also sent when the owner hides the panel after a choice, so a listener can get this
    // following modeChosen or dayChosen.
    Q_EMIT dismissed();
}
