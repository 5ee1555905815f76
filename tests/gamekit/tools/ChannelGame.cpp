// A game on the release channel, for the kit's end-to-end tests, the demo's story and the download
// benchmark; copied into a game folder as Tovellark.exe. Its version is the text after the last
// "CHANNELVER:" at the end of its own executable (so copies with other trailers are other
// releases); a version followed by " fails" ends with exit code 3 when the launcher starts it after
// an install, without confirming, so the launcher rolls it back.
//
//   ChannelGame check <manifest url> <root keys> <update folder> [--check-cancel-after-ms N]
//                                                                [--check-time-limit-ms N]
//                                                                [--player-asked 1]
//                                                                [--switched-channel 1]
//                                                                [--notes-language TAG] [--notes-fallback TAG]
//   ChannelGame download <manifest url> <root keys> <update folder> [--attempts N] [--pause-ms N]
//                                                                   [--cancel-after-ms N]
//   ChannelGame update <manifest url> <root keys> <update folder>      check, download, requestUpdate
//   (each also takes [--game ID] [--channel NAME])
//
// <root keys> are the root public keys, separated by commas; the game is "tovellark" and the
// channel "stable" unless --game and --channel say otherwise.
//
// Each prints one JSON object on standard output: what was found, what the download did (bytes
// over the network, bytes resumed, the progress reports and their widest step, the delay from a
// cancel to the call's return, the process's peak memory) or the error
// text, and ends with 0, or 1 after an error. A check that was put off says so ("put_off") and, like
// an error, when the kit would check again ("next_check_s", seconds from now). Started by the launcher after an install it confirms
// its start-up and appends "confirmed <version>" to channelgame-log.txt beside itself.

#include <windows.h>
#include <psapi.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "base/json_writer.h"
#include "gamekit/gamekit.h"
#include "gamekit/platform/kit_file.h"
#include "gamekit/platform/process_arguments.h"
#include "gamekit/release_download.h"
#include "gamekit/update_check.h"
#include "win/utf16.h"

namespace {

using namespace tov;
using namespace tov::gamekit;

constexpr std::string_view kVersionMark = "CHANNELVER:";
constexpr std::string_view kFailsMark = " fails";
constexpr int kFailedStartExitCode = 3;
// The launcher reads the receipt every 200 ms; stay long enough to be seen running.
constexpr DWORD kRunAfterConfirmMs = 2000;

std::string ownPath() {
    wchar_t buffer[32768];
    const DWORD length = GetModuleFileNameW(nullptr, buffer, 32768);
    return toUtf8(std::wstring_view(buffer, length));
}

std::string ownTrailer() {
    Result<std::string> bytes = readWholeFile(ownPath(), 1 << 28);
    if (!bytes) return "?";
    const std::size_t mark = bytes->rfind(kVersionMark);
    return mark == std::string::npos ? "?" : bytes->substr(mark + kVersionMark.size());
}

// One JSON object, written member by member.
class JsonOut {
public:
    JsonOut& text(std::string_view key, std::string_view value) {
        member(key);
        json::appendQuoted(out_, value);
        return *this;
    }
    JsonOut& number(std::string_view key, std::uint64_t value) {
        member(key);
        out_ += std::to_string(value);
        return *this;
    }
    // The error's text, and its kind and HTTP status, by which the kit decides what comes next.
    JsonOut& failure(const Error& error) {
        text("error", error.text());
        text("error_kind", kindName(error.kind()));
        return number("http_status", error.httpStatus());
    }
    static std::string_view kindName(ErrorKind kind) {
        static constexpr std::string_view kKindNames[] = {"other",     "cancelled", "timedOut", "network",
                                                          "httpStatus", "untrusted", "corrupt",  "diskFull",
                                                          "fileSystem", "invalidInput", "launcherMissing"};
        return std::size_t(kind) < std::size(kKindNames) ? kKindNames[std::size_t(kind)] : "unknown";
    }
    JsonOut& flag(std::string_view key, bool value) {
        member(key);
        out_ += value ? "true" : "false";
        return *this;
    }
    int print(int exitCode) {
        const std::string line = out_ + "}\n";
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fflush(stdout);
        return exitCode;
    }

private:
    void member(std::string_view key) {
        out_ += out_.size() == 1 ? "" : ",";
        json::appendQuoted(out_, key);
        out_ += ':';
    }
    std::string out_ = "{";
};

std::uint64_t peakWorkingSet() {
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    return K32GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters) ? counters.PeakWorkingSetSize : 0;
}

struct Options {
    RetryPolicy retry;
    int cancelAfterMs = -1;
    int checkCancelAfterMs = -1;
    std::chrono::milliseconds checkTimeLimit = kDefaultCheckTimeLimit;
    std::string game = "tovellark";
    std::string channel = "stable";
    bool playerAsked = false;
    bool switchedChannel = false;
    std::string notesLanguage, notesFallback;  // the notes of an offered release are read when a language is given
};

Options readOptions(const std::vector<std::string>& args, std::size_t from) {
    Options options;
    for (std::size_t i = from; i + 1 < args.size(); i += 2) {
        if (args[i] == "--game") options.game = args[i + 1];
        if (args[i] == "--channel") options.channel = args[i + 1];
        if (args[i] == "--notes-language") options.notesLanguage = args[i + 1];
        if (args[i] == "--notes-fallback") options.notesFallback = args[i + 1];
        if (args[i] == "--game" || args[i] == "--channel" || args[i].starts_with("--notes-")) continue;
        const int value = std::stoi(args[i + 1]);
        if (args[i] == "--attempts") options.retry.attempts = value;
        if (args[i] == "--pause-ms") options.retry.firstPause = std::chrono::milliseconds(value);
        if (args[i] == "--cancel-after-ms") options.cancelAfterMs = value;
        if (args[i] == "--check-cancel-after-ms") options.checkCancelAfterMs = value;
        if (args[i] == "--check-time-limit-ms") options.checkTimeLimit = std::chrono::milliseconds(value);
        if (args[i] == "--player-asked") options.playerAsked = value != 0;
        if (args[i] == "--switched-channel") options.switchedChannel = value != 0;
    }
    return options;
}

// A player pressing "Cancel" while the work runs on the game's worker thread; `pressedAt` gets the
// moment, so that the cancel's delay can be measured.
std::jthread cancelAfter(std::stop_source& stop, int ms, std::atomic<std::chrono::steady_clock::time_point>* pressedAt = nullptr) {
    if (ms < 0) return {};
    return std::jthread([&stop, ms, pressedAt](std::stop_token) {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        if (pressedAt) pressedAt->store(std::chrono::steady_clock::now());
        stop.request_stop();
    });
}

class ChannelGame {
public:
    ChannelGame() : trailer_(ownTrailer()) {
        const std::size_t fails = trailer_.find(kFailsMark);
        version_ = trailer_.substr(0, fails);
        failsToStart_ = fails != std::string::npos;
    }

    int run(const std::vector<std::string>& args) {
        if (updateReceiptPath(args)) return startedAfterInstall(args);
        if (args.size() < 5) return JsonOut().text("error", "usage: check|download|update URL ROOT_KEYS FOLDER").print(2);
        const std::string& command = args[1];
        const Options options = readOptions(args, 5);
        std::vector<std::string> rootKeys;
        for (std::size_t start = 0; start <= args[3].size();) {
            const std::size_t comma = std::min(args[3].find(',', start), args[3].size());
            rootKeys.push_back(args[3].substr(start, comma - start));
            start = comma + 1;
        }
        UpdateCheck check{args[2], version_, rootKeys, options.game, options.channel, args[4], options.playerAsked};
        check.playerSwitchedChannel = options.switchedChannel;
        JsonOut out;
        out.text("version", version_);
        std::stop_source checkStop;
        std::jthread checkCanceller = cancelAfter(checkStop, options.checkCancelAfterMs);
        const auto checkStarted = std::chrono::steady_clock::now();
        Result<UpdateCheckResult> found = checkForUpdate(check, checkStop.get_token(), options.checkTimeLimit);
        if (options.checkCancelAfterMs >= 0 || options.checkTimeLimit != kDefaultCheckTimeLimit) {
            out.number("check_ms", std::uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                     std::chrono::steady_clock::now() - checkStarted)
                                                     .count()));
        }
        const auto secondsUntil = [](std::chrono::system_clock::time_point at) {
            const auto left = std::chrono::duration_cast<std::chrono::seconds>(at - std::chrono::system_clock::now());
            return std::uint64_t(std::max<std::int64_t>(left.count(), 0));
        };
        if (!found) {
            return out.failure(found.error()).number("next_check_s", secondsUntil(nextUpdateCheck(args[4]))).print(1);
        }
        if (found->putOff) return out.flag("offered", false).flag("put_off", true).number("next_check_s", secondsUntil(found->nextCheck)).print(0);
        if (!found->release) return out.flag("offered", false).print(0);
        const Release& release = *found->release;
        out.flag("offered", true).text("release", release.version).text("archive_url", release.archiveUrl);
        if (release.downgrade) out.flag("downgrade", true);
        if (!options.notesLanguage.empty()) {
            // "<version>:<language>" of each note, newest first, and the first note's text.
            Result<std::vector<ReleaseNote>> notes =
                fetchReleaseNotes(release, {version_, options.notesLanguage, options.notesFallback});
            if (!notes) {
                out.text("notes_error", notes.error().text()).text("notes_error_kind", JsonOut::kindName(notes.error().kind()));
            } else {
                std::string shown;
                for (const ReleaseNote& note : *notes) shown += (shown.empty() ? "" : " ") + note.version + ":" + note.language;
                out.text("notes", shown).text("notes_first_text", notes->empty() ? "" : notes->front().text);
            }
        }
        if (command == "check") return out.print(0);

        std::stop_source stop;
        std::atomic<std::chrono::steady_clock::time_point> cancelPressed{};
        std::jthread canceller = cancelAfter(stop, options.cancelAfterMs, &cancelPressed);
        std::uint64_t calls = 0, lastDone = 0, lastTotal = 0;
        bool monotonic = true, totalsSteady = true;
        // The widest step of the progress bar, between two reports, in bytes and in time.
        std::uint64_t widestStepBytes = 0;
        std::chrono::steady_clock::duration longestStep{};
        std::chrono::steady_clock::time_point lastReport;
        const auto started = std::chrono::steady_clock::now();
        Result<DownloadedRelease> downloaded = downloadRelease(
            release, check.updateFolder,
            [&](std::uint64_t done, std::uint64_t total) {
                // The whole never shrinks: after a delta that failed, the archive's bytes come on top.
                monotonic = monotonic && (calls == 0 || done >= lastDone);
                const auto now = std::chrono::steady_clock::now();
                if (calls > 0 && done >= lastDone) widestStepBytes = std::max(widestStepBytes, done - lastDone);
                if (calls > 0) longestStep = std::max(longestStep, now - lastReport);
                lastReport = now;
                totalsSteady = totalsSteady && total >= lastTotal && done <= total;
                lastDone = done;
                lastTotal = total;
                ++calls;
            },
            stop.get_token(), options.retry);
        const auto returned = std::chrono::steady_clock::now();
        const auto toMs = [](auto duration) {
            return std::uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(duration).count());
        };
        const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(returned - started);
        if (options.cancelAfterMs >= 0 && stop.stop_requested()) out.number("cancel_delay_ms", toMs(returned - cancelPressed.load()));
        out.number("progress_widest_step_bytes", widestStepBytes).number("progress_longest_step_ms", toMs(longestStep));
        out.number("progress_calls", calls).number("progress_last", lastDone).flag("progress_monotonic", monotonic)
            .flag("progress_totals_right", totalsSteady && lastDone == lastTotal).number("progress_total", lastTotal)
            .number("elapsed_ms", std::uint64_t(elapsed.count()))
            .number("peak_working_set", peakWorkingSet());
        if (!downloaded) return out.failure(downloaded.error()).print(1);
        out.text("path", downloaded->path).number("bytes_received", downloaded->bytesReceived)
            .number("resumed_from", downloaded->resumedFrom)
            .text("route", downloaded->route == DownloadRoute::Delta ? "delta" : "archive")
            .text("route_reason", downloaded->routeReason).text("archive_sha256", downloaded->archiveSha256);
        if (command == "download") return out.print(0);

        Result<UpdateFiles> requested = requestUpdate(updateRequestFor(release, *downloaded));
        if (!requested) return out.failure(requested.error()).print(1);
        return out.text("status_file", requested->status).print(0);
    }

private:
    int startedAfterInstall(const std::vector<std::string>& args) {
        if (failsToStart_) return kFailedStartExitCode;
        Result<bool> confirmed = confirmUpdateStartup(args, version_);
        const std::string exe = ownPath();
        const std::string log = exe.substr(0, exe.find_last_of('\\')) + "\\channelgame-log.txt";
        Result<KitFile> file = KitFile::open(log, KitFile::Mode::Append);
        if (!file) file = KitFile::open(log, KitFile::Mode::CreateTruncate);
        if (file) (void)file->write((confirmed ? "confirmed " + version_ : "error " + confirmed.error().text()) + "\n");
        Sleep(kRunAfterConfirmMs);
        return 0;
    }

    std::string trailer_;
    std::string version_;
    bool failsToStart_ = false;
};

}  // namespace

int main() { return ChannelGame().run(processArguments()); }
