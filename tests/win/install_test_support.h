#pragma once
// Helpers of the install tests: folder listings, waiting, and reading what the status file and
// the stand-in game's log (testgame.log, one JSON object per line) say.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tov::test {

// No process under Wine gets an id this large, so OpenProcess of it fails as for a game that ended.
inline constexpr std::int64_t kNoSuchProcessId = 0x3FFFFFF0;


// Polls `condition` until it holds or `timeout` has passed; returns whether it held.
bool waitUntil(const std::function<bool()>& condition,
               std::chrono::milliseconds timeout = std::chrono::seconds(30));

// The value of the string member `key` in a compact JSON object, unescaped; empty when absent.
std::string jsonMember(std::string_view object, std::string_view key);

// The "stage" of a status report.
std::string stageInReport(std::string_view report);

// The start records of the stand-in game in `gameFolder`.
std::size_t gameStarts(const std::string& gameFolder);
bool waitForGameStarts(const std::string& gameFolder, std::size_t count);
// The arguments of start number `n` (from 1), as the game split its command line.
std::vector<std::string> gameStartArguments(const std::string& gameFolder, std::size_t n);

}  // namespace tov::test
