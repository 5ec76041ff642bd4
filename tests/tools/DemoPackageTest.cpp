/*
 * Tests the demo package and the builders behind it by reading their output back and comparing it
 * with what went in. The fixture tests share one package written to disk at the start of the suite
 * and examine it through OpenLoadFile, Configuration and the raw bytes. The other tests call
 * single builders with small or odd inputs; load files go through a temporary file back to the
 * reader, while the disk image is walked in memory, from boot sector to FAT, root directory and
 * cluster chains. Expected values come from the DemoApplication that was passed in, from shared
 * constants or from case tables.
 */
#include "tools/demo/DemoPackage.h"

#include "package/ByteOrder.h"
#include "package/Configuration.h"
#include "package/LoadFile.h"
#include "platform/os/BinaryFile.h"
#include "platform/os/WideText.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace fernwick {
namespace {

constexpr uint32_t kKiB = 1024;
constexpr uint32_t kMiB = 1024 * 1024;

// A read failure is recorded with the path but does not stop the caller, because the fatal ASSERT
// macros cannot be used in a function that returns a value.
std::string ReadAll(const std::string& path) {
    std::string contents;
    EXPECT_TRUE(ReadWholeFile(path, contents, 64 * kMiB)) << path;
    return contents;
}

// Writes `bytes` as a file in `folder` and opens it as a load file; the reason is
// part of the failure when the reader refuses it.
std::unique_ptr<LoadFile> Opened(const test::TemporaryFolder& folder, const std::string& bytes) {
    // The name is fixed, so calls with the same folder share one path. In the loops below each
    // LoadFile is destroyed at the end of its pass, before the next pass writes the path again.
    const std::string path = folder.File("opened.ldf");
    EXPECT_TRUE(WriteWholeFile(path, bytes));
    std::string problem;
    auto file = OpenLoadFile(path, &problem);
    // Null is still returned after this failure, so callers assert on the result before they use
    // it.
    EXPECT_NE(file, nullptr) << problem;
    return file;
}

// Compares only what the reader reports back; the size and seed of `application` are not covered.
// The texts are widened first because LoadFileInfo holds them as wide strings.
void ExpectIdentification(const LoadFileInfo& info, const DemoApplication& application) {
    EXPECT_EQ(info.ApplicationVersion, application.applicationVersion);
    for (size_t word = 0; word < 4; ++word) {
        EXPECT_EQ(info.Version[word], application.version[word]) << "version word " << word;
    }
    EXPECT_EQ(info.Text1, WideFromLatin1(application.text1));
    EXPECT_EQ(info.Text2, WideFromLatin1(application.text2));
    EXPECT_EQ(info.Text3, WideFromLatin1(application.text3));
}

// The package is about 12 MB, so it is written once for the tests that read it.
class DemoPackageTest : public testing::Test {
protected:
    // Only stores the outcome. SetUp asserts on it, so a failed write shows up with its reason in
    // each test of the suite.
    static void SetUpTestSuite() {
        folder_ = std::make_unique<test::TemporaryFolder>();
        // A nested folder that does not exist yet: WriteDemoPackage creates it.
        packageFolder_ = folder_->File("demo/K61");
        written_ = WriteDemoPackage(packageFolder_, "K61", problem_);
    }
    static void TearDownTestSuite() { folder_.reset(); }

    // A fatal failure here keeps the test body from running, so the bodies can rely on the package
    // having been written.
    void SetUp() override { ASSERT_TRUE(written_) << problem_; }

    static std::string PackageFile(const std::string& name) { return packageFolder_ + "/" + name; }

    static std::unique_ptr<LoadFile> OpenPackageFile(const std::string& name) {
        std::string problem;
        auto file = OpenLoadFile(PackageFile(name), &problem);
        EXPECT_NE(file, nullptr) << problem;
        return file;
    }

    // Static because GoogleTest creates a new fixture object for each test, while the package must
    // outlive them.
    static inline std::unique_ptr<test::TemporaryFolder> folder_;
    static inline std::string packageFolder_;
    static inline std::string problem_;
    static inline bool written_ = false;
};

TEST_F(DemoPackageTest, ConfigurationIsSignedWithCrLfAndNamesTheProductAndBothFiles) {
    const std::string text = ReadAll(PackageFile("config.ini"));
    // Looks at the byte before each LF. The `at > 0` check comes first so that an LF at the very
    // start counts as bare instead of reading before the text.
    for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 1)) {
        ASSERT_TRUE(at > 0 && text[at - 1] == '\r') << "bare LF at byte " << at;
    }
    // The signature is checked over the raw text, separately from Load, which parses the same file
    // below.
    EXPECT_TRUE(VerifyConfigurationSignatureOf(text));

    Configuration configuration;
    ASSERT_TRUE(configuration.Load(PackageFile("config.ini")));
    EXPECT_EQ(configuration.GetProductIndex(), 9);
    EXPECT_EQ(configuration.GetFile(), u"main.ldf");
    EXPECT_EQ(configuration.GetBootUpdateFile(), u"bootupdate.ldf");
    EXPECT_TRUE(configuration.IsUserDiskUpdateRequired());
    EXPECT_FALSE(configuration.IsBootUpdateRequired());
}

TEST_F(DemoPackageTest, MainFileHasAllSectionsWholeDiskBlocksAndTheDemoIdentification) {
    const auto file = OpenPackageFile("main.ldf");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->GetFormat(), 2);
    for (int index = 0; index < kSectionCount; ++index) {
        EXPECT_TRUE(file->GetSection(index).Present) << "section " << index;
    }
    for (const int disk : {kUserDiskSection, kSystemDiskSection}) {
        const uint32_t length = file->GetSection(disk).Length;
        // Needed beside the remainder check, since a length of zero would also be a multiple of
        // kBlockSize.
        EXPECT_GT(length, 0u);
        EXPECT_EQ(length % kBlockSize, 0u) << "section " << disk;
    }
    const auto size = std::filesystem::file_size(PackageFile("main.ldf"));
    EXPECT_GE(size, 10u * 1000 * 1000);
    EXPECT_LE(size, 14u * 1000 * 1000);

    const LoadFileInfo info = file->GetInfo();
    // A default DemoApplication supplies the expected values, so a change to its defaults moves
    // this expectation as well.
    ExpectIdentification(info, DemoApplication{});
    EXPECT_EQ(info.BootVersion, kDemoBootVersion);
    EXPECT_EQ(info.CoProcessorVersion, kDemoCoProcessorVersion);
}

TEST_F(DemoPackageTest, BootUpdateFileHoldsOnlyBootAndApplicationWithItsOwnVersions) {
    const auto file = OpenPackageFile("bootupdate.ldf");
    ASSERT_NE(file, nullptr);
    for (int index = 0; index < kSectionCount; ++index) {
        // Compares in both directions: a missing boot or application section fails, and so does an
        // extra section of another kind.
        EXPECT_EQ(file->GetSection(index).Present,
                  index == kBootSection || index == kApplicationSection)
            << "section " << index;
    }
    const LoadFileInfo info = file->GetInfo();
    EXPECT_EQ(info.ApplicationVersion, 9000);
    EXPECT_EQ(info.Text2, u"BOOT UPDATER");
    // The outer parentheses keep the commas inside the braces from being taken as separators
    // between macro arguments.
    EXPECT_EQ(info.Version, (std::array<int32_t, 4>{4, 12, 0, 0}));
    EXPECT_EQ(info.BootVersion, kDemoBootVersion);
    // With no section but boot and application in this file, the reader has no co-processor
    // version to find and is expected to report -1.
    EXPECT_EQ(info.CoProcessorVersion, -1);
}

// Rebuilds both load files in memory and compares them with the ones on disk, so content that
// varies between runs, such as a time stamp, would fail here.
TEST_F(DemoPackageTest, BuildingAgainGivesTheSameBytes) {
    // EXPECT_TRUE rather than EXPECT_EQ: a failure must not print megabytes.
    EXPECT_TRUE(ReadAll(PackageFile("main.ldf")) == BuildDemoMainLoadFile());
    EXPECT_TRUE(ReadAll(PackageFile("bootupdate.ldf")) == BuildDemoBootUpdateLoadFile());
}

TEST(WriteDemoPackage, ReportsAFolderThatCannotBeCreated) {
    const test::TemporaryFolder folder;
    // A regular file stands where a parent folder is needed, so creating the package folder below
    // it must fail. The reason has to name that path and fit on one line.
    const std::string blocker = folder.File("blocker");
    ASSERT_TRUE(WriteWholeFile(blocker, "a file where a folder should be"));
    std::string problem;
    EXPECT_FALSE(WriteDemoPackage(blocker + "/package", "K61", problem));
    EXPECT_NE(problem.find(blocker), std::string::npos) << problem;
    EXPECT_EQ(problem.find('\n'), std::string::npos) << problem;
}

TEST(BuildPlainLoadFile, LaysSectionsOutAsTheReaderSeesThem) {
    const test::TemporaryFolder folder;
    DemoApplication smallApplication;
    smallApplication.size = 4 * kKiB;
    const std::string application = BuildDemoApplicationSection(smallApplication);
    // Distinct fillers, so that a CRC computed over the wrong bytes shows. The boot
    // and co-processor sections are long enough for their version fields.
    const auto filler = [](size_t size, char c) { return std::string(size, c); };
    using Sections = std::array<std::optional<std::string>, 8>;
    // The position in the array is the section number. Apart from the application, each section
    // has its own length and letter, so swapped sections are noticed.
    const Sections all{filler(300, 'c'), filler(100, 'x'), filler(600, 'b'), filler(50, '3'),
                       application,      filler(70, 'u'),  filler(80, 's'),  filler(90, 't')};
    const uint32_t appLength = static_cast<uint32_t>(application.size());

    const struct {
        const char* name;
        int format;
        Sections sections;
        // What the reader should report, which differs from the input in format 1: there section 7
        // is counted with the last present section before it, as in 80 + 90 = 170 for section 6,
        // or appLength + 90 when only the application precedes it.
        std::array<uint32_t, 8> visibleLengths; // 0: absent
    } cases[] = {
        {"format 2, all eight", 2, all, {300, 100, 600, 50, appLength, 70, 80, 90}},
        {"format 2, gaps",
         2,
         {std::nullopt, std::nullopt, all[2], std::nullopt, all[4], std::nullopt, std::nullopt,
          all[7]},
         {0, 0, 600, 0, appLength, 0, 0, 90}},
        {"format 1, section 7 joins section 6", 1, all, {300, 100, 600, 50, appLength, 70, 170, 0}},
        {"format 1, section 7 joins the application",
         1,
         {std::nullopt, std::nullopt, std::nullopt, std::nullopt, all[4], std::nullopt,
          std::nullopt, all[7]},
         {0, 0, 0, 0, appLength + 90, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string bytes = BuildPlainLoadFile(c.format, c.sections);
        if (c.format == 1) {
            // Named nowhere: the header's section 7 entry stays zero.
            EXPECT_EQ(bytes.substr(60, 8), std::string(8, '\0'));
        }
        const auto file = Opened(folder, bytes);
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(file->GetFormat(), c.format);
        // Sections must follow the header without gaps, and absent ones take no room. In "format
        // 2, gaps", section 2 starts at kHeaderSize, section 4 at kHeaderSize + 600 and section 7
        // at kHeaderSize + 600 + appLength.
        uint32_t expectedOffset = kHeaderSize;
        for (int index = 0; index < kSectionCount; ++index) {
            const SectionInfo section = file->GetSection(index);
            EXPECT_EQ(section.Present, c.visibleLengths[index] != 0) << "section " << index;
            EXPECT_EQ(section.Length, c.visibleLengths[index]) << "section " << index;
            if (section.Present) {
                EXPECT_EQ(section.Offset, expectedOffset) << "section " << index;
                expectedOffset += section.Length;
            }
        }
        // The running offset has to end exactly at the file size, so neither trailing bytes nor a
        // cut-off last section goes unnoticed.
        EXPECT_EQ(expectedOffset, bytes.size());
        ExpectIdentification(file->GetInfo(), smallApplication);
    }
    // An unsupported format number yields an empty string instead of a file.
    EXPECT_TRUE(BuildPlainLoadFile(3, all).empty());
}

TEST(BuildDemoApplicationSection, PlacesIdentificationBehindTheHeaderInsideTheSection) {
    const test::TemporaryFolder folder;
    const struct {
        const char* name;
        DemoApplication application;
        // Sizes below the minimum are raised, so 100 becomes 4096, while larger ones are kept
        // exactly: 2 MiB + 3 stays 2097155 and is not rounded to a multiple of four.
        uint32_t expectedSize;
    } cases[] = {
        {"other values",
         {.applicationVersion = -2,
          .version = {1, 2, 3, 65535},
          .text1 = "A",
          .text2 = "",
          .text3 = std::string(63, 'z'),
          .size = 64 * kKiB,
          .seed = 9},
         64 * kKiB},
        {"below the smallest size", {.size = 100}, 4 * kKiB},
        {"not a multiple of four", {.size = 2 * kMiB + 3, .seed = 3}, 2 * kMiB + 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string section = BuildDemoApplicationSection(c.application);
        ASSERT_EQ(section.size(), c.expectedSize);
        const auto* bytes = reinterpret_cast<const uint8_t*>(section.data());
        // These four header fields hold big-endian machine addresses, not offsets. Subtracting
        // kMachineAddressBase gives the position in the section, which must lie past the first 64
        // bytes and before the end.
        for (const uint32_t field : {20u, 24u, 28u, 32u}) {
            const uint32_t address = ReadBigEndian32(bytes + field);
            EXPECT_GE(address, kMachineAddressBase + 64) << "field at " << field;
            EXPECT_LT(address - kMachineAddressBase, section.size()) << "field at " << field;
        }
        // Only the application section is filled, so the identification read back can come from
        // nowhere else.
        std::array<std::optional<std::string>, 8> sections;
        sections[kApplicationSection] = section;
        const auto file = Opened(folder, BuildPlainLoadFile(2, sections));
        ASSERT_NE(file, nullptr);
        ExpectIdentification(file->GetInfo(), c.application);
    }
}

// FAT entry `n`, read the way FAT readers do for the table's width.
uint32_t FatEntry(const uint8_t* fat, bool fat12, uint32_t n) {
    if (!fat12) {
        return ReadLittleEndian16(fat + 2 * n);
    }
    const uint16_t pair = ReadLittleEndian16(fat + n * 3 / 2);
    return n % 2 == 0 ? pair & 0xFFFu : uint32_t{pair} >> 4;
}

TEST(BuildDemoDiskImage, IsAFatFileSystemInWholeBlocksWhoseChainsHoldTheFiles) {
    const struct {
        uint32_t requested;
        uint64_t seed;
        // The requested size is rounded up to whole blocks: 1 byte gives one block, kBlockSize + 1
        // gives two, and 4 MiB stays as it is.
        size_t expectedSize;
        bool fat12;
    } cases[] = {
        {1, 3, kBlockSize, true},
        {kBlockSize + 1, 4, 2 * kBlockSize, true},
        {4 * kMiB, 5, 4 * kMiB, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.requested);
        const std::string image = BuildDemoDiskImage(c.requested, c.seed);
        ASSERT_EQ(image.size(), c.expectedSize);
        const auto* bytes = reinterpret_cast<const uint8_t*>(image.data());
        EXPECT_EQ(bytes[510], 0x55);
        EXPECT_EQ(bytes[511], 0xAA);
        // Fatal, like the check for two FAT copies below, because the layout arithmetic that
        // follows uses 512 and 2 as constants.
        ASSERT_EQ(ReadLittleEndian16(bytes + 11), 512);
        ASSERT_EQ(bytes[16], 2);
        const uint32_t sectorsPerCluster = bytes[13];
        const uint32_t reserved = ReadLittleEndian16(bytes + 14);
        const uint32_t rootEntries = ReadLittleEndian16(bytes + 17);
        const uint32_t fatSectors = ReadLittleEndian16(bytes + 22);
        // FAT keeps the sector count in a 16-bit field and, when that is zero, in the 32-bit field
        // at byte 32.
        const uint32_t totalSectors = ReadLittleEndian16(bytes + 19) != 0
                                          ? ReadLittleEndian16(bytes + 19)
                                          : ReadLittleEndian32(bytes + 32);
        EXPECT_EQ(size_t{totalSectors} * 512, image.size());

        const size_t fatStart = size_t{reserved} * 512;
        const size_t fatBytes = size_t{fatSectors} * 512;
        EXPECT_EQ(image.compare(fatStart, fatBytes, image, fatStart + fatBytes, fatBytes), 0)
            << "the two FAT copies differ";
        // The areas follow one another: reserved sectors, two FATs, root directory with 32 bytes
        // per entry, then the data clusters.
        const size_t rootStart = fatStart + 2 * fatBytes;
        const size_t dataStart = rootStart + size_t{rootEntries} * 32;
        const size_t clusterBytes = size_t{sectorsPerCluster} * 512;
        const auto clusterCount = static_cast<uint32_t>((image.size() - dataStart) / clusterBytes);
        // The width follows from the cluster count, whatever the label says.
        const bool fat12 = clusterCount < 4085;
        ASSERT_EQ(fat12, c.fat12);
        // Values from here up end a chain. The bad-cluster mark lies just below, so it would enter
        // the loop and fail the range check there.
        const uint32_t endOfChain = fat12 ? 0xFF8 : 0xFFF8;
        // Both sides are doubled to avoid the fraction in FAT12's 1.5 bytes per entry. With 100
        // clusters there are 102 entries, as the first two are reserved, so a FAT12 table needs at
        // least 153 bytes. This also keeps FatEntry within the table.
        ASSERT_GE(fatBytes * 2, (size_t{clusterCount} + 2) * (fat12 ? 3 : 4));

        std::vector<bool> used(clusterCount + 2, false);
        int files = 0;
        for (uint32_t index = 0; index < rootEntries; ++index) {
            const uint8_t* entry = bytes + rootStart + 32 * index;
            // A zero first byte marks the end of the directory. Below, 0xE5 marks a deleted entry
            // and attribute bit 0x08 a volume label; neither has a chain to follow.
            if (entry[0] == 0) {
                break;
            }
            if (entry[0] == 0xE5 || (entry[11] & 0x08) != 0) {
                continue;
            }
            // Names are stored as eight plus three characters, padded and without the dot, so
            // SETTINGS.INI appears as "SETTINGSINI".
            const std::string name(reinterpret_cast<const char*>(entry), 11);
            SCOPED_TRACE(name);
            const uint32_t size = ReadLittleEndian32(entry + 28);
            std::string contents;
            uint32_t chainLength = 0;
            // An empty file owns no cluster, so the size test keeps the loop from following its
            // start value.
            for (uint32_t cluster = ReadLittleEndian16(entry + 26);
                 size > 0 && cluster < endOfChain;
                 cluster = FatEntry(bytes + fatStart, fat12, cluster)) {
                ASSERT_GE(cluster, 2u);
                ASSERT_LT(cluster, clusterCount + 2);
                // Catches clusters shared between files and also ends a chain that loops back on
                // itself, which would otherwise never finish.
                ASSERT_FALSE(used[cluster]) << "cluster " << cluster << " is in two chains";
                used[cluster] = true;
                // Data clusters are numbered from 2, so cluster 2 sits at dataStart. Whole
                // clusters are appended and the excess is cut off once the chain ends.
                contents.append(image, dataStart + (cluster - 2) * clusterBytes, clusterBytes);
                ++chainLength;
            }
            // Rounds up: a file one byte longer than a cluster needs two. This must precede the
            // resize, which would pad the contents of a chain that is too short with zeros.
            EXPECT_EQ(chainLength, (size + clusterBytes - 1) / clusterBytes);
            contents.resize(size);
            if (name == "SETTINGSINI") {
                EXPECT_EQ(contents.rfind("[Machine]\r\n", 0), 0u);
            } else if (name.substr(8) == "STH") {
                EXPECT_EQ(contents.rfind("FWST", 0), 0u);
            }
            ++files;
        }
        EXPECT_GE(files, 10);
        // The reverse check: a cluster has a nonzero FAT entry exactly when some file's chain
        // passed through it, so lost clusters are found too.
        for (uint32_t cluster = 2; cluster < clusterCount + 2; ++cluster) {
            EXPECT_EQ(FatEntry(bytes + fatStart, fat12, cluster) != 0, used[cluster])
                << "cluster " << cluster << " allocated outside every file";
        }
    }
}

TEST(DemoBuilders, SameArgumentsGiveTheSameBytesAndTheSeedMatters) {
    DemoApplication first{.size = 64 * kKiB, .seed = 1};
    // A copy that differs only in its seed, so a difference in the output can only come from that.
    DemoApplication second = first;
    second.seed = 2;
    EXPECT_TRUE(BuildDemoApplicationSection(first) == BuildDemoApplicationSection(first));
    EXPECT_FALSE(BuildDemoApplicationSection(first) == BuildDemoApplicationSection(second));
    EXPECT_TRUE(BuildDemoDiskImage(kBlockSize, 1) == BuildDemoDiskImage(kBlockSize, 1));
    EXPECT_FALSE(BuildDemoDiskImage(kBlockSize, 1) == BuildDemoDiskImage(kBlockSize, 2));
}

} // namespace
} // namespace fernwick
