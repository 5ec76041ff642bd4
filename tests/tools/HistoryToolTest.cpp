// The update history as fernwick-tool writes and shows it: entries of its cable
// updates and stick files, the history command's text, JSON and filters, and an
// unwritable history that costs nothing.

#include "package/Sha256.h"
#include "platform/os/BinaryFile.h"
#include "tests/support/DemoPackageSuite.h"
#include "tests/support/SimulatorProcess.h"
#include "tests/support/TemporaryFolder.h"
#include "tests/support/ToolRun.h"
#include "tools/demo/DemoPackage.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <functional>
#include <string>
#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace fernwick {
namespace {

using nlohmann::json;
using test::Tool;
using test::ToolRun;

// The demo package is shared by the suite, but the folder is a member, and the framework builds a
// new fixture for each test. Every test therefore starts without a history and sees only entries
// it caused or planted itself.
class HistoryTool : public test::DemoPackageSuite {
protected:
    static void SetUpTestSuite() { WriteDemo("K61"); }

    // The variable that names the folder of the history (on Windows the
    // history is in %LOCALAPPDATA%).
#ifdef _WIN32
    static constexpr const char* kStateVariable = "LOCALAPPDATA=";
#else
    // Ends with the equals sign, so that appending a folder gives a complete NAME=value setting
    // for the tool's environment.
    static constexpr const char* kStateVariable = "XDG_STATE_HOME=";
#endif
    std::string State() const {
        return kStateVariable + folder.File("state");
    }
    // The tool adds fernwick/history.jsonl below the folder the variable names. A test that plants
    // its own history has to create state/fernwick first.
    std::string HistoryPath() const {
        return folder.File("state/fernwick/history.jsonl");
    }
    // An empty environment means the test's own state folder, so a test that does not care still
    // never writes to the history of the user who runs it. A caller that passes a setting replaces
    // the default completely.
    ToolRun Run(const std::string& arguments, const std::string& environment = {}) const {
        return Tool(folder, arguments, {}, environment.empty() ? State() : environment);
    }
    // Reads the entries back through the history command and not from the file, so the tests that
    // use it cover writing and reading together. If the output is not an array, the expectation
    // fails and an empty list is returned, which keeps the conversion from throwing and makes the
    // caller's count fail.
    std::vector<json> Entries() const {
        const ToolRun run = Run("history --json");
        EXPECT_EQ(run.exitCode, 0) << run.err;
        const json entries = json::parse(run.out, nullptr, false);
        EXPECT_TRUE(entries.is_array()) << run.out;
        return entries.is_array() ? entries.get<std::vector<json>>() : std::vector<json>{};
    }

    test::TemporaryFolder folder;
};

// One machine of three fails and the history has to keep the results apart. The entries are
// checked first as JSON, then the failed one as the line of text that a user would see.
TEST_F(HistoryTool, AnUpdateRecordsEachMachinesOwnResult) {
    const std::string sim = folder.File("sim");
    std::filesystem::create_directories(sim);
    // The library turns a braced list into an object when each item is a pair that starts with a
    // string, and into an array otherwise. That is why "machines" becomes an array here while the
    // settings inside it become objects.
    const json config = {
        {"default", json::object()},
        {"machines",
         {json::object(), {{"wrongStatus", {{"0x55", 9}}}}, {{"applicationVersion", 405}}}}};
    ASSERT_TRUE(WriteWholeFile(folder.File("sim.json"), config.dump()));
    test::SimulatorProcess simulator(FERNWICK_SIM_PATH, sim, 3, folder.File("record.json"),
                                     folder.File("sim.json"));
    ASSERT_TRUE(simulator.Ready());
    const ToolRun update = Run("update --emulator " + sim + " --pid pid_0e18 --main " +
                               Demo("main.ldf") + " --version 4.12.3.4");
    simulator.Stop();
    // The tool exits with the failed machine's result; below, only that machine's entry carries 5
    // and the others carry 0.
    EXPECT_EQ(update.exitCode, 5) << update.err;

    std::string mainDigest;
    ASSERT_TRUE(Sha256OfFile(Demo("main.ldf"), mainDigest));
    const std::vector<json> entries = Entries();
    ASSERT_EQ(entries.size(), 3u);
    int failedHere = 0;
    for (const json& entry : entries) {
        const std::string path = entry["machine"]["path"];
        SCOPED_TRACE(path);
        EXPECT_EQ(entry["kind"], "cable");
        EXPECT_EQ(entry["mode"], "tool");
        EXPECT_EQ(entry["machine"]["versionWords"], json({4, 12, 0, 0}));
        EXPECT_EQ(entry["machine"]["bootVersion"], 6);
        EXPECT_TRUE(entry["machine"]["applicationVersion"].is_null()) << "the tool does not ask";
        // Named by the emulated machine's instance, without a version it did not tell.
        EXPECT_NE(path.find("#" + entry["machine"]["name"].get<std::string>() + "#"),
                  std::string::npos);
        // No --boot was given, so the list has to hold the main file alone, with a digest computed
        // here independently of the tool.
        EXPECT_EQ(entry["package"]["files"],
                  json::array({{{"role", "main"}, {"name", "main.ldf"}, {"sha256", mainDigest}}}));
        EXPECT_TRUE(entry["package"]["bootVersion"].is_null()) << "no boot update";
        EXPECT_EQ(entry["newVersionWords"], json({4, 12, 3, 4}));
        EXPECT_EQ(entry["bootUpdate"], false);
        EXPECT_EQ(entry["userDisk"], false);
        // Each machine's own result: the one that failed left the update, the
        // others took it.
        const bool here = path.find("SIM1001") != std::string::npos;
        EXPECT_EQ(entry["result"]["code"], here ? 5 : 0);
        EXPECT_EQ(entry["result"]["failedHere"], here);
        // Both branches are spelled out as json because the two sides of the conditional need a
        // common type. A machine that finished has null here and not an empty object.
        EXPECT_EQ(
            entry["result"]["stoppedAt"],
            here
                ? json({{"phase", "transfer"}, {"section", 7}, {"bootFile", false}, {"percent", 0}})
                : json(nullptr));
        // Adds 1 for the failed machine and 0 for the others. The machine is recognised by its
        // path, so the order of the three entries does not matter.
        failedHere += here;
        // The times are strings of one fixed format, from year down to milliseconds, so comparing
        // the text compares the times.
        EXPECT_LE(entry["started"].get<std::string>(), entry["ended"].get<std::string>());
    }
    EXPECT_EQ(failedHere, 1);

    // The filter is typed in lower case and still has to find SIM1001.
    const ToolRun text = Run("history --machine sim1001");
    EXPECT_EQ(text.exitCode, 0);
    EXPECT_NE(text.out.find("  cable  tool  SIM1001  "), std::string::npos)
        << "the machine by the name the wizard shows: " << text.out;
    EXPECT_NE(
        text.out.find("  4.12.0.0 app - boot 6 -> 4.12.0.0 app 412 boot -  -  failed: a machine "
                      "answered with an unexpected status (5)\n"),
        std::string::npos)
        << text.out;
    // Only one of the three entries passes the filter, and an entry takes exactly one line.
    EXPECT_EQ(std::count(text.out.begin(), text.out.end(), '\n'), 1);
}

// Checks the entry against the finished file itself: its path, size and digest are taken from the
// disk and not from what the tool printed.
TEST_F(HistoryTool, MakeStickRecordsTheFileItWroteAndChecked) {
    const std::string out = folder.File("stick/main.clo");
    std::filesystem::create_directories(folder.File("stick"));
    const ToolRun made = Run("make-stick --main " + Demo("main.ldf") + " --boot " +
                             Demo("bootupdate.ldf") + " " + out);
    ASSERT_EQ(made.exitCode, 0) << made.err;
    const std::vector<json> entries = Entries();
    ASSERT_EQ(entries.size(), 1u);
    const json& entry = entries[0];
    EXPECT_EQ(entry["kind"], "stick");
    EXPECT_EQ(entry["mode"], "tool");
    // The mount point may be null. Then the recorded file name alone has to give the path;
    // otherwise the two are joined without a separator, as in "/media/stick/" and "main.clo".
    const std::string mountPoint =
        entry["drive"]["mountPoint"].is_string() ? entry["drive"]["mountPoint"] : "";
    // The same path (Windows writes it with its own separators).
    EXPECT_EQ(std::filesystem::path(mountPoint + entry["file"]["name"].get<std::string>())
                  .lexically_normal(),
              std::filesystem::path(out).lexically_normal());
    EXPECT_EQ(entry["file"]["size"], std::filesystem::file_size(out));
    std::string digest;
    ASSERT_TRUE(Sha256OfFile(out, digest));
    EXPECT_EQ(entry["file"]["sha256"], digest);
    EXPECT_EQ(entry["sections"], json({7, 6, 4, 1, 0})) << "no user disk, in file order";
    EXPECT_EQ(entry["readBackPassed"], true);
    EXPECT_EQ(entry["package"]["bootVersion"], 7);
    // Compared as a whole, so "problem" has to be present and null when all went well.
    EXPECT_EQ(entry["result"], json({{"ok", true}, {"problem", nullptr}}));
}

TEST_F(HistoryTool, AnUnwritableHistoryCostsTheCommandsNothing) {
    // The state folder is a file: nothing can be made below it.
    ASSERT_TRUE(WriteWholeFile(folder.File("not-a-folder"), "x"));
    // A regular file in place of the folder stops the writing even for a user whose rights
    // override permission bits, so the test does not depend on who runs it.
    const std::string unwritable = kStateVariable + folder.File("not-a-folder");
    const std::string sim = folder.File("sim");
    std::filesystem::create_directories(sim);
    test::SimulatorProcess simulator(FERNWICK_SIM_PATH, sim, 1, folder.File("record.json"));
    ASSERT_TRUE(simulator.Ready());
    const ToolRun update =
        Run("update --emulator " + sim + " --pid pid_0e18 --main " + Demo("main.ldf"), unwritable);
    simulator.Stop();
    const ToolRun stick =
        Run("make-stick --main " + Demo("main.ldf") + " " + folder.File("a.clo"), unwritable);
    // Both commands have to succeed, and the warning has to be the only line on standard error, so
    // the loss of the history is told once and does not hide anything else.
    for (const ToolRun& run : {update, stick}) {
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_NE(run.err.find("fernwick-tool: warning: the update history was not written: "),
                  std::string::npos)
            << run.err;
    }
}

// A history written by several versions over time.
json CableEntry(const std::string& started, const std::string& port, int code) {
    // Only the start, the port within the path and the result code vary. The end equals the start,
    // and the meaning and failedHere stay the same even for code 0, where the text output is
    // expected to say just "ok". There is no machine name, so the path has to be shown unless a
    // test adds one.
    return {{"format", 1},
            {"kind", "cable"},
            {"mode", "production"},
            {"started", started},
            {"ended", started},
            {"machine",
             {{"path", "usb#vid_1a2b&pid_0e18#" + port + "#{x}"},
              {"versionWords", {4, 11, 0, 0}},
              {"applicationVersion", 400},
              {"bootVersion", 6}}},
            {"package",
             {{"product", "K61"},
              {"versionWords", {4, 12, 0, 0}},
              {"applicationVersion", 412},
              {"bootVersion", 7},
              {"files", json::array()}}},
            {"newVersionWords", nullptr},
            {"bootUpdate", true},
            {"userDisk", false},
            {"result",
             {{"code", code}, {"meaning", "a machine did not answer"}, {"failedHere", true}}}};
}

// Plants a history with good and bad lines, oldest first, and expects the good ones in reverse
// order. The same file then serves all the filters, since reading it does not change it.
TEST_F(HistoryTool, ShowsTheReadableEntriesNewestFirstAndFilters) {
    // Entries name their machine as the wizard showed it; older ones have only the path.
    json first = CableEntry("2026-01-02T03:04:05.000Z", "P1", 0);
    first["machine"]["name"] = "P1, v400";
    const json stick = {{"format", 1},
                        {"kind", "stick"},
                        {"mode", "wizard"},
                        {"started", "2026-03-04T10:00:00.000Z"},
                        {"ended", "2026-03-04T10:00:09.000Z"},
                        {"drive", {{"mountPoint", "/media/stick/"}, {"device", "/dev/sdb1"}}},
                        {"file", {{"name", "main.clo"}, {"size", 1234}, {"sha256", "ab"}}},
                        {"sections", {7, 6, 4}},
                        {"readBackPassed", true},
                        {"removed", {"OLD.clo"}},
                        {"package", {{"product", "K61"}}},
                        {"result", {{"ok", true}, {"problem", nullptr}}}};
    const json last = CableEntry("2026-05-06T07:08:09.000Z", "P2", 4);
    // A copy of the last entry that differs only in its format number, so if it is left out, the
    // number is the reason.
    json newer = last;
    newer["format"] = 2;
    // Seven lines: three good entries, one cut off in the middle, an empty one, an array where an
    // object belongs, and one of format 2. Three are counted as skipped, so the empty line is
    // passed over without being counted.
    const std::string lines = first.dump() + "\n{\"format\":1,\"kind\":\"cab\n" + stick.dump() +
                              "\n\n[1,2]\n" + newer.dump() + "\n" + last.dump() + "\n";
    std::filesystem::create_directories(folder.File("state/fernwick"));
    ASSERT_TRUE(WriteWholeFile(HistoryPath(), lines));

    const ToolRun all = Run("history");
    EXPECT_EQ(all.exitCode, 0);
    // The whole text is compared. Times lose their milliseconds and the T and Z, a named machine
    // appears by its name and an unnamed one by its path, and the list of removed files is reduced
    // to its length, 1.
    EXPECT_EQ(all.out,
              "2026-05-06 07:08:09  cable  production  usb#vid_1a2b&pid_0e18#P2#{x}  4.11.0.0 app "
              "400 boot 6 -> 4.12.0.0 app 412 boot 7  K61  failed: a machine did not answer (4)\n"
              "2026-03-04 10:00:00  stick  wizard  /media/stick/main.clo  1234 bytes  sections "
              "7,6,4  read back ok  removed 1 older  K61  ok\n"
              "2026-01-02 03:04:05  cable  production  P1, v400  4.11.0.0 app "
              "400 boot 6 -> 4.12.0.0 app 412 boot 7  K61  ok\n");
    EXPECT_NE(all.err.find("skipped 3 line(s)"), std::string::npos) << all.err;

    // --since includes the moment it names and may stop at the day, the minute or the second. The
    // stick entry starts at 10:00:00 on 2026-03-04, so it stays for that day and drops out for
    // 10:00:01. In the last row the stick is recent enough, but it does not match "usb".
    const struct {
        std::string options;
        std::vector<json> expected;
    } filters[] = {
        {"", {last, stick, first}},
        {"--since 2026-03-04", {last, stick}},
        {"--since 2026-03-04T10:00:01", {last}},
        {"--since 2026-05-06T07:08", {last}},
        {"--since 2027-01-01", {}},
        {"--machine p1", {first}},
        {"--machine usb --since 2026-02-01", {last}},
    };
    for (const auto& filter : filters) {
        SCOPED_TRACE(filter.options);
        const ToolRun run = Run("history --json " + filter.options);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        // Entries have to come out with the content they had in the file, and a filter that
        // matches nothing gives an empty array with exit status 0.
        EXPECT_EQ(json::parse(run.out, nullptr, false), json(filter.expected));
    }
    // A month without a day, a word, an hour of one digit and a stray argument all count as wrong
    // usage. None of them may be taken as no filter.
    for (const char* bad : {"--since 2026-13", "--since yesterday", "--since 2026-01-01T1", "x"}) {
        EXPECT_EQ(Run(std::string("history ") + bad).exitCode, 2) << bad;
    }
}

// What is found at the history's place: the command ends, says why it cannot
// show a history (exit 1), or shows what it can read and counts the rest.
TEST_F(HistoryTool, BadHistoryFilesAreReportedOrSkippedNeverHung) {
    const json good = CableEntry("2026-01-02T03:04:05.000Z", "P1", 0);
    // The brackets are balanced, so this is well-formed JSON. A parser that calls itself for each
    // level could run out of stack on it.
    const std::string deep = std::string(200000, '[') + std::string(200000, ']');
    // Opening a FIFO for reading normally waits for a writer, and none ever comes here, so the
    // tool has to look at the kind of file first. /proc/self/mem counts as a regular file and
    // opens, but reading at address 0 fails. As "self" is resolved by the process that opens the
    // link, the memory is the tool's own.
    const struct {
        const char* name;
        std::function<void(const std::string&)> make;
        int exitCode;
        std::string err; // in stderr
        // How many good entries are expected in the output; it is used only when the exit status
        // is 0.
        size_t entries;
    } cases[] = {
    // Windows has neither FIFOs nor a file whose reading fails part-way.
#ifndef _WIN32
        {"a FIFO", [](const std::string& path) { ::mkfifo(path.c_str(), 0600); }, 1,
         "not a regular file", 0},
        {"a read error (memory that is not mapped)",
         [](const std::string& path) { std::filesystem::create_symlink("/proc/self/mem", path); },
         1, "cannot read", 0},
#endif
        {"a line nested 200000 deep",
         [&](const std::string& path) { WriteWholeFile(path, deep + "\n" + good.dump() + "\n"); },
         0, "skipped 1 line(s)", 1},
        {"a line of 10 MB",
         [&](const std::string& path) {
             // 10 << 20 is 10,485,760 characters within one pair of quotes. The good entry follows
             // on its own line, so the reader has to find the end of the long one to reach it.
             WriteWholeFile(path, "\"" + std::string(10 << 20, 'x') + "\"\n" + good.dump() + "\n");
         },
         0, "skipped 1 line(s)", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the case before left behind. Creating a FIFO or a symbolic link fails if
        // something already has that name.
        std::filesystem::remove_all(folder.File("state"));
        std::filesystem::create_directories(folder.File("state/fernwick"));
        c.make(HistoryPath());
        const ToolRun run = Run("history --json");
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
        EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
        if (c.exitCode == 0) {
            // Builds an array with the good entry repeated as often as the case expects, here
            // once.
            EXPECT_EQ(json::parse(run.out, nullptr, false),
                      json(std::vector<json>(c.entries, good)));
        } else {
            // After a failure standard output stays empty, without even "[]", so it cannot be
            // mistaken for an empty history.
            EXPECT_TRUE(run.out.empty()) << run.out;
        }
    }
}

// No history file has been written yet, which is a normal state: an empty array, status 0 and no
// warning, unlike a file that is there but cannot be read.
TEST_F(HistoryTool, NoHistoryIsAnEmptyOne) {
    const ToolRun run = Run("history --json");
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "[]\n");
    EXPECT_EQ(run.err, "");
}

} // namespace
} // namespace fernwick
