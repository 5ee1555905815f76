// The demo's game: a tiny Windows program that scripts/demo.sh installs as Tovellark.exe beside
// the launcher, built in three versions (DEMO_GAME_VERSION; the third with
// DEMO_GAME_FAILS_TO_START). It updates itself through the launcher with the game developer's kit,
// as a real game would, and appends what happens to demo-game.txt beside itself:
//
// - Started by the player (through the launcher, with no arguments): when demo-update.txt beside
//   it offers another version and the status file shows no install of that version yet, it asks
//   for the update (the kit writes the install job and starts the launcher with "--install"), and ends so
//   that the launcher can replace it. When an install was tried, it follows the launcher's status
//   reports until the install is over; a game put back after a failed update sees the error here.
// - Started by the launcher after an install ("--", "--update-ack", receipt path): it confirms its
//   start-up by writing its version into the receipt, then follows the status reports until the
//   launcher calls the install complete. The version that fails to start ends with exit code 3
//   instead, before confirming, so the launcher puts the previous version back.
//
// demo-update.txt, written by the demo as a game's download would: "key=value" lines with the
// release's archive, sha256, executable_sha256 and version (the release packer's manifest).

#include <windows.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "gamekit/gamekit.h"
#include "gamekit/kit_file.h"
#include "gamekit/process_arguments.h"
#include "win/utf16.h"

namespace {

#ifndef DEMO_GAME_VERSION
#define DEMO_GAME_VERSION "1.0.0"
#endif
constexpr char kVersion[] = DEMO_GAME_VERSION;
#ifdef DEMO_GAME_FAILS_TO_START
constexpr bool kFailsToStart = true;
#else
constexpr bool kFailsToStart = false;
#endif
constexpr int kFailedStartExitCode = 3;

constexpr char kReportFileName[] = "demo-game.txt";
constexpr char kOfferFileName[] = "demo-update.txt";
constexpr std::size_t kMaxOfferSize = 4096;
// Long enough for the demo to see the game still running after the launcher has ended.
constexpr DWORD kPlayTimeMs = 5000;
// The player plays a little before agreeing to the update.
constexpr DWORD kPlayBeforeUpdateMs = 2000;
// A game looks at the status file now and then, not all the time.
constexpr DWORD kStatusPollMs = 250;
constexpr DWORD kStatusFollowMs = 60000;

std::string ownFolder() {
    std::wstring path(32768, L'\0');
    path.resize(GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
    const std::string utf8 = tov::toUtf8(path);
    return utf8.substr(0, utf8.find_last_of('\\'));
}

std::string currentDirectory() {
    std::wstring path(32768, L'\0');
    path.resize(GetCurrentDirectoryW(static_cast<DWORD>(path.size()), path.data()));
    return tov::toUtf8(path);
}

// Appends lines to demo-game.txt, so that the whole story stays in one file.
class Report {
public:
    explicit Report(const std::string& path) : path_(path) {}

    void line(const std::string& text) {
        std::unique_ptr<void, decltype(&CloseHandle)> file(
            CreateFileW(tov::toUtf16(path_).c_str(), FILE_APPEND_DATA, FILE_SHARE_READ,
                        nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr),
            &CloseHandle);
        if (file.get() == INVALID_HANDLE_VALUE) {
            file.release();
            return;
        }
        std::string bytes = "[";
        bytes.append(kVersion).append("] ").append(text).append("\n");
        DWORD written = 0;
        WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    }

private:
    std::string path_;
};

// The release that the demo "downloaded" for this game, if any.
std::map<std::string, std::string> readOffer(const std::string& path) {
    std::map<std::string, std::string> offer;
    tov::Result<std::string> text = tov::gamekit::readWholeFile(path, kMaxOfferSize);
    if (!text) return offer;
    std::size_t begin = 0;
    while (begin < text->size()) {
        std::size_t end = text->find('\n', begin);
        if (end == std::string::npos) end = text->size();
        const std::string line = text->substr(begin, end - begin);
        const std::size_t equals = line.find('=');
        if (equals != std::string::npos) offer[line.substr(0, equals)] = line.substr(equals + 1);
        begin = end + 1;
    }
    return offer;
}

// Reads the status file now and then and reports each phase as the player would see it, until the
// install is over (complete or failed) or the game stops looking.
void followInstall(const std::string& statusPath, Report& report) {
    std::string lastPhase;
    for (DWORD waited = 0; waited < kStatusFollowMs; waited += kStatusPollMs) {
        tov::Result<tov::gamekit::UpdateStatus> status = tov::gamekit::readUpdateStatus(statusPath);
        if (status && status->phase != tov::gamekit::UpdatePhase::NoReportYet && status->phaseName != lastPhase) {
            lastPhase = status->phaseName;
            report.line("  status of the update to " + status->version + ": " + status->phaseName + ": " +
                        status->message);
        }
        if (status && (status->phase == tov::gamekit::UpdatePhase::Complete ||
                       status->phase == tov::gamekit::UpdatePhase::Error)) {
            return;
        }
        Sleep(kStatusPollMs);
    }
    report.line("  stopped looking at the status file");
}

int startedAfterInstall(const std::map<std::string, std::string>& offer, Report& report) {
    if (kFailsToStart) {
        report.line("this version fails to start: it ends with exit code 3 before confirming");
        return kFailedStartExitCode;
    }
    tov::Result<bool> confirmed = tov::gamekit::confirmUpdateStartup(kVersion);
    if (!confirmed) {
        report.line("could not confirm the start-up: " + confirmed.error().text());
    } else {
        report.line("confirmed its start-up to the launcher (wrote " + std::string(kVersion) + " into the receipt)");
    }
    if (offer.count("archive")) followInstall(tov::gamekit::updateFilesBeside(offer.at("archive")).status, report);
    Sleep(kPlayTimeMs);
    return 0;
}

int startedByPlayer(const std::map<std::string, std::string>& offer, Report& report) {
    if (offer.count("archive") && offer.count("version") && offer.at("version") != kVersion) {
        const tov::gamekit::UpdateFiles files = tov::gamekit::updateFilesBeside(offer.at("archive"));
        tov::Result<tov::gamekit::UpdateStatus> earlier = tov::gamekit::readUpdateStatus(files.status);
        const bool triedBefore = earlier && earlier->phase != tov::gamekit::UpdatePhase::NoReportYet &&
                                 earlier->version == offer.at("version");
        if (!triedBefore) {
            report.line("version " + offer.at("version") + " is available");
            Sleep(kPlayBeforeUpdateMs);
            report.line("  asking the launcher to install it");
            tov::Result<tov::gamekit::UpdateFiles> requested = tov::gamekit::requestUpdate({
                .archive = offer.at("archive"),
                .archiveSha256 = offer.count("sha256") ? offer.at("sha256") : "",
                .executableSha256 = offer.count("executable_sha256") ? offer.at("executable_sha256") : "",
                .version = offer.at("version"),
            });
            if (requested) {
                report.line("  the launcher has the job " + requested->job + "; ending so that it can replace me");
                return 0;
            }
            report.line("  the update cannot be asked for: " + requested.error().text());
        } else {
            // This version is running again although another was installed: look at how that went.
            report.line("an update to " + offer.at("version") + " was tried before:");
            followInstall(files.status, report);
        }
    }
    Sleep(kPlayTimeMs);
    return 0;
}

}  // namespace

int main() {
    Report report(ownFolder() + "\\" + kReportFileName);
    const std::vector<std::string> args = tov::gamekit::processArguments();
    std::string started = "started (process id " + std::to_string(GetCurrentProcessId()) + ", working directory " +
                          currentDirectory() + ") with " + std::to_string(args.size() - 1) + " argument(s)";
    for (std::size_t i = 1; i < args.size(); ++i) started += (i == 1 ? ": " : " ") + args[i];
    report.line(started);

    const std::map<std::string, std::string> offer = readOffer(ownFolder() + "\\" + kOfferFileName);
    if (tov::gamekit::updateReceiptPath(args)) return startedAfterInstall(offer, report);
    return startedByPlayer(offer, report);
}
