#pragma once
// The packer's command line:
//   release_packer --game PATH --launcher PATH --version TEXT --out PATH [--manifest PATH --key PATH]
//                  [--delta-from VERSION=PATH ...]
//   release_packer keygen --out PATH
//   release_packer public-key --key PATH

#include <string>
#include <vector>

#include "base/result.h"
#include "release_packer/release_pack.h"

namespace tov::packer {

inline constexpr char kUsage[] =
    "usage: release_packer --game <Tovellark.exe> --launcher <TovellarkLauncher.exe> --version <text> "
    "--out <release.zip> [--manifest <latest.json> --key <private-key.pem>] [--delta-from <version>=<old.zip> ...]\n"
    "       release_packer keygen --out <private-key.pem>\n"
    "       release_packer public-key --key <private-key.pem>\n"
    "Packing writes the release archive and prints its manifest (JSON) on standard output; with\n"
    "--manifest and --key it also writes the manifest there, signed with the key into <manifest>.sig.\n"
    "keygen writes a new ECDSA P-256 private key and prints its public key, the text a game compiles\n"
    "in; public-key prints that text for an existing key.\n"
    "Each --delta-from writes beside the archive a delta that rebuilds this release from that previous\n"
    "release's archive (native packer only) and describes it on standard error, one line per delta.\n";

enum class PackerAction { Pack, Keygen, PublicKey };

struct PackerCommand {
    PackerAction action = PackerAction::Pack;
    PackRequest pack;     // for Pack
    std::string keyPath;  // the key to write (Keygen) or to read (PublicKey)
};

// The command from the arguments after the program name; each option exactly once.
Result<PackerCommand> parsePackerArguments(const std::vector<std::string>& arguments);

}  // namespace tov::packer
