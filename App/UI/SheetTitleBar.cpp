/*
 * A one-row grid holds Close, the title and a row of trailing widgets. The full title stays in
 * m_title, and fitTitle() works out the label's margins and elided text from it again whenever the
 * title, the trailing widgets, the layout or the width changes. m_glyphs remembers which symbol
 * each button shows, so that paintGlyphs() can tint the icons anew after a palette change. Its
 * guarded pointers let buttons be deleted without telling the bar.
 */
#include "SheetTitleBar.h"

#include "Appearance/Appearance.h"
#include "Symbols/Symbols.h"
#include "UI/FocusRing.h"

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>

#include <algorithm>

SheetTitleBar::SheetTitleBar(int sideMargin, QWidget *parent)
    : QWidget(parent)
    , m_sideMargin(sideMargin)
{
    setFixedHeight(kHeight);
    auto *grid = new QGridLayout(this);
    grid->setContentsMargins(m_sideMargin, 0, m_sideMargin, 0);

    m_close = makeButton(QString());
    m_close->setToolTip(tr("Close"));
    m_close->setAccessibleName(tr("Close"));
    connect(m_close, &QToolButton::clicked, this, &SheetTitleBar::closeClicked);
    setSymbol(m_close, QStringLiteral("xmark"));

    m_titleLabel = new QLabel(this);
    // Plain text shows any markup in a title literally instead of rendering it.
    m_titleLabel->setTextFormat(Qt::PlainText);
    m_titleLabel->setFont(Appearance::of(*this).type.font(TextStyle::Headline));
    m_titleLabel->setAlignment(Qt::AlignCenter);
    // Long titles give way to the buttons at either side.
    m_titleLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // The title spans the whole bar, over the buttons at its sides: presses go through it to
    // them.
    m_titleLabel->setAttribute(Qt::WA_TransparentForMouseEvents);

    // The layout has no parent until addLayout() below hands it to the grid.
    m_trailing = new QHBoxLayout;
    m_trailing->setContentsMargins(0, 0, 0, 0);
    m_trailing->setSpacing(kSpacing);

    grid->addWidget(m_titleLabel, 0, 0, 1, 3);
    grid->addWidget(m_close, 0, 0, Qt::AlignLeft | Qt::AlignVCenter);
    grid->addLayout(m_trailing, 0, 2, Qt::AlignRight | Qt::AlignVCenter);
    // Only the middle column stretches, which keeps the buttons against the two edges.
    grid->setColumnStretch(1, 1);
    // This colours the title for the first time, so it has to follow the making of the label.
    paintGlyphs();
}

void SheetTitleBar::setTitle(const QString &title)
{
    m_title = title;
    fitTitle();
}

QToolButton *SheetTitleBar::makeButton(const QString &objectName, QWidget *parent)
{
    auto *button = new FlatToolButton(parent ? parent : this);
    button->setObjectName(objectName);
    button->setAutoRaise(true);
    button->setIconSize(QSize(kIconSide, kIconSide));
    return button;
}

void SheetTitleBar::addTrailing(QWidget *widget)
{
    m_trailing->addWidget(widget);
    fitTitle();
}

void SheetTitleBar::setSymbol(QToolButton *button, const QString &symbol)
{
    // Dropping the button's earlier entry keeps one symbol per button, or a palette change could
    // bring back an old one. Entries of deleted buttons go in the same pass.
    m_glyphs.removeIf(
        [button](const Glyph &glyph) { return glyph.button.isNull() || glyph.button == button; });
    m_glyphs.append({button, symbol});
    button->setIcon(Symbols::tintedIcon(symbol, Appearance::of(*this).colors.label, kIconSide));
}

bool SheetTitleBar::event(QEvent *event)
{
    const bool handled = QWidget::event(event);
    // A trailing button shown, hidden or resized changes the room the title has.
    if (event->type() == QEvent::LayoutRequest)
        fitTitle();
    return handled;
}

void SheetTitleBar::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        paintGlyphs();
}

void SheetTitleBar::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    fitTitle();
}

void SheetTitleBar::paintGlyphs()
{
    const QColor color = Appearance::of(*this).colors.label;
    QPalette palette = m_titleLabel->palette();
    palette.setColor(QPalette::WindowText, color);
    // The palette is set on the label alone, so it sends no PaletteChange to the bar and cannot
    // call this method again.
    m_titleLabel->setPalette(palette);
    // Deleted buttons have to go before the loop, which uses the pointers without a check.
    m_glyphs.removeIf([](const Glyph &glyph) { return glyph.button.isNull(); });
    for (const Glyph &glyph : std::as_const(m_glyphs))
        glyph.button->setIcon(Symbols::tintedIcon(glyph.symbol, color, kIconSide));
}

void SheetTitleBar::fitTitle()
{
    // Centred over the whole bar, kept as far from both edges as the wider side's buttons
    // reach, and elided to the room that leaves.
    const int trailing = m_trailing->sizeHint().width();
    // With Close 24 wide, trailing buttons of 60 and a side margin of 16, side is 60 + 8 + 16 =
    // 84. In a bar 400 wide the room is then 400 - 2 * (16 + 84) = 200, as the label itself
    // already lies inside the grid's margins.
    const int side = std::max(m_close->sizeHint().width(), trailing) + kSpacing + m_sideMargin;
    m_titleLabel->setContentsMargins(side, 0, side, 0);
    const int room = std::max(0, width() - 2 * (m_sideMargin + side));
    // Eliding starts from m_title, not from the text shown, so a shortened title grows back when
    // the bar widens.
    m_titleLabel->setText(m_titleLabel->fontMetrics().elidedText(m_title, Qt::ElideRight, room));
}
