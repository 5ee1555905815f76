#pragma once
// The event by which the start-up benchmark's game (BenchGame.cpp) tells StartBench.exe that it
// runs.

namespace tov::bench {

inline constexpr wchar_t kGameStartedEvent[] = L"Local\\TovellarkBenchGameStarted";

}  // namespace tov::bench
