#pragma once

// The bar across the top of a sheet: Close at the leading edge, the sheet's title centred
// over the whole width and elided where it would run into the buttons at either side (it lets
// presses through to them), and a slot at the trailing edge for the sheet's own buttons. The title
// is drawn in the label colour and the bar's glyphs (Close's and those given to setSymbol()) are
// drawn again in it whenever the palette changes, since the icon theme's glyphs are dark whatever
// the palette.
//
// The sheet names the bar's parts for tests and user-interface automation and decides what
// Close does. Tab reaches Close, then the trailing buttons in the order they were made.
// Main thread only.

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

class QHBoxLayout;
class QLabel;
class QToolButton;

class SheetTitleBar : public QWidget {
    Q_OBJECT

public:
    static constexpr int kHeight = 44;
    static constexpr int kIconSide = 16;
    // Between the title and the buttons, and between the trailing buttons.
    static constexpr int kSpacing = 8;

    // `sideMargin` is the room between the sheet's edges and the buttons.
    explicit SheetTitleBar(int sideMargin, QWidget *parent = nullptr);

    // The full title; the bar shows as much of it as fits. Empty shows nothing.
    [[nodiscard]] QString title() const { return m_title; }
    void setTitle(const QString &title);

    [[nodiscard]] QToolButton *closeButton() const { return m_close; }
    [[nodiscard]] QLabel *titleLabel() const { return m_titleLabel; }

    // A flat button sized for the bar, which shows when the keyboard is on it, a child of
    // `parent` (a widget in the trailing slot) or else of the bar; put it in place with
    // addTrailing() or into that widget's layout.
    [[nodiscard]] QToolButton *makeButton(const QString &objectName, QWidget *parent = nullptr);
    // Puts `widget`, a child of the bar, after the trailing widgets added before. A hidden
    // trailing widget takes no room.
    void addTrailing(QWidget *widget);
    // Shows `symbol` on `button` in the label colour, and again after each palette change for
    // as long as the button lives.
    void setSymbol(QToolButton *button, const QString &symbol);

Q_SIGNALS:
    void closeClicked();

protected:
    bool event(QEvent *event) override;
    void changeEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    struct Glyph {
        QPointer<QToolButton> button;
        QString symbol;
    };

    void paintGlyphs();
    void fitTitle();

    int m_sideMargin;
    QString m_title;
    QToolButton *m_close = nullptr;
    QLabel *m_titleLabel = nullptr;
    QHBoxLayout *m_trailing = nullptr;
    QList<Glyph> m_glyphs;
};
