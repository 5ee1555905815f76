#pragma once
// The bytes of the status file, which tells the game that asked for the update how the install is
// going, and the phases with their texts for the player. Writing the file is the Windows layer's.
//
// The texts are UTF-8 (this file is UTF-8; MSVC needs /utf-8); "…" is the one character U+2026.

#include <string>
#include <string_view>

#include "base/job.h"

namespace tov {

inline constexpr std::string_view kPhasePreparing = "preparing";
inline constexpr std::string_view kPhaseReady = "ready";
inline constexpr std::string_view kPhaseInstalling = "installing";
inline constexpr std::string_view kPhaseStarting = "starting";
inline constexpr std::string_view kPhaseComplete = "complete";
// Its message is the text of the error that ended the install.
inline constexpr std::string_view kPhaseError = "error";

// Both "preparing" reports, before and after the staging directory exists, say the same.
inline constexpr std::string_view kMessagePreparing = "Проверяем и распаковываем обновление…";
inline constexpr std::string_view kMessageReady = "Обновление проверено. Перезапускаем игру…";
inline constexpr std::string_view kMessageInstalling = "Заменяем файлы игры…";
inline constexpr std::string_view kMessageStarting = "Запускаем новую версию…";
inline constexpr std::string_view kMessageComplete = "Обновление установлено";

// The status file's content: a compact JSON object with the members "message", "phase", "stage"
// (only when the job's `stage` is not empty) and "version", in that order, and no line end.
std::string encodeStatus(std::string_view phase, std::string_view message, const job& record);

}  // namespace tov
