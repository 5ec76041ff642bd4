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

// A file made in a drive folder has a name nothing in the folder had: whatever
// is there (a link pointing outside, a FIFO, another run's file of the same
// stem) is neither removed, nor followed, nor opened. A link is not read back,
// whatever it points at, and the read back checks that the name still holds the
// file that was written.
TEST(DriveFolder, AFileOfItsOwnLeavesWhatIsInTheFolderAlone) {
    test::TemporaryFolder folder;
    const std::string outside = folder.File("outside.txt");
    Put(outside, "keep me");
    std::filesystem::create_directory(folder.File("stick"));
    Put(folder.File("stick/update.clo.part"), "another run's");
    // (Wine lets no test make a symbolic link: there the rest runs without one.)
    std::error_code error;
    std::filesystem::create_symlink(outside, folder.File("stick/update.clo.link"), error);
    const bool linked = !error;
    std::string problem;
    const auto stick = DriveFolder::Open(folder.File("stick"), &problem);
    ASSERT_TRUE(stick) << problem;
    if (linked) {
        EXPECT_EQ(stick->KindOf("update.clo.link"), DriveFolder::EntryKind::Other);
        EXPECT_FALSE(stick->OpenAgain("update.clo.link", FileIdentity{}, &problem));
    }

    const auto part = stick->CreateOwn("update.clo.", ".part", &problem);
    ASSERT_TRUE(part) << problem;
    const auto other = stick->CreateOwn("update.clo.", ".part", &problem);
    ASSERT_TRUE(other) << problem;
    EXPECT_NE(part->Name(), other->Name());
    EXPECT_TRUE(part->Name().starts_with("update.clo.") && part->Name().ends_with(".part"))
        << part->Name();
    ASSERT_TRUE(part->Write(kAwkwardBytes.data(), kAwkwardBytes.size()));
    ASSERT_TRUE(part->Sync());
    EXPECT_EQ(ContentsOf(outside), "keep me");
    EXPECT_EQ(ContentsOf(folder.File("stick/update.clo.part")), "another run's");
    EXPECT_EQ(stick->KindOf(part->Name()), DriveFolder::EntryKind::RegularFile);

    const auto again = stick->OpenAgain(part->Name(), part->Identity(), &problem);
    ASSERT_TRUE(again) << problem;
    std::string back(kAwkwardBytes.size(), '?');
    EXPECT_EQ(again->ReadAt(0, back.data(), back.size()),
              static_cast<int64_t>(kAwkwardBytes.size()));
    EXPECT_EQ(back, kAwkwardBytes);
}

// Identity decides: a file that took the name meanwhile is neither read back
// nor removed nor renamed into place as if it were the one written, and the file
// kept is not removed.
TEST(DriveFolder, ReadBackRenameAndRemovalGoByTheFilesIdentity) {
    test::TemporaryFolder folder;
    std::string problem;
    const auto stick = DriveFolder::Open(folder.Path(), &problem);
    ASSERT_TRUE(stick) << problem;
    auto written = stick->CreateOwn("a.clo.", ".part", &problem);
    ASSERT_TRUE(written) << problem;
    ASSERT_TRUE(written->Write("abc", 3) && written->Sync());
    auto other = stick->CreateOwn("b.clo.", ".part", &problem);
    ASSERT_TRUE(other) << problem;
    EXPECT_NE(other->Identity(), written->Identity());

    EXPECT_FALSE(stick->OpenAgain(other->Name(), written->Identity(), &problem));
    EXPECT_FALSE(stick->RemoveIfSame(other->Name(), written->Identity()));
    const FileIdentity keep = written->Identity();
    EXPECT_FALSE(stick->RemoveRegularFile(written->Name(), &keep));
    EXPECT_EQ(stick->KindOf(written->Name()), DriveFolder::EntryKind::RegularFile);

    // The other file renamed into place first (and closed: Windows replaces no
    // file that is open); the written one then replaces it while it is itself
    // still open, and only the final name is left.
    ASSERT_TRUE(stick->RenameOwn(*other, "b.clo", &problem)) << problem;
    other.reset();
    const std::string writtenName = written->Name();
    ASSERT_TRUE(stick->RenameOwn(*written, "b.clo", &problem)) << problem;
    EXPECT_TRUE(stick->OpenAgain("b.clo", keep, &problem)) << problem;
    std::vector<std::string> names;
    ASSERT_TRUE(stick->ListNames(names));
    EXPECT_EQ(names, std::vector<std::string>{"b.clo"});
    // Renamed already: its old name holds nothing of it.
    EXPECT_FALSE(stick->RenameOwn(*written, "c.clo", &problem));
    EXPECT_NE(problem.find("no longer the file that was written"), std::string::npos) << problem;
    EXPECT_EQ(stick->KindOf(writtenName), DriveFolder::EntryKind::Absent);
    // (On Windows a removed file's name goes with its last open handle.)
    written.reset();
    EXPECT_TRUE(stick->RemoveIfSame("b.clo", keep));
    EXPECT_EQ(stick->KindOf("b.clo"), DriveFolder::EntryKind::Absent);
}

// The folder tells the device it is on, the same for every folder of one file
// system, as a drive's device number does.
TEST(DriveFolder, TellsTheDeviceItIsOn) {
    test::TemporaryFolder folder;
    std::filesystem::create_directory(folder.File("sub"));
    std::string problem;
    const auto top = DriveFolder::Open(folder.Path(), &problem);
    const auto sub = DriveFolder::Open(folder.File("sub"), &problem);
    ASSERT_TRUE(top && sub) << problem;
    EXPECT_NE(top->Device(), 0u);
    EXPECT_EQ(top->Device(), sub->Device());
}

} // namespace
} // namespace fernwick
