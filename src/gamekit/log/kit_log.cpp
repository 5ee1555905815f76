#include <memory>
#include <mutex>

#include "gamekit/kit_log.h"
#include "gamekit/log/kit_log_line.h"

namespace tov::gamekit {
namespace {

// The game's function, shared so that a line being written keeps it while the game replaces it.
std::mutex sinkLock;
std::shared_ptr<const KitLog> sink;

}  // namespace

void setKitLog(KitLog log) {
    std::shared_ptr<const KitLog> next = log ? std::make_shared<const KitLog>(std::move(log)) : nullptr;
    const std::lock_guard<std::mutex> hold(sinkLock);
    sink = std::move(next);
}

void logKitDecision(std::string_view line) {
    std::shared_ptr<const KitLog> current;
    {
        const std::lock_guard<std::mutex> hold(sinkLock);
        current = sink;
    }
    if (!current) return;
    try {
        (*current)(line);
    } catch (...) {
        // A log that fails must not fail the update.
    }
}

}  // namespace tov::gamekit
