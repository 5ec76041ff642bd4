// fernwick-stringc (FERNWICK_STRINGC_PATH) on small tables of the test's own: the
// names a table gives its ids become the header the code includes, and a table
// whose names could not all stand in that header stops the build.

#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace fernwick {
namespace {

// What one run of the compiler left behind. exitCode becomes -1 when the shell did not exit
// normally, and `ids` is empty when no header was written, as ReadFile gives an empty text for a
// file it cannot open.
struct CompilerRun {
    int exitCode = -1;
    std::string error;
    std::string ids; // the header written, if any
};

std::string ReadFile(const std::string& path) {
    std::ifstream input(path, std::ios::binary);
    std::ostringstream contents;
    contents << input.rdbuf();
    return contents.str();
}

// Writes each table into `folder` and compiles them, with the ids header.
CompilerRun Compile(const test::TemporaryFolder& folder, const std::vector<std::string>& tables) {
    // Built by appending: GCC 12 misreads a chain of + on a string literal as a
    // bounds overrun.
    std::string command = "timeout 60 ";
    // The paths go into the shell command unquoted, so none may hold a space. A run that hangs is
    // ended after 60 seconds and gives exit code 124, which neither test accepts.
    command += FERNWICK_STRINGC_PATH;
    command += " --ids " + folder.File("StringIds.h");
    command += " " + folder.File("Data.cpp");
    for (size_t i = 0; i < tables.size(); ++i) {
        const std::string path = folder.File("table" + std::to_string(i) + ".strings");
        // The unnamed stream closes at the end of this statement, so the table is on disk before
        // the compiler starts.
        std::ofstream(path, std::ios::binary) << tables[i];
        command += " " + path;
    }
    const std::string errorPath = folder.File("stderr.txt");
    const int status = std::system((command + " 2>" + errorPath).c_str());
    CompilerRun run;
    // std::system gives a wait status, not an exit code: on Linux an exit with 1 arrives here as
    // 256.
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.error = ReadFile(errorPath);
    run.ids = ReadFile(folder.File("StringIds.h"));
    return run;
}

// A line "# = name" names the next entry: kStrGreetingTitle goes to 130, kStr_Second2 to 342
// although its line is indented, and "# page title" is a plain comment. The second table may
// repeat id 130 without a name.
TEST(StringCompiler, NamesAboveEntriesBecomeConstantsOfTheirIds) {
    test::TemporaryFolder folder;
    const CompilerRun run = Compile(folder, {"@language 1033\n"
                                             "# page title\n"
                                             "# = kStrGreetingTitle\n"
                                             "130 = \"Welcome!\"\n"
                                             "131 = \"not named\"\n"
                                             "  # = kStr_Second2\n"
                                             "342 = \".\"\n",
                                             "@language 1031\n"
                                             "130 = \"Willkommen!\"\n"});
    ASSERT_EQ(run.exitCode, 0) << run.error;
    EXPECT_NE(run.ids.find("constexpr int kStrGreetingTitle = 130;\n"), std::string::npos)
        << run.ids;
    EXPECT_NE(run.ids.find("constexpr int kStr_Second2 = 342;\n"), std::string::npos) << run.ids;
    // Looks for the number anywhere in the header, so no other id here may contain 131.
    EXPECT_EQ(run.ids.find("131"), std::string::npos) << "an entry without a name gets none";
}

TEST(StringCompiler, RefusesANameTheHeaderCouldNotHold) {
    const struct {
        const char* label;
        std::vector<std::string> tables;
        const char* error; // a part of what it says, after the file and line
    } kCases[] = {
        {"the same name for two entries",
         {"@language 1033\n# = kStrTitle\n130 = \"a\"\n# = kStrTitle\n131 = \"b\"\n"},
         ":4: the name kStrTitle is already given at "},
        {"the same name in two tables",
         {"@language 1033\n# = kStrTitle\n130 = \"a\"\n",
          "@language 1031\n# = kStrTitle\n131 = \"b\"\n"},
         ":2: the name kStrTitle is already given at "},
        {"two names for one id in two tables",
         {"@language 1033\n# = kStrTitle\n130 = \"a\"\n",
          "@language 1031\n# = kStrHeading\n130 = \"b\"\n"},
         ":2: id 130 already has the name kStrTitle"},
        {"a name starting with a digit",
         {"@language 1033\n# = 2ndTitle\n130 = \"a\"\n"},
         ":2: \"2ndTitle\" is not a name"},
        {"a name with a hyphen", {"@language 1033\n# = kStr-Title\n130 = \"a\"\n"}, ":2: \""},
        {"a name of two words", {"@language 1033\n# = kStr Title\n130 = \"a\"\n"}, ":2: \""},
        {"an empty name", {"@language 1033\n# =\n130 = \"a\"\n"}, ":2: \"\" is not a name"},
        {"two names above one entry",
         {"@language 1033\n# = kStrA\n# = kStrB\n130 = \"a\"\n"},
         ":3: a second name for the same entry"},
        {"a name at the end of the table",
         {"@language 1033\n130 = \"a\"\n# = kStrA\n"},
         ":3: the name kStrA stands above no entry"},
        {"a name above the language line",
         {"# = kStrA\n@language 1033\n130 = \"a\"\n"},
         ":1: the name kStrA stands above no entry"},
    };
    for (const auto& row : kCases) {
        SCOPED_TRACE(row.label);
        // A new folder for each row, so a header left by one run cannot be read as the next one's.
        test::TemporaryFolder folder;
        const CompilerRun run = Compile(folder, row.tables);
        // 1 is the compiler's own refusal; a crash or the time-out gives another code.
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_NE(run.error.find(row.error), std::string::npos) << run.error;
    }
}

} // namespace
} // namespace fernwick
