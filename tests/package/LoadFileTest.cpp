/*
 * Builds load files in memory from up to eight optional sections, writes them to a temporary
 * folder and checks what OpenLoadFile makes of them. The helpers at the top make sections with
 * known values at the offsets the reader looks at, and BuildPlainLoadFile joins them into one
 * file. Damaged and borderline files come from changing such bytes before they are written. The
 * version line test works on plain structures and needs no file.
 */
#include "package/LoadFile.h"
#include "package/ByteOrder.h"
#include "package/Crc16.h"
#include "package/OutputStream.h"
#include "platform/os/BinaryFile.h"
#include "tests/support/TemporaryFolder.h"
#include "tools/demo/DemoPackage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

namespace fernwick {
namespace {

using Sections = std::array<std::optional<std::string>, 8>;

// A small application section: version 0x01020304 at 16, texts at 0x100, 0x140
// and 0x180, the version block at 0x1C0 (all as machine addresses).
std::string Application(size_t size = 0x400) {
    // A size below 0x1C8 would put the writes below past the end of the string. The zero fill also
    // ends the three texts, which are copied without a terminator.
    std::string section(size, '\0');
    auto* bytes = reinterpret_cast<uint8_t*>(section.data());
    WriteBigEndian32(bytes + 16, 0x01020304);
    WriteBigEndian32(bytes + 20, kMachineAddressBase + 0x100);
    WriteBigEndian32(bytes + 24, kMachineAddressBase + 0x140);
    WriteBigEndian32(bytes + 28, kMachineAddressBase + 0x180);
    WriteBigEndian32(bytes + 32, kMachineAddressBase + 0x1C0);
    std::memcpy(bytes + 0x100, "first text", 10);
    std::memcpy(bytes + 0x140, "second text", 11);
    std::memcpy(bytes + 0x180, "third", 5);
    for (int word = 0; word < 4; ++word) {
        WriteBigEndian16(bytes + 0x1C0 + 2 * word, static_cast<uint16_t>(0x1111 * (word + 1)));
    }
    return section;
}

std::string Boot(int32_t version = 7) {
    std::string section(600, '\xB0');
    WriteBigEndian32(reinterpret_cast<uint8_t*>(section.data()) + 512,
                     static_cast<uint32_t>(version));
    return section;
}

std::string CoProcessor(uint16_t version = 37) {
    std::string section(300, '\xC0');
    WriteBigEndian16(reinterpret_cast<uint8_t*>(section.data()) + 256, version);
    return section;
}

// The position in the array is the section index. The eight lengths, 300, 40, 600, 8, 1024, 64, 96
// and 24, all differ, so a length reported for the wrong section is caught.
Sections AllSections() {
    return {CoProcessor(),        std::string(40, 'a'), Boot(),
            std::string(8, '3'),  Application(),        std::string(64, 'u'),
            std::string(96, 's'), std::string(24, 't')};
}

// GoogleTest makes a new fixture object for each test, so each has its own folder. A LoadFile held
// in a test body is destroyed before folder_.
class LoadFileTest : public ::testing::Test {
protected:
    std::string Write(const std::string& bytes, const std::string& name = "file.ldf") {
        const std::string path = folder_.File(name);
        // A fatal ASSERT cannot be used here because it returns without a value, and this function
        // returns a string.
        EXPECT_TRUE(WriteWholeFile(path, bytes));
        return path;
    }
    std::unique_ptr<LoadFile> Open(const std::string& bytes) { return OpenLoadFile(Write(bytes)); }

    test::TemporaryFolder folder_;
};

TEST_F(LoadFileTest, OpensAVerifiedFileWithItsSectionsAndIdentification) {
    const Sections sections = AllSections();
    const std::string bytes = BuildPlainLoadFile(2, sections);
    const auto file = Open(bytes);
    ASSERT_TRUE(file);
    EXPECT_TRUE(file->IsOpen());
    EXPECT_EQ(file->GetFormat(), 2);
    // With all eight sections present they follow the header in index order without gaps, so the
    // running sum of lengths gives each offset.
    uint32_t offset = kHeaderSize;
    for (int index = 0; index < kSectionCount; ++index) {
        const SectionInfo section = file->GetSection(index);
        EXPECT_TRUE(section.Present) << index;
        EXPECT_EQ(section.Offset, offset) << index;
        EXPECT_EQ(section.Length, sections[index]->size()) << index;
        EXPECT_EQ(section.Crc, Crc16Update(sections[index]->data(), sections[index]->size(), 0))
            << index;
        EXPECT_EQ(file->ComputeSectionCrc(index), static_cast<int>(section.Crc)) << index;
        offset += section.Length;
    }
    const LoadFileInfo info = file->GetInfo();
    EXPECT_EQ(info.ApplicationVersion, 0x01020304);
    EXPECT_EQ(info.Text1, u"first text");
    EXPECT_EQ(info.Text2, u"second text");
    EXPECT_EQ(info.Text3, u"third");
    EXPECT_EQ(info.Version, (std::array<int32_t, 4>{0x1111, 0x2222, 0x3333, 0x4444}));
    EXPECT_EQ(info.BootVersion, 7);
    EXPECT_EQ(info.CoProcessorVersion, 37);

    EXPECT_TRUE(file->Close());
    EXPECT_FALSE(file->Close());
    EXPECT_FALSE(file->GetSection(4).Present) << "a closed file reports every section absent";
    uint8_t byte = 0;
    EXPECT_EQ(file->Read(0, 1, &byte), -1);
    EXPECT_EQ(file->GetInfo().ApplicationVersion, 0x01020304) << "the info outlives Close";
}

TEST_F(LoadFileTest, Format1IgnoresSection7AndCountsItsBytesIntoTheLastSection) {
    Sections sections = AllSections();
    // Without sections 5 and 6, section 4 is the last one that format 1 knows, so it takes in the
    // 24 bytes behind it: 1024 + 24 = 1048.
    sections[5].reset();
    sections[6].reset();
    std::string bytes = BuildPlainLoadFile(1, sections);
    const auto file = Open(bytes);
    ASSERT_TRUE(file) << "the CRC of section 4 must cover the trailing section-7 bytes";
    EXPECT_FALSE(file->GetSection(7).Present);
    EXPECT_EQ(file->GetSection(7).Offset, 0u);
    EXPECT_EQ(file->GetSection(4).Length, sections[4]->size() + sections[7]->size());
    EXPECT_EQ(file->GetFormat(), 1);
}

TEST_F(LoadFileTest, AbsentSectionsReadAsUnknown) {
    Sections sections{};
    sections[4] = Application();
    const auto file = Open(BuildPlainLoadFile(2, sections));
    ASSERT_TRUE(file);
    EXPECT_EQ(file->GetInfo().BootVersion, -1);
    EXPECT_EQ(file->GetInfo().CoProcessorVersion, -1);
    EXPECT_EQ(file->ComputeSectionCrc(2), -1);
    for (int index : {-1, 8, 1000}) {
        const SectionInfo section = file->GetSection(index);
        EXPECT_FALSE(section.Present);
        EXPECT_EQ(section.Offset | section.Length | section.Crc, 0u) << index;
    }
}

// Edits a valid file's bytes to make one fault.
struct Damage {
    const char* name;
    std::function<void(std::string&)> apply;
};

TEST_F(LoadFileTest, RefusesDamagedFiles) {
    const std::string valid = BuildPlainLoadFile(2, AllSections());
    // The file starts with four magic bytes, then eight entries of a little-endian offset and a
    // CRC word, 8 bytes each, which makes 68 in all. Section 5 has its offset at 44 and its CRC at
    // 48.
    const auto offsetOf = [&](const std::string& bytes, int index) {
        return ReadLittleEndian32(reinterpret_cast<const uint8_t*>(bytes.data()) + 4 + 8 * index);
    };
    const auto setOffset = [](std::string& bytes, int index, uint32_t offset) {
        WriteLittleEndian32(reinterpret_cast<uint8_t*>(bytes.data()) + 4 + 8 * index, offset);
    };
    // Changing an offset also moves the end of the section before it, so a case can break more
    // than one rule. The test therefore asks for some message, not a particular one. The
    // compressed magic is given with its length because it ends in a zero byte.
    const Damage cases[] = {
        {"empty file", [](std::string& b) { b.clear(); }},
        {"three bytes", [](std::string& b) { b.resize(3); }},
        {"unknown magic", [](std::string& b) { b[0] = 'X'; }},
        {"compressed magic", [](std::string& b) { b.replace(0, 4, std::string("ACD\0", 4)); }},
        {"header of 67 bytes", [](std::string& b) { b.resize(67); }},
        {"a flipped bit in a section", [](std::string& b) { b[b.size() - 1] ^= 0x04; }},
        {"a wrong CRC in the header", [](std::string& b) { b[8 + 8 * 5] ^= 0x01; }},
        {"last section starts at the end of the file",
         [&](std::string& b) { setOffset(b, 7, static_cast<uint32_t>(b.size())); }},
        {"section beyond the end of the file",
         [&](std::string& b) { setOffset(b, 7, static_cast<uint32_t>(b.size() + 100)); }},
        {"section 5 starts before section 4",
         [&](std::string& b) { setOffset(b, 5, offsetOf(b, 4) - 1); }},
        {"no application section", [&](std::string& b) { setOffset(b, 4, 0); }},
    };
    for (const Damage& damage : cases) {
        std::string bytes = valid;
        damage.apply(bytes);
        std::string problem;
        EXPECT_FALSE(OpenLoadFile(Write(bytes), &problem)) << damage.name;
        EXPECT_FALSE(problem.empty()) << damage.name;
    }
    EXPECT_FALSE(OpenLoadFile(folder_.File("absent.ldf")));
    EXPECT_FALSE(OpenLoadFile(folder_.Path())) << "a folder is no load file";
}

TEST_F(LoadFileTest, FixedIdentificationOffsetsMustLieInsideTheFile) {
    Sections shortApplicationAtTheEnd{};
    // The version at 16 to 19 still fits in 20 bytes, but the address words at 20 to 35 would lie
    // past the end of the file.
    shortApplicationAtTheEnd[4] = std::string(20, 'a');
    EXPECT_FALSE(Open(BuildPlainLoadFile(2, shortApplicationAtTheEnd)));

    // A short section whose version offset falls into the next section still opens:
    // the value is read from the file as it stands.
    Sections shortCoProcessor{};
    // With 100 bytes here, offset 256 lands 156 bytes into the application section, which follows
    // directly.
    shortCoProcessor[0] = std::string(100, 'c');
    shortCoProcessor[4] = Application();
    EXPECT_TRUE(Open(BuildPlainLoadFile(2, shortCoProcessor)));
}

TEST_F(LoadFileTest, TextsAndVersionBlockOutsideTheApplicationReadAsUnknown) {
    std::string application = Application();
    auto* bytes = reinterpret_cast<uint8_t*>(application.data());
    std::memset(bytes + 0x100, 'x', 64);  // no zero byte in the first text's 64 bytes
    WriteBigEndian32(bytes + 24, 0x1000); // below the base
    WriteBigEndian32(bytes + 28, kMachineAddressBase + 0x400);     // at the section's end
    // 0x400 - 7 is 0x3F9, so the eight bytes would end at 0x401, one past the section. Three of
    // the words would fit, yet all four are expected as -1.
    WriteBigEndian32(bytes + 32, kMachineAddressBase + 0x400 - 7); // block would overrun
    Sections sections{};
    sections[4] = application;
    sections[6] = std::string(64, 'Z'); // what an overrun would read
    const auto file = Open(BuildPlainLoadFile(2, sections));
    ASSERT_TRUE(file);
    const LoadFileInfo info = file->GetInfo();
    // The 64-byte field yields 63 characters when it holds no zero byte. Reading further would run
    // into the second text at 0x140.
    EXPECT_EQ(info.Text1, std::u16string(63, u'x'));
    EXPECT_EQ(info.Text2, u"");
    EXPECT_EQ(info.Text3, u"");
    EXPECT_EQ(info.Version, (std::array<int32_t, 4>{-1, -1, -1, -1}));
}

TEST_F(LoadFileTest, ATextNearTheSectionEndIsCutThere) {
    std::string application = Application();
    auto* bytes = reinterpret_cast<uint8_t*>(application.data());
    // The eight bytes 0x3F8 to 0x3FF reach exactly to the section's end with no zero byte, and
    // section 5 follows at once, so an overrun would show as Z.
    std::memset(bytes + 0x3F8, 'y', 8);
    WriteBigEndian32(bytes + 20, kMachineAddressBase + 0x3F8);
    Sections sections{};
    sections[4] = application;
    sections[5] = std::string(64, 'Z');
    const auto file = Open(BuildPlainLoadFile(2, sections));
    ASSERT_TRUE(file);
    EXPECT_EQ(file->GetInfo().Text1, u"yyyyyyyy");
}

class CollectingStream : public OutputStream {
public:
    explicit CollectingStream(size_t limit = SIZE_MAX) : limit_(limit) {}
    size_t Write(const uint8_t* data, size_t length) override {
        // A count below length tells the caller that the stream is full. With a limit of 5000 and
        // 3000 bytes held, an offer of 4000 takes 2000. The subtraction cannot wrap as long as
        // bytes grows only here.
        const size_t taken = std::min(length, limit_ - bytes.size());
        bytes.append(reinterpret_cast<const char*>(data), taken);
        return taken;
    }
    std::string bytes;

private:
    size_t limit_;
};

TEST_F(LoadFileTest, WritesASectionToAStream) {
    Sections sections = AllSections();
    sections[6] = std::string(10000, '\0');
    for (size_t i = 0; i < sections[6]->size(); ++i) {
        (*sections[6])[i] = static_cast<char>(i * 7);
    }
    sections[3].reset();
    const auto file = Open(BuildPlainLoadFile(2, sections));
    ASSERT_TRUE(file);

    CollectingStream stream;
    EXPECT_TRUE(file->WriteSectionTo(6, stream));
    EXPECT_EQ(stream.bytes, *sections[6]);

    CollectingStream nothing;
    // An absent section counts as written: the call succeeds and sends nothing.
    EXPECT_TRUE(file->WriteSectionTo(3, nothing));
    EXPECT_TRUE(nothing.bytes.empty());

    CollectingStream full(5000);
    EXPECT_FALSE(file->WriteSectionTo(6, full));
}

// A 512 KiB block whose 4-byte groups all differ: each holds its own position.
std::string NumberedBlock() {
    std::string block(kBlockSize, '\0');
    for (uint32_t i = 0; i < kBlockSize; i += 4) {
        WriteBigEndian32(reinterpret_cast<uint8_t*>(block.data()) + i, i);
    }
    return block;
}

TEST_F(LoadFileTest, ReadBlockLaysOutTheFourFlashSectors) {
    const std::string packed = NumberedBlock();
    Sections sections{};
    sections[4] = Application();
    sections[5] = packed;
    const auto file = Open(BuildPlainLoadFile(2, sections));
    ASSERT_TRUE(file);
    const uint32_t offset = file->GetSection(5).Offset;

    std::vector<uint8_t> block(kBlockSize);
    // The CRC argument is read as well as written: the block's CRC continues from the value passed
    // in.
    uint16_t crc = 0x1234;
    ASSERT_EQ(file->ReadBlock(offset, 0, block.data(), &crc), kBlockSize);
    EXPECT_EQ(std::memcmp(block.data(), packed.data(), kBlockSize), 0) << "mode 0 leaves the block";
    EXPECT_EQ(crc, Crc16Update(packed.data(), kBlockSize, 0x1234));

    // Mode 1 reads every sector straight to its place: each byte of the block is
    // written (none left from before) and the result is RelayoutBlock's.
    std::vector<uint8_t> laidOut(packed.begin(), packed.end());
    RelayoutBlock(laidOut.data());
    std::fill(block.begin(), block.end(), uint8_t{0xAB});
    crc = 0;
    ASSERT_EQ(file->ReadBlock(offset, 1, block.data(), &crc), kBlockSize);
    EXPECT_TRUE(block == laidOut);
    // These checks compare with the packed bytes directly, so an error that ReadBlock and
    // RelayoutBlock share would still be found. Each sector of 0x20000 bytes takes 0x1FFF8 packed
    // ones: sector 2 comes from 0x3FFF0 and goes to 0x40000. The packed bytes 0x7FFE0 to 0x7FFFB
    // appear nowhere in the result, while the last four go to 0x1FFFC.
    const auto* source = reinterpret_cast<const uint8_t*>(packed.data());
    EXPECT_EQ(std::memcmp(block.data(), source, 0x1FFF8), 0) << "sector 0 stays";
    EXPECT_EQ(ReadBigEndian32(block.data() + 0x1FFF8), 0xFFFFFFFFu);
    EXPECT_EQ(std::memcmp(block.data() + 0x1FFFC, source + 0x7FFFC, 4), 0);
    for (uint32_t sector = 1; sector <= 3; ++sector) {
        EXPECT_EQ(std::memcmp(block.data() + sector * 0x20000, source + sector * 0x1FFF8, 0x1FFF8),
                  0)
            << "sector " << sector;
        const std::vector<uint8_t> erased(8, 0xFF);
        EXPECT_EQ(std::memcmp(block.data() + sector * 0x20000 + 0x1FFF8, erased.data(), 8), 0)
            << "sector " << sector;
    }
    // In mode 1 the CRC covers the block as laid out, 0xFF filler included, and not the bytes as
    // they stand in the file.
    EXPECT_EQ(crc, Crc16Update(block.data(), kBlockSize, 0));

    // Section 5 is the last one, so a block starting one byte later is one byte short. A refused
    // read returns 0 and leaves the CRC as it was.
    uint16_t unchanged = 0x5555;
    EXPECT_EQ(file->ReadBlock(offset + 1, 1, block.data(), &unchanged), 0u)
        << "fewer than 512 KiB remain";
    EXPECT_EQ(unchanged, 0x5555);
    EXPECT_EQ(file->ReadBlock(offset + 1, 0, block.data(), &unchanged), 0u);
    // A 32-bit sum would wrap here: 0xFFFFFFF0 + 0x80000 becomes 0x7FFF0, which is inside this
    // file.
    EXPECT_EQ(file->ReadBlock(0xFFFFFFF0u, 1, block.data(), &unchanged), 0u)
        << "a block past 4 GiB";
    EXPECT_EQ(unchanged, 0x5555);
    EXPECT_EQ(file->ReadBlock(offset, 0, block.data(), nullptr), kBlockSize);
}

TEST(VersionLine, JoinsMainAndBootFileValues) {
    LoadFileInfo mainInfo;
    mainInfo.ApplicationVersion = 412;
    mainInfo.CoProcessorVersion = 37;
    mainInfo.Text2 = u"2026-11-30";
    LoadFileInfo bootInfo;
    bootInfo.BootVersion = 7;
    EXPECT_EQ(FormatVersionLine(&mainInfo, &bootInfo), u"Version: 412_37, 2026-11-30. Boot: 7");
    EXPECT_EQ(FormatVersionLine(&mainInfo, nullptr), u"Version: 412_37, 2026-11-30");
    // The separator belongs to the boot part, so the line starts with a period when there is no
    // main file.
    EXPECT_EQ(FormatVersionLine(nullptr, &bootInfo), u". Boot: 7");
    EXPECT_EQ(FormatVersionLine(nullptr, nullptr), u"");
}

} // namespace
} // namespace fernwick
