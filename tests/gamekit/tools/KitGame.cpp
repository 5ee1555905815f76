// A game built on the kit, for the kit's Windows tests; copied into a game folder as Tovellark.exe.
//   KitGame request <archive> <sha256> <executable sha256> <version>    asks for an update
//   KitGame status <status path>                                         reads the launcher's report
//   anything else                                                        a game start: confirms an
//                                     update when the launcher asked, with the version in
//                                     kitgame-version.txt beside it
// The outcome goes into kitgame-result.txt beside it: "ok" or "error", a line feed, the details.

#include <windows.h>

#include "gamekit/gamekit.h"
#include "gamekit/kit_file.h"
#include "gamekit/windows_text.h"

namespace {

using namespace tov;
using namespace tov::gamekit;

std::string ownFolder() {
    wchar_t buffer[32768];
    const DWORD length = GetModuleFileNameW(nullptr, buffer, 32768);
    Result<std::string> path = toUtf8(std::wstring_view(buffer, length));
    return path ? path->substr(0, path->find_last_of('\\')) : std::string(".");
}

std::string phaseName(UpdatePhase phase) {
    return phase == UpdatePhase::NoReportYet ? "no report" : "phase";
}

std::string run(const std::vector<std::string>& args, const std::string& folder) {
    if (args.size() == 6 && args[1] == "request") {
        Result<UpdateFiles> files = requestUpdate({args[2], args[3], args[4], args[5]});
        if (!files) return "error\n" + files.error().text();
        return "ok\n" + files->status;
    }
    if (args.size() == 3 && args[1] == "status") {
        Result<UpdateStatus> status = readUpdateStatus(args[2]);
        if (!status) return "error\n" + status.error().text();
        return "ok\n" + phaseName(status->phase) + "\n" + status->phaseName + "\n" + status->message;
    }
    Result<std::string> version = readWholeFile(folder + "\\kitgame-version.txt", 1000);
    if (!version) return "error\n" + version.error().text();
    Result<bool> confirmed = confirmUpdateStartup(*version);
    if (!confirmed) return "error\n" + confirmed.error().text();
    return *confirmed ? "ok\nconfirmed" : "ok\nplain start";
}

}  // namespace

int main() {
    const std::string folder = ownFolder();
    const std::string result = run(processArguments(), folder);
    return writeFileReplacing(folder + "\\kitgame-result.txt", result) ? 1 : 0;
}
