// The game of the start-up benchmark (StartBench.exe), copied into the benchmark's game folder as
// Tovellark.exe: it signals the benchmark's event the moment it runs, then ends.

#include <windows.h>

#include "bench_start_event.h"

int main() {
    HANDLE started = OpenEventW(EVENT_MODIFY_STATE, FALSE, tov::bench::kGameStartedEvent);
    if (started == nullptr) return 1;
    SetEvent(started);
    CloseHandle(started);
    return 0;
}
