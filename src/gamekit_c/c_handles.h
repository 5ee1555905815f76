#pragma once
// What the C interface's opaque handles hold: the C++ kit's own values, and the errors made from
// its tov::Error. Each handle owns the strings that its accessors hand out.

#include <stop_token>
#include <string>

#include "base/error.h"
#include "gamekit/gamekit.h"
#include "gamekit_c.h"

struct gamekit_error {
    gamekit_code code = GAMEKIT_ERROR_OTHER;
    std::string text;
    std::uint32_t httpStatus = 0;
};

struct gamekit_cancel {
    std::stop_source source;
};

struct gamekit_release {
    tov::gamekit::Release release;
};

struct gamekit_check_result {
    tov::gamekit::UpdateCheckResult result;
    gamekit_release offered;  // read only when result.release holds one
};

struct gamekit_download {
    tov::gamekit::DownloadedRelease downloaded;
};

struct gamekit_update_files {
    tov::gamekit::UpdateFiles files;
};

struct gamekit_staged_folder {
    tov::gamekit::StagedFolderRelease staged;
};

struct gamekit_update_status {
    tov::gamekit::UpdateStatus status;
};
