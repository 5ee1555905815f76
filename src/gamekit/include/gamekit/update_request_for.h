#pragma once
// From a download to an install: what requestUpdate needs for the release that downloadRelease
// fetched.
//
//   if (got) requestUpdate(updateRequestFor(release, *got));

#include "gamekit/release.h"
#include "gamekit/release_download.h"
#include "gamekit/update_request.h"

namespace tov::gamekit {

UpdateRequest updateRequestFor(const Release& release, const DownloadedRelease& downloaded);

}  // namespace tov::gamekit
