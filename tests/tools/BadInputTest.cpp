// fernwick-tool against bad input: special files, missing paths, full and
// read-only targets, interrupted writes, self-overwrite, malformed numbers and
// product ids. Each case states the exit code, the reason given and what is left
// on disk. Every run has a time-out, so a command that blocks fails the test
// instead of hanging it.

#include "package/LoadFile.h"
#include "package/StickFile.h"
#include "platform/os/BinaryFile.h"
#include "platform/os/PathText.h"
#include "tests/support/Environment.h"
#include "tests/support/HeldLock.h"
#include "tests/support/SimulatorProcess.h"
#include "tests/support/TemporaryFolder.h"
#include "tests/support/TestPackage.h"
#include "tests/support/ToolRun.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <thread>
#ifndef _WIN32
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#else
#include <windows.h>
#endif

extern char** environ;

namespace fernwick {
namespace {

using test::LineCount;
using test::ToolRun;
std::string Contents(const std::string& path) {
    std::string text;
    ReadWholeFile(path, text, 64 << 20);
    return text;
}

// The names in a folder, sorted.
std::vector<std::string> Names(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

class BadInput : public ::testing::Test {
public:
    void SetUp() override {
        test::TestPackage package;
        package.absolutePaths = false;
        ASSERT_TRUE(test::WriteTestPackage(Path("package"), package));
        std::filesystem::create_directories(Path("out"));
#ifndef _WIN32
        ::mkfifo(Path("fifo").c_str(), 0600);
#endif
    }
    void TearDown() override {
        for (const std::string& mount : mounts_) {
            std::system(("umount " + mount + " 2>/dev/null").c_str());
        }
    }

    std::string Path(const std::string& name) const {
        return folder_.File(name);
    }

    // Runs fernwick-tool under a time-out; `prefix` goes before it in the shell
    // (a size limit, a working directory).
    ToolRun Tool(const std::string& arguments, const std::string& prefix = {}) {
        return Run(FERNWICK_TOOL_PATH, arguments, prefix);
    }
    // Runs `program` the same way.
    ToolRun Run(const std::string& program, const std::string& arguments,
                const std::string& prefix = {}) {
        // Each test has an update history of its own.
#ifdef _WIN32
        // No shell: the program is started directly, and `prefix` is for the shell.
        (void)prefix;
        std::vector<std::string> line = {test::BuiltProgram(program)};
        for (std::string& word : test::Words(arguments)) {
            line.push_back(std::move(word));
        }
        return test::RunProgram(folder_, line, {}, {"LOCALAPPDATA=" + Path(state_)}, 20);
#else
        return test::RunShell(folder_, "bash -c '" + prefix + " XDG_STATE_HOME=" + Path(state_) +
                                           " timeout 20 " + program + " " + arguments + "'");
#endif
    }

    // A tmpfs of `size` mounted at `name`, or false where mounting is not allowed.
    bool Mount(const std::string& name, const std::string& options) {
#ifdef _WIN32
        (void)name;
        (void)options;
        return false; // mounting is not for tests there
#else
        const std::string at = Path(name);
        std::filesystem::create_directories(at);
        if (::geteuid() != 0 ||
            std::system(("mount -t tmpfs -o " + options + " fernwick-test " + at + " 2>/dev/null")
                            .c_str()) != 0) {
            return false;
        }
        mounts_.push_back(at);
        return true;
#endif
    }

    test::TemporaryFolder folder_;
    std::vector<std::string> mounts_;
    std::string state_ = "state"; // the update history's folder in the test's own
};

struct Case {
    const char* name;
    std::string arguments;
    int exitCode;
    std::string reason; // in the one line on stderr
};

void ExpectRefusals(BadInput& test, const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        const ToolRun run = test.Tool(c.arguments);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.name << ": " << run.err;
        EXPECT_NE(run.err.find(c.reason), std::string::npos)
            << c.name << ": expected \"" << c.reason << "\" in: " << run.err;
        EXPECT_EQ(LineCount(run.err), 1u) << c.name << ": " << run.err;
    }
}

TEST_F(BadInput, SpecialAndMissingFilesAreRefusedAtOnceWithTheirReason) {
#ifdef _WIN32
    // A pipe of the test's own, listening: the tool connects, sees no file and reads nothing.
    const std::string pipe =
        "\\\\.\\pipe\\fernwick-bad-input-" + std::to_string(::GetCurrentProcessId());
    const std::wstring widePipe(pipe.begin(), pipe.end());
    const HANDLE server = ::CreateNamedPipeW(widePipe.c_str(), PIPE_ACCESS_DUPLEX,
                                             PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096, 4096, 0, nullptr);
    ASSERT_NE(server, INVALID_HANDLE_VALUE);
    ExpectRefusals(
        *this,
        {
            {"info of a named pipe", "info " + pipe, 1, "is a named pipe, not a file"},
            {"info of a device", "info NUL", 1, "NUL is a device, not a file"},
            {"info of a folder", "info " + Path("out"), 1, "is a folder, not a file"},
            {"info of nothing", "info " + Path("absent"), 1, "cannot open " + Path("absent")},
            {"make-stick from a device", "make-stick --main NUL " + Path("out/a.clo"), 1,
             "is a device"},
        });
    ::CloseHandle(server);
    EXPECT_TRUE(Names(Path("out")).empty());
#else
    const std::string fifo = Path("fifo");
    const std::string fifoPackage = Path("fifo-package");
    ASSERT_TRUE(test::WriteTestPackage(fifoPackage, {}));
    std::filesystem::remove(fifoPackage + "/config.ini");
    ::mkfifo((fifoPackage + "/config.ini").c_str(), 0600);
    const std::string fifoLoadFile = Path("fifo-load-file");
    test::TestPackage package;
    package.absolutePaths = false;
    ASSERT_TRUE(test::WriteTestPackage(fifoLoadFile, package));
    std::filesystem::remove(fifoLoadFile + "/main.ldf");
    ::mkfifo((fifoLoadFile + "/main.ldf").c_str(), 0600);

    ExpectRefusals(
        *this, {
                   {"info of a named pipe", "info " + fifo, 1, "is a named pipe, not a file"},
                   {"info of a device", "info /dev/null", 1, "/dev/null is a device, not a file"},
                   {"info of a folder", "info " + Path("out"), 1, "is a folder, not a file"},
                   {"info of nothing", "info " + Path("absent"), 1, "No such file or directory"},
                   {"a named pipe as config.ini", "package-info " + fifoPackage, 1,
                    "config.ini is a named pipe, not a file"},
                   {"a named pipe as the main load file", "package-info " + fifoLoadFile, 1,
                    "main load file: " + fifoLoadFile + "/main.ldf is a named pipe"},
                   {"sign-config of a named pipe", "sign-config " + fifo, 1, "is a named pipe"},
                   {"unpack-stick of a named pipe", "unpack-stick " + fifo, 1, "is a named pipe"},
                   // Memory that is not mapped opens but fails the first read.
                   {"unpack-stick of a file that cannot be read", "unpack-stick /proc/self/mem", 1,
                    "/proc/self/mem: read error in the header: Input/output error"},
                   {"make-stick from a named pipe",
                    "make-stick --main " + fifo + " " + Path("out/a.clo"), 1, "is a named pipe"},
               });
    EXPECT_TRUE(Names(Path("out")).empty());
#endif
}

TEST_F(BadInput, AFailedWriteLeavesTheOriginalAndNothingPartial) {
#ifndef _WIN32
    const ToolRun stick =
        Tool("make-stick --main " + Path("package/main.ldf") + " --user-disk " + Path("out/a.clo"),
             "ulimit -f 1;");
    EXPECT_EQ(stick.exitCode, 1);
    // The size limit may stop the history's line too; that is one warning more.
    const size_t warnings = stick.err.find("warning: the update history") != std::string::npos;
    EXPECT_EQ(LineCount(stick.err), 1u + warnings) << stick.err;
    EXPECT_TRUE(Names(Path("out")).empty());
#endif

    const ToolRun sections = Tool("unpack-stick " + Path("none.clo") + " " + Path("out/sections"));
    EXPECT_EQ(sections.exitCode, 1);
    EXPECT_TRUE(sections.out.empty()) << "nothing that looks like a result: " << sections.out;
    EXPECT_TRUE(Names(Path("out/sections")).empty());

#ifdef _WIN32
    GTEST_SKIP() << "the size limit is set through the shell, and the full and read-only drives "
                    "are tmpfs mounts: neither is there on Windows";
#else
    if (!Mount("readonly", "ro,size=64k") || !Mount("full", "size=8k")) {
        GTEST_SKIP() << "tmpfs cannot be mounted here: the read-only and full drives are left out";
    }
    // config.ini on a drive with no room left for the signed copy.
    const std::string config = Path("full/config.ini");
    std::filesystem::copy_file(Path("package/config.ini"), config);
    ASSERT_FALSE(WriteWholeFile(Path("full/filler"), std::string(64 * 1024, 'x')));
    ASSERT_TRUE(WriteWholeFile(Path("full/filler"), std::string(4096, 'x')));
    const std::string original = Contents(config);
    const ToolRun signing = Tool("sign-config " + config);
    EXPECT_EQ(signing.exitCode, 1);
    EXPECT_NE(signing.err.find("cannot write " + config + ": No space left on device"),
              std::string::npos)
        << signing.err;
    EXPECT_EQ(Contents(config), original);
    EXPECT_EQ(Names(Path("full")), (std::vector<std::string>{"config.ini", "filler"}));
    std::filesystem::remove(config);
    std::filesystem::remove(Path("full/filler"));

    const ToolRun readOnly = Tool("demo-package " + Path("readonly/demo"));
    EXPECT_EQ(readOnly.exitCode, 1);
    EXPECT_NE(readOnly.err.find("Read-only file system"), std::string::npos) << readOnly.err;
    const ToolRun full = Tool("demo-package " + Path("full"));
    EXPECT_EQ(full.exitCode, 1);
    EXPECT_NE(full.err.find("No space left on device"), std::string::npos) << full.err;
    EXPECT_TRUE(Names(Path("full")).empty()) << "no file named like a good one";
#endif
}

TEST_F(BadInput, AnOutputThatIsItsOwnInputIsRefusedBeforeAnyWork) {
    const std::string main = Path("package/main.ldf");
    const std::string original = Contents(main);
    std::filesystem::create_directories(Path("sections"));
    std::filesystem::copy_file(main, Path("sections/section-4.bin"));
    ExpectRefusals(*this,
                   {
                       {"make-stick over its main file", "make-stick --main " + main + " " + main,
                        1, "would overwrite its own input"},
                       {"make-stick over its main file by another name",
                        "make-stick --main " + main + " " + Path("package/../package/main.ldf"), 1,
                        "would overwrite its own input"},
                       {"make-stick over its boot file",
                        "make-stick --main " + main + " --boot " + Path("package/boot.ldf") + " " +
                            Path("package/boot.ldf"),
                        1, "would overwrite its own input"},
                       {"unpack-stick over itself",
                        "unpack-stick " + Path("sections/section-4.bin") + " " + Path("sections"),
                        1, "would be overwritten by its own section 4"},
                       {"make-stick onto a folder", "make-stick --main " + main + " " + Path("out"),
                        1, Path("out") + " is a folder, not a file"},
                       {"make-stick into a folder that is not there",
                        "make-stick --main " + main + " " + Path("absent/a.clo"), 1,
                        "the folder " + Path("absent") + " does not exist"},
                       {"make-stick into a file as if it were a folder",
                        "make-stick --main " + main + " " + Path("package/main.ldf/a.clo"), 1,
                        Path("package/main.ldf") + " is not a folder"},
                   });
    EXPECT_EQ(Contents(main), original);
    // Nothing was compressed, so nothing was recorded.
    EXPECT_FALSE(std::filesystem::exists(Path("state/fernwick/history.jsonl")));
    EXPECT_TRUE(Names(Path("out")).empty());
}

TEST_F(BadInput, NumbersProductIdsAndFoldersAreCheckedStrictly) {
    const std::string update = "update --emulator " + Path("out") + " --pid pid_0e18 --main " +
                               Path("package/main.ldf") + " --version ";
    ExpectRefusals(
        *this,
        {
            {"a version word past 32 bits", update + "4294967297.0.0.5", 2, "--version takes"},
            {"a version word past 16 bits", update + "65536.0.0.5", 2, "--version takes"},
            {"three version words", update + "1.2.3", 2, "--version takes"},
            {"a signed version word", update + "+1.2.3.4", 2, "--version takes"},
            {"trailing text", update + "1.2.3.4x", 2, "--version takes"},
            {"an empty word", update + "1..3.4", 2, "--version takes"},
            {"an empty product id", "scan --pid=", 2, "--pid takes"},
            {"a short product id", "scan --pid pid_0e1", 2, "--pid takes"},
            {"a product id that is no hex", "scan --pid pid_0eXY", 2, "--pid takes"},
            {"a missing emulator folder", "scan --pid pid_0e18 --emulator " + Path("absent"), 1,
             "the emulator folder " + Path("absent") + " does not exist"},
            {"an emulator folder that is a file",
             "scan --pid=pid_0e18 --emulator=" + Path("package/main.ldf"), 1, "is not a folder"},
            {"a boot file that does not open",
             "make-stick --main " + Path("package/main.ldf") + " --boot " + Path("absent.ldf") +
                 " " + Path("out/b.clo"),
             1, "boot update load file: cannot open"},
        });
    EXPECT_TRUE(Names(Path("out")).empty());
}

TEST_F(BadInput, OptionsTakeTheirValueAfterAnEqualsSignAndDoubleDashEndsThem) {
    const ToolRun run =
        Tool("make-stick --main=" + Path("package/main.ldf") + " -- " + Path("out/-dash.clo"));
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(std::filesystem::exists(Path("out/-dash.clo")));
    EXPECT_EQ(Tool("--version").out.rfind("fernwick-tool ", 0), 0u);
    const ToolRun help = Tool("help make-stick");
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.out.find("Exit codes"), std::string::npos) << help.out;
    EXPECT_NE(Tool("help scan").out.find("FERNWICK_EMULATOR_DIR"), std::string::npos);
}

// make-stick writes with the wizard's code: its partial file has a name of its
// own, so a link or a FIFO planted at the old partial name is neither followed,
// nor opened, nor removed.
TEST_F(BadInput, MakeStickNeitherFollowsNorOpensWhatItsFolderAlreadyHolds) {
#ifdef _WIN32
    GTEST_SKIP() << "FIFOs are not there on Windows";
#else
    ASSERT_TRUE(WriteWholeFile(Path("outside.txt"), "precious"));
    std::filesystem::create_symlink(Path("outside.txt"), Path("out/a.clo.part"));
    ASSERT_EQ(::mkfifo(Path("out/b.clo.part").c_str(), 0644), 0);
    for (const char* name : {"a.clo", "b.clo"}) {
        SCOPED_TRACE(name);
        const ToolRun run =
            Tool("make-stick --main " + Path("package/main.ldf") + " " + Path("out/") + name);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_TRUE(
            std::filesystem::is_regular_file(std::filesystem::symlink_status(Path("out/") + name)));
    }
    EXPECT_EQ(Names(Path("out")),
              (std::vector<std::string>{"a.clo", "a.clo.part", "b.clo", "b.clo.part"}));
    std::string outside;
    ASSERT_TRUE(ReadWholeFile(Path("outside.txt"), outside, 100));
    EXPECT_EQ(outside, "precious");
#endif
}

// unpack-stick writes its sections into a folder that may hold anything: links
// (symbolic and hard) to files of the user's and FIFOs at every name it ever
// used, temporary or final, are neither written through nor waited on; each
// section ends up a file of its own.
TEST_F(BadInput, UnpackStickNeitherWritesThroughNorWaitsOnWhatItsFolderHolds) {
    ASSERT_EQ(
        Tool("make-stick --main " + Path("package/main.ldf") + " --user-disk " + Path("s.clo"))
            .exitCode,
        0);
    const ToolRun clean = Tool("unpack-stick " + Path("s.clo") + " " + Path("clean"));
    ASSERT_EQ(clean.exitCode, 0) << clean.err;
    const std::vector<std::string> sections = Names(Path("clean"));
    ASSERT_FALSE(sections.empty());

    std::filesystem::create_directories(Path("user"));
    std::filesystem::create_directories(Path("prepared"));
    std::vector<std::string> planted;
    int number = 0;
    for (const std::string& section : sections) {
        for (const std::string& name : {section, "." + section + ".part"}) {
            const std::string userFile = Path("user/" + std::to_string(++number));
            ASSERT_TRUE(WriteWholeFile(userFile, "the user's own file " + name));
            const std::string at = Path("prepared/" + name);
#ifdef _WIN32
            std::filesystem::create_hard_link(userFile, at);
#else
            switch (number % 3) {
            case 0:
                std::filesystem::create_hard_link(userFile, at);
                break;
            case 1:
                std::filesystem::create_symlink(userFile, at);
                break;
            default:
                ASSERT_EQ(::mkfifo(at.c_str(), 0644), 0);
            }
#endif
            planted.push_back(name);
        }
    }
    const ToolRun run = Tool("unpack-stick " + Path("s.clo") + " " + Path("prepared"));
    EXPECT_EQ(run.exitCode, 0) << run.err;
    for (int file = 1; file <= number; ++file) {
        EXPECT_EQ(Contents(Path("user/" + std::to_string(file))).rfind("the user's own file ", 0),
                  0u)
            << "file " << file << " of the user's was written through";
    }
    for (const std::string& section : sections) {
        SCOPED_TRACE(section);
        EXPECT_TRUE(std::filesystem::is_regular_file(
            std::filesystem::symlink_status(Path("prepared/" + section))));
        EXPECT_EQ(Contents(Path("prepared/" + section)), Contents(Path("clean/" + section)));
    }
    // Nothing but the sections and what was planted at other names.
    for (const std::string& name : Names(Path("prepared"))) {
        EXPECT_TRUE(std::find(planted.begin(), planted.end(), name) != planted.end()) << name;
    }
}

// Names in any script are taken as they are, in the arguments and in the
// environment: a user folder such as C:\Users\Jürgen, a Cyrillic one, and one of
// characters that no code page holds. (On Windows main()'s arguments come in the
// ANSI code page, which garbles all three.)
TEST_F(BadInput, NamesInAnyScriptAreTakenAsTheyAre) {
    const struct {
        const char* name;
        std::string folder;
    } rows[] = {
        {"Latin-1 letters", "J\u00fcrgen"},
        {"Cyrillic", "\u042e\u0440\u0438\u0439"},
        {"outside every code page", "\u7ebf\U0001F9F5"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string folder = Path(row.folder);
        std::filesystem::create_directories(PathFromUtf8(folder));
        const auto exists = [](const std::string& path) {
            return std::filesystem::exists(PathFromUtf8(path));
        };
        state_ = row.folder + "/state";

        const ToolRun stick =
            Tool("make-stick --main " + Path("package/main.ldf") + " " + folder + "/out.clo");
        EXPECT_EQ(stick.exitCode, 0) << stick.err;
        EXPECT_EQ(stick.out, "wrote " + folder + "/out.clo\n");
        EXPECT_TRUE(exists(folder + "/out.clo"));
        const ToolRun unpack = Tool("unpack-stick " + folder + "/out.clo " + folder + "/sections");
        EXPECT_EQ(unpack.exitCode, 0) << unpack.err;
        EXPECT_TRUE(exists(folder + "/sections/section-4.bin"));
        std::filesystem::copy_file(PathFromUtf8(Path("package/config.ini")),
                                   PathFromUtf8(folder + "/config.ini"));
        const ToolRun sign = Tool("sign-config " + folder + "/config.ini");
        EXPECT_EQ(sign.exitCode, 0) << sign.err;
        // The update history under a folder of that name, named by the environment.
        const ToolRun history = Tool("history --json");
        EXPECT_EQ(history.exitCode, 0) << history.err;
        EXPECT_NE(history.out.find("out.clo"), std::string::npos) << history.out;
        EXPECT_TRUE(exists(folder + "/state/fernwick/history.jsonl"));

        // Emulated machines in a folder of that name, found by the tool there.
        const std::string machines = folder + "/machines";
        std::filesystem::create_directories(PathFromUtf8(machines));
        test::SimulatorProcess simulator(FERNWICK_SIM_PATH, machines, 2, folder + "/record.json");
        ASSERT_TRUE(simulator.Ready());
        const ToolRun scan = Tool("scan --emulator " + machines + " --pid pid_0e18 --json");
        simulator.Stop();
        EXPECT_EQ(scan.exitCode, 0) << scan.err;
        EXPECT_NE(scan.out.find("\"slot\":1"), std::string::npos) << scan.out;
        EXPECT_TRUE(exists(folder + "/record.json"));
    }
}

// Locks another program holds and does not let go cost a wait of their limit,
// never a hang: the history's costs make-stick only its history line (a warning),
// the task controllers' mutex makes it refuse, saying who is busy, before it
// writes anything.
TEST_F(BadInput, HeldLocksCostAWaitOfTheirLimitNotAHang) {
    const std::string history =
        (std::filesystem::path(Path("state")) / "fernwick" / "history.jsonl").string();
    std::filesystem::create_directories(std::filesystem::path(history).parent_path());
    {
        test::HeldFileLock held(history);
        ASSERT_TRUE(held.Held());
        const ToolRun run =
            Tool("make-stick --main " + Path("package/main.ldf") + " " + Path("out/a.clo"));
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_NE(run.err.find("warning: the update history was not written: cannot lock"),
                  std::string::npos)
            << run.err;
        EXPECT_EQ(Names(Path("out")), std::vector<std::string>{"a.clo"});
    }
#ifdef _WIN32
    GTEST_SKIP() << "the task controllers' mutex is the session's: holding it would hold up the "
                    "suites running beside this one";
#else
    // A runtime folder of the test's own, so that the mutex held is no one else's.
    const std::string runtime = Path("runtime");
    std::filesystem::create_directories(runtime);
    ::chmod(runtime.c_str(), 0700);
    const test::ScopedEnvironment ownRuntime("XDG_RUNTIME_DIR", runtime);
    {
        test::HeldNamedMutex held("TaskController");
        ASSERT_TRUE(held.Held());
        const ToolRun run =
            Tool("make-stick --main " + Path("package/main.ldf") + " " + Path("out/b.clo"));
        EXPECT_EQ(run.exitCode, 1) << run.err;
        EXPECT_NE(run.err.find("fernwick-tool: another Fernwick program is busy with a task: "
                               "another program has held " +
                               runtime + "/fernwick-TaskController.lock"),
                  std::string::npos)
            << run.err;
        EXPECT_EQ(Names(Path("out")), std::vector<std::string>{"a.clo"});
    }
#endif
}

// A partial file that is not the run's own (a download in progress beside the
// stick file) stays whole after a write that succeeds and after one that fails;
// the run's own partial file goes, also when the run is interrupted.
TEST_F(BadInput, OnlyTheRunsOwnPartialStickFileGoes) {
    const std::string download(3000000, 'd');
    ASSERT_TRUE(WriteWholeFile(Path("out/film.clo.part"), download));
    const ToolRun run =
        Tool("make-stick --main " + Path("package/main.ldf") + " " + Path("out/a.clo"));
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(Names(Path("out")), (std::vector<std::string>{"a.clo", "film.clo.part"}));
    EXPECT_EQ(Contents(Path("out/film.clo.part")), download);
    std::filesystem::remove(Path("out/a.clo"));
#ifndef _WIN32
    // Its own write fails part way (a file size limit stands for a full drive).
    const ToolRun failed =
        Tool("make-stick --main " + Path("package/main.ldf") + " --user-disk " + Path("out/a.clo"),
             "ulimit -f 1;");
    EXPECT_EQ(failed.exitCode, 1);
    EXPECT_EQ(Names(Path("out")), std::vector<std::string>{"film.clo.part"});
    EXPECT_EQ(Contents(Path("out/film.clo.part")), download);
#endif
    std::filesystem::remove(Path("out/film.clo.part"));

#ifdef _WIN32
    GTEST_SKIP() << "the run is interrupted with POSIX signals";
#else
    // A run long enough to be interrupted: the 12 MB demo package.
    std::string problem;
    ASSERT_TRUE(WriteDemoPackage(Path("demo"), "K61", problem)) << problem;
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        const std::string output = Path("out/demo.clo");
        std::vector<std::string> arguments = {FERNWICK_TOOL_PATH,    "make-stick",  "--main",
                                              Path("demo/main.ldf"), "--user-disk", output};
        std::vector<char*> argv;
        for (std::string& argument : arguments) {
            argv.push_back(argument.data());
        }
        argv.push_back(nullptr);
        pid_t pid = 0;
        ASSERT_EQ(::posix_spawn(&pid, FERNWICK_TOOL_PATH, nullptr, nullptr, argv.data(), environ),
                  0);
        for (int tries = 0; tries < 2000 && Names(Path("out")).empty(); ++tries) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ::kill(pid, signal);
        int status = 0;
        ::waitpid(pid, &status, 0);
        if (WIFEXITED(status)) {
            // It finished before the signal came: nothing to see.
            std::filesystem::remove(output);
            continue;
        }
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal);
        EXPECT_TRUE(Names(Path("out")).empty()) << "left: " << Names(Path("out")).front();
    }
#endif
}

TEST_F(BadInput, FailuresPrintNoMadeUpResultsAndPackageTextsNoControlCharacters) {
    const ToolRun notStick = Tool("unpack-stick " + Path("package/main.ldf"));
    EXPECT_EQ(notStick.exitCode, 1);
    EXPECT_TRUE(notStick.out.empty()) << notStick.out;
    EXPECT_NE(notStick.err.find("not a stick file"), std::string::npos) << notStick.err;

    // A header entry whose reserved field is not zero.
    ASSERT_EQ(
        Tool("make-stick --main " + Path("package/main.ldf") + " " + Path("good.clo")).exitCode, 0);
    std::string bytes = Contents(Path("good.clo"));
    bytes[16 + 8 * 3 + 6] = 1;
    ASSERT_TRUE(WriteWholeFile(Path("damaged.clo"), bytes));
    const ToolRun damaged = Tool("unpack-stick " + Path("damaged.clo"));
    EXPECT_EQ(damaged.exitCode, 1);
    EXPECT_NE(damaged.out.find("entry 3: section 4 (application): DAMAGED header entry"),
              std::string::npos)
        << damaged.out;
    EXPECT_EQ(damaged.out.find(": ok"), std::string::npos)
        << "nothing was checked: " << damaged.out;

    // Texts of a load file carry an escape sequence.
    DemoApplication application;
    application.size = 4096;
    application.text1 = "RED\x1b[31mALERT";
    std::array<std::optional<std::string>, 8> sections;
    sections[kApplicationSection] = BuildDemoApplicationSection(application);
    ASSERT_TRUE(WriteWholeFile(Path("escape.ldf"), BuildPlainLoadFile(2, sections)));
    const ToolRun info = Tool("info " + Path("escape.ldf"));
    EXPECT_EQ(info.out.find('\x1b'), std::string::npos);
    EXPECT_NE(info.out.find("RED\\x1B[31mALERT"), std::string::npos) << info.out;
    const ToolRun json = Tool("info --json " + Path("escape.ldf"));
    EXPECT_NE(json.out.find("\"bootVersion\":null"), std::string::npos) << json.out;
    // The path as given (Windows writes it with its own separators).
    const nlohmann::json parsed = nlohmann::json::parse(json.out, nullptr, false);
    EXPECT_EQ(std::filesystem::path(parsed.value("path", "")).lexically_normal(),
              std::filesystem::path(Path("escape.ldf")).lexically_normal())
        << json.out;

    const ToolRun refused = Tool("info --json " + Path("absent.ldf"));
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.out.find("\"error\":\"cannot open"), std::string::npos) << refused.out;
}

// The JSON output is JSON whatever bytes a path holds: a strict parser takes it,
// the path is there with the bytes that are not UTF-8 replaced, and as it was in
// an escaped form.
TEST_F(BadInput, JsonOutputIsValidForAPathThatIsNotUtf8) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows file names are Unicode: no name holds bytes that are not UTF-8";
#else
    const std::string name = "caf\xe9-\xff\\.ldf"; // Latin-1, a stray byte, a backslash
    ASSERT_TRUE(WriteWholeFile(Path(name), Contents(Path("package/main.ldf"))));
    const std::string folder = Path("pak\xe9");
    std::filesystem::copy(Path("package"), folder);
    const struct {
        const char* name;
        std::string arguments;
        const char* key;
        std::string shown;
        std::string escaped;
    } cases[] = {
        {"info", "info --json \"" + Path(name) + "\"", "path",
         Path("caf\xef\xbf\xbd-\xef\xbf\xbd\\.ldf"), Path("caf\\xE9-\\xFF\\\\.ldf")},
        {"info of a missing file", "info --json \"" + Path(name) + "x\"", "path",
         Path("caf\xef\xbf\xbd-\xef\xbf\xbd\\.ldfx"), Path("caf\\xE9-\\xFF\\\\.ldfx")},
        {"package-info", "package-info --json " + folder, "folder", Path("pak\xef\xbf\xbd"),
         Path("pak\\xE9")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ToolRun run = Tool(c.arguments);
        nlohmann::json output;
        ASSERT_NO_THROW(output = nlohmann::json::parse(run.out)) << run.out;
        EXPECT_EQ(output.value(c.key, ""), c.shown);
        EXPECT_EQ(output.value(std::string(c.key) + "Escaped", ""), c.escaped);
    }
    const ToolRun plain = Tool("info --json " + Path("package/main.ldf"));
    EXPECT_EQ(nlohmann::json::parse(plain.out).count("pathEscaped"), 0u)
        << "a UTF-8 path is given once";
#endif
}

// fernwick-sim and the preview take options the way fernwick-tool does: a value
// after "=" too, numbers of digits only within their range, and a usage error
// (status 2, one line) for anything else.
TEST_F(BadInput, TheSimulatorAndThePreviewParseOptionsStrictly) {
    const std::string dir = " --dir " + Path("sim");
    const struct {
        const char* name;
        std::string program;
        std::string arguments;
        std::string reason;
    } cases[] = {
        {"a number with trailing text", FERNWICK_SIM_PATH, dir + " --machines 3abc",
         "--machines takes 1 to 64"},
        {"trailing text after =", FERNWICK_SIM_PATH, dir + " --machines=3abc",
         "--machines takes 1 to 64"},
        {"no machines", FERNWICK_SIM_PATH, dir + " --machines 0", "--machines takes 1 to 64"},
        {"too many machines", FERNWICK_SIM_PATH, dir + " --machines 65",
         "--machines takes 1 to 64"},
        {"a signed number", FERNWICK_SIM_PATH, dir + " --machines=+3", "--machines takes 1 to 64"},
        {"a number past 32 bits", FERNWICK_SIM_PATH, dir + " --machines 4294967299",
         "--machines takes 1 to 64"},
        {"an empty value", FERNWICK_SIM_PATH, dir + " --machines=", "--machines takes 1 to 64"},
        {"a missing value", FERNWICK_SIM_PATH, dir + " --machines", "--machines needs a value"},
        {"an unknown option", FERNWICK_SIM_PATH, dir + " --machine 3", "unknown option --machine"},
        {"a stray argument", FERNWICK_SIM_PATH, dir + " -- --machines", "unexpected argument"},
        {"no folder", FERNWICK_SIM_PATH, "--machines=2", "--dir is required"},
#ifdef FERNWICK_PREVIEW_PATH
        {"a product index past the last", FERNWICK_PREVIEW_PATH, "--product-index 15",
         "--product-index takes 0 to 14"},
        {"a product index with text", FERNWICK_PREVIEW_PATH, "--product-index=1x",
         "--product-index takes 0 to 14"},
        {"a negative product index", FERNWICK_PREVIEW_PATH, "--product-index=-1",
         "--product-index takes 0 to 14"},
        {"a missing folder", FERNWICK_PREVIEW_PATH, "--out-dir", "--out-dir needs a value"},
        {"a stray argument to the preview", FERNWICK_PREVIEW_PATH, "pages",
         "unexpected argument pages"},
#endif
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ToolRun run = Run(c.program, c.arguments, "QT_QPA_PLATFORM=offscreen");
        EXPECT_EQ(run.exitCode, 2) << run.err;
        EXPECT_NE(run.err.find(c.reason), std::string::npos) << run.err;
        EXPECT_TRUE(run.out.empty()) << run.out;
    }
    EXPECT_FALSE(std::filesystem::exists(Path("sim"))) << "nothing was started";
}

} // namespace
} // namespace fernwick
