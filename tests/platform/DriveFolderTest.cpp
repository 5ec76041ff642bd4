#include "platform/os/DriveFolder.h"
#include "platform/os/BinaryFile.h"
#include "platform/os/OutputFile.h"

#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fernwick {
namespace {

// Bytes a text-mode layer would change or stop at: line ends in both forms, the
// old end-of-file mark, zeros and the top byte.
const std::string kAwkwardBytes("ab\r\ncd\x1a\0ef\n\xff\r\n\0\x1a", 16);

std::string ContentsOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void Put(const std::string& path, const std::string& contents) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << contents;
}

// Reads at an offset give exactly the bytes there, whatever they are, and
// stop short only at the end of the file.
TEST(BinaryFile, ReadsTheBytesAtEachOffsetUntranslated) {
    test::TemporaryFolder folder;
    const std::string path = folder.File("data.bin");
    Put(path, kAwkwardBytes);
    std::string problem;
    const auto file = BinaryFile::OpenForReading(path, &problem);
    ASSERT_TRUE(file) << problem;
    EXPECT_EQ(file->Length(), static_cast<int64_t>(kAwkwardBytes.size()));

    struct Case {
        uint64_t offset;
        size_t length;
        std::string expected;
    };
    const Case cases[] = {
        {0, 4, "ab\r\n"},
        {6, 3, std::string("\x1a\0e", 3)},
        {2, 10, kAwkwardBytes.substr(2, 10)},
        {12, 10, kAwkwardBytes.substr(12)}, // short at the end
        {16, 4, ""},                        // at the end
        {40, 4, ""},                        // past it
    };
    for (const Case& c : cases) {
        std::string buffer(c.length, '?');
        const int64_t got = file->ReadAt(c.offset, buffer.data(), buffer.size());
        ASSERT_EQ(got, static_cast<int64_t>(c.expected.size())) << "at " << c.offset;
        EXPECT_EQ(buffer.substr(0, static_cast<size_t>(got)), c.expected) << "at " << c.offset;
    }
}

TEST(BinaryFile, WholeFilesRoundTripAndAWriteReplacesTheOldFile) {
    test::TemporaryFolder folder;
    const std::string path = folder.File("config.ini");
    Put(path, "old contents that are longer");
    std::string problem;
    ASSERT_TRUE(WriteWholeFile(path, kAwkwardBytes, &problem)) << problem;
    std::string contents;
    ASSERT_TRUE(ReadWholeFile(path, contents, 1024, &problem)) << problem;
    EXPECT_EQ(contents, kAwkwardBytes);
    // Nothing but the file itself is left in the folder.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder.Path())) {
        names.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(names, std::vector<std::string>{"config.ini"});
    EXPECT_FALSE(ReadWholeFile(path, contents, 4, &problem));
    EXPECT_NE(problem.find("larger than 4 bytes"), std::string::npos) << problem;
}

// A path that is no file to read is refused with a reason naming it: the
// system's words for a missing file, or what the path is instead.
TEST(BinaryFile, RefusesWhatIsNoFileWithAReasonNamingThePath) {
    test::TemporaryFolder folder;
    std::filesystem::create_directory(folder.File("sub"));
    const struct {
        std::string path;
        std::string reason;
    } cases[] = {
        {folder.File("missing.bin"), "cannot open " + folder.File("missing.bin") + ": "},
        {folder.File("sub"), folder.File("sub") + " is a folder, not a file"},
    };
    for (const auto& c : cases) {
        std::string problem;
        EXPECT_FALSE(BinaryFile::OpenForReading(c.path, &problem));
        EXPECT_EQ(problem.rfind(c.reason, 0), 0u) << problem;
        if (c.reason.ends_with(": ")) {
            // The system's reason follows, in words.
            EXPECT_GT(problem.size(), c.reason.size() + 3) << problem;
        }
    }
}

// A file made in a drive folder goes where the folder is, never through a link
// someone left at its name; and the read back checks that the name still holds
// the file that was written.
TEST(DriveFolder, ALinkAtTheNameIsReplacedNotWrittenThrough) {
    test::TemporaryFolder folder;
    const std::string outside = folder.File("outside.txt");
    Put(outside, "keep me");
    std::filesystem::create_directory(folder.File("stick"));
    std::error_code error;
    std::filesystem::create_symlink(outside, folder.File("stick/update.clo.part"), error);
    if (error) {
        GTEST_SKIP() << "this system did not let a test make a symbolic link: " << error.message();
    }
    std::string problem;
    const auto stick = DriveFolder::Open(folder.File("stick"), &problem);
    ASSERT_TRUE(stick) << problem;
    EXPECT_EQ(stick->KindOf("update.clo.part"), DriveFolder::EntryKind::Other);
    // Nor is a link opened for reading back, whatever it points at.
    EXPECT_FALSE(stick->OpenAgain("update.clo.part", FileIdentity{}, &problem));

    const auto part = stick->CreateNew("update.clo.part", &problem);
    ASSERT_TRUE(part) << problem;
    ASSERT_TRUE(part->Write(kAwkwardBytes.data(), kAwkwardBytes.size()));
    ASSERT_TRUE(part->Sync());
    EXPECT_EQ(ContentsOf(outside), "keep me");
    EXPECT_EQ(stick->KindOf("update.clo.part"), DriveFolder::EntryKind::RegularFile);

    const auto again = stick->OpenAgain("update.clo.part", part->Identity(), &problem);
    ASSERT_TRUE(again) << problem;
    std::string back(kAwkwardBytes.size(), '?');
    EXPECT_EQ(again->ReadAt(0, back.data(), back.size()),
              static_cast<int64_t>(kAwkwardBytes.size()));
    EXPECT_EQ(back, kAwkwardBytes);
}

// Identity decides: a file that took the name meanwhile is neither read back
// nor removed as if it were the one written, and the file kept is not removed.
TEST(DriveFolder, ReadBackAndRemovalGoByTheFilesIdentity) {
    test::TemporaryFolder folder;
    std::string problem;
    const auto stick = DriveFolder::Open(folder.Path(), &problem);
    ASSERT_TRUE(stick) << problem;
    auto written = stick->CreateNew("a.clo", &problem);
    ASSERT_TRUE(written) << problem;
    ASSERT_TRUE(written->Write("abc", 3) && written->Sync());
    auto other = stick->CreateNew("b.clo", &problem);
    ASSERT_TRUE(other) << problem;
    EXPECT_NE(other->Identity(), written->Identity());

    EXPECT_FALSE(stick->OpenAgain("b.clo", written->Identity(), &problem));
    EXPECT_FALSE(stick->RemoveIfSame("b.clo", written->Identity()));
    const FileIdentity keep = written->Identity();
    EXPECT_FALSE(stick->RemoveRegularFile("a.clo", &keep));
    EXPECT_TRUE(std::filesystem::exists(folder.File("a.clo")));

    // Renamed over the other (closed: Windows replaces no file that is open),
    // while the renamed file itself is still open; then the other's name is gone.
    other.reset();
    ASSERT_TRUE(stick->Rename("a.clo", "b.clo"));
    EXPECT_TRUE(stick->OpenAgain("b.clo", written->Identity(), &problem)) << problem;
    std::vector<std::string> names;
    ASSERT_TRUE(stick->ListNames(names));
    EXPECT_EQ(names, std::vector<std::string>{"b.clo"});
    // (On Windows a removed file's name goes with its last open handle.)
    written.reset();
    EXPECT_TRUE(stick->RemoveIfSame("b.clo", keep));
    EXPECT_EQ(stick->KindOf("b.clo"), DriveFolder::EntryKind::Absent);
}

} // namespace
} // namespace fernwick
