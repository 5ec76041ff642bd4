#pragma once

// The compressed load file written onto USB sticks (".clo"): an 80-byte header
// (magic "ACD" and 0, the main load file's four version words big-endian, the boot
// version little-endian, and eight entries of section length and CRC-16 in the
// entry order 7, 6, 5, 4, 1, 0, 3, 2 of section indices), followed by the
// compressed bytes of the contained sections in entry order.
//
// PrepareStickFile and WriteCompressedLoadFile write such a file; CheckStickFile
// reads one back, decoding the stream with the same adaptive codes and checking
// every section's CRC-16.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace fernwick {

class InputStream;
class LoadFile;
class TaskController;

constexpr size_t kStickHeaderSize = 80;
// Section index of each header entry, and header entry of each section index.
constexpr std::array<int, 8> kStickEntrySection{7, 6, 5, 4, 1, 0, 3, 2};
constexpr std::array<int, 8> kStickSectionEntry{5, 4, 7, 6, 3, 2, 1, 0};

struct StickEntry {
    uint32_t length = 0;
    uint16_t crc = 0;
    uint16_t reserved = 0;
};

struct StickHeader {
    std::array<uint16_t, 4> version{};
    uint32_t bootVersion = 0;
    std::array<StickEntry, 8> entries{};
};

std::array<uint8_t, kStickHeaderSize> EncodeStickHeader(const StickHeader& header);
// False (with a reason) when the magic is wrong or a reserved field is not 0.
// `damagedEntry`, when given, receives the header entry that does not hold.
bool DecodeStickHeader(const uint8_t* bytes, StickHeader& header, std::string& problem,
                       int* damagedEntry = nullptr);

// Receives the decoded bytes of each header entry in order.
class StickSectionSink {
public:
    virtual ~StickSectionSink() = default;
    virtual bool Write(int entry, const uint8_t* data, size_t length) = 0;
};

struct StickFileCheck {
    StickHeader header;
    bool headerRead = false; // the magic and every header entry were read and hold
    int damagedEntry = -1;   // the header entry that does not hold, or -1
    std::array<uint16_t, 8> computedCrc{};
    std::array<bool, 8> decoded{}; // the entry's bytes were all decoded
    std::array<bool, 8> crcMatches{};
};

// One decoded token of the compressed stream, for tools and tests that look inside.
struct StickToken {
    int symbol = 0;      // literal/length symbol
    uint32_t length = 0; // match length, 0 for a literal
    int lengthExtraBits = 0;
    int distanceSymbol = -1; // -1 for a literal
    int distanceExtraBits = 0;
    uint32_t distanceExtra = 0;
    uint32_t distance = 0; // the distance value D
};
class StickTokenObserver {
public:
    virtual ~StickTokenObserver() = default;
    virtual void OnToken(const StickToken& token) = 0;
};

// Decodes a whole stick file from `input`: header, parameter block and tokens up
// to the total length the header gives, then only zero padding may follow. Fills
// `check` and hands the section bytes to `sink` when given. False with a reason on
// a malformed, truncated or overlong stream, a failing sink, or any CRC mismatch.
// Never reads past the input.
bool CheckStickStream(InputStream& input, StickFileCheck& check, StickSectionSink* sink,
                      std::string& problem, StickTokenObserver* observer = nullptr);
bool CheckStickFile(const std::string& path, StickFileCheck& check, StickSectionSink* sink,
                    std::string& problem);

// What writing a stick file found out, for the update history.
struct StickWriteReport {
    std::vector<int> sections;        // the section indices the file holds, in file order
    bool readBackPassed = false;      // read back from the drive, decoded and matched
    uint64_t size = 0;                // bytes of the file, once read back
    std::string sha256;               // of the bytes read back, in hexadecimal
    std::vector<std::string> removed; // the older stick files removed from the folder
};

// What becomes of the other stick files (*.clo, any case) in the output's folder.
enum class OlderStickFiles { Keep, Remove };

// Writes the stick file for an open load file: the sections not excluded, the
// load file's version words and `bootVersion` in the header. The output's folder
// is treated as untrusted (a stick anyone may have prepared): the file is made new
// under a partial name of this run's own (`outputPath` + "." + random digits +
// ".part", created exclusively: nothing in the folder is removed, followed or
// opened), flushed to the device, read back and checked, and only then renamed to
// `outputPath` (and the folder flushed); the run fails unless the file in place is
// the one it wrote. On any failure its partial file is removed and the folder is
// otherwise as it was. With OlderStickFiles::Remove the folder's other regular
// *.clo files are removed after that, never the file just written, whatever its
// name reads, nor the file at `outputPath`. With `folderDevice` given, the
// output's folder must be on that device (DriveFolder::Device: the drive chosen),
// else nothing is written. A stop request is honoured before writing starts.
// `problem` (optional) says in English why it failed; `report` (optional)
// receives what was written, how the read-back check went and what was removed.
bool WriteCompressedLoadFile(const std::string& outputPath, LoadFile& loadFile,
                             const std::array<bool, 8>& excludeMask, uint32_t bootVersion,
                             TaskController* task, std::string* problem = nullptr,
                             StickWriteReport* report = nullptr,
                             OlderStickFiles older = OlderStickFiles::Keep,
                             std::optional<uint64_t> folderDevice = std::nullopt);

// The stick file of an update package: the main load file's co-processor,
// auxiliary, application, system disk and TCT sections, and the user disk when
// `includeUserDisk`; the boot version from the boot update load file (0 when its
// name is empty or it does not open).
bool PrepareStickFile(const std::string& outputPath, const std::string& mainFile,
                      const std::string& bootFile, bool includeUserDisk, TaskController* task,
                      std::string* problem = nullptr, StickWriteReport* report = nullptr,
                      OlderStickFiles older = OlderStickFiles::Keep,
                      std::optional<uint64_t> folderDevice = std::nullopt);

} // namespace fernwick
