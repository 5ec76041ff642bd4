#include "platform/os/PathText.h"

#include <gtest/gtest.h>

#include <string>

namespace fernwick {
namespace {

// Where a file's folder ends and how a name joins it, for the paths users write:
// relative, from the root, and on Windows with a drive or a share and either
// separator.
TEST(PathText, FindsTheFolderAndJoinsWithTheCallersSeparator) {
    const struct {
        std::string path;
        std::string folder;
        bool absolute;
    } cases[] = {
        {"update.clo", ".", false},
        {"pkg/sub/main.ldf", "pkg/sub", false},
#ifdef _WIN32
        // From the root of the current drive: not absolute there.
        {"/update.clo", "/", false},
        {"/media/stick/update.clo", "/media/stick", false},
        {"E:\\update.clo", "E:\\", true},
        {"E:/update.clo", "E:/", true},
        {"Z:\\tmp\\pkg\\main.ldf", "Z:\\tmp\\pkg", true},
        {"pkg\\sub\\main.ldf", "pkg\\sub", false},
        {"C:\\Temp\\x/stick/w.clo", "C:\\Temp\\x/stick", true},
        {"\\\\server\\share\\file", "\\\\server\\share\\", true},
#else
        {"/update.clo", "/", true},
        {"/media/stick/update.clo", "/media/stick", true},
#endif
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FolderOfPath(c.path), c.folder) << c.path;
        EXPECT_EQ(IsAbsolutePath(c.path), c.absolute) << c.path;
    }

    const struct {
        std::string folder;
        std::string joined;
    } joins[] = {
        {"", "n"},
        {"/", "/n"},
        {"pkg/sub", "pkg/sub/n"},
#ifdef _WIN32
        {"pkg", "pkg\\n"},
        {"E:\\", "E:\\n"},
        {"Z:\\tmp\\pkg", "Z:\\tmp\\pkg\\n"},
        {"C:\\Temp\\x/stick", "C:\\Temp\\x/stick/n"},
#else
        {"pkg", "pkg/n"}, {"a\\b", "a\\b/n"}, // a backslash is part of a name on Linux
#endif
    };
    for (const auto& j : joins) {
        EXPECT_EQ(JoinPath(j.folder, "n"), j.joined) << j.folder;
    }
}

// Names outside ASCII pass through the file system library unchanged.
TEST(PathText, Utf8SurvivesTheFileSystemLibrary) {
    const std::string name = "Stick \xc3\xa4\xe2\x82\xac/d\xc3\xa9mo.clo";
    EXPECT_EQ(Utf8FromPath(PathFromUtf8(name)), name);
}

} // namespace
} // namespace fernwick
