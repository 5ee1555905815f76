#pragma once
// Builds the release archive that the launcher installs: Tovellark.exe and TovellarkLauncher.exe
// at its root, in that order, and the checksums a game puts into its install job.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "release_packer/release_delta.h"
#include "gamekit/trust/manifest_binding.h"

namespace tov::packer {

struct PackRequest {
    std::string gameExecutable;      // path of Tovellark.exe
    std::string launcherExecutable;  // path of TovellarkLauncher.exe
    std::string version;             // what the new game writes into its start-up receipt
    std::string output;              // path of the archive to write
    std::string manifest;            // path of the channel's manifest to write, or empty for none
    std::string signingKey;          // path of the PEM private key that signs the manifest
    std::vector<DeltaSource> deltaSources;  // previous releases to write deltas from (release_delta.h)
    // For a signed manifest: what binds it to the game, the channel and the time of signing.
    std::string game;                        // the game's id
    std::string channel;                     // the channel's name
    std::optional<std::uint64_t> sequence;   // none: the signing time (see signed_file.h)
    std::optional<unsigned> expiresInDays;   // none: kDefaultManifestExpiryDays
    std::optional<unsigned> rollout;         // a staged rollout's percentage; none: no "rollout" member
};

// The manifest's "folder" member of a folder release (folder_pack.h); URLs relative to the manifest.
struct FolderMember {
    std::string index;        // the index's file name, percent-encoded
    std::uint64_t indexSize = 0;
    std::string indexSha256;
    std::string chunks;       // the chunk store, ending in '/'
};

struct ReleaseManifest {
    std::string version;
    std::string archiveName;  // the archive's URL relative to the manifest: its file name, percent-encoded
    std::uint64_t archiveSize = 0;
    std::string sha256;       // of the whole archive: the job's "sha256"
    std::uint64_t executableSize = 0;
    std::string executableSha256;  // of Tovellark.exe: the job's "executable_sha256"
    std::uint64_t launcherSize = 0;
    std::string launcherSha256;
    std::vector<ReleaseDelta> deltas;  // one per delta source, in their order
    std::optional<gamekit::ManifestBinding> binding;  // only in a signed manifest
    std::optional<FolderMember> folder;               // only for a folder release
};

// Checks the inputs as the launcher would, writes the archive through `output` + ".part" (removed
// again on failure) and describes it. With a manifest path, the manifest is written there too and
// signed (see channel_manifest.h).
Result<ReleaseManifest> packRelease(const PackRequest& request);

// The manifest as a JSON object, one member per line, ending with a line end; the binding's
// members come first.
std::string manifestJson(const ReleaseManifest& manifest);

}  // namespace tov::packer
