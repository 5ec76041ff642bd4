#include "platform/os/DesktopEntry.h"
#include "platform/os/BinaryFile.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

namespace fernwick {
namespace {

TEST(DesktopEntry, SplitsExecAsLaunchersDo) {
    using Arguments = std::vector<std::string>;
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
    ASSERT_TRUE(WriteWholeFile(path, "# comment\n[Desktop Action x]\nExec=wrong\n"
                                     "[Desktop Entry]\nName=A\n Exec = /opt/a\\sb %U \n"));
    EXPECT_EQ(ReadDesktopEntryExec(path), "/opt/a b %U");
    EXPECT_EQ(ReadDesktopEntryExec(folder.File("none.desktop")), "");
}

} // namespace
} // namespace fernwick
