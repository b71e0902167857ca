#pragma once

// Switches for user-interface automation. With the launch argument or setting
// "uiTestMarkers" on, every day column and header carries a one-pixel, transparent marker
// widget across its top, named "column-<day key>" and "headerTile-<day key>", so that
// automation can find a day's column and header tile. Read once per process.

namespace TimeGridDebug {

[[nodiscard]] bool markers();

// Tests only: replaces the value read from the settings for the rest of the process.
void overrideMarkers(bool on);

} // namespace TimeGridDebug
