#pragma once
// The program's only user interface: a modal error dialog.

#include <string_view>

namespace tov {

// The title of every dialog the program shows, whatever the mode.
inline constexpr std::string_view kErrorDialogTitle = "Товелларк — обновление";

// Shows `message` (UTF-8) with the error icon and an OK button, and returns once the player has
// closed it. A message holding a NUL character cannot be passed on: the dialog then shows the
// title and icon without text.
void showError(std::string_view message);

}  // namespace tov
