#pragma once
// The three modes of the launcher and the choice among them by the command line.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tov {

inline constexpr std::string_view kRollbackSwitch = "--rollback";
inline constexpr std::string_view kInstallSwitch = "--install";

// The player sees these followed directly by the error's text.
inline constexpr std::string_view kRollbackFailedText = "Не удалось вернуть предыдущую версию: ";
inline constexpr std::string_view kStartFailedText =
    "Не удалось запустить игру. Распакуйте ZIP целиком в отдельную папку.\n";

enum class LaunchMode { launcher, rollback, install };

// Exactly "--install" and one more element: install mode; exactly "--rollback" alone: rollback
// mode; everything else: launcher mode. Element 1 is compared whole and case-sensitively.
LaunchMode chooseMode(const std::vector<std::string>& args);

// The game executable beside the launcher at `ownPath`.
std::string gamePathFor(const std::string& ownPath);

using ShowErrorFunction = std::function<void(std::string_view)>;

// Runs the mode that `args` (element 0 the invocation name) asks for, for the launcher at
// `ownPath`, and returns the process's exit code. Failures are shown with `showErrorDialog`.
int runLauncher(const std::vector<std::string>& args, const std::string& ownPath,
                const ShowErrorFunction& showErrorDialog);

}  // namespace tov
