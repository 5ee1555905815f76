#pragma once
// The packer's command line:
//   release_packer --game PATH --launcher PATH --version TEXT --out PATH
//                  [--manifest PATH --key PATH --game-id ID --channel NAME [--sequence N] [--expires-in DAYS]
//                   [--rollout PERCENT]]
//                  [--delta-from VERSION=PATH ...]
//   release_packer folder --folder PATH --version TEXT --out PATH --chunk-store PATH [--chunks-url URL]
//                  [--name TEXT] [--exclude GLOB ...] [--patch-from PATH] [the signed manifest's options]
//   release_packer delegate --root-key PATH --release-key PATH [--release-key PATH ...] --game ID
//                  [--supersede ROOT-PUBLIC-KEY ...] [--drop-supersede ROOT-KEY-ID ...] [--version N]
//                  [--expires-in DAYS] --out PATH
//   release_packer refresh --manifest PATH --key PATH [--keys PATH] [--sequence N] [--expires-in DAYS]
//                  [--rollout PERCENT]
//   release_packer keygen --out PATH
//   release_packer public-key --key PATH

#include <string>
#include <vector>

#include "base/result.h"
#include "release_packer/key_delegation.h"
#include "release_packer/manifest_refresh.h"
#include "release_packer/folder_pack.h"
#include "release_packer/release_pack.h"

namespace tov::packer {

inline constexpr char kUsage[] =
    "usage: release_packer --game <Tovellark.exe> --launcher <TovellarkLauncher.exe> --version <text> "
    "--out <release.zip>\n"
    "                      [--manifest <latest.json> --key <release-key.pem> --game-id <id> --channel <name>\n"
    "                       [--sequence <n>] [--expires-in <days>] [--rollout <percent>]]\n"
    "                      [--delta-from <version>=<old.zip> ...]\n"
    "       release_packer folder --folder <game folder> --version <text> --out <release.zip> --chunk-store <folder>\n"
    "                      [--chunks-url <url>] [--name <game>] [--exclude <glob> ...] [--patch-from <old.index.json>]\n"
    "                      [--manifest <latest.json> --key <release-key.pem> --game-id <id> --channel <name>\n"
    "                       [--sequence <n>] [--expires-in <days>] [--rollout <percent>]]\n"
    "       release_packer delegate --root-key <root-key.pem> --release-key <release-key.pem> [--release-key ...]\n"
    "                      --game <id> [--supersede <root public key> ...] [--drop-supersede <root key id> ...]\n"
    "                      [--version <n>] [--expires-in <days>] --out <keys.json>\n"
    "       release_packer refresh --manifest <latest.json> --key <release-key.pem> [--keys <keys.json>]\n"
    "                      [--sequence <n>] [--expires-in <days>] [--rollout <percent>]\n"
    "       release_packer keygen --out <private-key.pem>\n"
    "       release_packer public-key --key <private-key.pem>\n"
    "Packing writes the release archive and prints its manifest (JSON) on standard output; with\n"
    "--manifest it also writes the manifest there, signed with the release key, for the game <id> and\n"
    "the channel <name> (sequence: the signing time by default; expiry: 7 days by default).\n"
    "Each --delta-from writes beside the archive a delta that rebuilds this release from that previous\n"
    "release's archive (native packer only), lists it in the manifest and describes it on standard\n"
    "error, one line per delta.\n"
    "folder releases a whole game folder (Tovellark.exe and TovellarkLauncher.exe at its root): it\n"
    "writes each chunk the chunk store lacks, the index <game>-<version>.index.json beside the archive\n"
    "(<game>: --name, tovellark by default), the archive of every file and the index, and the manifest\n"
    "with its \"folder\" member (chunks URL: --chunks-url, or the store's path from the archive's folder).\n"
    "--exclude leaves out what the game writes itself (saves, settings, logs, caches): * and ? within a\n"
    "name, ** across folders; a pattern without / matches any file or folder of that name. --patch-from\n"
    "(native packer only) stores each changed chunk also as a patch of the chunk it replaces in that\n"
    "previous release, where smaller. One line on standard error counts files, chunks and new bytes.\n"
    "delegate writes the keys document, signed with the root key, that lists the release keys the\n"
    "game accepts (expiry: 365 days by default); --supersede names an earlier root of the game's that\n"
    "this root takes over from, after that root leaked; the roots that the document at --out supersedes\n"
    "are superseded again unless --drop-supersede names one (key id or public key). refresh signs the same release again with a new\n"
    "sequence and expiry, with any release key the keys document (--keys, by default keys.json beside\n"
    "the manifest) lists. --rollout offers the release to that percentage of the installs only (0\n"
    "halts it; refresh keeps the manifest's rollout unless given one). keygen writes a new ECDSA P-256 private key and prints its public key, the\n"
    "text a game compiles in; public-key prints that text for an existing key.\n";

enum class PackerAction { Pack, Keygen, PublicKey, Delegate, Refresh, Folder };

struct PackerCommand {
    PackerAction action = PackerAction::Pack;
    PackRequest pack;           // for Pack
    DelegateRequest delegate;   // for Delegate
    RefreshRequest refresh;     // for Refresh
    FolderPackRequest folder;   // for Folder
    std::string keyPath;        // the key to write (Keygen) or to read (PublicKey)
};

// The command from the arguments after the program name; each option exactly once, but
// --release-key as often as there are release keys, --delta-from as often as there are deltas and
// --exclude as often as there are patterns.
Result<PackerCommand> parsePackerArguments(const std::vector<std::string>& arguments);

}  // namespace tov::packer
