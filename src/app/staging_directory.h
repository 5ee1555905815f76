#pragma once
// The staging directory: a new, randomly numbered folder beside the game, into which the release
// is unpacked. It belongs to the install sequence and is removed, with everything in it, when the
// sequence is done with it, whichever way the sequence ends. While it lives, it holds the lock file
// inside open without sharing: another launcher that finds the lock held leaves the folder alone,
// and one that finds it free knows that the install's process has ended.

#include <optional>
#include <string>
#include <string_view>

#include "base/job.h"
#include "base/result.h"
#include "win/lock_file.h"

namespace tov {

inline constexpr std::string_view kStagingPrefix = ".tovellark-update-";

// ".tovellark-update-", followed by the status file's name and "-" when the job has one, so that
// a staging directory can be told apart by the install it belongs to.
std::string stagingPrefix(const job& record);

class StagingDirectory {
public:
    // Makes the staging directory in the folder of record.Target: the prefix followed by a random
    // decimal number, another one while the name is taken. Then takes its lock file.
    static Result<StagingDirectory> createFor(const job& record);

    StagingDirectory(StagingDirectory&& other) noexcept;
    StagingDirectory& operator=(StagingDirectory&&) = delete;
    StagingDirectory(const StagingDirectory&) = delete;
    StagingDirectory& operator=(const StagingDirectory&) = delete;
    // Removes the directory with everything in it; a failure to do so is of no consequence. The
    // journal goes first, before the lock is let go, so a removal cut short leaves a folder that
    // tells nothing to recover, and no other start ever sees a finished install's journal.
    ~StagingDirectory();

    const std::string& path() const { return path_; }

    // Lets the lock go and leaves the directory with its journal, for a later start to recover:
    // what it holds (a folder release's old files) could not all be put back.
    void keep();

private:
    explicit StagingDirectory(std::string path) : path_(std::move(path)) {}

    std::string path_;
    std::optional<LockFile> lock_;
};

}  // namespace tov
