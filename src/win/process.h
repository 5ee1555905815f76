#pragma once
// Starting a program as a new, independent process (the game from the launcher, the launcher from
// the kit), and waiting for it or ending it.
//
//   Result<ProcessCommand> game = startProcess(path, {"--", "--update-ack", ackPath});
//   if (!game) return game.error();
//   Error exit = game->wait();   // "exit status 3" for exit code 3

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/result.h"
#include "win/unique_handle.h"

namespace tov {

// The Windows settings of a process start that a caller could choose. The empty set, which the
// game gets, asks for nothing: its first window shows as the game decides, no creation flags are
// added, and it runs as the launcher's user with default security and the launcher as its parent.
struct ProcessAttributes {
    bool hideWindow = false;
    std::uint32_t creationFlags = 0;
};

class ProcessCommand {
public:
    std::string path;                  // the program, given to the system unchanged
    std::vector<std::string> args;     // element 0 is `path` itself
    std::string workingDirectory;      // the folder part of `path`
    std::optional<ProcessAttributes> attributes;

    ProcessCommand() = default;
    ProcessCommand(ProcessCommand&&) = default;
    ProcessCommand& operator=(ProcessCommand&&) = default;

    bool started() const { return process_.valid(); }
    std::uint32_t processId() const { return processId_; }
    // Signalled when the process has ended; valid for as long as this command lives, so it can
    // be waited on together with other events.
    HANDLE processHandle() const { return process_.get(); }

    // Blocks until the process has ended. Success for exit code 0, otherwise "exit status N",
    // written "exit status 0x..." in lower-case hexadecimal for codes of 65536 and more.
    Error wait() const;
    // Ends the process at once with exit code 1; no effect once it has ended. Safe while another
    // thread waits: the handle stays open until the command is destroyed.
    void kill() const;

private:
    friend Error start(ProcessCommand& command);
    UniqueKernelHandle process_;
    std::uint32_t processId_ = 0;
};

// A command for `path` with `args` after it, not started: nothing on disk is touched or checked.
ProcessCommand processCommand(const std::string& path, const std::vector<std::string>& args);

// Attaches the empty set of process attributes.
void prepareCommand(ProcessCommand& command);

// Creates the process and returns without waiting for it. Its standard input, output and error
// are the null device, it inherits the environment and no handle other than those three.
Error start(ProcessCommand& command);

// processCommand + start. On failure no process exists and the error names the path.
Result<ProcessCommand> startProcess(const std::string& path, const std::vector<std::string>& args = {});

// The text of a non-zero exit code: "exit status 3", "exit status 0xc0000005".
std::string exitStatusText(std::uint32_t exitCode);

}  // namespace tov
