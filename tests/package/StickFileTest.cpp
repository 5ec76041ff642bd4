#include "package/StickFile.h"
#include "flow/TaskController.h"
#include "package/ByteOrder.h"
#include "package/Crc16.h"
#include "package/LoadFile.h"
#include "platform/os/BinaryFile.h"
#include "platform/os/FileOperations.h"
#include "tests/support/MemoryStreams.h"
#include "tests/support/TemporaryFolder.h"
#include "tools/demo/DemoPackage.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <unistd.h>

namespace fernwick {
namespace {

using Sections = std::array<std::optional<std::string>, 8>;

std::string Bytes(size_t size, uint64_t seed) {
    std::string bytes(size, '\0');
    for (char& byte : bytes) {
        seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
        byte = static_cast<char>(seed >> 60); // few values: compresses a little
    }
    return bytes;
}

Sections SmallSections() {
    DemoApplication application;
    application.size = 8192;
    std::string boot = Bytes(600, 2);
    WriteBigEndian32(reinterpret_cast<uint8_t*>(boot.data()) + 512, 0x00000305);
    return {Bytes(300, 1),
            Bytes(50, 3),
            boot,
            Bytes(70, 4),
            BuildDemoApplicationSection(application),
            Bytes(5000, 5),
            Bytes(7000, 6),
            Bytes(90, 7)};
}

// The decoded sections of a stick file, by section index.
struct Unpacked : StickSectionSink {
    bool Write(int entry, const uint8_t* data, size_t length) override {
        sections[kStickEntrySection[entry]].append(reinterpret_cast<const char*>(data), length);
        return true;
    }
    std::array<std::string, 8> sections;
};

class StickFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Temporary files of the writer go to a folder of the test's own.
        std::filesystem::create_directories(folder_.File("tmp"));
        const char* previous = std::getenv("TMPDIR");
        previousTmp_ = previous != nullptr ? previous : "";
        ::setenv("TMPDIR", folder_.File("tmp").c_str(), 1);
    }
    void TearDown() override {
        for (const auto& entry : std::filesystem::directory_iterator(folder_.File("tmp"))) {
            EXPECT_NE(entry.path().filename().string().rfind("PrepareStick", 0), 0u)
                << "a temporary file stayed behind: " << entry.path();
        }
        if (previousTmp_.empty()) {
            ::unsetenv("TMPDIR");
        } else {
            ::setenv("TMPDIR", previousTmp_.c_str(), 1);
        }
    }
    std::string WriteLoadFile(const std::string& name, int format, const Sections& sections) {
        const std::string path = folder_.File(name);
        EXPECT_TRUE(WriteWholeFile(path, BuildPlainLoadFile(format, sections)));
        return path;
    }
    // The files in the output folder.
    std::vector<std::string> OutputFiles() {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder_.File("stick"))) {
            names.push_back(entry.path().filename().string());
        }
        return names;
    }

    test::TemporaryFolder folder_;
    std::string previousTmp_;
};

TEST_F(StickFileTest, WritesTheChosenSectionsWithTheirHeaderEntries) {
    const Sections sections = SmallSections();
    Sections noTct = sections;
    noTct[7].reset();
    const std::string format2 = WriteLoadFile("main2.ldf", 2, sections);
    const std::string format1 = WriteLoadFile("main1.ldf", 1, noTct);
    const std::string boot = WriteLoadFile("boot.ldf", 2, sections);
    std::string damaged = BuildPlainLoadFile(2, sections);
    damaged[damaged.size() - 10] ^= 1;
    ASSERT_TRUE(WriteWholeFile(folder_.File("damaged.ldf"), damaged));

    const struct {
        const char* name;
        std::string mainFile;
        std::string bootFile;
        bool includeUserDisk;
        uint32_t bootVersion;
        std::array<int, 8> sectionsOnStick; // by section index: 1 on the stick
    } cases[] = {
        {"format 2 without user disk", format2, boot, false, 0x305, {1, 1, 0, 0, 1, 0, 1, 1}},
        {"format 2 with user disk", format2, boot, true, 0x305, {1, 1, 0, 0, 1, 1, 1, 1}},
        {"format 1", format1, boot, true, 0x305, {1, 1, 0, 0, 1, 1, 1, 0}},
        {"no boot file named", format2, "", false, 0, {1, 1, 0, 0, 1, 0, 1, 1}},
        {"damaged boot file",
         format2,
         folder_.File("damaged.ldf"),
         false,
         0,
         {1, 1, 0, 0, 1, 0, 1, 1}},
        {"missing boot file",
         format2,
         folder_.File("absent.ldf"),
         false,
         0,
         {1, 1, 0, 0, 1, 0, 1, 1}},
    };
    std::filesystem::create_directories(folder_.File("stick"));
    for (const auto& c : cases) {
        const std::string output = folder_.File("stick/update.clo");
        std::string problem;
        ASSERT_TRUE(
            PrepareStickFile(output, c.mainFile, c.bootFile, c.includeUserDisk, nullptr, &problem))
            << c.name << ": " << problem;
        EXPECT_EQ(OutputFiles(), std::vector<std::string>{"update.clo"}) << c.name;

        StickFileCheck check;
        Unpacked unpacked;
        ASSERT_TRUE(CheckStickFile(output, check, &unpacked, problem)) << c.name << ": " << problem;
        EXPECT_EQ(check.header.bootVersion, c.bootVersion) << c.name;
        EXPECT_EQ(check.header.version, (std::array<uint16_t, 4>{4, 12, 0, 0})) << c.name;
        for (int section = 0; section < 8; ++section) {
            const StickEntry& entry = check.header.entries[kStickSectionEntry[section]];
            if (c.sectionsOnStick[section]) {
                const std::string& bytes = *sections[section];
                EXPECT_EQ(entry.length, bytes.size()) << c.name << ", section " << section;
                EXPECT_EQ(entry.crc, Crc16Update(bytes.data(), bytes.size(), 0))
                    << c.name << ", section " << section;
                EXPECT_TRUE(unpacked.sections[section] == bytes)
                    << c.name << ", section " << section;
            } else {
                EXPECT_EQ(entry.length, 0u) << c.name << ", section " << section;
                EXPECT_EQ(entry.crc, 0u) << c.name << ", section " << section;
                EXPECT_TRUE(unpacked.sections[section].empty())
                    << c.name << ", section " << section;
            }
        }
    }
}

TEST_F(StickFileTest, UnknownVersionWordsAreWrittenAsAllOnes) {
    Sections sections = SmallSections();
    WriteBigEndian32(reinterpret_cast<uint8_t*>(sections[4]->data()) + 32, 0x10); // block outside
    const std::string main = WriteLoadFile("main.ldf", 2, sections);
    std::filesystem::create_directories(folder_.File("stick"));
    ASSERT_TRUE(PrepareStickFile(folder_.File("stick/u.clo"), main, "", false, nullptr));
    std::string bytes;
    ASSERT_TRUE(ReadWholeFile(folder_.File("stick/u.clo"), bytes, 1 << 20));
    EXPECT_EQ(bytes.substr(4, 8), std::string(8, '\xFF'));
}

std::vector<std::string>& FileOperationsSeen() {
    static std::vector<std::string> seen;
    return seen;
}

void RecordFileOperation(const char* operation, const std::string& path) {
    FileOperationsSeen().push_back(std::string(operation) + " " + path);
}

// The written file reaches the drive before it is read back, and only a checked
// file takes the final name, whose folder entry is then flushed too.
TEST_F(StickFileTest, FlushesReadsBackRenamesAndFlushesTheFolderInThisOrder) {
    const std::string main = WriteLoadFile("main.ldf", 2, SmallSections());
    const std::string stick = folder_.File("stick");
    std::filesystem::create_directories(stick);
    FileOperationsSeen().clear();
    SetFileOperationObserver(RecordFileOperation);
    const bool written = PrepareStickFile(stick + "/w.clo", main, "", false, nullptr);
    SetFileOperationObserver(nullptr);
    ASSERT_TRUE(written);
    std::vector<std::string> onTheStick;
    for (const std::string& seen : FileOperationsSeen()) {
        if (seen.find(stick) != std::string::npos) {
            onTheStick.push_back(seen);
        }
    }
    EXPECT_EQ(onTheStick, (std::vector<std::string>{
                              "sync " + stick + "/w.clo.part",
                              "drop-cache " + stick + "/w.clo.part",
                              "open " + stick + "/w.clo.part",
                              "rename " + stick + "/w.clo",
                              "sync-folder " + stick,
                          }));
}

TEST_F(StickFileTest, LeavesNothingBehindWhenItFails) {
    const std::string main = WriteLoadFile("main.ldf", 2, SmallSections());
    std::filesystem::create_directories(folder_.File("stick"));
    const std::string output = folder_.File("stick/update.clo");

    TaskController stopped(nullptr, nullptr);
    stopped.RequestCancel();
    std::string problem;
    EXPECT_FALSE(PrepareStickFile(output, main, "", false, &stopped, &problem));
    EXPECT_NE(problem.find("stopped"), std::string::npos) << problem;
    EXPECT_TRUE(OutputFiles().empty());

    EXPECT_FALSE(
        PrepareStickFile(output, folder_.File("absent.ldf"), "", false, nullptr, &problem));
    EXPECT_TRUE(OutputFiles().empty());

    EXPECT_FALSE(PrepareStickFile(folder_.File("no-such-drive/update.clo"), main, "", false,
                                  nullptr, &problem));
    EXPECT_FALSE(std::filesystem::exists(folder_.File("no-such-drive")));
}

// A load file whose reads fail from some offset on, like a file on a failing disk.
class FailingLoadFile : public LoadFile {
public:
    FailingLoadFile(std::string bytes, uint32_t failFrom)
        : bytes_(std::move(bytes)), failFrom_(failFrom) {
        isOpen = true;
        format = 2;
    }
    void SetSection(int index, uint32_t offset, uint32_t length) {
        sections[index] = {true, offset, Crc16Update(bytes_.data() + offset, length, 0), length};
    }
    bool Open(const std::string&, uint32_t, std::unique_ptr<BinaryFile>) override { return false; }
    int64_t Read(uint32_t offset, uint32_t length, uint8_t* buffer) override {
        if (uint64_t{offset} + length > failFrom_ || uint64_t{offset} + length > bytes_.size()) {
            return -1;
        }
        std::memcpy(buffer, bytes_.data() + offset, length);
        return length;
    }

private:
    std::string bytes_;
    uint32_t failFrom_;
};

TEST_F(StickFileTest, AReadErrorOfTheLoadFileFailsTheWrite) {
    FailingLoadFile file(Bytes(50000, 8), 30000);
    file.SetSection(kApplicationSection, 0, 20000);
    file.SetSection(kSystemDiskSection, 20000, 30000);
    std::filesystem::create_directories(folder_.File("stick"));
    std::string problem;
    EXPECT_FALSE(
        WriteCompressedLoadFile(folder_.File("stick/u.clo"), file, {}, 0, nullptr, &problem));
    EXPECT_NE(problem.find("section 6"), std::string::npos) << problem;
    EXPECT_TRUE(OutputFiles().empty());
}

TEST_F(StickFileTest, AFullDriveFailsTheWriteAndLeavesNothing) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "mounting a small tmpfs needs root";
    }
    const std::string stick = folder_.File("stick");
    std::filesystem::create_directories(stick);
    if (std::system(
            ("mount -t tmpfs -o size=64k fernwick-test " + stick + " 2>/dev/null").c_str()) != 0) {
        GTEST_SKIP() << "tmpfs cannot be mounted here";
    }
    Sections sections = SmallSections();
    std::string noise(400000, '\0');
    uint64_t seed = 99;
    for (char& byte : noise) {
        seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
        byte = static_cast<char>(seed >> 56);
    }
    sections[6] = noise; // does not compress: more than the 64 KiB the drive holds
    const std::string main = WriteLoadFile("main.ldf", 2, sections);
    std::string problem;
    const bool written =
        PrepareStickFile(stick + "/update.clo", main, "", false, nullptr, &problem);
    const std::vector<std::string> left = OutputFiles();
    std::system(("umount " + stick).c_str());
    EXPECT_FALSE(written);
    EXPECT_NE(problem.find("full"), std::string::npos) << problem;
    EXPECT_TRUE(left.empty());
}

class StickReaderTest : public StickFileTest {
protected:
    std::string ValidStickFile() {
        const std::string main = WriteLoadFile("main.ldf", 2, SmallSections());
        std::filesystem::create_directories(folder_.File("stick"));
        EXPECT_TRUE(PrepareStickFile(folder_.File("stick/v.clo"), main, "", true, nullptr));
        std::string bytes;
        EXPECT_TRUE(ReadWholeFile(folder_.File("stick/v.clo"), bytes, 1 << 20));
        return bytes;
    }
    bool Check(const std::string& bytes, std::string& problem) {
        test::MemoryInput input(bytes);
        StickFileCheck check;
        return CheckStickStream(input, check, nullptr, problem);
    }
};

TEST_F(StickReaderTest, RefusesTruncatedStreams) {
    const std::string valid = ValidStickFile();
    std::string problem;
    ASSERT_TRUE(Check(valid, problem)) << problem;
    for (size_t length : {size_t{0}, size_t{3}, size_t{79}, size_t{80}, size_t{84},
                          valid.size() / 2, valid.size() - 1}) {
        EXPECT_FALSE(Check(valid.substr(0, length), problem)) << "cut to " << length;
        EXPECT_FALSE(problem.empty());
    }
    EXPECT_FALSE(Check(valid + '\0', problem)) << "a trailing byte";
}

TEST_F(StickReaderTest, RefusesCorruptedStreams) {
    const std::string valid = ValidStickFile();
    std::string problem;
    for (size_t position = 0; position < valid.size(); position += 97) {
        for (int bit : {0, 5}) {
            std::string corrupted = valid;
            corrupted[position] = static_cast<char>(corrupted[position] ^ (1 << bit));
            EXPECT_FALSE(Check(corrupted, problem)) << "bit " << bit << " of byte " << position;
        }
    }
    std::string reserved = valid;
    reserved[22] = 1;
    EXPECT_FALSE(Check(reserved, problem));
    EXPECT_NE(problem.find("reserved"), std::string::npos) << problem;
}

} // namespace
} // namespace fernwick
