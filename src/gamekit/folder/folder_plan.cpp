#include "gamekit/folder/folder_plan.h"

#include <algorithm>
#include <set>

#include "gamekit/folder/folder_paths.h"
#include "gamekit/platform/kit_file.h"

namespace tov::gamekit {
namespace {

// True when the game folder's file at `relative` holds exactly `file` (hashed only where the
// record does not know it). A missing or unreadable file holds nothing.
Result<bool> holds(const std::string& gameFolder, const FolderFile& file, FolderFileRecord& record) {
    const std::string path = pathUnder(gameFolder, file.path);
    Result<FileIdentity> identity = identityOf(path);
    if (!identity) return isNotExist(identity.error()) ? Result<bool>(false) : Result<bool>(identity.error());
    if (identity->size != file.size) return false;
    Result<std::string> digest = record.digestOf(file.path, path);
    if (!digest) return isNotExist(digest.error()) ? Result<bool>(false) : Result<bool>(digest.error());
    return *digest == file.sha256;
}

void addSeeds(FolderPlan& plan, const std::string& path, const FolderFile& file) {
    std::uint64_t offset = 0;
    for (const FolderChunk& chunk : file.chunks) {
        plan.seeds.try_emplace(chunk.sha256, SeedPlace{path, offset, chunk.size});
        offset += chunk.size;
    }
}

}  // namespace

Result<FolderPlan> planFolderStaging(const FolderPlanInput& input, FolderFileRecord& record) {
    FolderPlan plan;
    const FolderIndex& next = *input.next;
    const std::set<std::string> only(input.onlyPaths.begin(), input.onlyPaths.end());

    // Old files that still hold their index's content are seeds for the chunks they share.
    if (input.installed != nullptr) {
        for (const FolderFile& file : input.installed->files) {
            if (only.count(file.path) != 0) continue;  // being repaired: its bytes are not to be trusted
            Result<bool> intact = holds(input.gameFolder, file, record);
            if (!intact) return intact.error();
            if (*intact) addSeeds(plan, pathUnder(input.gameFolder, file.path), file);
        }
    }

    FolderFileRecord stagedRecord;  // staged files are hashed afresh: they were written by a run that stopped
    for (std::size_t i = 0; i < next.files.size(); ++i) {
        const FolderFile& file = next.files[i];
        if (!only.empty() && only.count(file.path) == 0) continue;
        if (only.empty()) {
            Result<bool> present = holds(input.gameFolder, file, record);
            if (!present) return present.error();
            if (*present) {
                addSeeds(plan, pathUnder(input.gameFolder, file.path), file);
                continue;
            }
        }
        Result<bool> staged = holds(input.stagedFolder, file, stagedRecord);
        if (!staged) return staged.error();
        if (*staged) {
            addSeeds(plan, pathUnder(input.stagedFolder, file.path), file);
            continue;
        }
        plan.filesToBuild.push_back(i);
        plan.bytesToWrite += file.size;
    }

    // A patch is worth it only from a chunk held here, and only when it is smaller than its chunk.
    std::map<std::string, const FolderPatch*> patchTo;
    for (const FolderPatch& patch : next.patches) {
        const auto from = plan.seeds.find(patch.from);
        if (from == plan.seeds.end()) continue;
        if (auto [it, added] = patchTo.try_emplace(patch.to, &patch); !added && patch.size < it->second->size) it->second = &patch;
    }
    std::set<std::string> planned;
    for (const std::size_t i : plan.filesToBuild) {
        for (const FolderChunk& chunk : next.files[i].chunks) {
            if (plan.seeds.count(chunk.sha256) != 0 || !planned.insert(chunk.sha256).second) continue;
            Result<FileIdentity> cached = identityOf(pathUnder(input.chunkCache, chunk.sha256));
            if (cached && cached->size == chunk.size) continue;  // checked when it was fetched, and again in its file's digest
            plan.chunksToFetch.push_back(chunk);
            if (auto patch = patchTo.find(chunk.sha256); patch != patchTo.end() && patch->second->size < chunk.size) {
                plan.patches.emplace(chunk.sha256, PlannedPatch{*patch->second, plan.seeds.at(patch->second->from)});
                plan.bytesToFetch += patch->second->size;
            } else {
                plan.bytesToFetch += chunk.size;
            }
        }
    }
    return plan;
}

}  // namespace tov::gamekit
