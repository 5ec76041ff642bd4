#include "history/UpdateHistory.h"
#include "platform/os/BinaryFile.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/stat.h>

namespace fernwick {
namespace {

using nlohmann::json;

int ModeOf(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 ? static_cast<int>(status.st_mode & 0777) : -1;
}

TEST(UpdateHistory, AppendsOneLinePerEntryToAPrivateFile) {
    test::TemporaryFolder folder;
    const std::string path = folder.File("state/fernwick/history.jsonl");
    const json first = {{"format", 1},
                        {"kind", "stick"},
                        {"started", "2026-01-01T00:00:00.000Z"},
                        {"note", "two\nlines\x1b[31m and \xff"}};
    const json second = {{"format", 1}, {"kind", "cable"}, {"started", "2026-01-02T00:00:00.000Z"}};
    std::string problem;
    ASSERT_TRUE(AppendHistoryEntry(path, first, problem)) << problem;
    ASSERT_TRUE(AppendHistoryEntry(path, second, problem)) << problem;

    std::string text;
    ASSERT_TRUE(ReadWholeFile(path, text, 1 << 20));
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2) << "control characters are escaped";
    EXPECT_EQ(ModeOf(path), 0600);
    EXPECT_EQ(ModeOf(folder.File("state/fernwick")), 0700);
    std::vector<json> entries;
    int skipped = -1;
    ASSERT_TRUE(ReadHistory(path, entries, &skipped));
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[1], second);
    EXPECT_EQ(entries[0]["note"], "two\nlines\x1b[31m and \xef\xbf\xbd") << "bad UTF-8 replaced";
    EXPECT_EQ(skipped, 0);
}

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
    ASSERT_TRUE(WriteWholeFile(path, "{\"format\":1,\"ki\n" + newer.dump() + "\n" + foreign.dump() +
                                         "\n" + undated.dump() + "\n\"text\"\n\n" + good.dump() +
                                         "\n" + good.dump()));
    std::vector<json> entries;
    int skipped = 0;
    ASSERT_TRUE(ReadHistory(path, entries, &skipped));
    EXPECT_EQ(entries, (std::vector<json>{good, good})) << "the last line has no line end";
    EXPECT_EQ(skipped, 5);
    EXPECT_TRUE(ReadHistory(folder.File("none.jsonl"), entries));
    EXPECT_TRUE(entries.empty());
}

TEST(UpdateHistory, AFolderThatCannotBeMadeIsAReason) {
    test::TemporaryFolder folder;
    ASSERT_TRUE(WriteWholeFile(folder.File("file"), "x"));
    std::string problem;
    EXPECT_FALSE(
        AppendHistoryEntry(folder.File("file/fernwick/history.jsonl"), json::object(), problem));
    EXPECT_NE(problem.find(folder.File("file")), std::string::npos) << problem;
    EXPECT_FALSE(AppendHistoryEntry("", json::object(), problem));
}

TEST(UpdateHistory, LivesInTheUsersStateFolder) {
    const struct {
        const char* state;
        const char* home;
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
    savedState.empty() ? ::unsetenv("XDG_STATE_HOME")
                       : ::setenv("XDG_STATE_HOME", savedState.c_str(), 1);
    savedHome.empty() ? ::unsetenv("HOME") : ::setenv("HOME", savedHome.c_str(), 1);
}

TEST(UpdateHistory, TimesAreUtcWithMilliseconds) {
    EXPECT_EQ(HistoryTime(0), "1970-01-01T00:00:00.000Z");
    EXPECT_EQ(HistoryTime(1797327045123), "2026-12-15T09:30:45.123Z");
}

} // namespace
} // namespace fernwick
