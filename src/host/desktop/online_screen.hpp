#pragma once
// novaduel --online: a window of the program's own, for a player who starts the game from the
// desktop's menu and has no command line: New room, Join and Watch on the match server named,
// or one typed in. Choosing starts the game as --room new, --room CODE or --watch CODE would.
#include <optional>

#include "host/desktop/online_model.hpp"
#include "host/desktop/options.hpp"
#include "host/desktop/picture.hpp"
#include "host/desktop/window.hpp"

namespace nd::desktop {

Picture OnlinePicture(const OnlineModel& model);

// In the game's window, which then shows the game. None when the player left (Esc, the
// window's close, a pad's Back).
std::optional<OnlineChoice> RunOnline(Window& window, const DesktopOptions& options);

}  // namespace nd::desktop
