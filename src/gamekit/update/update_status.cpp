#include "gamekit/update_status.h"

#include <cstdint>
#include <optional>

#include "base/json_reader.h"
#include "base/status_record.h"
#include "gamekit/platform/kit_file.h"

namespace tov::gamekit {
namespace {

// Far above any report the launcher writes, so a larger file is not one of its reports.
constexpr std::size_t kMaxReportBytes = 1 << 20;

// Windows codes of a file that another process holds or is renaming at this moment.
constexpr std::uint32_t kErrorSharingViolation = 32;
constexpr std::uint32_t kErrorLockViolation = 33;

struct PhaseName {
    std::string_view name;
    UpdatePhase phase;
};
// The launcher's own phase names.
constexpr PhaseName kPhaseNames[] = {
    {kPhasePreparing, UpdatePhase::Preparing}, {kPhaseReady, UpdatePhase::Ready},
    {kPhaseInstalling, UpdatePhase::Installing}, {kPhaseStarting, UpdatePhase::Starting},
    {kPhaseComplete, UpdatePhase::Complete}, {kPhaseError, UpdatePhase::Error},
};

UpdatePhase phaseNamed(std::string_view name) {
    for (const PhaseName& known : kPhaseNames) {
        if (known.name == name) return known.phase;
    }
    return UpdatePhase::Unrecognised;
}

// Missing, or held by the launcher at this very moment: a report may still come.
bool meansNoReportYet(const Error& e) {
    const std::uint32_t code = e.systemCode();
    return isNotExist(e) || code == kErrorSharingViolation || code == kErrorLockViolation;
}

}  // namespace

UpdateStatus parseUpdateStatus(std::string_view bytes) {
    // Any syntax error, cut-off text or member of the wrong kind means this is not a whole report.
    json::Reader reader(bytes);
    Result<json::Kind> kind = reader.peekKind();
    if (!kind || *kind != json::Kind::Object || reader.beginObject()) return {};
    std::optional<std::string> phase, message, version, stage;
    for (std::string name;;) {
        Result<bool> more = reader.nextMember(name);
        if (!more) return {};
        if (!*more) break;
        std::optional<std::string>* slot = name == "phase"     ? &phase
                                           : name == "message" ? &message
                                           : name == "version" ? &version
                                           : name == "stage"   ? &stage
                                                               : nullptr;
        if (slot == nullptr) {
            if (reader.skipValue()) return {};
            continue;
        }
        Result<std::string> value = reader.readString();
        if (!value) return {};
        *slot = std::move(value).value();
    }
    if (reader.finish() || !phase || !message || !version) return {};
    return UpdateStatus{
        .phase = phaseNamed(*phase),
        .phaseName = *phase,
        .message = *message,
        .version = *version,
        .stage = stage.value_or(""),
    };
}

Result<UpdateStatus> readUpdateStatus(const std::string& path) {
    Result<std::string> bytes = readWholeFile(path, kMaxReportBytes);
    if (!bytes) {
        if (meansNoReportYet(bytes.error())) return UpdateStatus{};
        return bytes.error();
    }
    return parseUpdateStatus(*bytes);
}

}  // namespace tov::gamekit
