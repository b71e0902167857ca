#pragma once

// Roles for buttons that Qt's own accessibility reads as push buttons although they act as
// something else: a link that opens a web page, or one choice of a set of which exactly one
// is current (a view picker's segments, a popover's mode tiles).
//
// Call these once on a new button, before it is shown: an interface Qt made for it before is
// dropped. The button keeps its own keys and signals; its accessible press action clicks it.
// Main thread only.

class QAbstractButton;

namespace AccessibleRoles {

// Reads as a link named by the button's accessible name or text.
void setLink(QAbstractButton &button);
// Reads as a radio button, checked and selected while the button is checked.
void setChoice(QAbstractButton &button);

} // namespace AccessibleRoles
