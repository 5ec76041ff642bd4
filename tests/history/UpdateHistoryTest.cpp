/*
 * Tests of an append-only history kept as one JSON object per line, and of the names machines are
 * shown by. Most tests build a file in a temporary folder, append through AppendHistoryEntry, read
 * back through ReadHistory and compare the entries together with the count of skipped lines.
 * Hostile files, a full disk, a held lock and a failing read show that failures come back as a
 * message and leave earlier entries readable. Some tests change state of the whole process (a
 * resource limit, a signal handler, the current clock, environment variables) and put it back
 * afterwards, so they cannot share a process with tests running at the same time.
 */
#include "history/UpdateHistory.h"
#include "history/HistoryFile.h"
#include "history/MachineName.h"
#include "platform/os/BinaryFile.h"
#include "platform/os/Clock.h"
#include "tests/support/HeldLock.h"
#include "tests/support/TemporaryFolder.h"
#include "tests/support/TimeLimit.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#ifdef _WIN32
#include <stdlib.h>
#else
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace fernwick {
namespace {

using nlohmann::json;

#ifndef _WIN32
// Gives only the permission bits. A path that cannot be examined gives -1, which equals no mode,
// so a missing file fails the comparison.
int ModeOf(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 ? static_cast<int>(status.st_mode & 0777) : -1;
}
#endif

TEST(UpdateHistory, AppendsOneLinePerEntryToAPrivateFile) {
    test::TemporaryFolder folder;
    // Neither state nor state/fernwick exists yet: the first append has to make both folders as
    // well as the file.
    const std::string path = folder.File("state/fernwick/history.jsonl");
    // The note holds a line end, an escape character and a byte that is not valid UTF-8. Written
    // raw, the line end would split the entry in two.
    const json first = {{"format", 1},
                        {"kind", "stick"},
                        {"started", "2026-01-01T00:00:00.000Z"},
                        {"note", "two\nlines\x1b[31m and \xff"}};
    const json second = {{"format", 1}, {"kind", "cable"}, {"started", "2026-01-02T00:00:00.000Z"}};
    std::string problem;
    ASSERT_TRUE(AppendHistoryEntry(path, first).Report(&problem)) << problem;
    ASSERT_TRUE(AppendHistoryEntry(path, second).Report(&problem)) << problem;

    std::string text;
    ASSERT_TRUE(ReadWholeFile(path, text, 1 << 20));
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2) << "control characters are escaped";
#ifndef _WIN32
    // (Windows has no modes: files under the user's profile are the user's.)
    EXPECT_EQ(ModeOf(path), 0600);
    EXPECT_EQ(ModeOf(folder.File("state/fernwick")), 0700);
#endif
    // The count starts at -1 so that the 0 expected below has to come from the read itself.
    std::vector<json> entries;
    int skipped = -1;
    ASSERT_TRUE(ReadHistory(path, entries, &skipped));
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[1], second);
    EXPECT_EQ(entries[0]["note"], "two\nlines\x1b[31m and \xef\xbf\xbd") << "bad UTF-8 replaced";
    EXPECT_EQ(skipped, 0);
}

// Damaged or unknown lines cost only themselves: the read still succeeds and returns the good
// ones.
TEST(UpdateHistory, SkipsWhatItCannotRead) {
    test::TemporaryFolder folder;
    const std::string path = folder.File("history.jsonl");
    const json good = {{"format", 1}, {"kind", "cable"}, {"started", "2026-01-02T00:00:00.000Z"}};
    json newer = good;
    newer["format"] = 2;
    json foreign = good;
    foreign["kind"] = "teleport";
    json undated = good;
    undated.erase("started");
    // Eight lines: cut-off JSON, a newer format, an unknown kind, no start time, a bare string, an
    // empty line, and the good entry twice. The first five are counted as skipped, the empty line
    // is not, and equal entries are both kept.
    ASSERT_TRUE(WriteWholeFile(path, "{\"format\":1,\"ki\n" + newer.dump() + "\n" + foreign.dump() +
                                         "\n" + undated.dump() + "\n\"text\"\n\n" + good.dump() +
                                         "\n" + good.dump()));
    std::vector<json> entries;
    int skipped = 0;
    ASSERT_TRUE(ReadHistory(path, entries, &skipped));
    EXPECT_EQ(entries, (std::vector<json>{good, good})) << "the last line has no line end";
    EXPECT_EQ(skipped, 5);
    // A missing file is an empty history, not an error. The vector still holds two entries from
    // the read above, so this also shows that a read clears what it is given.
    EXPECT_TRUE(ReadHistory(folder.File("none.jsonl"), entries));
    EXPECT_TRUE(entries.empty());
}

// Whatever is found at the history's place, an append and a read end (under a
// time limit: a FIFO must not block them), a refused append leaves no fragment,
// and every good entry written after damage is read back.
TEST(UpdateHistory, BadFilesNeitherHangNorLoseEntries) {
    const json good = {{"format", 1}, {"kind", "cable"}, {"started", "2026-01-02T00:00:00.000Z"}};
    // Builds balanced brackets, so depth 3 gives [[[]]]. The text is valid JSON, which leaves the
    // depth as the thing under test.
    const auto nested = [](int depth) {
        return std::string(static_cast<size_t>(depth), '[') +
               std::string(static_cast<size_t>(depth), ']');
    };
    const struct {
        const char* name;
        // Returns nothing because the ASSERT macros can only be used in functions returning void.
        // A failed one leaves just the lambda, and the loop below carries on with the case.
        std::function<void(const std::string&)> make; // puts something at the path
        bool appends;                                 // whether the good entry is taken
        bool reads;
        // Counts the appended entry too. For the fragment, one entry and one skipped line mean
        // that the append began a new line instead of joining the fragment.
        size_t entries; // read back after the append
        int skipped;
    } cases[] = {
#ifndef _WIN32
        // (Windows has neither FIFOs in a folder nor /dev/zero.)
        {"a FIFO", [](const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); },
         false, false, 0, 0},
        {"a link to /dev/zero",
         [](const std::string& path) { ASSERT_EQ(::symlink("/dev/zero", path.c_str()), 0); }, false,
         false, 0, 0},
#endif
        {"a folder",
         [](const std::string& path) { ASSERT_TRUE(std::filesystem::create_directory(path)); },
         false, false, 0, 0},
        {"a fragment without a line end",
         [](const std::string& path) { ASSERT_TRUE(WriteWholeFile(path, "{\"format\":1,\"ki")); },
         true, true, 1, 1},
        {"a line longer than any entry",
         [&](const std::string& path) {
             // The x's alone exceed the longest line by 10. Only that line is dropped: reading
             // picks up again at its line end, so the good entry behind it and the appended one
             // make two.
             ASSERT_TRUE(WriteWholeFile(
                 path, "{\"format\":1,\"kind\":\"cable\",\"started\":\"2026\",\"x\":\"" +
                           std::string(kLongestHistoryLine + 10, 'x') + "\"}\n" + good.dump() +
                           "\n"));
         },
         true, true, 2, 1},
        {"a line nested a hundred thousand deep",
         [&](const std::string& path) { ASSERT_TRUE(WriteWholeFile(path, nested(100000) + "\n")); },
         true, true, 1, 1},
        {"an entry nested deeper than any entry",
         [&](const std::string& path) {
             ASSERT_TRUE(WriteWholeFile(path, "{\"format\":1,\"kind\":\"cable\",\"started\":"
                                              "\"2026\",\"x\":" +
                                                  nested(40) + "}\n"));
         },
         true, true, 1, 1},
        {"brackets inside strings do not count",
         [&](const std::string& path) {
             // The counterpart of the case above: 40 real brackets get a line skipped, while 100
             // inside a string do not. The quote is escaped in the file, so a depth count that
             // took it for the end of the string would go on to count the brace.
             json entry = good;
             entry["x"] = std::string(100, '[') + "\"{";
             ASSERT_TRUE(WriteWholeFile(path, entry.dump() + "\n"));
         },
         true, true, 2, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Set before the file is made and destroyed after the folder, so it spans the whole case.
        test::TimeLimit limit(c.name);
        test::TemporaryFolder folder;
        const std::string path = folder.File("history.jsonl");
        c.make(path);
        std::string problem;
        EXPECT_EQ(AppendHistoryEntry(path, good).Report(&problem), c.appends) << problem;
        std::vector<json> entries;
        int skipped = -1;
        // Without this, the reason left by a refused append would pass for the reason of the read
        // in the check two lines down.
        problem.clear();
        EXPECT_EQ(ReadHistory(path, entries, &skipped).Report(&problem), c.reads);
        EXPECT_EQ(problem.empty(), c.reads) << problem;
        EXPECT_EQ(entries.size(), c.entries);
        if (!entries.empty()) {
            EXPECT_EQ(entries.back(), good);
        }
        // Also holds for reads that fail: they set the count to 0 and do not leave the -1.
        EXPECT_EQ(skipped, c.skipped);
    }
}

// A full disk, played by a file size limit: the line that does not fit is not
// left behind in part, so the next entry is a line of its own.
TEST(UpdateHistory, AShortWriteLeavesTheFileAsItWas) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows has no file size limit to play a full disk with";
#else
    test::TemporaryFolder folder;
    const std::string path = folder.File("history.jsonl");
    const json first = {{"format", 1}, {"kind", "cable"}, {"started", "2026-01-01T00:00:00.000Z"}};
    // Much longer than the 100 bytes of room given below, so a write could get part of the line
    // into the file before it fails.
    json big = first;
    big["note"] = std::string(4096, 'n');
    const json last = {{"format", 1}, {"kind", "stick"}, {"started", "2026-01-03T00:00:00.000Z"}};
    std::string problem;
    ASSERT_TRUE(AppendHistoryEntry(path, first).Report(&problem)) << problem;
    const off_t before = std::filesystem::file_size(path);

    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // By default this signal ends the process when a write passes the limit. Ignored, the write
    // fails with an error that the append can report.
    const auto savedSignal = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // Only the soft limit is lowered. The hard one stays, so the old value can be restored without
    // privileges.
    small.rlim_cur = static_cast<rlim_t>(before + 100);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // The result is kept and checked only after the limit and the handler are back, since both
    // apply to everything the test process writes.
    const bool appended = AppendHistoryEntry(path, big).Report(&problem);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, savedSignal);

    EXPECT_FALSE(appended);
    EXPECT_NE(problem.find(path), std::string::npos) << problem;
    // The same size as before means that whatever part of the big line was written has been cut
    // off again.
    EXPECT_EQ(static_cast<off_t>(std::filesystem::file_size(path)), before);
    ASSERT_TRUE(AppendHistoryEntry(path, last).Report(&problem)) << problem;
    std::vector<json> entries;
    int skipped = -1;
    ASSERT_TRUE(ReadHistory(path, entries, &skipped));
    EXPECT_EQ(entries, (std::vector<json>{first, last}));
    EXPECT_EQ(skipped, 0);
#endif
}

// A history another program keeps locked (stopped, hung) is given up on after
// the limit: the entry is not written, the failure says why, the file is as it
// was, and the next append once the lock is gone works.
TEST(UpdateHistory, ALockHeldPastTheLimitIsGivenUpOn) {
    test::TemporaryFolder folder;
    const std::string path = folder.File("history.jsonl");
    const json first = {{"format", 1}, {"kind", "cable"}, {"started", "2026-01-01T00:00:00.000Z"}};
    const json second = {{"format", 1}, {"kind", "stick"}, {"started", "2026-01-02T00:00:00.000Z"}};
    std::string problem;
    ASSERT_TRUE(AppendHistoryEntry(path, first).Report(&problem)) << problem;
    InstantClock clock;
    // The wait for the lock is measured on this clock, which is how the check below can see that
    // the limit was reached.
    SetCurrentClock(&clock);
    {
        test::HeldFileLock held(path);
        // Without the lock in place the append would succeed, and the failure would seem to lie
        // there.
        ASSERT_TRUE(held.Held());
        EXPECT_FALSE(AppendHistoryEntry(path, second).Report(&problem));
        EXPECT_EQ(problem, "cannot lock " + path + ": another program has held it for 2 s");
        EXPECT_GE(clock.NowMilliseconds(), kHistoryLockMilliseconds);
    }
    SetCurrentClock(nullptr);
    // The lock went with the end of the block, so the same entry that was refused is now taken.
    ASSERT_TRUE(AppendHistoryEntry(path, second).Report(&problem)) << problem;
    std::vector<json> entries;
    ASSERT_TRUE(ReadHistory(path, entries));
    EXPECT_EQ(entries, (std::vector<json>{first, second}));
}

// However large the file, a read keeps only the newest entries within its
// limit, and counts the older ones it left out.
TEST(UpdateHistory, AReadKeepsTheNewestEntriesWithinItsLimit) {
    test::TemporaryFolder folder;
    const std::string path = folder.File("history.jsonl");
    std::string lines;
    // With its line end a line takes 85 bytes, and that of day 8 takes 575. Within 700 bytes, days
    // 9 and 8 fit (660) and day 7 would make 745; 10 bytes hold not even day 9.
    for (int day = 1; day <= 9; ++day) {
        lines += json{{"format", 1},
                      {"kind", "stick"},
                      {"started", "2026-01-0" + std::to_string(day) + "T00:00:00.000Z"},
                      {"note", std::string(day == 8 ? 500 : 10, 'n')}}
                     .dump() +
                 "\n";
    }
    ASSERT_TRUE(WriteWholeFile(path, lines));
    const struct {
        const char* name;
        // The number of entries comes first, then the number of bytes; whichever is reached first
        // ends the selection.
        HistoryReadLimit limit;
        std::vector<int> days; // of the entries kept
    } rows[] = {
        {"no limit reached", {}, {1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {"at most three entries", {3, 1 << 20}, {7, 8, 9}},
        {"at most 700 bytes", {100, 700}, {8, 9}},
        {"not even the newest fits", {100, 10}, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<json> entries;
        int skipped = -1;
        int omitted = -1;
        ASSERT_TRUE(ReadHistory(path, entries, &skipped, &omitted, row.limit));
        std::vector<int> days;
        for (const json& entry : entries) {
            // Character 9 of the start time is the last digit of the day, 7 in 2026-01-07, which
            // is enough because the days run from 1 to 9.
            days.push_back(entry["started"].get<std::string>()[9] - '0');
        }
        EXPECT_EQ(days, row.days);
        // Entries left out for the limit are counted apart from skipped lines, which stay at 0.
        EXPECT_EQ(omitted, 9 - static_cast<int>(row.days.size()));
        EXPECT_EQ(skipped, 0);
    }
}

TEST(UpdateHistory, AReadErrorIsReportedNotTakenForTheEnd) {
    // A regular file whose first read fails (the start of this process's memory
    // is not mapped).
#ifdef _WIN32
    GTEST_SKIP() << "Windows has no file whose reads fail this way (/proc/self/mem)";
#endif
    std::vector<json> entries;
    std::string problem;
    // A reader that took the failed read for the end of the file would report success and an empty
    // history.
    EXPECT_FALSE(ReadHistory("/proc/self/mem", entries).Report(&problem));
    EXPECT_NE(problem.find("cannot read /proc/self/mem"), std::string::npos) << problem;
}

TEST(UpdateHistory, AFolderThatCannotBeMadeIsAReason) {
    test::TemporaryFolder folder;
    // A regular file stands where the path needs a folder, so the folders below it cannot be made.
    ASSERT_TRUE(WriteWholeFile(folder.File("file"), "x"));
    std::string problem;
    EXPECT_FALSE(AppendHistoryEntry(folder.File("file/fernwick/history.jsonl"), json::object())
                     .Report(&problem));
    EXPECT_NE(problem.find(folder.File("file")), std::string::npos) << problem;
    // HistoryFilePath gives an empty path when it finds no place for the history; appending to
    // that fails too.
    EXPECT_FALSE(AppendHistoryEntry("", json::object()).Report(&problem));
}

#ifdef _WIN32
TEST(UpdateHistory, LivesInTheUsersLocalApplicationData) {
    const struct {
        const char* local;
        // Empty when the variable is relative or empty. A separator at the end is not doubled, and
        // slashes within the value stay as they are.
        std::string expected;
    } cases[] = {
        {"C:\\Users\\u\\AppData\\Local", "C:\\Users\\u\\AppData\\Local\\fernwick\\history.jsonl"},
        {"D:/state/", "D:/state\\fernwick\\history.jsonl"},
        {"relative", ""},
        {"", ""},
    };
    const char* saved = std::getenv("LOCALAPPDATA");
    // Copied, because changing the variable may invalidate the pointer from getenv. Setting an
    // empty value removes a variable on Windows, so one that was not set is removed again at the
    // end.
    const std::string savedLocal = saved != nullptr ? saved : "";
    for (const auto& c : cases) {
        ::_putenv_s("LOCALAPPDATA", c.local);
        EXPECT_EQ(HistoryFilePath(), c.expected) << c.local;
    }
    ::_putenv_s("LOCALAPPDATA", savedLocal.c_str());
}
#else
TEST(UpdateHistory, LivesInTheUsersStateFolder) {
    const struct {
        const char* state;
        const char* home;
        // An absolute XDG_STATE_HOME wins; a relative or missing one falls back to .local/state
        // under HOME, and with neither the path is empty.
        std::string expected;
    } cases[] = {
        {"/s", "/h", "/s/fernwick/history.jsonl"},
        {"/s/", "/h", "/s/fernwick/history.jsonl"},
        {"relative", "/h", "/h/.local/state/fernwick/history.jsonl"},
        {nullptr, "/h", "/h/.local/state/fernwick/history.jsonl"},
        {nullptr, nullptr, ""},
    };
    const std::string savedState =
        std::getenv("XDG_STATE_HOME") ? std::getenv("XDG_STATE_HOME") : "";
    const std::string savedHome = std::getenv("HOME") ? std::getenv("HOME") : "";
    for (const auto& c : cases) {
        c.state ? ::setenv("XDG_STATE_HOME", c.state, 1) : ::unsetenv("XDG_STATE_HOME");
        c.home ? ::setenv("HOME", c.home, 1) : ::unsetenv("HOME");
        EXPECT_EQ(HistoryFilePath(), c.expected) << (c.state ? c.state : "-");
    }
    // A variable that was not set was saved as an empty string, so it is unset again and not left
    // set to nothing.
    savedState.empty() ? ::unsetenv("XDG_STATE_HOME")
                       : ::setenv("XDG_STATE_HOME", savedState.c_str(), 1);
    savedHome.empty() ? ::unsetenv("HOME") : ::setenv("HOME", savedHome.c_str(), 1);
}
#endif

TEST(UpdateHistory, TimesAreUtcWithMilliseconds) {
    EXPECT_EQ(HistoryTime(0), "1970-01-01T00:00:00.000Z");
    // The last three digits are the milliseconds. The 1797327045 seconds before them are 20802
    // days and 34245 seconds, which is 09:30:45.
    EXPECT_EQ(HistoryTime(1797327045123), "2026-12-15T09:30:45.123Z");
}

// The name the wizard and the history show a machine by.
TEST(MachineName, TellsWhereTheMachineIsPluggedIn) {
    // Starts with the # that ends the part before it, so the place a machine is plugged in is the
    // third of the parts between # signs.
    const std::string cls = "#{9d2e4c61-7a38-4b05-8e1f-c4a6b3d25f70}";
    const struct {
        const char* name;
        std::string path;
        // Shown only when positive: no value, 0 and -1 all leave out the ", v" part.
        std::optional<int> version;
        std::string expected;
    } cases[] = {
        {"USB port path", "usb#vid_1a2b&pid_0e18#1-2.3" + cls, 412, "USB 1-2.3, v412"},
        {"USB root port", "usb#vid_1a2b&pid_0e18#3-1" + cls, std::nullopt, "USB 3-1"},
        {"emulated instance", "usb#vid_1a2b&pid_0e18#SIM1001" + cls, 400, "SIM1001, v400"},
        {"no application", "usb#vid_1a2b&pid_0e18#SIM1001" + cls, 0, "SIM1001"},
        {"not quite a port path", "usb#vid_1a2b&pid_0e18#1-2." + cls, std::nullopt, "1-2."},
        {"another shape: shown whole", "odd-path", -1, "odd-path"},
        {"empty place", "usb#vid_1a2b&pid_0e18##x", std::nullopt, "usb#vid_1a2b&pid_0e18##x"},
        {"control characters and a long instance",
         "usb#v#SIM\n\x1b[31m" + std::string(60, 'x') + cls, std::nullopt,
         "SIM??[31m" + std::string(31, 'x')},
        {"nothing", "", std::nullopt, "?"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MachineName(c.path, c.version), c.expected);
    }
}

} // namespace
} // namespace fernwick
