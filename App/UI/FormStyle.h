#pragma once

// The look that the settings form and the access screen share: text in the type scale's
// styles and the label roles, grouped sections drawn as rounded cards on the window.
//
// Colours follow the palette. A widget tree whose root calls deriveRoles() from its
// changeEvent() gets the secondary label and accent colours in palette roles of their own
// (QPalette::PlaceholderText and QPalette::Link), which Appearance never reads, so the
// children's text follows a light or dark palette without each child holding a colour.

#include "Appearance/Appearance.h"

#include <QAbstractButton>
#include <QLabel>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <functional>

class QEvent;
class QVBoxLayout;

// Opens a web address or a folder; the desktop's handler unless a test gives its own.
using UrlOpener = std::function<void(const QUrl &)>;
[[nodiscard]] UrlOpener desktopUrlOpener();

namespace FormStyle {

// The label roles a text is drawn in.
enum class Tone { primary, secondary, accent };

// Horizontal and vertical padding of a card's rows, and the space between sections.
inline constexpr int kRowPaddingX = 12;
inline constexpr int kRowPaddingY = 8;
inline constexpr int kSectionSpacing = 20;
inline constexpr int kCardRadius = 10;

// Sets the derived roles on `root` from its own palette; call it at construction and on
// every QEvent::PaletteChange. Does nothing when they are already right. Both roles reach the
// contrast normal text needs (TextContrast) on the window and on the cards.
void deriveRoles(QWidget &root);

// A label in a text style and tone, its font taken from the application's.
[[nodiscard]] QLabel *label(const QString &text, TextStyle style, Tone tone,
                            QWidget *parent = nullptr);
// A word-wrapped label that takes the width of its text on one line, up to `maximumWidth`,
// when its layout has the room, and wraps only past that.
[[nodiscard]] QLabel *wrappingLabel(const QString &text, TextStyle style, Tone tone,
                                    int maximumWidth, QWidget *parent = nullptr);
// A label showing a symbol image `side` pixels wide in the secondary tone; empty when the
// symbol does not resolve. It draws again when the palette changes.
[[nodiscard]] QLabel *symbolLabel(const QString &symbol, int side, Tone tone,
                                  QWidget *parent = nullptr);

} // namespace FormStyle

// A grouped section: an optional header above a rounded card that holds the rows, separated
// by hairlines, and an optional footer below it.
class FormSection : public QWidget {
    Q_OBJECT

public:
    explicit FormSection(QWidget *parent = nullptr);

    // The header text, shown as given (never changed to capitals).
    QLabel *setHeader(const QString &text);
    void addRow(QWidget *row);
    void setFooter(QWidget *footer);

private:
    QVBoxLayout *m_layout;
    QWidget *m_card;
    QVBoxLayout *m_rows;
};

// A link: its text (wrapped when long) in the accent colour, optionally followed by a symbol.
// A click, Space or Enter opens its address through the opener.
class FormLink : public QAbstractButton {
    Q_OBJECT

public:
    FormLink(const QString &text, const QUrl &url, TextStyle style, const QString &symbol = {},
             QWidget *parent = nullptr);

    [[nodiscard]] QUrl url() const { return m_url; }
    void setOpener(UrlOpener opener) { m_opener = std::move(opener); }

protected:
    // Draws only the focus frame: the labels inside show the text and symbol.
    void paintEvent(QPaintEvent *event) override;

private:
    QUrl m_url;
    UrlOpener m_opener;
    QLabel *m_text;
    QLabel *m_symbol = nullptr;
};

class FormSwitch;

// A row with a title and a switch at its trailing edge; a click anywhere on the row turns the
// switch, as a click on a label does.
class FormSwitchRow : public QWidget {
    Q_OBJECT

public:
    explicit FormSwitchRow(const QString &title, QWidget *parent = nullptr);
    [[nodiscard]] FormSwitch *switchButton() const { return m_switch; }

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    FormSwitch *m_switch;
};

// A switch: a pill with a sliding knob, checkable, filled with the accent colour when on.
class FormSwitch : public QAbstractButton {
    Q_OBJECT

public:
    explicit FormSwitch(QWidget *parent = nullptr);
    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};
