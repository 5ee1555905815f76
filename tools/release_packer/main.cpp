// release_packer: builds a release archive for TovellarkLauncher.exe and prints its manifest, and
// signs the release channel's manifest; folder releases a whole game folder through a chunk store;
// delegate signs the channel's keys document with the root key, refresh signs a manifest again,
// keygen and public-key handle the keys.
// Exit code 0 on success, 1 when packing failed, 2 for a wrong command line.

#include <cstdio>
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif
#include <string>
#include <vector>

#include "gamekit/platform/kit_file.h"
#include "gamekit/platform/process_arguments.h"
#include "release_packer/folder_pack.h"
#include "release_packer/key_delegation.h"
#include "release_packer/manifest_refresh.h"
#include "release_packer/manifest_signing.h"
#include "release_packer/packer_command_line.h"
#include "release_packer/release_pack.h"

namespace {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;
constexpr std::size_t kMaxKeyFileBytes = 64 * 1024;

void printError(const std::string& text) { std::fprintf(stderr, "release_packer: %s\n", text.c_str()); }

int printOutput(const std::string& text) {
#ifdef _WIN32
    _setmode(_fileno(stdout), _O_BINARY);  // the same bytes as on other systems: no CR
#endif
    std::fwrite(text.data(), 1, text.size(), stdout);
    return std::fflush(stdout) == 0 ? 0 : kExitFailure;
}

int pack(const tov::packer::PackRequest& request) {
    tov::Result<tov::packer::ReleaseManifest> manifest = tov::packer::packRelease(request);
    if (!manifest) {
        printError(manifest.error().text());
        return kExitFailure;
    }
    const int printed = printOutput(tov::packer::manifestJson(*manifest));
    for (const tov::packer::ReleaseDelta& delta : manifest->deltas) std::fputs(tov::packer::deltaLine(delta).c_str(), stderr);
    return printed;
}

// A new key is never written over an existing file: that would lose the key the games trust.
int keygen(const std::string& path) {
    tov::Result<tov::packer::KeyPair> pair = tov::packer::generateKeyPair();
    if (!pair) {
        printError(pair.error().text());
        return kExitFailure;
    }
    tov::Result<tov::gamekit::KitFile> file = tov::gamekit::KitFile::open(path, tov::gamekit::KitFile::Mode::CreateNew);
    tov::Error e = file ? file->write(pair->privateKeyPem) : file.error();
    if (!e) e = file->flush();
    if (!e) e = file->close();
    if (e) {
        printError(e.text());
        if (file) tov::gamekit::removeFile(path);
        return kExitFailure;
    }
    return printOutput(tov::gamekit::publicKeyText(pair->publicKey) + "\n");
}

int packFolder(const tov::packer::FolderPackRequest& request) {
    tov::Result<tov::packer::FolderPackResult> result = tov::packer::packFolderRelease(request);
    if (!result) {
        printError(result.error().text());
        return kExitFailure;
    }
    const int printed = printOutput(tov::packer::manifestJson(result->manifest));
    std::fputs(tov::packer::folderPackLine(*result).c_str(), stderr);
    return printed;
}

// delegate and refresh print the payload they signed.
int printSigned(const tov::Result<std::string>& payload) {
    if (!payload) {
        printError(payload.error().text());
        return kExitFailure;
    }
    return printOutput(*payload);
}

int delegate(const tov::packer::DelegateRequest& request) {
    tov::Result<tov::packer::DelegatedKeys> delegated = tov::packer::delegateKeys(request);
    if (!delegated) {
        printError(delegated.error().text());
        return kExitFailure;
    }
    for (const std::string& note : delegated->notes) std::fprintf(stderr, "release_packer: note: %s\n", note.c_str());
    return printSigned(delegated->payload);
}

int printPublicKey(const std::string& path) {
    tov::Result<std::string> pem = tov::gamekit::readWholeFile(path, kMaxKeyFileBytes);
    tov::Result<tov::gamekit::P256PublicKey> key = pem ? tov::packer::publicKeyOf(*pem) : pem.error();
    if (!key) {
        printError(path + ": " + key.error().text());
        return kExitFailure;
    }
    return printOutput(tov::gamekit::publicKeyText(*key) + "\n");
}

}  // namespace

int main() {
    // The arguments as UTF-8 on every system (on Windows from the UTF-16 command line).
    std::vector<std::string> arguments = tov::gamekit::processArguments();
    if (!arguments.empty()) arguments.erase(arguments.begin());
    if (arguments.size() == 1 && (arguments[0] == "--help" || arguments[0] == "-h")) {
        std::fputs(tov::packer::kUsage, stdout);
        return 0;
    }
    tov::Result<tov::packer::PackerCommand> command = tov::packer::parsePackerArguments(arguments);
    if (!command) {
        printError(command.error().text());
        std::fputs(tov::packer::kUsage, stderr);
        return kExitUsage;
    }
    switch (command->action) {
        case tov::packer::PackerAction::Keygen: return keygen(command->keyPath);
        case tov::packer::PackerAction::PublicKey: return printPublicKey(command->keyPath);
        case tov::packer::PackerAction::Delegate: return delegate(command->delegate);
        case tov::packer::PackerAction::Refresh: return printSigned(tov::packer::refreshManifest(command->refresh));
        case tov::packer::PackerAction::Folder: return packFolder(command->folder);
        case tov::packer::PackerAction::Pack: break;
    }
    return pack(command->pack);
}
