#pragma once
// The launcher's reports on an install, read from the status file (UpdateFiles::status). The
// launcher replaces the file whole at each phase; a game polls it, for example once a second.

#include <string>
#include <string_view>

#include "base/result.h"

namespace tov::gamekit {

enum class UpdatePhase {
    NoReportYet,   // no file, an empty one, or one that is not (yet) a whole report
    Preparing,     // "preparing": checking and unpacking the release
    Ready,         // "ready": release verified, waiting for the game to end
    Installing,    // "installing": replacing the executables
    Starting,      // "starting": starting the new version
    Complete,      // "complete": the new version runs and has confirmed
    Error,         // "error": the install failed; the message is the launcher's error text
    Unrecognised,  // a whole report whose phase this kit does not know
};

struct UpdateStatus {
    UpdatePhase phase = UpdatePhase::NoReportYet;
    std::string phaseName;  // as written by the launcher
    std::string message;    // Russian text for the player, or the error text in the "error" phase
    std::string version;    // the version being installed
    std::string stage;      // the launcher's staging folder, when the report names one
};

// The report held in `bytes`; anything that is not a whole report is NoReportYet.
UpdateStatus parseUpdateStatus(std::string_view bytes);

// The report in the status file at `path`. A missing file, or one the launcher is replacing at
// this moment, is NoReportYet too; other read failures are errors. Reading changes no file.
Result<UpdateStatus> readUpdateStatus(const std::string& path);

}  // namespace tov::gamekit
