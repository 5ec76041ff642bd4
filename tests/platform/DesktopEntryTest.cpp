/*
 * Checks how a desktop entry's launch command is read from a file and split into arguments. The
 * splitting test works on strings alone, while the reading tests write their files into a
 * temporary folder of their own. The last test puts each row's content at one shared path, so a
 * row must clear that path before making its own.
 */
#include "platform/os/DesktopEntry.h"
#include "platform/os/BinaryFile.h"
#include "tests/support/TemporaryFolder.h"
#include "tests/support/TimeLimit.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace fernwick {
namespace {

// Field codes such as %U vanish, and an argument made of nothing else goes with them, while %%
// gives one percent sign: "100%% %f x%iy" becomes "100%" and "xy". A quoted empty string stays as
// an empty argument, but an unclosed quote yields no arguments, not even those before it.
TEST(DesktopEntry, SplitsExecAsLaunchersDo) {
    using Arguments = std::vector<std::string>;
    // The C++ literals escape once more: four backslashes here are two in the Exec value, which
    // inside quotes stand for one.
    const struct {
        std::string exec;
        Arguments expected;
    } cases[] = {
        {"/opt/sb/StitchBridge %U", {"/opt/sb/StitchBridge"}},
        {"wine \"C:\\\\Program Files\\\\SB\\\\StitchBridge.exe\" --tray",
         {"wine", "C:\\Program Files\\SB\\StitchBridge.exe", "--tray"}},
        {"  a   b\tc ", {"a", "b", "c"}},
        {"run \"\" 100%% %f x%iy", {"run", "", "100%", "xy"}},
        {"say \"\\\"quoted\\\" \\$HOME\"", {"say", "\"quoted\" $HOME"}},
        {"unclosed \"quote", {}},
        {"", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SplitDesktopExec(c.exec), c.expected) << c.exec;
    }
}

TEST(DesktopEntry, ReadsExecOfTheDesktopEntryGroup) {
    test::TemporaryFolder folder;
    const std::string path = folder.File("a.desktop");
    // The action group's Exec comes first and must be passed over. Blanks around key and value are
    // dropped and \s becomes a space, but %U stays, since reading does not split.
    ASSERT_TRUE(WriteWholeFile(path, "# comment\n[Desktop Action x]\nExec=wrong\n"
                                     "[Desktop Entry]\nName=A\n Exec = /opt/a\\sb %U \n"));
    EXPECT_EQ(ReadDesktopEntryExec(path), "/opt/a b %U");
    EXPECT_EQ(ReadDesktopEntryExec(folder.File("none.desktop")), "");
}

// What decides whether an autostart entry starts, and files that are no entry at
// all; each read ends (under a time limit: a FIFO must not block it).
TEST(DesktopEntry, ReadsOnlyASmallRegularFile) {
    test::TemporaryFolder folder;
    const std::string path = folder.File("a.desktop");
    const std::string group = "[Desktop Entry]\n";
    const struct {
        const char* name;
        std::function<void()> make;
        bool read;
        std::string exec;
        // These defaults are also what an entry must still hold after a refused read.
        std::string tryExec = {};
        bool hidden = false;
        bool enabled = true;
    } cases[] = {
#ifndef _WIN32
        // (Windows has neither FIFOs in a folder nor /dev/zero.)
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }, false, ""},
        {"a link to /dev/zero", [&] { ASSERT_EQ(::symlink("/dev/zero", path.c_str()), 0); }, false,
         ""},
#endif
        {"a folder", [&] { ASSERT_TRUE(std::filesystem::create_directory(path)); }, false, ""},
        {"missing", [] {}, false, ""},
        {"hidden, turned off, with TryExec",
         [&] {
             ASSERT_TRUE(WriteWholeFile(path, group + "Exec=a\nHidden=true\nTryExec=b c\n"
                                                      "X-GNOME-Autostart-enabled=false\n"));
         },
         true, "a", "b c", true, false},
        {"other values keep it on",
         [&] {
             ASSERT_TRUE(WriteWholeFile(path, group + "Exec=a\nHidden=false\n"
                                                      "X-GNOME-Autostart-enabled=true\n"));
         },
         true, "a"},
        {"the values of another group do not count",
         [&] {
             ASSERT_TRUE(WriteWholeFile(path, group + "Exec=a\n[Desktop Action x]\nHidden=true\n"));
         },
         true, "a"},
        {"only the first 64 KiB are read",
         [&] {
             // The name alone uses up the limit, so Exec lies beyond it; the read still succeeds,
             // with an empty command.
             ASSERT_TRUE(WriteWholeFile(
                 path, group + "Name=" + std::string(kMaxDesktopEntrySize, 'n') + "\nExec=late\n"));
         },
         true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes a link itself, not its target, and accepts an absent path.
        std::filesystem::remove_all(path);
        c.make();
        test::TimeLimit limit(c.name);
        DesktopEntry entry;
        EXPECT_EQ(ReadDesktopEntry(path, entry), c.read);
        EXPECT_EQ(entry.exec, c.exec);
        EXPECT_EQ(entry.tryExec, c.tryExec);
        EXPECT_EQ(entry.hidden, c.hidden);
        EXPECT_EQ(entry.autostartEnabled, c.enabled);
    }
}

} // namespace
} // namespace fernwick
