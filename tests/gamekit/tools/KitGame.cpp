// A game built on the kit, for the kit's Windows tests; copied into a game folder as Tovellark.exe.
// Its version is the text after the last "KITVER:" at the end of its own executable file, so two
// copies with different trailers are two different releases of one game.
//
//   KitGame request <archive> <sha256> <executable sha256> <version>    asks for an update, ends
//   KitGame hand-over <archive> <sha256> <executable sha256> <version>  the same, ends once the launcher
//                                                                        is ready; then the status it ended at
//   KitGame status <status path>                                         reads the launcher's report
//   anything else is a game start, as the launcher makes one: it confirms an update when asked,
//   then does what kitgame-control.txt beside it says, each key looked up as "<version>.<key>"
//   first, then as "<key>":
//     confirm=no          do not confirm an update
//     status=PATH         poll this status file until the install is complete or has failed
//     run_ms=N            keep running this long before ending (default 0)
//     exit_code=N         end with this code (default 0)
// Each run appends lines to kitgame-log.txt beside it ("start <version> confirmed|plain",
// "status <phase> <message>", "error <text>") and writes its last outcome to kitgame-result.txt.

#include <windows.h>

#include <map>

#include "gamekit/gamekit.h"
#include "gamekit/platform/kit_file.h"
#include "gamekit/platform/process_arguments.h"
#include "win/utf16.h"

namespace {

using namespace tov;
using namespace tov::gamekit;

constexpr std::string_view kVersionMark = "KITVER:";
constexpr DWORD kStatusPollMs = 100;
constexpr DWORD kStatusWaitMs = 60000;

std::string ownPath() {
    wchar_t buffer[32768];
    const DWORD length = GetModuleFileNameW(nullptr, buffer, 32768);
    return toUtf8(std::wstring_view(buffer, length));
}

std::string ownVersion(const std::string& exe) {
    Result<std::string> bytes = readWholeFile(exe, 1 << 28);
    if (!bytes) return "?";
    const std::size_t mark = bytes->rfind(kVersionMark);
    return mark == std::string::npos ? "?" : bytes->substr(mark + kVersionMark.size());
}

class Control {
public:
    Control(const std::string& path, std::string version) : version_(std::move(version)) {
        Result<std::string> text = readWholeFile(path, 100000);
        if (!text) return;
        std::size_t start = 0;
        while (start < text->size()) {
            std::size_t end = text->find('\n', start);
            if (end == std::string::npos) end = text->size();
            const std::string line = text->substr(start, end - start);
            start = end + 1;
            const std::size_t equals = line.find('=');
            if (equals != std::string::npos) values_[line.substr(0, equals)] = line.substr(equals + 1);
        }
    }
    std::string get(const std::string& key, const std::string& fallback = "") const {
        for (const std::string& name : {version_ + "." + key, key}) {
            const auto found = values_.find(name);
            if (found != values_.end()) return found->second;
        }
        return fallback;
    }

private:
    std::string version_;
    std::map<std::string, std::string> values_;
};

class Game {
public:
    Game() : exe_(ownPath()), folder_(exe_.substr(0, exe_.find_last_of('\\'))), version_(ownVersion(exe_)) {}

    int run(const std::vector<std::string>& args) {
        if (args.size() == 6 && args[1] == "request") {
            Result<UpdateFiles> files = requestUpdate({args[2], args[3], args[4], args[5]});
            return finish(files ? "ok\n" + files->status
                                : "error\n" + files.error().text() + "\nkind " +
                                      std::to_string(int(files.error().kind())));
        }
        if (args.size() == 6 && args[1] == "hand-over") {
            Result<HandedOver> handed = handOverUpdate({args[2], args[3], args[4], args[5]});
            if (!handed) return finish("error\n" + handed.error().text());
            // What the status file said when the game ended, read once the game no longer waits.
            Result<UpdateStatus> seen = readUpdateStatus(handed->files.status);
            return finish(std::string(handed->ready ? "ready" : "not ready") + "\n" +
                          (seen ? seen->phaseName : "unreadable"));
        }
        // The player presses "Update" twice, quickly: the second request meets the first's launcher.
        if (args.size() == 6 && args[1] == "request-twice") {
            Result<UpdateFiles> first = requestUpdate({args[2], args[3], args[4], args[5]});
            Result<UpdateFiles> second = requestUpdate({args[2], args[3], args[4], args[5]});
            return finish((first ? "ok" : "error " + first.error().text()) + "\n" +
                          (second ? "ok" : "error " + second.error().text()));
        }
        if (args.size() == 3 && args[1] == "status") {
            Result<UpdateStatus> status = readUpdateStatus(args[2]);
            if (!status) return finish("error\n" + status.error().text());
            const char* seen = status->phase == UpdatePhase::NoReportYet ? "no report" : "phase";
            return finish("ok\n" + std::string(seen) + "\n" + status->phaseName + "\n" + status->message);
        }
        return play(args);
    }

private:
    int play(const std::vector<std::string>& args) {
        const Control control(folder_ + "\\kitgame-control.txt", version_);
        bool confirmed = false;
        if (control.get("confirm") != "no") {
            Result<bool> written = confirmUpdateStartup(args, version_);
            if (!written) log("error " + written.error().text());
            confirmed = written && *written;
        }
        log("start " + version_ + (confirmed ? " confirmed" : " plain"));
        const std::string statusPath = control.get("status");
        if (!statusPath.empty()) watchStatus(statusPath);
        Sleep(DWORD(std::stoul(control.get("run_ms", "0"))));
        return finish("ok\n" + std::string(confirmed ? "confirmed" : "plain start"),
                      int(std::stol(control.get("exit_code", "0"))));
    }

    // What a game shows while it waits for the launcher's final word.
    void watchStatus(const std::string& path) {
        for (DWORD waited = 0; waited < kStatusWaitMs; waited += kStatusPollMs) {
            Result<UpdateStatus> status = readUpdateStatus(path);
            if (!status) return log("error " + status.error().text());
            if (status->phase == UpdatePhase::Complete || status->phase == UpdatePhase::Error) {
                return log("status " + status->phaseName + " " + status->message);
            }
            Sleep(kStatusPollMs);
        }
        log("status timeout");
    }

    // The test reads the log while games append to it, and a rename over a file that is open
    // fails: try again a few times rather than lose a line.
    void log(const std::string& line) {
        static constexpr int kAttempts = 100;
        static constexpr DWORD kPauseMs = 20;
        const std::string path = folder_ + "\\kitgame-log.txt";
        for (int attempt = 0; attempt < kAttempts; ++attempt, Sleep(kPauseMs)) {
            Result<std::string> earlier = readWholeFile(path, 1 << 20);
            if (!earlier && !isNotExist(earlier.error())) continue;
            if (!writeFileReplacing(path, (earlier ? *earlier : std::string()) + line + "\n")) return;
        }
    }

    int finish(const std::string& result, int exitCode = 0) {
        return writeFileReplacing(folder_ + "\\kitgame-result.txt", result) ? 1 : exitCode;
    }

    std::string exe_;
    std::string folder_;
    std::string version_;
};

}  // namespace

int main() { return Game().run(processArguments()); }
