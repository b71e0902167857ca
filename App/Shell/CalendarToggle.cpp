/*
 * Builds one row of the calendar settings and keeps no on/off state of its own: the switch holds
 * it, and isOn and setOn read and write it there. A click on the row's surface is handed to the
 * switch, so both ways of turning it end in the switch's clicked signal, which is passed on as
 * toggled. The dot is sized once, at construction, from the application's body font.
 */
#include "CalendarToggle.h"

#include "CalEvent.h"
#include "FormStyle.h"

#include <QApplication>
#include <QFontInfo>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The body text's height on the desktop the metrics were designed for, in pixels.
constexpr qreal kDesignedBodyPixels = 13.0;
constexpr int kLineSpacing = 2;
constexpr int kDotSpacing = 10;

// A filled circle in one colour.
class Dot : public QWidget {
public:
    Dot(const QColor &color, int diameter, QWidget *parent)
        : QWidget(parent)
        , m_color(color)
    {
        // The fixed size keeps the layout from stretching the widget, so the ellipse drawn into
        // its rectangle stays a circle.
        setFixedSize(diameter, diameter);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_color);
        painter.drawEllipse(QRectF(rect()));
    }

private:
    QColor m_color;
};

QColor displayColor(const caldb::Calendar &calendar)
{
    return RGB::from(calendar.color).toColor();
}

} // namespace

CalendarToggle::CalendarToggle(const caldb::Calendar &calendar,
                               const std::optional<QString> &mirrorNote, bool isOn, QWidget *parent)
    : QWidget(parent)
    , m_calendarIdentifier(calendar.calendarIdentifier)
    , m_switch(new FormSwitch(this))
{
    setObjectName(QStringLiteral("calendarToggle-") + calendar.calendarIdentifier);
    setAccessibleName(calendar.title);
    m_switch->setChecked(isOn);
    m_switch->setAccessibleName(calendar.title);

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(FormStyle::kRowPaddingX, FormStyle::kRowPaddingY,
                            FormStyle::kRowPaddingX, FormStyle::kRowPaddingY);
    row->setSpacing(kDotSpacing);
    row->addWidget(new Dot(displayColor(calendar), dotDiameter(), this), 0, Qt::AlignVCenter);

    auto *lines = new QVBoxLayout;
    lines->setSpacing(kLineSpacing);
    QLabel *title = FormStyle::label(calendar.title, TextStyle::Body, FormStyle::Tone::primary);
    title->setWordWrap(true);
    lines->addWidget(title);
    // Without a note m_note stays null, and mirrorNote() then answers with an empty string.
    if (mirrorNote) {
        auto *noteLine = new QHBoxLayout;
        noteLine->setSpacing(3);
        m_note = FormStyle::label(*mirrorNote, TextStyle::Footnote, FormStyle::Tone::secondary);
        m_note->setObjectName(QStringLiteral("mirrorNote"));
        m_note->setWordWrap(true);
        m_switch->setAccessibleDescription(*mirrorNote);
        // The icon is as tall as the note font's ascent. Aligned to the top, it stays beside the
        // first line when the note wraps.
        const int side = QFontMetrics(m_note->font()).ascent();
        noteLine->addWidget(
            FormStyle::symbolLabel(QStringLiteral("link"), side, FormStyle::Tone::secondary), 0,
            Qt::AlignTop);
        noteLine->addWidget(m_note, 1);
        lines->addLayout(noteLine);
    }
    row->addLayout(lines, 1);
    row->addWidget(m_switch, 0, Qt::AlignVCenter);

    // Connected to clicked, the signal of a user's turn, so that a state set through setOn does
    // not come back as toggled.
    connect(m_switch, &FormSwitch::clicked, this, &CalendarToggle::toggled);
}

bool CalendarToggle::isOn() const
{
    return m_switch->isChecked();
}

void CalendarToggle::setOn(bool on)
{
    m_switch->setChecked(on);
}

QString CalendarToggle::mirrorNote() const
{
    return m_note ? m_note->text() : QString();
}

int CalendarToggle::dotDiameter()
{
    // The designed-for desktop draws its 13-point body text 13 pixels high; the dot keeps its
    // proportion to the body text here.
    const QFont body = TypeScale{QApplication::font()}.font(TextStyle::Body);
    // QFontInfo gives the pixel size of the font really in use, also when the font was set in
    // points, where QFont::pixelSize() is -1. A 13-pixel body gives a dot of 12, a 20-pixel body
    // 12 * 20 / 13 = 18.46, rounded to 18. The lower bound keeps at least one pixel.
    return std::max(1, qRound(kDotDiameter * QFontInfo(body).pixelSize() / kDesignedBodyPixels));
}

void CalendarToggle::mouseReleaseEvent(QMouseEvent *event)
{
    // The widget that took the press also gets the release, even outside its bounds; the rectangle
    // test lets the user drag off the row to cancel.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        m_switch->click();
    QWidget::mouseReleaseEvent(event);
}
