#pragma once

// A firmware load file: up to eight sections behind a header of offsets and
// CRC-16s, with identification values (version words, application version, texts,
// boot and co-processor versions) read from inside the sections. OpenLoadFile
// recognises the format, parses it and checks every section's CRC; only a file
// that passes is handed out. The compressed (stick) format is recognised but not
// read.

#include "platform/os/BinaryFile.h"
#include "platform/os/WideText.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>

namespace fernwick {

class OutputStream;

enum SectionIndex : int {
    kCoProcessorSection = 0,
    kAuxiliarySection = 1,
    kBootSection = 2,
    kSection3 = 3,
    kApplicationSection = 4,
    kUserDiskSection = 5,
    kSystemDiskSection = 6,
    kTctSection = 7,
};
constexpr int kSectionCount = 8;

constexpr uint32_t kPlainMagicFormat1 = 0xDEADBEEF;
constexpr uint32_t kPlainMagicFormat2 = 0xFEEDBEEF;
constexpr uint32_t kCompressedMagic = 0x00444341; // "ACD" and a zero byte
constexpr uint32_t kHeaderSize = 68;
constexpr uint32_t kMachineAddressBase = 0x80000;
constexpr uint32_t kBlockSize = 0x80000;

struct SectionInfo {
    bool Present = false;
    uint32_t Offset = 0;
    uint32_t Crc = 0;
    uint32_t Length = 0;
};

struct LoadFileInfo {
    std::array<int32_t, 4> Version{-1, -1, -1, -1};
    int32_t ApplicationVersion = -1;
    WideString Text1;
    WideString Text2;
    WideString Text3;
    int32_t BootVersion = -1;
    int32_t CoProcessorVersion = -1;
};

class LoadFile {
public:
    virtual ~LoadFile() = default;
    virtual bool Open(const std::string& path, uint32_t magic,
                      std::unique_ptr<BinaryFile> file) = 0;
    virtual bool Close();
    // Reads `length` bytes at an absolute offset; the count read, or -1.
    virtual int64_t Read(uint32_t offset, uint32_t length, uint8_t* buffer) = 0;

    bool IsOpen() const { return isOpen; }
    SectionInfo GetSection(int index) const;
    LoadFileInfo GetInfo() const { return info; }
    int GetFormat() const { return format; }

    int ComputeSectionCrc(int index);
    bool VerifySectionCrcs();
    // The lowest present section whose bytes do not give its CRC, or -1.
    int FindSectionFailingCrc();
    bool WriteSectionTo(int index, OutputStream& stream);
    // Reads the 512 KiB block at `offset` into `buffer` (kBlockSize bytes), lays its
    // flash sectors out when `relayout` is 1 and continues `crc` over the result.
    // Returns kBlockSize, or 0 when the block cannot be read whole.
    uint32_t ReadBlock(uint32_t offset, int relayout, uint8_t* buffer, uint16_t* crc);

    // Why the last Open failed, in English; empty after a successful one.
    const std::string& GetOpenProblem() const { return openProblem; }

private:
    // ReadBlock with the relayout: false when the block cannot be read whole.
    bool ReadBlockLaidOut(uint32_t offset, uint8_t* block);

protected:
    std::string openProblem;
    std::array<SectionInfo, kSectionCount> sections{};
    LoadFileInfo info;
    int format = 0;
    bool isOpen = false;
};

class PlainLoadFile : public LoadFile {
public:
    bool Open(const std::string& path, uint32_t magic, std::unique_ptr<BinaryFile> file) override;
    bool Close() override;
    int64_t Read(uint32_t offset, uint32_t length, uint8_t* buffer) override;

private:
    bool Parse(uint32_t magic);
    bool ReadIdentification();
    WideString ReadText(uint32_t machineAddress);

    std::unique_ptr<BinaryFile> file_;
    uint32_t fileLength_ = 0;
};

// Recognised so that it can be refused: this program writes the format, it does
// not read it back through this class.
class CompressedLoadFile : public LoadFile {
public:
    bool Open(const std::string& path, uint32_t magic, std::unique_ptr<BinaryFile> file) override;
    int64_t Read(uint32_t offset, uint32_t length, uint8_t* buffer) override;
};

// A new, open and verified load file, or none. When `problem` is given, a refusal
// puts one line of English there saying why (for the tools; the wizard shows its
// own localised message).
std::unique_ptr<LoadFile> OpenLoadFile(const std::string& path, std::string* problem = nullptr);

// As OpenLoadFile, without the section CRC check: for tools that show what a
// damaged file holds.
std::unique_ptr<LoadFile> OpenLoadFileUnverified(const std::string& path,
                                                 std::string* problem = nullptr);

// The version line of the update flow: "Version: %d_%d, %s" from the main load
// file's application version, co-processor version and second text, followed by
// ". Boot: %d" from the boot update load file. A file not given adds nothing.
WideString FormatVersionLine(const LoadFileInfo* mainInfo, const LoadFileInfo* bootInfo);

// The role of a section index in words ("application", "user disk", ...); "?"
// outside 0..7.
const char* SectionRoleName(int index);

// The flash sector relayout of a 512 KiB block, in place.
void RelayoutBlock(uint8_t* block);

} // namespace fernwick
