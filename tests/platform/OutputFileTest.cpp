#include "platform/os/OutputFile.h"

#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace fernwick {
namespace {

// Bytes a text-mode layer would change: line ends in both forms, the old
// end-of-file mark, a zero and the top byte.
const std::string kAwkwardBytes("line\r\nnext\nend\x1a\0\xff\r", 17);

std::string ContentsOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool WriteFile(const std::string& path, const std::string& contents) {
    auto file = OutputFile::Create(path);
    return file && file->Write(contents.data(), contents.size()) && file->Sync() && file->Close();
}

// A rename puts the new file in place of an existing one (how a signed
// configuration or a finished stick file replaces the old one), and the old name
// is gone.
TEST(OutputFile, ARenameReplacesTheFileItLandsOn) {
    test::TemporaryFolder folder;
    ASSERT_TRUE(WriteFile(folder.File("config.ini"), "old"));
    ASSERT_TRUE(WriteFile(folder.File("config.ini.new"), "new contents"));

    ASSERT_TRUE(RenameFile(folder.File("config.ini.new"), folder.File("config.ini")));
    EXPECT_EQ(ContentsOf(folder.File("config.ini")), "new contents");
    EXPECT_FALSE(std::filesystem::exists(folder.File("config.ini.new")));

    EXPECT_FALSE(RenameFile(folder.File("missing"), folder.File("config.ini")));
    EXPECT_EQ(ContentsOf(folder.File("config.ini")), "new contents");
}

// Written and read bytes are the bytes given, through the output file and through
// a scratch file alike.
TEST(OutputFile, BytesGoInAndComeOutUnchanged) {
    test::TemporaryFolder folder;
    ASSERT_TRUE(WriteFile(folder.File("main.ldf"), kAwkwardBytes));
    EXPECT_EQ(ContentsOf(folder.File("main.ldf")), kAwkwardBytes);

    auto scratch = ScratchFile::Create("Scratch", folder.Path());
    ASSERT_TRUE(scratch);
    ASSERT_TRUE(scratch->Write(kAwkwardBytes.data(), kAwkwardBytes.size()));
    ASSERT_TRUE(scratch->Rewind());
    std::string back(kAwkwardBytes.size() + 8, '?');
    EXPECT_EQ(scratch->Read(back.data(), back.size()), static_cast<int64_t>(kAwkwardBytes.size()));
    back.resize(kAwkwardBytes.size());
    EXPECT_EQ(back, kAwkwardBytes);
}

// A scratch file leaves nothing behind once it is gone.
TEST(OutputFile, AScratchFileLeavesNothingBehind) {
    test::TemporaryFolder folder;
    {
        auto scratch = ScratchFile::Create("Scratch", folder.Path());
        ASSERT_TRUE(scratch);
        ASSERT_TRUE(scratch->Write("data", 4));
    }
    EXPECT_TRUE(std::filesystem::is_empty(folder.Path()));
}

// Two names of one file are the same file; two files with the same contents are
// not, and neither are a file and a name that does not exist yet.
TEST(OutputFile, SameFileComparesTheFilesNotTheirNames) {
    test::TemporaryFolder folder;
    ASSERT_TRUE(WriteFile(folder.File("stick.bin"), "same"));
    ASSERT_TRUE(WriteFile(folder.File("copy.bin"), "same"));
    std::filesystem::create_directory(folder.File("sub"));

    const struct {
        const char* name;
        std::string first;
        std::string second;
        bool same;
    } cases[] = {
        {"one path", folder.File("stick.bin"), folder.File("stick.bin"), true},
        {"through . and ..", folder.File("stick.bin"), folder.Path() + "/sub/../stick.bin", true},
        {"another file with the same bytes", folder.File("stick.bin"), folder.File("copy.bin"),
         false},
        {"a file and a new name", folder.File("stick.bin"), folder.File("new.bin"), false},
        {"one new name twice", folder.File("new.bin"), folder.Path() + "/./new.bin", true},
#ifdef _WIN32
        {"backslashes", folder.File("stick.bin"),
         std::filesystem::path(folder.File("stick.bin")).make_preferred().string(), true},
#endif
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SameFile(c.first, c.second), c.same);
    }
}

} // namespace
} // namespace fernwick
