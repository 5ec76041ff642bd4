// What `cmake --install` puts into a prefix, file by file, and the desktop
// entry and metainfo as the ecosystem's validators see them.

#include "platform/os/BinaryFile.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace fernwick {
namespace {

// Returns the exit status of the command line, 0 to 255, or -1 when the shell did not exit by
// itself, for instance because a signal ended it. The raw value of std::system holds both cases
// packed together (an exit with 3 arrives as 0x300), so it has to go through the wait macros
// before a comparison.
int Shell(const std::string& command) {
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The install runs once and all tests look at the same tree. A test must not write below prefix_,
// because PutsEveryFileInItsPlace compares the full list of files there and would count the
// addition.
class InstallTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The umask is set inside the child shell, so the test process keeps its own. A failure is
        // only remembered here; SetUp reports it for each test.
        prefix_ = new test::TemporaryFolder();
        // Under a umask that keeps nothing back: the modes must come from the
        // install itself.
        installed_ =
            Shell("umask 000 && " + std::string(FERNWICK_CMAKE_COMMAND) + " --install " +
                  FERNWICK_BUILD_DIR + " --prefix " + prefix_->Path() + " >/dev/null") == 0;
    }
    static void TearDownTestSuite() {
        delete prefix_;
        prefix_ = nullptr;
    }
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test goes on to examine
    // a half-filled prefix.
    void SetUp() override { ASSERT_TRUE(installed_) << "cmake --install failed"; }

    static std::string Installed(const std::string& path) { return prefix_->File(path); }
    // An ASSERT cannot be used in a function that returns a value. A failed read is therefore
    // recorded and the caller carries on with whatever `text` holds.
    static std::string Text(const std::string& path) {
        std::string text;
        EXPECT_TRUE(ReadWholeFile(Installed(path), text, 1 << 20)) << path;
        return text;
    }

    static test::TemporaryFolder* prefix_;
    static bool installed_;
};

test::TemporaryFolder* InstallTest::prefix_ = nullptr;
bool InstallTest::installed_ = false;

TEST_F(InstallTest, PutsEveryFileInItsPlace) {
    std::vector<std::string> expected = {
        "bin/fernwick",
        "bin/fernwick-sim",
        "bin/fernwick-tool",
        "lib/udev/rules.d/70-fernwick.rules",
        "share/applications/org.fernwick.Fernwick.desktop",
        "share/doc/fernwick/changelog.gz",
        "share/doc/fernwick/copyright",
        "share/man/man1/fernwick-sim.1.gz",
        "share/man/man1/fernwick-tool.1.gz",
        "share/man/man1/fernwick.1.gz",
        "share/metainfo/org.fernwick.Fernwick.metainfo.xml",
    };
    // Each size adds two paths, for 16 the folders 16x16 and 16x16@2. Seven sizes give 14 icons,
    // which with the 11 names above makes 25 files.
    for (const char* size : {"16", "24", "32", "48", "64", "128", "256"}) {
        const std::string folder = std::string("share/icons/hicolor/") + size + "x" + size;
        expected.push_back(folder + "/apps/org.fernwick.Fernwick.png");
        expected.push_back(folder + "@2/apps/org.fernwick.Fernwick.png");
    }
    // Directory iteration has no defined order, so both lists are sorted. Comparing them whole
    // catches a surplus file as well as a missing one.
    std::sort(expected.begin(), expected.end());
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(prefix_->Path())) {
        if (entry.is_regular_file()) {
            found.push_back(std::filesystem::relative(entry.path(), prefix_->Path()).string());
        }
    }
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, expected);
    for (const char* program : {"bin/fernwick", "bin/fernwick-tool", "bin/fernwick-sim"}) {
        const auto permissions = std::filesystem::status(Installed(program)).permissions();
        EXPECT_NE(permissions & std::filesystem::perms::others_exec, std::filesystem::perms::none)
            << program;
    }
    // This second walk includes the directories, which the list above leaves out. symlink_status
    // looks at a link itself, and Linux reports 0777 for one, so a symbolic link in the tree would
    // fail here.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(prefix_->Path())) {
        const auto permissions = entry.symlink_status().permissions();
        EXPECT_EQ(permissions &
                      (std::filesystem::perms::group_write | std::filesystem::perms::others_write),
                  std::filesystem::perms::none)
            << entry.path() << " can be written by others";
    }
    // Starting the installed program shows that it runs from the prefix and not just from the
    // build tree.
    EXPECT_EQ(Shell(Installed("bin/fernwick-tool") + " --version >/dev/null"), 0);
    EXPECT_EQ(Shell("gzip -t " + Installed("share/doc/fernwick/changelog.gz")), 0);
}

TEST_F(InstallTest, TheManualPagesAreMadeFromTheProgramsOwnHelp) {
    const std::string page = Installed("share/man/man1/fernwick-tool.1.gz");
    // The unpacked page goes to a folder of its own, to keep it out of the shared prefix.
    test::TemporaryFolder folder;
    ASSERT_EQ(Shell("gzip -dc " + page + " > " + folder.File("page")), 0);
    std::string troff;
    ASSERT_TRUE(ReadWholeFile(folder.File("page"), troff, 1 << 20));
    // With position 0, rfind can match only at the very start, so this tests a prefix.
    EXPECT_EQ(troff.rfind(".TH FERNWICK-TOOL 1 ", 0), 0u);
    EXPECT_NE(troff.find("\n.SH NAME\nfernwick-tool \\- "), std::string::npos);
    EXPECT_NE(troff.find("\nfernwick\\-tool COMMAND [ARGUMENTS]\n"), std::string::npos);
    EXPECT_NE(troff.find("\\-\\-emulator DIR"), std::string::npos) << "hyphens are minus signs";
    for (const char* command : {"sign-config", "package-info", "info", "demo-package", "make-stick",
                                "unpack-stick", "scan", "update", "check", "history"}) {
        // The line breaks on both sides demand a heading of exactly this name; a longer command
        // that merely begins with it does not count.
        EXPECT_NE(troff.find(std::string("\n.SS ") + command + "\n"), std::string::npos) << command;
    }
    // Only the page's own requests: a help line that began with "." or "'" would
    // otherwise be taken for one and vanish from the page.
    const std::vector<std::string> requests = {".TH", ".SH", ".SS", ".nf", ".fi", ".PP", ".BR"};
    std::size_t start = 0;
    while (start < troff.size()) {
        std::size_t end = troff.find('\n', start);
        // A last line without a line break ends at the end of the text; start then becomes size +
        // 1 and the loop stops.
        end = end == std::string::npos ? troff.size() : end;
        const std::string line = troff.substr(start, end - start);
        if (!line.empty() && (line[0] == '.' || line[0] == '\'')) {
            // ".SH NAME" gives ".SH". A request without arguments, such as ".nf", has no space, so
            // find returns npos and substr keeps the whole line.
            const std::string request = line.substr(0, line.find(' '));
            EXPECT_NE(std::find(requests.begin(), requests.end(), request), requests.end()) << line;
        }
        start = end + 1;
    }
}

TEST_F(InstallTest, TheDesktopEntryAndMetainfoValidate) {
    const std::string entry = Installed("share/applications/org.fernwick.Fernwick.desktop");
    // --no-net below keeps appstreamcli from checking web addresses, so the result does not depend
    // on a connection.
    EXPECT_EQ(Shell("desktop-file-validate " + entry), 0);
    EXPECT_EQ(Shell("appstreamcli validate --no-net " +
                    Installed("share/metainfo/org.fernwick.Fernwick.metainfo.xml") + " >/dev/null"),
              0);
    const std::string text = Text("share/applications/org.fernwick.Fernwick.desktop");
    // Enclosing line breaks make this a match of the whole line, so a second category would fail
    // it.
    EXPECT_NE(text.find("\nCategories=Utility;\n"), std::string::npos);
    EXPECT_NE(text.find("\nExec=fernwick %f\n"), std::string::npos);
    for (const char* language : {"de", "es", "fr", "it", "nl"}) {
        for (const char* key : {"Name", "Comment"}) {
            EXPECT_NE(text.find("\n" + std::string(key) + "[" + language + "]="), std::string::npos)
                << key << " in " << language;
        }
    }
    const std::string metainfo = Text("share/metainfo/org.fernwick.Fernwick.metainfo.xml");
    // The macro must be a string literal to be joined here. The closing quote keeps a version 1.2
    // from matching 1.20.
    EXPECT_NE(metainfo.find("<release version=\"" FERNWICK_VERSION "\""), std::string::npos);
}

TEST_F(InstallTest, TheUdevRuleGrantsTheMachinesVendorToTheLoggedInUser) {
    const std::string rule = Text("lib/udev/rules.d/70-fernwick.rules");
    EXPECT_NE(rule.find("ATTR{idVendor}==\"" FERNWICK_USB_VENDOR_HEX "\""), std::string::npos)
        << rule;
    // This looks for the pattern as written in the rule. As a udev pattern it covers 0e10 to 0e18.
    EXPECT_NE(rule.find("ATTR{idProduct}==\"0e1[0-8]\""), std::string::npos);
    EXPECT_NE(rule.find("TAG+=\"uaccess\""), std::string::npos);
    // The search covers the whole text, so even a remark in the rules file that contains this word
    // fails the test.
    EXPECT_EQ(rule.find("MODE"), std::string::npos) << "access by seat, not for everyone";
}

} // namespace
} // namespace fernwick
