// Starting a real child program (tests/tools/ArgsEcho.cpp) as the game: what it receives, its
// exit codes, and killing it while another thread waits.

#include <windows.h>
#include <shellapi.h>

#include <gtest/gtest.h>

#include <thread>

#include "base/winpath.h"
#include "test_support.h"
#include "win/process.h"
#include "win/utf16.h"

namespace tov {
namespace {

using test::ScopedEnvironment;
using test::TempFolder;

// Fields of the NUL-separated record the echo program writes: process id, raw command line,
// current directory and an optional probe value.
struct EchoRecord {
    std::uint32_t processId = 0;
    std::string commandLine;
    std::string currentDirectory;
    std::string probe;
};

// Splits a command line by the system's own rules, so the quoting startProcess produced is checked
// against what a Windows program would parse.
std::vector<std::string> systemSplit(const std::string& line) {
    int count = 0;
    LPWSTR* argv = CommandLineToArgvW(toUtf16(line).c_str(), &count);
    std::vector<std::string> arguments;
    // A null result from CommandLineToArgvW yields an empty list.
    for (int i = 0; argv != nullptr && i < count; ++i) arguments.push_back(toUtf8(argv[i]));
    LocalFree(argv);
    return arguments;
}

// The game is copied into a folder whose name has a space, so the path itself needs quoting. The
// directory in force when the fixture was built is restored in TearDown, because one test changes
// it.
class GameProcess : public ::testing::Test {
protected:
    void SetUp() override {
        // Stops the test if the game folder cannot be created, for instance because it already
        // exists.
        ASSERT_TRUE(CreateDirectoryW(toUtf16(gameFolder).c_str(), nullptr));
        test::copyFile(test::builtProgram("ArgsEcho.exe"), gamePath);
    }

    void TearDown() override { SetCurrentDirectoryW(toUtf16(previousDirectory).c_str()); }

    EchoRecord readRecord() {
        EchoRecord record;
        const std::string content = test::contentOf(recordPath);
        std::vector<std::string> fields;
        std::size_t begin = 0;
        // Only pieces ended by a NUL become fields; any trailing text without a NUL is dropped.
        for (std::size_t end; (end = content.find('\0', begin)) != std::string::npos; begin = end + 1) {
            fields.push_back(content.substr(begin, end - begin));
        }
        // Fewer than three fields means the child left no usable record, for example an empty
        // file; the test is marked failed and a zeroed record is returned.
        if (fields.size() < 3) {
            ADD_FAILURE() << "no record from the child";
            return record;
        }
        // stoul throws if the first field does not start with a number.
        record.processId = static_cast<std::uint32_t>(std::stoul(fields[0]));
        record.commandLine = fields[1];
        record.currentDirectory = fields[2];
        if (fields.size() > 3) record.probe = fields[3];
        return record;
    }

    static std::string currentDirectory() {
        wchar_t buffer[MAX_PATH];
        // The character count GetCurrentDirectoryW returns becomes the length of the view.
        return toUtf8(std::wstring_view(buffer, GetCurrentDirectoryW(MAX_PATH, buffer)));
    }

    TempFolder folder{"tov process "};
    const std::string gameFolder = folder / "Game Folder";
    const std::string gamePath = gameFolder + "\\Tovellark.exe";
    const std::string recordPath = folder / "record.bin";
    const std::string previousDirectory = currentDirectory();
    ScopedEnvironment out{"TOV_ARGSECHO_OUT", recordPath};
};

TEST_F(GameProcess, TheGameReceivesItsPathAndTheArgumentsUnchangedInItsOwnFolder) {
    // The launcher's own current directory plays no part.
    ASSERT_TRUE(SetCurrentDirectoryW(toUtf16(folder.path()).c_str()));
    // The cases cover no arguments, a leading --, embedded quotes, backslashes before a closing
    // quote, empty arguments and non-ASCII text; each must be quoted so the system split returns
    // it unchanged.
    const std::vector<std::string> cases[] = {
        {},
        {"--", "--update-ack", folder / "ack-1.txt"},
        {"with blank", "\"quoted\"", "trailing\\", "trailing blank \\\\", "", "a\\\"b", "Привет мир"},
        {"", ""},
    };
    for (const std::vector<std::string>& args : cases) {
        // Removing the record first makes each case read only its own child's output.
        DeleteFileW(toUtf16(recordPath).c_str());
        Result<ProcessCommand> game = startProcess(gamePath, args);
        ASSERT_TRUE(game) << game.error().text();
        // wait gives an Error that tests false after a zero exit.
        EXPECT_FALSE(game->wait());
        const EchoRecord record = readRecord();
        // The system split puts the program path first, so the expected list is the path followed
        // by the arguments.
        std::vector<std::string> expected{gamePath};
        expected.insert(expected.end(), args.begin(), args.end());
        EXPECT_EQ(systemSplit(record.commandLine), expected) << record.commandLine;
        // The child runs in the game's folder, not in the directory set at the top of this test.
        EXPECT_EQ(record.currentDirectory, gameFolder);
        EXPECT_EQ(record.processId, game->processId());
    }
}

TEST_F(GameProcess, WithoutArgumentsTheCommandLineIsTheQuotedPathAlone) {
    Result<ProcessCommand> game = startProcess(gamePath);
    ASSERT_TRUE(game) << game.error().text();
    EXPECT_FALSE(game->wait());
    EXPECT_EQ(readRecord().commandLine, "\"" + gamePath + "\"");
}

TEST_F(GameProcess, AMissingProgramGivesAnErrorNamingItAndNoProcess) {
    const std::string missing = gameFolder + "\\Missing.exe";
    Result<ProcessCommand> game = startProcess(missing);
    ASSERT_FALSE(game);
    EXPECT_TRUE(isNotExist(game.error())) << game.error().text();
    EXPECT_EQ(game.error().text().rfind("start " + missing + ": ", 0), 0u) << game.error().text();
    EXPECT_FALSE(test::exists(recordPath));
}

TEST_F(GameProcess, ANulInThePathOrAnArgumentStartsNothing) {
    // Windows would end the text at the NUL and start the game, or pass it shorter arguments.
    const std::string nul(1, '\0');
    struct Case {
        std::string path;
        std::vector<std::string> args;
        DWORD code;
    };
    // A NUL in the path is refused with ERROR_INVALID_NAME and one in an argument with
    // ERROR_INVALID_PARAMETER; both messages begin with start and the full path, NUL included.
    const Case cases[] = {
        {gamePath + nul + "\\Other.exe", {}, ERROR_INVALID_NAME},
        {gamePath, {"--", "--update-ack", folder / "ack-1.txt" + nul + "x"}, ERROR_INVALID_PARAMETER},
    };
    for (const Case& c : cases) {
        Result<ProcessCommand> game = startProcess(c.path, c.args);
        ASSERT_FALSE(game) << ::testing::PrintToString(c.args);
        EXPECT_EQ(game.error().systemCode(), c.code) << game.error().text();
        EXPECT_EQ(game.error().text().rfind("start " + c.path + ": ", 0), 0u) << game.error().text();
    }
    Sleep(300);
    EXPECT_FALSE(test::exists(recordPath));
}

TEST_F(GameProcess, WaitReportsTheExitCode) {
    // Each pair is the child's exit code and the expected text, and zero gives an empty Error.
    // Codes up to 65535 are shown in decimal; larger ones are shown in lower-case hexadecimal, so
    // 0xC0000005 reads 0xc0000005.
    const std::pair<const char*, const char*> cases[] = {
        {"0", ""},
        {"3", "exit status 3"},
        {"65535", "exit status 65535"},
        {"0x10000", "exit status 0x10000"},
        {"0xC0000005", "exit status 0xc0000005"},
    };
    for (const auto& [code, text] : cases) {
        // The variable is set only for this iteration, and the child started next sees it.
        ScopedEnvironment exit("TOV_ARGSECHO_EXIT", code);
        Result<ProcessCommand> game = startProcess(gamePath);
        ASSERT_TRUE(game) << game.error().text();
        const Error result = game->wait();
        EXPECT_EQ(result.text(), text) << code;
        // failed() must agree with whether the text is empty.
        EXPECT_EQ(result.failed(), *text != '\0') << code;
    }
}

TEST_F(GameProcess, KillEndsAWaitInProgressWithExitStatus1) {
    // The child sleeps for a minute, so only kill can end the wait in time.
    ScopedEnvironment sleep("TOV_ARGSECHO_SLEEP", "60000");
    Result<ProcessCommand> game = startProcess(gamePath);
    ASSERT_TRUE(game) << game.error().text();
    Error waited;
    // The wait runs on another thread, so kill is called while that wait blocks.
    std::thread waiter([&] { waited = game->wait(); });
    // The child is running: its process handle is not signalled yet.
    EXPECT_EQ(WaitForSingleObject(game->processHandle(), 300), static_cast<DWORD>(WAIT_TIMEOUT));
    game->kill();
    waiter.join();
    EXPECT_EQ(waited.text(), "exit status 1");
    // Once it has ended, killing again changes nothing.
    game->kill();
    EXPECT_EQ(game->wait().text(), "exit status 1");
}

TEST_F(GameProcess, KillAfterTheEndChangesNothing) {
    ScopedEnvironment exit("TOV_ARGSECHO_EXIT", "3");
    Result<ProcessCommand> game = startProcess(gamePath);
    ASSERT_TRUE(game) << game.error().text();
    // Waits for the child to exit by itself, so that kill meets a finished process and the exit
    // code 3 is kept.
    EXPECT_EQ(WaitForSingleObject(game->processHandle(), 10000), static_cast<DWORD>(WAIT_OBJECT_0));
    game->kill();
    EXPECT_EQ(game->wait().text(), "exit status 3");
}

TEST_F(GameProcess, TheGameInheritsNoHandleButItsStandardStreams) {
    // A file handle that this process holds open as inheritable, as a status file might be.
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    const std::string probePath = folder / "probe.bin";
    UniqueFileHandle probe(CreateFileW(toUtf16(probePath).c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inheritable,
                                       CREATE_ALWAYS, 0, nullptr));
    ASSERT_TRUE(probe.valid());
    // The handle's numeric value reaches the child through the environment, and the test expects
    // the probe field to name probe.bin only when the handle came through.
    ScopedEnvironment probeValue("TOV_ARGSECHO_PROBE",
                                 std::to_string(reinterpret_cast<std::uintptr_t>(probe.get())));

    // The probe works: a plain CreateProcessW that inherits everything passes it on.
    {
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION created{};
        std::wstring commandLine = toUtf16("\"" + gamePath + "\"");
        // bInheritHandles TRUE with default startup info passes every inheritable handle, which
        // shows the probe can detect an inherited one.
        ASSERT_TRUE(CreateProcessW(toUtf16(gamePath).c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                   nullptr, &startup, &created));
        // Wrapping both returned handles closes them at the end of the block.
        const UniqueKernelHandle process(created.hProcess), thread(created.hThread);
        WaitForSingleObject(process.get(), INFINITE);
        EXPECT_NE(readRecord().probe.find("probe.bin"), std::string::npos) << "the probe did not come through";
    }

    // Removes the first child's record, so the next read reflects only the child from
    // startProcess.
    DeleteFileW(toUtf16(recordPath).c_str());
    Result<ProcessCommand> game = startProcess(gamePath);
    ASSERT_TRUE(game) << game.error().text();
    EXPECT_FALSE(game->wait());
    EXPECT_EQ(readRecord().probe.find("probe.bin"), std::string::npos) << "the game inherited the probe";
}

TEST(GameCommandOf, HoldsPathArgumentsFolderAndTheEmptyAttributes) {
    // processCommand only describes a process: args starts with the path, the working directory is
    // the path's folder, nothing is started, and wait on it gives an Error that tests true.
    const ProcessCommand command = processCommand("C:\\My Games\\Tovellark.exe", {"--", "x"});
    EXPECT_EQ(command.path, "C:\\My Games\\Tovellark.exe");
    EXPECT_EQ(command.args, (std::vector<std::string>{"C:\\My Games\\Tovellark.exe", "--", "x"}));
    EXPECT_EQ(command.workingDirectory, "C:\\My Games");
    ASSERT_TRUE(command.attributes.has_value());
    EXPECT_FALSE(command.attributes->hideWindow);
    EXPECT_EQ(command.attributes->creationFlags, 0u);
    EXPECT_FALSE(command.started());
    EXPECT_TRUE(command.wait());
}

}  // namespace
}  // namespace tov
