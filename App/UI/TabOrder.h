#pragma once

// Tab order for forms whose parts are built, rebuilt or placed at different times. Qt chains
// widgets in the order they join a window, so a section built after the form (accounts read
// later, a section placed by another part of the application) is reached last wherever it
// is shown. This puts the chain back in the order of the layouts, top to bottom and leading to
// trailing as box layouts place them. Main thread only.

class QWidget;

namespace TabOrder {

// Chains the widgets under `root` that Tab reaches in the order of their layouts, depth first;
// children outside any layout follow their laid-out siblings in the order they were made.
// Windows under `root` (menus, popups) keep their own chains.
void followLayouts(QWidget &root);

} // namespace TabOrder
