/*
 * Converts the kit's UpdatePhase into the C header's gamekit_phase numbers, with one case per
 * phase. The last-install accessor uses it to hand a phase to C callers.
 */
#pragma once
// The C interface's number of an install's phase.

#include "gamekit/update_status.h"
#include "gamekit_c.h"

namespace tov::gamekit_c {

inline gamekit_phase phaseOf(tov::gamekit::UpdatePhase phase) {
    using tov::gamekit::UpdatePhase;
    switch (phase) {
        case UpdatePhase::NoReportYet: return GAMEKIT_PHASE_NO_REPORT_YET;
        case UpdatePhase::Preparing: return GAMEKIT_PHASE_PREPARING;
        case UpdatePhase::Ready: return GAMEKIT_PHASE_READY;
        case UpdatePhase::Installing: return GAMEKIT_PHASE_INSTALLING;
        case UpdatePhase::Starting: return GAMEKIT_PHASE_STARTING;
        case UpdatePhase::Complete: return GAMEKIT_PHASE_COMPLETE;
        case UpdatePhase::Error: return GAMEKIT_PHASE_ERROR;
        case UpdatePhase::Unrecognised: return GAMEKIT_PHASE_UNRECOGNISED;
    }
    // This line is reached only for a value outside the listed enumerators, such as one cast from
    // an unknown number. Such a value reads as unrecognised.
    return GAMEKIT_PHASE_UNRECOGNISED;
}

}  // namespace tov::gamekit_c
