// The demo's game: a tiny Windows program that scripts/demo.sh installs as Tovellark.exe beside
// the launcher, built in several versions (DEMO_GAME_VERSION; 3.0.0 with
// DEMO_GAME_FAILS_TO_START). It updates itself over the network with the game developer's kit, as
// a real game would, and appends what happens to demo-game.txt beside itself:
//
// - Started by the player (through the launcher, with no arguments): it checks the release channel
//   (demo-channel.txt beside it names the manifest's URL, the update folder and the root key), and
//   when a newer release signed by a release key that the root trusts is there it downloads it (or
//   rebuilds it from a delta), drawing a progress bar, asks the launcher to install
//   it (the kit writes the install job and starts the launcher with "--install") and ends so that
//   the launcher can replace it. A channel it cannot trust is refused and the reason shown. When no
//   release is offered and an earlier install is on record, it follows the launcher's reports on
//   it; a game put back after a failed update sees the error here.
// - Started by the launcher after an install ("--", "--update-ack", receipt path): it confirms its
//   start-up by writing its version into the receipt, then follows the status reports until the
//   launcher calls the install complete. The version that fails to start ends with exit code 3
//   instead, before confirming, so the launcher puts the previous version back.

//
// It includes the kit's public headers alone and links the kit's target, as a studio's game does.

#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <map>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

#include "gamekit/gamekit.h"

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

// The channel's names, as the demo gives them to release_packer (--game-id, --channel).
constexpr char kGameId[] = "tovellark";
constexpr char kChannelName[] = "stable";

constexpr char kReportFileName[] = "demo-game.txt";
constexpr char kChannelFileName[] = "demo-channel.txt";
constexpr std::size_t kMaxChannelFileSize = 4096;
// Long enough for the demo to see the game still running after the launcher has ended.
constexpr DWORD kPlayTimeMs = 5000;
// A game looks at the status file now and then, not all the time.
constexpr DWORD kStatusPollMs = 250;
constexpr DWORD kStatusFollowMs = 60000;
constexpr int kBarWidth = 30;
constexpr int kBarSteps = 10;
constexpr double kMebibyte = 1024.0 * 1024.0;

std::string toUtf8(const std::wstring& text) {
    if (text.empty()) return {};
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0, nullptr, nullptr);
    std::string utf8(size, '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), utf8.data(), size, nullptr, nullptr);
    return utf8;
}

std::wstring toUtf16(const std::string& text) {
    if (text.empty()) return {};
    const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0);
    std::wstring utf16(size, L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), utf16.data(), size);
    return utf16;
}

using FileHandle = std::unique_ptr<void, decltype(&CloseHandle)>;

FileHandle openFile(const std::string& path, DWORD access, DWORD share, DWORD disposition) {
    HANDLE handle = CreateFileW(toUtf16(path).c_str(), access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL,
                                nullptr);
    return FileHandle(handle == INVALID_HANDLE_VALUE ? nullptr : handle, &CloseHandle);
}

// The arguments as UTF-8, split from the UTF-16 command line by the system's rules, element 0 the
// program: the form that the kit's updateReceiptPath takes.
std::vector<std::string> processArguments() {
    std::vector<std::string> args;
    int count = 0;
    std::unique_ptr<LPWSTR, decltype(&LocalFree)> argv(CommandLineToArgvW(GetCommandLineW(), &count), &LocalFree);
    if (!argv) return args;
    for (int i = 0; i < count; ++i) args.push_back(toUtf8(argv.get()[i]));
    return args;
}

// A small text file whole, or nothing when it cannot be read or is larger than `maxBytes`.
std::string readSmallFile(const std::string& path, std::size_t maxBytes) {
    FileHandle file = openFile(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING);
    if (!file) return {};
    std::string bytes(maxBytes + 1, '\0');
    DWORD read = 0;
    if (!ReadFile(file.get(), bytes.data(), DWORD(bytes.size()), &read, nullptr) || read > maxBytes) return {};
    bytes.resize(read);
    return bytes;
}

std::string ownFolder() {
    std::wstring path(32768, L'\0');
    path.resize(GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
    const std::string utf8 = toUtf8(path);
    return utf8.substr(0, utf8.find_last_of('\\'));
}

std::string currentDirectory() {
    std::wstring path(32768, L'\0');
    path.resize(GetCurrentDirectoryW(static_cast<DWORD>(path.size()), path.data()));
    return toUtf8(path);
}

// Appends lines to demo-game.txt, so that the whole story stays in one file.
class Report {
public:
    explicit Report(const std::string& path) : path_(path) {}

    void line(const std::string& text) {
        FileHandle file = openFile(path_, FILE_APPEND_DATA, FILE_SHARE_READ, OPEN_ALWAYS);
        if (!file) return;
        std::string bytes = "[";
        bytes.append(kVersion).append("] ").append(text).append("\n");
        DWORD written = 0;
        WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    }

private:
    std::string path_;
};

// demo-channel.txt: "key=value" lines; manifest_url, updates (the update folder) and root_key, the
// public half of the root key that scripts/demo.sh made. A real game compiles its root keys in
// (two, one kept offline as a backup); the demo makes a fresh root on every run, so it reads it
// here, as if compiled in.
std::map<std::string, std::string> readChannel(const std::string& path) {
    std::map<std::string, std::string> channel;
    const std::string text = readSmallFile(path, kMaxChannelFileSize);
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t end = text.find('\n', begin);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(begin, end - begin);
        const std::size_t equals = line.find('=');
        if (equals != std::string::npos) channel[line.substr(0, equals)] = line.substr(equals + 1);
        begin = end + 1;
    }
    return channel;
}

std::string statusPathIn(const std::string& updates) {
    return updates + "\\" + std::string(tov::gamekit::kStatusFileName);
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

// "[###############...............]  50%   1.6 of 3.2 MiB"
std::string progressBar(std::uint64_t done, std::uint64_t total) {
    const int filled = total == 0 ? kBarWidth : int(done * kBarWidth / total);
    char figures[64];
    std::snprintf(figures, sizeof figures, "] %3d%%  %5.1f of %.1f MiB", total == 0 ? 100 : int(done * 100 / total),
                  double(done) / kMebibyte, double(total) / kMebibyte);
    std::string bar(1, '[');
    bar.append(filled, '#').append(kBarWidth - filled, '.').append(figures);
    return bar;
}

int startedAfterInstall(const std::map<std::string, std::string>& channel, Report& report) {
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
    if (channel.count("updates")) followInstall(statusPathIn(channel.at("updates")), report);
    Sleep(kPlayTimeMs);
    return 0;
}

// Downloads the release with a progress bar and hands it to the launcher; true when the game
// should end now for the install.
bool downloadAndInstall(const tov::gamekit::Release& release, const std::string& updates, Report& report) {
    int lastStep = -1;
    tov::Result<tov::gamekit::DownloadedRelease> downloaded = tov::gamekit::downloadRelease(
        release, updates,
        [&](std::uint64_t done, std::uint64_t total) {
            const int step = total == 0 ? kBarSteps : int(done * kBarSteps / total);
            if (step == lastStep) return;
            lastStep = step;
            report.line("  downloading " + progressBar(done, total));
        },
        std::stop_token());
    if (!downloaded) {
        report.line("  the download failed: " + downloaded.error().text());
        return false;
    }
    if (downloaded->route == tov::gamekit::DownloadRoute::Delta) {
        report.line("  rebuilt " + downloaded->path + " from the " + downloaded->routeReason + ": " +
                    std::to_string(downloaded->bytesReceived) + " bytes over the network against the full archive's " +
                    std::to_string(release.archiveSize) + "; both executables' size and SHA-256 as the signed manifest says");
    } else {
        if (downloaded->routeReason.starts_with(tov::gamekit::kDeltaFailed)) {
            report.line("  the full archive instead of the delta: " + downloaded->routeReason);
        }
        report.line("  downloaded " + downloaded->path + " (" + std::to_string(downloaded->bytesReceived) +
                    " bytes over the network), size and SHA-256 as the signed manifest says");
    }
    report.line("  preparing the update: the launcher checks and unpacks the release");
    tov::Result<tov::gamekit::HandedOver> handed =
        tov::gamekit::handOverUpdate(tov::gamekit::updateRequestFor(release, *downloaded));
    if (!handed) {
        report.line("  the update cannot be installed: " + handed.error().text());
        return false;
    }
    report.line(std::string(handed->ready ? "  the launcher is ready" : "  the launcher is still preparing") +
                " (job " + handed->files.job + "); ending so that it can replace me");
    return true;
}

// What the player reads before the update: the notes of each release since this one, newest first,
// in Russian, else English (the first line of each here, as a real game would draw them all).
void showReleaseNotes(const tov::gamekit::Release& release, Report& report) {
    tov::Result<std::vector<tov::gamekit::ReleaseNote>> notes =
        tov::gamekit::fetchReleaseNotes(release, {.currentVersion = kVersion, .language = "ru", .fallbackLanguage = "en"});
    if (!notes) {
        report.line("  its release notes cannot be shown: " + notes.error().text());
        return;
    }
    for (const tov::gamekit::ReleaseNote& note : *notes) {
        report.line("  what's new in " + note.version + " (" + note.language + "): " + note.text.substr(0, note.text.find('\n')));
    }
}

int startedByPlayer(const std::map<std::string, std::string>& channel, Report& report) {
    if (!channel.count("manifest_url") || !channel.count("updates") || !channel.count("root_key")) {
        report.line("no channel configured in " + std::string(kChannelFileName));
        Sleep(kPlayTimeMs);
        return 0;
    }
    const std::string& updates = channel.at("updates");
    report.line("checking the release channel " + channel.at("manifest_url"));
    tov::Result<tov::gamekit::UpdateCheckResult> found = tov::gamekit::checkForUpdate({
        .manifestUrl = channel.at("manifest_url"),
        .currentVersion = kVersion,
        .rootKeys = {channel.at("root_key")},
        .game = kGameId,
        .channel = kChannelName,
        .updateFolder = updates,
    });
    if (!found) {
        report.line("  the channel was refused, nothing is installed: " + found.error().text());
    } else if (found->release) {
        report.line("  version " + found->release->version + " is available: " + found->release->archiveUrl);
        showReleaseNotes(*found->release, report);
        if (downloadAndInstall(*found->release, updates, report)) return 0;
    } else if (found->putOff) {
        report.line("  the channel asked to wait; the next check is due later");
    } else {
        report.line("  no newer release is offered");
        tov::Result<tov::gamekit::UpdateStatus> earlier = tov::gamekit::readUpdateStatus(statusPathIn(updates));
        if (earlier && earlier->phase != tov::gamekit::UpdatePhase::NoReportYet && earlier->version != kVersion) {
            report.line("  an update to " + earlier->version + " was tried before:");
            followInstall(statusPathIn(updates), report);
        }
    }
    Sleep(kPlayTimeMs);
    return 0;
}

}  // namespace

int main() {
    Report report(ownFolder() + "\\" + kReportFileName);
    const std::vector<std::string> args = processArguments();
    std::string started = "started (process id " + std::to_string(GetCurrentProcessId()) + ", working directory " +
                          currentDirectory() + ") with " + std::to_string(args.size() - 1) + " argument(s)";
    for (std::size_t i = 1; i < args.size(); ++i) started += (i == 1 ? ": " : " ") + args[i];
    report.line(started);

    const std::map<std::string, std::string> channel = readChannel(ownFolder() + "\\" + kChannelFileName);
    if (tov::gamekit::updateReceiptPath(args)) return startedAfterInstall(channel, report);
    return startedByPlayer(channel, report);
}
