#pragma once

// Roles for buttons that Qt's own accessibility reads as push buttons although they act as
// something else: a link that opens a web page, or one choice of a set of which exactly one
// is current (a view picker's segments, a popover's mode tiles).
//
// Call these once on a new button, before it is shown: an interface Qt made for it before is
// dropped. The button keeps its own keys and signals; its accessible press action clicks it.
//
// Widgets a scrolled view keeps live beyond what it shows (to scroll smoothly) are marked
// clipped, and the view names the part of itself that shows them, its viewport: a clipped
// widget reads as off screen while none of it lies inside its parents and the viewports above
// it, so that a screen reader's review stays on what is on screen. A clipped button still
// reads as a button (or as the role set here) that its press action clicks.
// Main thread only.

class QAbstractButton;
class QAccessibleInterface;
class QRect;
class QWidget;

namespace AccessibleRoles {

// Reads as a link named by the button's accessible name or text.
void setLink(QAbstractButton &button);
// Reads as a radio button, checked and selected while the button is checked.
void setChoice(QAbstractButton &button);

// Places `popup`, a window of its own, in the accessible tree as the last child of `owner` while
// it is shown: Qt leaves popup windows out of the application's windows, so that a screen
// reader's review would not reach it. Call it as the roles above, before the popup is shown.
void setPopup(QAbstractButton &owner, QWidget &popup);

// Reads as off screen while none of `widget` is on screen; call it as the roles above.
void setClipped(QWidget &widget);
// The part of `area` (in its own coordinates) that shows the clipped widgets inside it.
void setViewport(QWidget &area, const QRect &viewport);
// Whether none of `widget` lies inside its parents and the viewports above it.
[[nodiscard]] bool isClippedAway(const QWidget &widget);

// Tells screen readers that `item`, a part of `view` (a child widget or a child interface),
// has the keyboard focus. Qt tells of a widget taking the focus after its focusInEvent; while
// `view` takes it (`viewTakingFocus`), the item is told of once Qt has told of the view, so
// that the focus screen readers follow is the item rather than the view around it.
void tellFocus(QWidget &view, QAccessibleInterface &item, bool viewTakingFocus);

} // namespace AccessibleRoles
