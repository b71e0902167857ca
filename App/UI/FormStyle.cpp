/*
 * Builds form pieces whose colours follow the palette: text and symbol labels, sections with a
 * card behind their rows, links and switches. Labels store a palette role chosen from their tone
 * instead of a colour, and deriveRoles() writes readable colours for the secondary and accent
 * roles into the root widget, from which Qt passes them down to the children. The card and the
 * switch work out their colours while painting, whereas symbols are pixmaps and must be rendered
 * again after a palette change. A section takes ownership of the rows it is given, and its card
 * finds them again as its direct children in order to draw the lines between them.
 */
#include "FormStyle.h"

#include "Symbols/Symbols.h"
#include "UI/AccessibleRoles.h"

#include <QApplication>
#include <QDesktopServices>
#include <QEvent>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionFocusRect>
#include <QVBoxLayout>

#include <utility>

namespace {

// Both insets equal the rows' horizontal padding, so separators, headers and footers start at the
// same x as the text inside a padded row.
constexpr int kSeparatorInset = FormStyle::kRowPaddingX;
constexpr int kHeaderInset = FormStyle::kRowPaddingX;
constexpr int kSwitchWidth = 36;
constexpr int kSwitchHeight = 20;
constexpr int kKnobMargin = 2;

QPalette::ColorRole roleOf(FormStyle::Tone tone)
{
    switch (tone) {
    case FormStyle::Tone::primary:
        return QPalette::WindowText;
    case FormStyle::Tone::secondary:
        return QPalette::PlaceholderText;
    case FormStyle::Tone::accent:
        return QPalette::Link;
    }
    // Reached only by a value outside the enumeration; the switch has no default, so a compiler
    // can warn when a new tone is left out.
    return QPalette::WindowText;
}

// The card under a section's rows: the grouped background with hairlines between rows.
class Card : public QWidget {
public:
    explicit Card(QWidget *parent)
        : QWidget(parent)
    {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        const Appearance look = Appearance::of(*this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(look.colors.secondaryBackground);
        painter.drawRoundedRect(QRectF(rect()), FormStyle::kCardRadius, FormStyle::kCardRadius);
        paintSeparators(painter, look.colors.separator);
    }

private:
    // Draws a line at the top edge of the visible rows except the first. With three rows of which
    // the first is hidden, the second gets no line and the third does. "First" goes by child
    // order, which is the order of addRow() calls; raising or lowering a row would change it. Only
    // direct children count, so the labels inside a row are not taken for rows.
    void paintSeparators(QPainter &painter, const QColor &color) const
    {
        painter.setRenderHint(QPainter::Antialiasing, false);
        // Width 0 is a cosmetic pen, one device pixel at whatever scale; with antialiasing off the
        // line is not smeared over two pixel rows.
        painter.setPen(QPen(color, 0));
        bool first = true;
        for (const QWidget *row : findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
            if (row->isHidden())
                continue;
            if (!first)
                painter.drawLine(kSeparatorInset, row->y(), width(), row->y());
            first = false;
        }
    }
};

} // namespace

UrlOpener desktopUrlOpener()
{
    return [](const QUrl &url) { QDesktopServices::openUrl(url); };
}

namespace FormStyle {

void deriveRoles(QWidget &root)
{
    const SemanticColors colors = SemanticColors::from(root.palette());
    QPalette palette = root.palette();
    // Secondary text and links lie on the window (headers, footers) and on the cards; each is
    // made readable on both, changed no more than it takes.
    const auto readable = [&colors](const QColor &text) {
        return TextContrast::readable(TextContrast::readable(text, colors.background),
                                      colors.secondaryBackground);
    };
    const QColor secondary = readable(colors.secondaryLabel);
    const QColor link = readable(colors.accent);
    // Setting the palette sends another PaletteChange to the root, whose handler calls this
    // function again. The second run computes the same colours and returns here, which ends the
    // recursion.
    if (palette.color(QPalette::PlaceholderText) == secondary
        && palette.color(QPalette::Link) == link)
        return;
    // Active and inactive get the same colours, so text does not change when the window loses
    // focus.
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::PlaceholderText, secondary);
        palette.setColor(group, QPalette::Link, link);
    }
    palette.setColor(QPalette::Disabled, QPalette::PlaceholderText, colors.tertiaryLabel);
    palette.setColor(QPalette::Disabled, QPalette::Link, colors.tertiaryLabel);
    root.setPalette(palette);
}

namespace {

// A wrapped label that asks for the width of its text on one line (up to a limit), so that a
// layout with room for it shows one line and wraps only when it must; QLabel's own guess
// wraps early, and a layout that aligns a label gives it only its guess.
class OneLineFirstLabel : public QLabel {
public:
    OneLineFirstLabel(const QString &text, int maximumWidth, QWidget *parent)
        : QLabel(text, parent)
        , m_maximumWidth(maximumWidth)
    {
        setWordWrap(true);
    }

    // Chooses the width first and then asks for the height at that width, so the two belong
    // together. Text 180 pixels wide without margins gives 181 under a limit of 300 and fits on
    // one line; under a limit of 120 it gives 120 and the height of the wrapped lines.
    [[nodiscard]] QSize sizeHint() const override
    {
        const QMargins margins = contentsMargins();
        const int oneLine =
            fontMetrics().horizontalAdvance(text()) + 1 + margins.left() + margins.right();
        const int width = std::min(oneLine, m_maximumWidth);
        return {width, heightForWidth(width)};
    }

private:
    int m_maximumWidth;
};

} // namespace

QLabel *wrappingLabel(const QString &text, TextStyle style, Tone tone, int maximumWidth,
                      QWidget *parent)
{
    auto *result = new OneLineFirstLabel(text, maximumWidth, parent);
    result->setFont(TypeScale{QApplication::font()}.font(style));
    result->setForegroundRole(roleOf(tone));
    // QLabel's default guesses whether a text is rich text; plain text shows a title containing
    // markup characters literally.
    result->setTextFormat(Qt::PlainText);
    return result;
}

QLabel *label(const QString &text, TextStyle style, Tone tone, QWidget *parent)
{
    auto *result = new QLabel(text, parent);
    result->setFont(TypeScale{QApplication::font()}.font(style));
    result->setForegroundRole(roleOf(tone));
    result->setTextFormat(Qt::PlainText);
    return result;
}

namespace {

// Draws its symbol again in its tone whenever the palette or the screen changes.
class SymbolLabel : public QLabel {
public:
    SymbolLabel(QString symbol, int side, Tone tone, QWidget *parent)
        : QLabel(parent)
        , m_symbol(std::move(symbol))
        , m_side(side)
    {
        // The role must be set before redraw(), which reads the colour through it.
        setForegroundRole(roleOf(tone));
        setFixedSize(side, side);
        redraw();
    }

protected:
    // A pixmap has its colour baked in, so a new palette alone would leave the old symbol showing.
    // A palette set on an ancestor, as deriveRoles() does, arrives here as PaletteChange.
    void changeEvent(QEvent *event) override
    {
        QLabel::changeEvent(event);
        if (event->type() == QEvent::PaletteChange)
            redraw();
    }

private:
    void redraw()
    {
        const QColor color = palette().color(foregroundRole());
        setPixmap(Symbols::pixmap(m_symbol, m_side, devicePixelRatioF(), color, color));
    }

    QString m_symbol;
    int m_side;
};

} // namespace

QLabel *symbolLabel(const QString &symbol, int side, Tone tone, QWidget *parent)
{
    return new SymbolLabel(symbol, side, tone, parent);
}

} // namespace FormStyle

// The rows' layout is constructed on the card, so the card must stay declared before it in the
// class: members are initialised in declaration order. Zero spacing between rows makes a row's top
// edge the boundary where its separator belongs.
FormSection::FormSection(QWidget *parent)
    : QWidget(parent)
    , m_layout(new QVBoxLayout(this))
    , m_card(new Card(this))
    , m_rows(new QVBoxLayout(m_card))
{
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(6);
    m_layout->addWidget(m_card);
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(0);
}

// Inserting at index 0 places the header above the card even if the footer was set earlier. A
// further call adds another label above the first instead of replacing it. The section owns the
// returned label.
QLabel *FormSection::setHeader(const QString &text)
{
    QLabel *header = FormStyle::label(text, TextStyle::Footnote, FormStyle::Tone::secondary);
    header->setContentsMargins(kHeaderInset, 0, kHeaderInset, 0);
    header->setWordWrap(true);
    m_layout->insertWidget(0, header);
    return header;
}

// The layout reparents the row to the card, which makes it one of the direct children that
// paintSeparators() walks.
void FormSection::addRow(QWidget *row)
{
    m_rows->addWidget(row);
}

// Replaces the margins the footer came with on all four sides, and appends it below the card.
void FormSection::setFooter(QWidget *footer)
{
    footer->setContentsMargins(kHeaderInset, 0, kHeaderInset, 0);
    m_layout->addWidget(footer);
}

FormLink::FormLink(const QString &text, const QUrl &url, TextStyle style, const QString &symbol,
                   QWidget *parent)
    : QAbstractButton(parent)
    , m_url(url)
    , m_opener(desktopUrlOpener())
    , m_text(FormStyle::wrappingLabel(text, style, FormStyle::Tone::accent, QWIDGETSIZE_MAX, this))
{
    AccessibleRoles::setLink(*this);
    setText(text);
    setAccessibleName(text.trimmed()); // the space before the symbol is for the eye
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setForegroundRole(QPalette::Link);
    m_text->setWordWrap(true);
    // The pointer passes through the label, so press, release and hover reach the button itself.
    m_text->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addWidget(m_text, 0, Qt::AlignVCenter);
    if (!symbol.isEmpty()) {
        // The symbol is as high as one line of the link's font, so it grows with the text style.
        const int side = QFontMetrics(m_text->font()).height();
        m_symbol = FormStyle::symbolLabel(symbol, side, FormStyle::Tone::accent, this);
        m_symbol->setAttribute(Qt::WA_TransparentForMouseEvents);
        layout->addWidget(m_symbol, 0, Qt::AlignVCenter);
    }
    // Takes up the spare width, keeping the symbol right behind the text.
    layout->addStretch(1);
    // The opener is looked up at the click, so one given later through setOpener() is used. An
    // empty one makes the click do nothing; calling it would throw.
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (m_opener)
            m_opener(m_url);
    });
}

void FormLink::paintEvent(QPaintEvent *)
{
    if (!hasFocus())
        return;
    QPainter painter(this);
    QStyleOptionFocusRect option;
    option.initFrom(this);
    style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, this);
}

FormSwitchRow::FormSwitchRow(const QString &title, QWidget *parent)
    : QWidget(parent)
    , m_switch(new FormSwitch(this))
{
    setAccessibleName(title);
    // The switch draws no text of its own, so it needs the title as its name for assistive
    // technology.
    m_switch->setAccessibleName(title);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(FormStyle::kRowPaddingX, FormStyle::kRowPaddingY,
                               FormStyle::kRowPaddingX, FormStyle::kRowPaddingY);
    layout->addWidget(FormStyle::label(title, TextStyle::Body, FormStyle::Tone::primary), 1);
    layout->addWidget(m_switch, 0, Qt::AlignVCenter);
}

// Releasing outside the row cancels the click, as with a button. A click on the switch itself is
// accepted there and does not arrive here, so it toggles once. Using click() rather than
// setChecked() emits clicked() too and leaves a disabled switch alone.
void FormSwitchRow::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        m_switch->click();
    QWidget::mouseReleaseEvent(event);
}

FormSwitch::FormSwitch(QWidget *parent)
    : QAbstractButton(parent)
{
    setCheckable(true);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize FormSwitch::sizeHint() const
{
    return {kSwitchWidth, kSwitchHeight};
}

void FormSwitch::paintEvent(QPaintEvent *)
{
    const SemanticColors colors = SemanticColors::from(palette());
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF track = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal radius = track.height() / 2;
    painter.setPen(Qt::NoPen);
    QColor fill = isChecked() ? colors.accent : colors.tertiaryLabel;
    // Scales the alpha the colour already has, so a translucent fill fades in proportion: 0.6
    // becomes 0.3.
    if (!isEnabled())
        fill.setAlphaF(fill.alphaF() * 0.5F);
    painter.setBrush(fill);
    painter.drawRoundedRect(track, radius, radius);

    // At the hinted 36 by 20 the track runs from 0.5 to 35.5 and is 19 high, so the knob is 19 - 4
    // = 15 wide. Its left edge is at 2.5 when off and at 35.5 - 2 - 15 = 18.5 when on.
    const qreal knob = track.height() - 2 * kKnobMargin;
    const qreal x = isChecked() ? track.right() - kKnobMargin - knob : track.left() + kKnobMargin;
    painter.setBrush(Qt::white);
    painter.setPen(QPen(QColor(0, 0, 0, 40), 0.5));
    painter.drawEllipse(QRectF(x, track.top() + kKnobMargin, knob, knob));

    if (hasFocus()) {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(colors.accent, 1.5));
        painter.drawRoundedRect(track.adjusted(-1.5, -1.5, 1.5, 1.5), radius + 1.5, radius + 1.5);
    }
}
