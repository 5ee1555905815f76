/*
 * Reads string members out of compact JSON status reports and out of the start records that a test
 * game appends, one per line, to testgame.log in its folder. startRecords splits that log into
 * lines and keeps the ones that begin with the start marker. gameStarts counts those lines, and
 * waitForGameStarts polls the count through waitUntil. gameStartArguments picks one record and
 * reads its args array. readJsonString is the one unescaper, used by jsonMember for a single
 * member and by gameStartArguments for each array element.
 */
#include "install_test_support.h"

#include <windows.h>

#include <algorithm>
#include <thread>

#include "test_support.h"
#include "win/unique_handle.h"
#include "win/utf16.h"

namespace tov::test {
namespace {

// Matched only as a line prefix, so a start record must begin with exactly this text, with no
// space before the event member.
constexpr std::string_view kStartRecord = "{\"event\":\"start\"";

// Reads the JSON string that starts at `at` (its opening quote); moves `at` past it.
std::string readJsonString(std::string_view text, std::size_t& at) {
    std::string out;
    // Stops at the first unescaped quote or at the end of the text; an unterminated string returns
    // what was read, and the final increment leaves at one past the end.
    for (++at; at < text.size() && text[at] != '"'; ++at) {
        // A backslash as the very last character is copied as it is rather than read past the end.
        if (text[at] != '\\' || at + 1 >= text.size()) {
            out += text[at];
            continue;
        }
        const char escaped = text[++at];
        switch (escaped) {
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'u':
                out += static_cast<char>(std::stoi(std::string(text.substr(at + 1, 4)), nullptr, 16));
                at += 4;
                break;
            default: out += escaped;
        }
    }
    ++at;
    return out;
}

std::vector<std::string> startRecords(const std::string& gameFolder) {
    const std::string log = contentOf(gameFolder + "\\testgame.log");
    std::vector<std::string> records;
    std::size_t begin = 0;
    while (begin < log.size()) {
        std::size_t end = log.find('\n', begin);
        if (end == std::string::npos) end = log.size();
        const std::string line = log.substr(begin, end - begin);
        if (line.rfind(kStartRecord, 0) == 0) records.push_back(line);
        // A trailing newline makes begin equal to size, so the loop ends without examining an
        // empty last line.
        begin = end + 1;
    }
    return records;
}

}  // namespace

bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        // The condition is always checked at least once, and once the deadline has passed the
        // function returns false without checking again.
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

std::string jsonMember(std::string_view object, std::string_view key) {
    std::string marker = "\"";
    marker.append(key).append("\":\"");
    std::size_t at = object.find(marker);
    if (at == std::string_view::npos) return {};
    // Steps back one so that at rests on the value's opening quote, as readJsonString expects; for
    // key stage the marker "stage":" is nine characters long, so at moves eight past the match.
    at += marker.size() - 1;
    return readJsonString(object, at);
}

std::string stageInReport(std::string_view report) { return jsonMember(report, "stage"); }

std::size_t gameStarts(const std::string& gameFolder) { return startRecords(gameFolder).size(); }

bool waitForGameStarts(const std::string& gameFolder, std::size_t count) {
    return waitUntil([&] { return gameStarts(gameFolder) >= count; });
}

std::vector<std::string> gameStartArguments(const std::string& gameFolder, std::size_t n) {
    const std::vector<std::string> records = startRecords(gameFolder);
    // An out-of-range n gives a one-element marker list instead of an empty one, so a test
    // comparing the result shows which start number was absent.
    if (n == 0 || n > records.size()) return {"<no start " + std::to_string(n) + ">"};
    const std::string_view record = records[n - 1];
    std::size_t at = record.find("\"args\":[");
    if (at == std::string_view::npos) return {"<no args>"};
    // 8 is the length of "args":[, so at lands on the first element's quote; an empty array leaves
    // at on the ] and returns no arguments.
    at += 8;
    std::vector<std::string> args;
    // Only string elements are read; the loop stops at the first character that is not a quote,
    // such as the closing bracket or a space after a comma.
    while (at < record.size() && record[at] == '"') {
        args.push_back(readJsonString(record, at));
        if (at < record.size() && record[at] == ',') ++at;
    }
    return args;
}

}  // namespace tov::test
