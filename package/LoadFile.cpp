/*
 * Opens firmware load files, works out where their sections lie and serves checked reads from
 * them. OpenLoadFileUnverified picks a class by the magic number and hands it the open file;
 * PlainLoadFile::Open then runs Parse, which fills the section table first and the identification
 * values after it. OpenLoadFile adds the CRC check of the present sections. The base class builds
 * its CRC, copy and block functions on the virtual Read, so a derived class supplies just the byte
 * access.
 */
#include "package/LoadFile.h"

#include "package/ByteOrder.h"
#include "package/Crc16.h"
#include "package/OutputStream.h"

#include <cstring>
#include <vector>

namespace fernwick {

namespace {

// Pieces in which sections are read for their CRC; larger than the 4096 bytes of a
// copy so that start-up's full read of both load files costs few system calls.
constexpr uint32_t kCrcPieceSize = 64 * 1024;
constexpr uint32_t kCopyPieceSize = 4096;
constexpr uint32_t kTextSize = 64;

// A sector holds 0x1FFF8 data bytes and an 8-byte tail. Four sectors take 0x7FFE0 bytes from a
// block of 0x80000; of the 32 bytes left over, the last four go into sector 0's tail and the other
// 28 are not carried over.
constexpr uint32_t kSectorDataSize = 0x1FFF8;
constexpr uint32_t kSectorSize = 0x20000;

std::string SectionName(int index) {
    return std::to_string(index) + " (" + SectionRoleName(index) + ")";
}

} // namespace

const char* SectionRoleName(int index) {
    // The order must follow SectionIndex, since the index picks the name directly.
    static const char* const kNames[kSectionCount] = {"co-processor", "auxiliary",   "boot code",
                                                      "section 3",    "application", "user disk",
                                                      "system disk",  "TCT"};
    return index >= 0 && index < kSectionCount ? kNames[index] : "?";
}

// Tells whether the file was open, so a second call returns false. The section table and info keep
// their values, but GetSection stops handing sections out.
bool LoadFile::Close() {
    const bool wasOpen = isOpen;
    isOpen = false;
    return wasOpen;
}

SectionInfo LoadFile::GetSection(int index) const {
    if (!isOpen || index < 0 || index >= kSectionCount) {
        return {};
    }
    return sections[index];
}

// A CRC lies in 0..0xFFFF, so -1 can stand for a bad index, an absent section or a failed read
// without being mistaken for a result. The CRC starts from 0 and is carried from piece to piece,
// which makes the piece size irrelevant to the value.
int LoadFile::ComputeSectionCrc(int index) {
    if (index < 0 || index >= kSectionCount || !sections[index].Present) {
        return -1;
    }
    const SectionInfo& section = sections[index];
    // No bigger than the section: a small section costs no 64 KiB buffer.
    std::vector<uint8_t> piece(std::min(kCrcPieceSize, section.Length));
    uint16_t crc = 0;
    for (uint32_t done = 0; done < section.Length;) {
        const uint32_t size = std::min(kCrcPieceSize, section.Length - done);
        // The signed 64-bit result is compared with the size widened to 64 bits, so both -1 and a
        // short read count as failures.
        if (Read(section.Offset + done, size, piece.data()) != size) {
            return -1;
        }
        crc = Crc16Update(piece.data(), size, crc);
        done += size;
    }
    return crc;
}

int LoadFile::FindSectionFailingCrc() {
    for (int index = 0; index < kSectionCount; ++index) {
        // A section that cannot be read gives -1, which equals no stored 16-bit CRC, so it is
        // reported as failing too.
        if (sections[index].Present &&
            ComputeSectionCrc(index) != static_cast<int>(sections[index].Crc)) {
            return index;
        }
    }
    return -1;
}

bool LoadFile::VerifySectionCrcs() {
    return FindSectionFailingCrc() < 0;
}

bool LoadFile::WriteSectionTo(int index, OutputStream& stream) {
    if (index < 0 || index >= kSectionCount) {
        return false;
    }
    const SectionInfo& section = sections[index];
    // An absent section is a success with nothing written. A false result further down can come
    // after some pieces have already reached the stream.
    if (!section.Present) {
        return true;
    }
    uint8_t piece[kCopyPieceSize];
    for (uint32_t done = 0; done < section.Length;) {
        const uint32_t size = std::min(kCopyPieceSize, section.Length - done);
        if (Read(section.Offset + done, size, piece) != size || stream.Write(piece, size) != size) {
            return false;
        }
        done += size;
    }
    return true;
}

// The CRC covers the buffer as it is after the relayout, not the bytes as they stand in the file.
// A failed read leaves `crc` unchanged, but the buffer may already be partly filled.
uint32_t LoadFile::ReadBlock(uint32_t offset, int relayout, uint8_t* buffer, uint16_t* crc) {
    if (relayout == 1) {
        if (!ReadBlockLaidOut(offset, buffer)) {
            return 0;
        }
    } else if (Read(offset, kBlockSize, buffer) != kBlockSize) {
        return 0;
    }
    if (crc != nullptr) {
        *crc = Crc16Update(buffer, kBlockSize, *crc);
    }
    return kBlockSize;
}

// The same bytes as reading the block and calling RelayoutBlock, but each sector's
// data is read straight to its place: no 384 KiB move per block.
bool LoadFile::ReadBlockLaidOut(uint32_t offset, uint8_t* block) {
    // Adding in 64 bits catches an offset near 4 GiB, so the 32-bit sums below cannot wrap.
    if (uint64_t{offset} + kBlockSize > 0xFFFFFFFFu) {
        return false;
    }
    // The block's last four bytes end sector 0; reading them first also tells
    // whether the whole block is there.
    if (Read(offset + kBlockSize - 4, 4, block + kSectorSize - 4) != 4 ||
        Read(offset, kSectorDataSize, block) != kSectorDataSize) {
        return false;
    }
    // Sector 0's tail is four bytes of 0xFF at 0x1FFF8, then the block's last four bytes at
    // 0x1FFFC, already read above.
    std::memset(block + kSectorDataSize, 0xFF, 4);
    for (uint32_t sector = 1; sector <= 3; ++sector) {
        // Data is packed in the file but spaced in the buffer: sector 1 comes from offset +
        // 0x1FFF8 and goes to 0x20000.
        if (Read(offset + sector * kSectorDataSize, kSectorDataSize,
                 block + sector * kSectorSize) != kSectorDataSize) {
            return false;
        }
        std::memset(block + sector * kSectorSize + kSectorDataSize, 0xFF,
                    kSectorSize - kSectorDataSize);
    }
    return true;
}

// Must give the same bytes as ReadBlockLaidOut. The last four bytes are saved first because
// filling sector 3's tail overwrites 0x7FFF8 to 0x7FFFF.
void RelayoutBlock(uint8_t* block) {
    uint8_t sector0End[4];
    std::memcpy(sector0End, block + 0x7FFFC, 4);
    // From the top down, so that no source is overwritten before it has moved.
    for (uint32_t sector = 3; sector >= 1; --sector) {
        // Source and target overlap, being only 8 bytes per sector number apart (sector 3 moves
        // from 0x5FFE8 to 0x60000), hence memmove.
        std::memmove(block + sector * kSectorSize, block + sector * kSectorDataSize,
                     kSectorDataSize);
        std::memset(block + sector * kSectorSize + kSectorDataSize, 0xFF,
                    kSectorSize - kSectorDataSize);
    }
    // Sector 0's tail comes last: until sector 1 has moved, these eight bytes are the start of its
    // data.
    std::memset(block + kSectorDataSize, 0xFF, 4);
    std::memcpy(block + kSectorSize - 4, sector0End, 4);
}

// Takes over the file and keeps it only if Parse succeeds. Parse can already call Read, because
// Read depends on file_ and fileLength_ and not on isOpen.
bool PlainLoadFile::Open(const std::string& /*path*/, uint32_t magic,
                         std::unique_ptr<BinaryFile> file) {
    if (isOpen) {
        Close();
    }
    info = LoadFileInfo{};
    openProblem.clear();
    file_ = std::move(file);
    if (file_ && Parse(magic)) {
        isOpen = true;
        return true;
    }
    // Parse gives its own reason wherever it fails, so this text serves the case of a null file.
    if (openProblem.empty()) {
        openProblem = "the file cannot be read";
    }
    file_.reset();
    return false;
}

bool PlainLoadFile::Parse(uint32_t magic) {
    const int64_t length = file_->Length();
    // Offsets are 32-bit: a file of 4 GiB or more cannot be described by its header.
    if (length < 0 || length > 0xFFFFFFFFLL) {
        openProblem = "the file is too large for a load file";
        return false;
    }
    // Read checks its range against this length, so it must be set before ReadIdentification runs.
    fileLength_ = static_cast<uint32_t>(length);
    uint8_t header[kHeaderSize];
    if (file_->ReadAt(0, header, kHeaderSize) != kHeaderSize) {
        openProblem = "the header is shorter than 68 bytes";
        return false;
    }
    format = magic == kPlainMagicFormat1 ? 1 : 2;
    for (int index = 0; index < kSectionCount; ++index) {
        SectionInfo& section = sections[index];
        // Entries of 8 bytes follow the 4-byte magic: a 32-bit offset, then a 16-bit CRC. Entry 7
        // has its offset at byte 60 and its CRC at 64, within the 68 bytes. Offset 0 marks an
        // absent section.
        section.Offset = ReadLittleEndian32(header + 4 + 8 * index);
        section.Crc = ReadLittleEndian16(header + 8 + 8 * index);
        section.Present = section.Offset != 0;
        section.Length = 0;
    }
    // Format 1 has no use for the eighth entry, so whatever the header holds there is dropped.
    if (format == 1) {
        sections[kTctSection] = SectionInfo{};
    }

    bool ok = true;
    // The header stores no lengths, so they are derived from the back: a section runs to the start
    // of the next present one, the last to the end of the file. In a file of 1000 bytes with
    // sections at 200 and 600, the second gets 1000 - 600 = 400 and the first 600 - 200 = 400.
    uint32_t endMark = fileLength_;
    for (int index = kSectionCount - 1; index >= 0; --index) {
        SectionInfo& section = sections[index];
        if (!section.Present) {
            section.Length = 0;
        } else if (section.Offset < endMark) {
            section.Length = endMark - section.Offset;
            endMark = section.Offset;
        } else {
            section.Length = 0;
            // Keeps the first problem met, which is the one with the highest index, as the walk
            // goes downwards.
            if (ok) {
                openProblem = "section " + SectionName(index) +
                              " starts at or after the end of the file or of the next section";
            }
            ok = false;
        }
    }
    if (!ok) {
        return false;
    }
    if (!sections[kApplicationSection].Present) {
        openProblem = "the application section is missing";
        return false;
    }
    if (!ReadIdentification()) {
        return false;
    }
    uint32_t previous = 0;
    for (const SectionInfo& section : sections) {
        if (section.Present) {
            if (section.Offset <= previous) {
                openProblem = "the sections are not in index order";
                return false;
            }
            previous = section.Offset;
        }
    }
    return true;
}

// Values inside the sections are big-endian, unlike the little-endian file header. The application
// header holds the version at byte 16, three text addresses from byte 20 and the version block's
// address at byte 32.
bool PlainLoadFile::ReadIdentification() {
    const SectionInfo& application = sections[kApplicationSection];
    uint8_t values[16];
    if (Read(application.Offset + 16, 16, values) != 16) {
        openProblem = "the application header lies beyond the end of the file";
        return false;
    }
    info.ApplicationVersion = static_cast<int32_t>(ReadBigEndian32(values));
    info.Text1 = ReadText(ReadBigEndian32(values + 4));
    info.Text2 = ReadText(ReadBigEndian32(values + 8));
    info.Text3 = ReadText(ReadBigEndian32(values + 12));

    uint8_t address[4];
    if (Read(application.Offset + 32, 4, address) != 4) {
        openProblem = "the application header lies beyond the end of the file";
        return false;
    }
    // A version block outside the application section leaves the words unknown.
    const uint32_t blockOffset = ReadBigEndian32(address) - kMachineAddressBase;
    // The subtraction above wraps for an address below the base, so the address itself is tested
    // before the offset is used. Address 0x80100 gives offset 0x100, and at least 8 bytes must
    // remain in the section from there.
    if (ReadBigEndian32(address) >= kMachineAddressBase && blockOffset < application.Length &&
        application.Length - blockOffset >= 8) {
        uint8_t words[8];
        if (Read(application.Offset + blockOffset, 8, words) != 8) {
            openProblem = "the version block cannot be read";
            return false;
        }
        for (int word = 0; word < 4; ++word) {
            info.Version[word] = ReadBigEndian16(words + 2 * word);
        }
    }

    // Boot and co-processor sections are optional; without them their versions stay -1. When one
    // is present but too short for the file to hold its version, opening fails.
    if (sections[kBootSection].Present) {
        uint8_t boot[16];
        if (Read(sections[kBootSection].Offset + 512, 16, boot) != 16) {
            openProblem = "the boot version lies beyond the end of the file";
            return false;
        }
        info.BootVersion = static_cast<int32_t>(ReadBigEndian32(boot));
    }
    if (sections[kCoProcessorSection].Present) {
        uint8_t coProcessor[2];
        if (Read(sections[kCoProcessorSection].Offset + 256, 2, coProcessor) != 2) {
            openProblem = "the co-processor version lies beyond the end of the file";
            return false;
        }
        info.CoProcessorVersion = ReadBigEndian16(coProcessor);
    }
    return true;
}

// A text the application header points to: at most 63 single-byte characters up
// to a zero byte. An address outside the application section gives the empty text;
// the text is never read past the section's end.
WideString PlainLoadFile::ReadText(uint32_t machineAddress) {
    const SectionInfo& application = sections[kApplicationSection];
    const uint32_t offset = machineAddress - kMachineAddressBase;
    if (machineAddress < kMachineAddressBase || offset >= application.Length) {
        return {};
    }
    // Near the section's end fewer than 64 bytes are read, and `size` also bounds the search for
    // the zero byte. A failed read gives an empty text and does not stop the file from opening.
    const uint32_t size = std::min(kTextSize, application.Length - offset);
    uint8_t text[kTextSize] = {};
    if (Read(application.Offset + offset, size, text) != size) {
        return {};
    }
    text[kTextSize - 1] = 0;
    const size_t length = strnlen(reinterpret_cast<const char*>(text), size);
    return WideFromLatin1(std::string_view(reinterpret_cast<const char*>(text), length));
}

bool PlainLoadFile::Close() {
    if (isOpen) {
        file_.reset();
    }
    return LoadFile::Close();
}

// A range reaching past the end is refused whole, not shortened. The 64-bit sum matters: offset
// 0xFFFFFFF0 plus length 0x20 would wrap to 0x10 in 32 bits and pass the test.
int64_t PlainLoadFile::Read(uint32_t offset, uint32_t length, uint8_t* buffer) {
    if (!file_ || uint64_t{offset} + length > fileLength_) {
        return -1;
    }
    return file_->ReadAt(offset, buffer, length);
}

// Refuses whatever it is given and lets go of the file at once; isOpen stays false.
bool CompressedLoadFile::Open(const std::string& /*path*/, uint32_t /*magic*/,
                              std::unique_ptr<BinaryFile> file) {
    file.reset();
    openProblem = "the file is a compressed stick file, which cannot be read as a load file";
    return false;
}

int64_t CompressedLoadFile::Read(uint32_t, uint32_t, uint8_t*) {
    return -1;
}

std::unique_ptr<LoadFile> OpenLoadFileUnverified(const std::string& path, std::string* problem) {
    // Gives the refusals one exit: the reason is stored if the caller asked for it, and the result
    // is null.
    const auto refuse = [problem](std::string reason) -> std::unique_ptr<LoadFile> {
        if (problem != nullptr) {
            *problem = std::move(reason);
        }
        return nullptr;
    };
    std::string openProblem;
    auto file = BinaryFile::OpenForReading(path, &openProblem);
    if (!file) {
        return refuse(openProblem);
    }
    uint8_t magicBytes[4];
    if (file->ReadAt(0, magicBytes, 4) != 4) {
        return refuse(path + ": shorter than 4 bytes");
    }
    const uint32_t magic = ReadLittleEndian32(magicBytes);
    std::unique_ptr<LoadFile> loadFile;
    if (magic == kCompressedMagic) {
        loadFile = std::make_unique<CompressedLoadFile>();
    } else if (magic == kPlainMagicFormat1 || magic == kPlainMagicFormat2) {
        loadFile = std::make_unique<PlainLoadFile>();
    } else {
        return refuse(path + ": not a load file (unknown magic)");
    }
    // The file now belongs to the load file. The reason is copied into a new string before a
    // refused load file is destroyed on return.
    if (!loadFile->Open(path, magic, std::move(file))) {
        return refuse(path + ": " + loadFile->GetOpenProblem());
    }
    return loadFile;
}

std::unique_ptr<LoadFile> OpenLoadFile(const std::string& path, std::string* problem) {
    auto loadFile = OpenLoadFileUnverified(path, problem);
    if (!loadFile) {
        return nullptr;
    }
    // Reads the present sections in full, so the cost of opening grows with the file. The load
    // file is destroyed on refusal, and the caller gets null.
    if (const int bad = loadFile->FindSectionFailingCrc(); bad >= 0) {
        loadFile->Close();
        if (problem != nullptr) {
            *problem = path + ": section " + SectionName(bad) + " fails its CRC check";
        }
        return nullptr;
    }
    return loadFile;
}

// Application version 12, co-processor version 3, second text "abc" and boot version 7 give
// "Version: 12_3, abc. Boot: 7". With the boot file alone the line starts at ". Boot: ". A version
// that was not found shows as -1.
WideString FormatVersionLine(const LoadFileInfo* mainInfo, const LoadFileInfo* bootInfo) {
    std::string line;
    if (mainInfo != nullptr) {
        line = "Version: " + std::to_string(mainInfo->ApplicationVersion) + "_" +
               std::to_string(mainInfo->CoProcessorVersion) + ", ";
    }
    WideString text = WideFromLatin1(line);
    if (mainInfo != nullptr) {
        text += mainInfo->Text2;
    }
    if (bootInfo != nullptr) {
        text += WideFromLatin1(". Boot: " + std::to_string(bootInfo->BootVersion));
    }
    return text;
}

} // namespace fernwick
