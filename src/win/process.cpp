/*
 * Builds commands for new processes, starts them with CreateProcessW, and then waits for them or
 * ends them through the process handle that each command keeps. processCommand fills in the path,
 * the arguments (with the path first) and the folder, and attaches the empty attribute set. start
 * converts those texts to UTF-16 and opens the null device as an inheritable handle. It limits
 * inheritance to that one handle through an attribute list, then launches the child with all three
 * standard streams on it. wait and kill need a started command.
 */
#include "win/process.h"

#include <cstdio>
#include <optional>

#include "base/cmdline.h"
#include "base/winpath.h"
#include "win/system_error.h"
#include "win/utf16.h"

namespace tov {
namespace {

// Exit codes from here on are written in hexadecimal: they are status values (0xc0000005), not
// counts.
constexpr std::uint32_t kFirstHexExitCode = 0x10000;
constexpr UINT kKilledExitCode = 1;

Result<UniqueFileHandle> openNullDevice() {
    // bInheritHandle is TRUE because the handle list below may only name inheritable handles.
    // Without it the child would not get the null device as its standard streams.
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    UniqueFileHandle device(CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                        &inheritable, OPEN_EXISTING, 0, nullptr));
    if (!device) return systemError("open NUL", GetLastError());
    return device;
}

// An attribute list that limits inheritance to `handles`, in memory that `storage` owns.
Result<UniqueAttributeList> inheritOnly(HANDLE* handles, std::size_t count, std::vector<char>& storage) {
    SIZE_T size = 0;
    // This first call only reports the size needed for one attribute. It fails by design, so its
    // result is not checked.
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    storage.assign(size, 0);
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.data());
    if (!InitializeProcThreadAttributeList(list, 1, 0, &size)) {
        return systemError("initialize process attributes", GetLastError());
    }
    // Owned from here, so every later return deletes the list. In start, listStorage is declared
    // before the list, so the list is deleted before its memory is freed.
    UniqueAttributeList owned(list);
    // The list keeps a pointer to `handles` rather than a copy. In start, the `inherited` array is
    // declared before the list, so it stays alive until after CreateProcessW.
    if (!UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles, count * sizeof(HANDLE),
                                   nullptr, nullptr)) {
        return systemError("set inherited handles", GetLastError());
    }
    return owned;
}

}  // namespace

ProcessCommand processCommand(const std::string& path, const std::vector<std::string>& args) {
    ProcessCommand command;
    command.path = path;
    command.args.reserve(args.size() + 1);
    command.args.push_back(path);
    command.args.insert(command.args.end(), args.begin(), args.end());
    // The child starts in the program's own folder. An empty folder part makes start pass null, so
    // the child then keeps this process's current directory.
    command.workingDirectory = winpath::folderPart(path);
    prepareCommand(command);
    return command;
}

void prepareCommand(ProcessCommand& command) { command.attributes = ProcessAttributes{}; }

Error start(ProcessCommand& command) {
    // Starting twice would close and replace the handle of a process that is still running, and
    // wait and kill would lose it.
    if (command.started()) return Error("start " + command.path + ": already started");
    // A command whose attributes were cleared still starts with the empty set.
    const ProcessAttributes attributes = command.attributes.value_or(ProcessAttributes{});
    // Windows ends each of these texts at a NUL character: it would start another program, or
    // give it other arguments, than the ones named.
    const std::optional<std::wstring> application = toUtf16Path(command.path);
    const std::optional<std::wstring> directory = toUtf16Path(command.workingDirectory);
    if (!application || !directory) return systemError("start " + command.path, ERROR_INVALID_NAME);
    std::optional<std::wstring> commandLine = toUtf16Path(buildCommandLine(command.args));  // CreateProcessW may write to it
    // A NUL inside an argument is not a bad name, so this case reports an invalid parameter
    // instead.
    if (!commandLine) return systemError("start " + command.path, ERROR_INVALID_PARAMETER);

    Result<UniqueFileHandle> nullDevice = openNullDevice();
    if (!nullDevice) return nullDevice.error();
    HANDLE inherited[] = {nullDevice->get()};
    std::vector<char> listStorage;
    Result<UniqueAttributeList> list = inheritOnly(inherited, 1, listStorage);
    if (!list) return list.error();

    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = nullDevice->get();
    startup.StartupInfo.hStdOutput = nullDevice->get();
    startup.StartupInfo.hStdError = nullDevice->get();
    if (attributes.hideWindow) {
        startup.StartupInfo.dwFlags |= STARTF_USESHOWWINDOW;
        startup.StartupInfo.wShowWindow = SW_HIDE;
    }
    startup.lpAttributeList = list->get();

    // EXTENDED_STARTUPINFO_PRESENT only says that the attribute list above is there.
    const DWORD flags = EXTENDED_STARTUPINFO_PRESENT | attributes.creationFlags;

    PROCESS_INFORMATION created{};
    // Inheritance must be TRUE for the handle list to take effect, and the list then narrows it to
    // the null device. The null environment makes the child inherit this process's environment.
    if (!CreateProcessW(application->c_str(), commandLine->data(), nullptr, nullptr, TRUE, flags, nullptr,
                        directory->empty() ? nullptr : directory->c_str(), &startup.StartupInfo, &created)) {
        return systemError("start " + command.path, GetLastError());
    }
    // The thread handle is not needed; this owner closes it on every return.
    const UniqueKernelHandle thread(created.hThread);
    command.process_.reset(created.hProcess);
    command.processId_ = created.dwProcessId;
    return {};
}

Result<ProcessCommand> startProcess(const std::string& path, const std::vector<std::string>& args) {
    ProcessCommand command = processCommand(path, args);
    if (Error e = start(command)) return e;
    return command;
}

Error ProcessCommand::wait() const {
    if (!started()) return Error("wait for " + path + ": not started");
    // With INFINITE, the call returns only once the process has ended or the wait itself has
    // failed.
    if (WaitForSingleObject(process_.get(), INFINITE) == WAIT_FAILED) {
        return systemError("wait for " + path, GetLastError());
    }
    DWORD exitCode = 0;
    if (!GetExitCodeProcess(process_.get(), &exitCode)) {
        return systemError("get exit code of " + path, GetLastError());
    }
    if (exitCode == 0) return {};
    return Error(exitStatusText(exitCode));
}

void ProcessCommand::kill() const {
    // Fails harmlessly once the process has ended.
    if (started()) TerminateProcess(process_.get(), kKilledExitCode);
}

std::string exitStatusText(std::uint32_t exitCode) {
    // Codes below 65536 are printed in decimal: 3 gives "exit status 3". Code 3221225477 gives
    // "exit status 0xc0000005".
    if (exitCode < kFirstHexExitCode) return "exit status " + std::to_string(exitCode);
    char hex[16];
    // A 32-bit value needs at most 8 hexadecimal digits plus the terminating NUL, so 16 characters
    // are enough.
    std::snprintf(hex, sizeof hex, "%x", static_cast<unsigned>(exitCode));
    return std::string("exit status 0x") + hex;
}

}  // namespace tov
