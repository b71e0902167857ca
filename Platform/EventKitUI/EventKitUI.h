#pragma once

// How the user finished with the event editor or the event viewer. The values are kept as
// they are: callers compare with Deleted (2).

namespace ekui {

enum class EditAction : int { Canceled = 0, Saved = 1, Deleted = 2 };
enum class ViewAction : int { Done = 0, Responded = 1, Deleted = 2 };

} // namespace ekui
