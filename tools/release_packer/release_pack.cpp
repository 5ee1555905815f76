/*
 * Packs a release from the two executables: it checks the request, writes a deterministic zip to a
 * ".part" file and renames it into place. It then writes deltas from previous archives and, when a
 * manifest path is given, signs and publishes the manifest JSON. packRelease runs every check
 * before writing anything, and writeArchive gathers each entry's size and SHA-256 and the whole
 * archive's digest into the ReleaseManifest that manifestJson serialises. The archive must be
 * under its final name before the deltas, which read it from that path, and the manifest comes
 * last so that it names only files already written.
 */
#include "release_packer/release_pack.h"

#include <array>
#include <utility>
#include <vector>

#include "base/json_writer.h"
#include "base/utf8.h"
#include "base/winpath.h"
#include "gamekit/file_digest.h"
#include "gamekit/platform/kit_file.h"
#include "base/release_names.h"
#include "gamekit/transfer/release_url.h"
#include "release_packer/channel_manifest.h"
#include "release_packer/deterministic_zip.h"

namespace tov::packer {
namespace {

using gamekit::KitFile;

// `path` points into the PackRequest, which must outlive the Input.
struct Input {
    std::string_view entryName;
    const std::string* path;
};

// Only the last path element is compared, exactly, so the folder may be anything.
Error checkInputName(const Input& input) {
    const std::string name = winpath::lastElement(*input.path);
    if (name != input.entryName) {
        return Error(*input.path + ": the launcher installs only a file named exactly " + std::string(input.entryName) +
                     ", not " + name);
    }
    return {};
}

// The size limit is enforced before any byte is zipped; the open file is handed to the zip writer.
Result<KitFile> openInput(const Input& input) {
    Result<KitFile> file = KitFile::open(*input.path, KitFile::Mode::Read);
    if (!file) return file.error();
    Result<std::uint64_t> size = file->size();
    if (!size) return size.error();
    if (*size > kMaxExecutableSize) {
        return Error(*input.path + " has " + std::to_string(*size) + " bytes; the launcher installs at most " +
                     std::to_string(kMaxExecutableSize) + " (0x20000000) per executable");
    }
    return file;
}

Result<ReleaseManifest> writeArchive(const PackRequest& request, const std::string& part) {
    const std::array<Input, 2> inputs = {
        Input{kGameExecutableName, &request.gameExecutable},
        Input{kLauncherExecutableName, &request.launcherExecutable},
    };
    // Both are opened and checked before anything is written.
    std::array<Result<KitFile>, 2> sources = {openInput(inputs[0]), openInput(inputs[1])};
    for (const Result<KitFile>& source : sources) {
        if (!source) return source.error();
    }

    ReleaseManifest manifest;
    Result<KitFile> output = KitFile::open(part, KitFile::Mode::CreateTruncate);
    if (!output) return output.error();
    DeterministicZipWriter zip(*output);
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        // Index 0 is the game and index 1 the launcher; each entry's reported size and digest fill
        // the matching manifest fields.
        Result<ZipEntrySummary> entry = zip.addEntry(inputs[i].entryName, *sources[i], kMaxExecutableSize);
        if (!entry) return entry.error();
        (i == 0 ? manifest.executableSize : manifest.launcherSize) = entry->size;
        (i == 0 ? manifest.executableSha256 : manifest.launcherSha256) = entry->sha256;
    }
    // finish, flush and close must all succeed so that the digest below covers the complete file.
    if (Error e = zip.finish()) return e;
    if (Error e = output->flush()) return e;
    if (Error e = output->close()) return e;

    // The part file is digested before the rename, which does not change its bytes.
    Result<gamekit::FileDigest> archive = gamekit::fileDigest(part);
    if (!archive) return archive.error();
    manifest.sha256 = archive->sha256;
    manifest.archiveSize = archive->size;
    manifest.version = request.version;
    // The archive's name becomes a relative URL: the last element of --out, invalid UTF-8
    // replaced, then percent-encoded.
    manifest.archiveName = gamekit::percentEncodeSegment(utf8::replaceInvalid(winpath::lastElement(request.output)));
    return manifest;
}

// Writing the archive over the game executable would destroy the developer's build, and the
// manifest over the key would lose the key.
Error refuseOverwritingAnInput(const PackRequest& request) {
    struct Named {
        const char* option;
        const std::string* path;
    };
    // Each non-empty output (--out, --manifest) is paired with each non-empty input (--game,
    // --launcher, --key).
    std::vector<std::pair<Named, Named>> pairs;
    const Named game{"--game", &request.gameExecutable}, launcher{"--launcher", &request.launcherExecutable};
    const Named out{"--out", &request.output}, manifest{"--manifest", &request.manifest}, key{"--key", &request.signingKey};
    for (const Named& output : {out, manifest}) {
        if (output.path->empty()) continue;
        for (const Named& input : {game, launcher, key}) {
            if (!input.path->empty()) pairs.push_back({output, input});
        }
    }
    if (!request.manifest.empty()) {
        // Identical strings are caught here; every pair is then compared with sameFile, and a
        // failure to compare aborts.
        if (request.manifest == request.output) return Error("--manifest and --out name the same file: " + request.output);
        pairs.push_back({manifest, out});
    }
    // A previous release's archive is read after the new one is written.
    for (const DeltaSource& source : request.deltaSources) {
        Result<bool> same = gamekit::sameFile(source.archive, request.output);
        if (!same) return same.error();
        if (*same) return Error("--delta-from " + source.archive + " is the file given as --out; the packer would overwrite it");
    }
    for (const auto& [output, input] : pairs) {
        Result<bool> same = gamekit::sameFile(*output.path, *input.path);
        if (!same) return same.error();
        if (*same) {
            return Error(std::string(output.option) + " " + *output.path + " is the file given as " + input.option +
                         "; the packer would overwrite its own input");
        }
    }
    return {};
}

}  // namespace

Result<ReleaseManifest> packRelease(const PackRequest& request) {
    if (Error e = checkInputName({kGameExecutableName, &request.gameExecutable})) return e;
    if (Error e = checkInputName({kLauncherExecutableName, &request.launcherExecutable})) return e;
    if (request.version.empty()) return Error("version is empty; the launcher refuses a release without one");
    // The launcher reads invalid UTF-8 in a job as U+FFFD, so the new game could never confirm it.
    if (utf8::replaceInvalid(request.version) != request.version) return Error("version is not valid UTF-8");
    if (request.output.empty()) return Error("no output path for the archive");
    if (Error e = refuseOverwritingAnInput(request)) return e;
    // The key is read and the channel's rules checked before anything is written.
    Result<ChannelSigning> signing = request.manifest.empty() ? ChannelSigning() : checkChannelRequest(request);
    if (!signing) return signing.error();

    const std::string part = gamekit::partPathOf(request.output);
    Result<ReleaseManifest> manifest = writeArchive(request, part);
    if (manifest) {
        // A failed rename turns the result into an error, so the part file is removed below as
        // well.
        if (Error e = gamekit::renameReplacing(part, request.output)) manifest = e;
    }
    if (!manifest) {
        gamekit::removeFile(part);  // best effort: leave no half-written archive behind
        return manifest;
    }
    // The archive is already in place here, so a delta failure returns an error but leaves the new
    // archive behind.
    Result<std::vector<ReleaseDelta>> deltas = writeReleaseDeltas(
        {.version = manifest->version, .archivePath = request.output, .archiveSize = manifest->archiveSize,
         .gameExecutable = request.gameExecutable, .launcherExecutable = request.launcherExecutable},
        request.deltaSources);
    if (!deltas) return deltas.error();
    manifest->deltas = std::move(deltas).value();
    if (!request.manifest.empty()) {
        // The binding goes into the manifest only when it is published, since manifestJson writes
        // it first.
        manifest->binding = signing->binding;
        if (Error e = publishSignedManifest(request.manifest, manifestJson(*manifest), signing->keyPem)) return e;
    }
    return manifest;
}

// The JSON is written by hand in a fixed order, with the binding lines right after "{\n", which is
// the prefix that recordedByTheStudio expects.
std::string manifestJson(const ReleaseManifest& manifest) {
    const auto jsonQuoted = [](std::string_view text) {
        std::string quoted;
        json::appendQuoted(quoted, text);
        return quoted;
    };
    std::string json = "{\n";
    if (manifest.binding) json += gamekit::manifestBindingLines(*manifest.binding);
    json += "  \"version\": " + jsonQuoted(manifest.version) + ",\n";
    json += "  \"archive\": " + jsonQuoted(manifest.archiveName) + ",\n";
    json += "  \"archive_size\": " + std::to_string(manifest.archiveSize) + ",\n";
    json += "  \"sha256\": " + jsonQuoted(manifest.sha256) + ",\n";
    json += "  \"executable_size\": " + std::to_string(manifest.executableSize) + ",\n";
    json += "  \"executable_sha256\": " + jsonQuoted(manifest.executableSha256) + ",\n";
    json += "  \"launcher_size\": " + std::to_string(manifest.launcherSize) + ",\n";
    // There is no trailing comma; deltaListMember brings its own leading comma and is empty when
    // no delta was written.
    json += "  \"launcher_sha256\": " + jsonQuoted(manifest.launcherSha256);
    json += deltaListMember(manifest.deltas);
    // The folder member is written only when the manifest has one.
    if (manifest.folder) {
        json += ",\n  \"folder\": {\"index\": " + jsonQuoted(manifest.folder->index) + ", \"index_size\": " +
                std::to_string(manifest.folder->indexSize) + ", \"index_sha256\": " + jsonQuoted(manifest.folder->indexSha256) +
                ", \"chunks\": " + jsonQuoted(manifest.folder->chunks) + "}";
    }
    json += "\n}\n";
    return json;
}

}  // namespace tov::packer
