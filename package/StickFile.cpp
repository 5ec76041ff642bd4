/*
 * Writes stick files and checks them. Such a file is an 80-byte header with eight entries, then
 * one compressed stream holding the sections of the non-empty entries in entry order.
 * PrepareStickFile picks the sections and WriteCompressedLoadFile compresses them into a partial
 * file, reads that back and renames it into place. The read-back and CheckStickFile share
 * CheckStickStream, where BitReader supplies bits, DecodeSymbol turns them into symbols and
 * EntrySplitter cuts the decoded bytes into entries and checks their CRCs. The stream is decoded
 * until the header's lengths are used up, so the header has to be read first.
 */
#include "package/StickFile.h"

#include "package/AdaptiveCode.h"
#include "package/Bitfile.h"
#include "package/ByteOrder.h"
#include "package/CompressStream.h"
#include "package/Crc16.h"
#include "package/InputStream.h"
#include "package/LoadFile.h"
#include "package/OutputStream.h"
#include "package/Sha256.h"
#include "platform/os/BinaryFile.h"
#include "platform/os/DriveFolder.h"
#include "platform/os/OutputFile.h"
#include "platform/os/PathText.h"
#include "platform/os/WideText.h"
#include "task/TaskController.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

namespace fernwick {

namespace {

constexpr uint8_t kMagic[4] = {'A', 'C', 'D', 0};

// Reads a stream's bits, most significant first, and says when it ran out.
class BitReader {
public:
    explicit BitReader(InputStream& input) : input_(input) {}

    // Takes whole bytes from the input without looking at mask_, so it belongs on a byte boundary,
    // as at the header; unread bits of current_ would otherwise come out after these bytes.
    bool ReadBytes(uint8_t* out, size_t count) {
        for (size_t i = 0; i < count; ++i) {
            if (!NextByte(out[i])) {
                return false;
            }
        }
        return true;
    }
    // mask_ marks the bit to hand out next. It becomes 0 after the lowest bit, which makes the
    // next call fetch a new byte; a byte is thus not fetched before a bit of it is needed.
    bool ReadBit(int& bit) {
        if (mask_ == 0) {
            if (!NextByte(current_)) {
                return false;
            }
            mask_ = 0x80;
        }
        bit = (current_ & mask_) ? 1 : 0;
        mask_ >>= 1;
        return true;
    }
    // The first bit read ends up highest: 1, 0, 1 gives 5. A count of 0 reads nothing and gives 0.
    bool ReadBits(int count, uint32_t& value) {
        value = 0;
        for (int i = 0; i < count; ++i) {
            int bit = 0;
            if (!ReadBit(bit)) {
                return false;
            }
            value = (value << 1) | static_cast<uint32_t>(bit);
        }
        return true;
    }
    // True when the rest of the current byte is zero and no byte follows it.
    bool AtPaddedEnd() {
        // (mask_ << 1) - 1 covers the unread bits. After three bits of a byte mask_ is 0x10, and
        // 0x1F selects the five that are left. A mask_ of 0 means that none are left to test.
        if (mask_ != 0 && (current_ & ((mask_ << 1) - 1)) != 0) {
            return false;
        }
        uint8_t extra = 0;
        // A read error also makes NextByte return false, so Failed() has to tell it from the true
        // end.
        return !NextByte(extra) && !input_.Failed();
    }
    bool Failed() const { return input_.Failed(); }
    // "read error WHERE", with the system's reason when the input gave one.
    std::string ReadError(const char* where) const {
        const int error = input_.Error();
        return std::string("read error ") + where +
               (error != 0 ? std::string(": ") + std::strerror(error) : std::string());
    }

private:
    bool NextByte(uint8_t& byte) {
        const int next = input_.Next();
        if (next < 0) {
            return false;
        }
        byte = static_cast<uint8_t>(next);
        return true;
    }

    ByteReader input_;
    uint8_t current_ = 0;
    uint8_t mask_ = 0;
};

// Splits the decoded bytes into the header's entries, with a CRC for each.
class EntrySplitter {
public:
    // The header in `check` has to be decoded already: Skip reads its lengths here to find the
    // first entry that has bytes.
    EntrySplitter(StickFileCheck& check, StickSectionSink* sink) : check_(check), sink_(sink) {
        Skip();
    }
    // A piece may span entries: of 100 bytes with 30 remaining, 30 finish the current entry and 70
    // go on to the next non-empty one. Skip keeps remaining_ above 0 while entry_ is below 8; with
    // 0 the loop would take empty parts and not advance. The result is false only when the sink
    // refuses bytes.
    bool Add(const uint8_t* data, size_t length) {
        while (length > 0 && entry_ < 8) {
            const size_t part = static_cast<size_t>(std::min<uint64_t>(length, remaining_));
            crc_ = Crc16Update(data, part, crc_);
            if (sink_ != nullptr && !sink_->Write(entry_, data, part)) {
                return false;
            }
            data += part;
            length -= part;
            remaining_ -= part;
            if (remaining_ == 0) {
                check_.decoded[entry_] = true;
                check_.computedCrc[entry_] = crc_;
                check_.crcMatches[entry_] = crc_ == check_.header.entries[entry_].crc;
                ++entry_;
                Skip();
            }
        }
        return true;
    }

private:
    // Moves past entries of length 0, which match when their CRC field is 0 too.
    void Skip() {
        // Runs of empty entries are passed in one go, and the checksum restarts for the entry
        // found. When none is left, entry_ is 8, which ends the loop in Add.
        while (entry_ < 8 && check_.header.entries[entry_].length == 0) {
            check_.decoded[entry_] = true;
            check_.computedCrc[entry_] = 0;
            check_.crcMatches[entry_] = check_.header.entries[entry_].crc == 0;
            ++entry_;
        }
        remaining_ = entry_ < 8 ? check_.header.entries[entry_].length : 0;
        crc_ = 0;
    }

    StickFileCheck& check_;
    StickSectionSink* sink_;
    int entry_ = 0;
    uint64_t remaining_ = 0;
    uint16_t crc_ = 0;
};

// Walks from the root, one bit per step, until the node number is below the symbol count; such a
// node is the symbol itself. The code is updated after each symbol because it adapts as it goes:
// without that step, later bits would be read with a code that is out of date.
bool DecodeSymbol(BitReader& reader, AdaptiveCode& code, int& symbol) {
    int node = code.Root();
    while (node >= code.SymbolCount()) {
        int bit = 0;
        if (!reader.ReadBit(bit)) {
            return false;
        }
        node = code.Child(node, bit);
    }
    symbol = node;
    code.Update(symbol);
    return true;
}

// Reads a file (a BinaryFile or a DriveFile) from its start; `digest`, when
// given, sees every byte read.
template <class File>
class FileInput : public InputStream {
public:
    explicit FileInput(const File& file, Sha256* digest = nullptr) : file_(file), digest_(digest) {}
    // The offset moves by the bytes actually read and stays put on an error or at the end. Once
    // the input has been read to its end, Offset() is therefore the file's size.
    int64_t Read(uint8_t* data, size_t length) override {
        const int64_t got = file_.ReadAt(offset_, data, length);
        if (got > 0 && digest_ != nullptr) {
            digest_->Update(data, static_cast<size_t>(got));
        }
        offset_ += static_cast<uint64_t>(std::max<int64_t>(got, 0));
        return got;
    }
    uint64_t Offset() const { return offset_; }

private:
    const File& file_;
    Sha256* digest_;
    uint64_t offset_ = 0;
};

// The bit writer's bytes going into a file whose Write tells only whether every
// byte was written: the new file on the drive, or the scratch file.
template <typename File>
class WholeWriteOutput : public OutputStream {
public:
    explicit WholeWriteOutput(File& file) : file_(file) {}
    // Translates the file's yes or no into the count OutputStream asks for; 0 for a non-empty
    // write counts as fewer bytes than given, hence as failure.
    size_t Write(const uint8_t* data, size_t length) override {
        return file_.Write(data, length) ? length : 0;
    }

private:
    File& file_;
};

class ScratchInput : public InputStream {
public:
    explicit ScratchInput(ScratchFile& file) : file_(file) {}
    // Reads on from the scratch file's current position, so the file has to be rewound after it
    // was filled.
    int64_t Read(uint8_t* data, size_t length) override { return file_.Read(data, length); }

private:
    ScratchFile& file_;
};

std::string FolderOf(const std::string& path) {
    return FolderOfPath(path);
}

// A path without a separator is already a name and comes back whole.
std::string NameOf(const std::string& path) {
    const size_t slash = LastSeparator(path);
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Removes the folder's other stick files (*.clo, any case): regular files only,
// never the file just written, whatever name it has now (a FAT drive keeps the
// name of an entry a rename replaced, so MAIN.CLO may well be the new file), and
// never the file at the stick file's own name, whoever wrote it: another run that
// wrote the same stick file a moment later has put its own whole file there.
std::vector<std::string> RemoveOlderStickFiles(DriveFolder& folder, const std::string& name,
                                               const FileIdentity& keep) {
    std::vector<std::string> names;
    std::vector<std::string> removed;
    folder.ListNames(names);
    for (const std::string& entry : names) {
        if (!LowerAscii(entry).ends_with(".clo") || folder.SameEntry(entry, name)) {
            continue;
        }
        // An entry that is not removed is just left out of the result; it does not stop the others
        // from being tried.
        if (folder.RemoveRegularFile(entry, &keep)) {
            removed.push_back(entry);
        }
    }
    return removed;
}

// Returns false in every case, so a caller can report and leave in one statement; a null `problem`
// drops the text.
bool Fail(std::string* problem, std::string reason) {
    if (problem != nullptr) {
        *problem = std::move(reason);
    }
    return false;
}

} // namespace

// The layout mixes byte orders: the four version words at 4 to 11 are big-endian, while the boot
// version at 12 and the entries from 16 on are little-endian. Entry 2, for example, starts at 32,
// with its length at 32, its CRC at 36 and its reserved field at 38. DecodeStickHeader reads the
// same offsets, so the two have to change together.
std::array<uint8_t, kStickHeaderSize> EncodeStickHeader(const StickHeader& header) {
    std::array<uint8_t, kStickHeaderSize> bytes{};
    std::copy(std::begin(kMagic), std::end(kMagic), bytes.begin());
    for (int word = 0; word < 4; ++word) {
        WriteBigEndian16(bytes.data() + 4 + 2 * word, header.version[word]);
    }
    WriteLittleEndian32(bytes.data() + 12, header.bootVersion);
    for (int entry = 0; entry < 8; ++entry) {
        uint8_t* field = bytes.data() + 16 + 8 * entry;
        WriteLittleEndian32(field, header.entries[entry].length);
        WriteLittleEndian16(field + 4, header.entries[entry].crc);
        WriteLittleEndian16(field + 6, header.entries[entry].reserved);
    }
    return bytes;
}

// `bytes` has to hold a whole header. On failure `header` may be filled in part, up to and
// including the entry at fault; `damagedEntry` is written only when a reserved field is the
// reason.
bool DecodeStickHeader(const uint8_t* bytes, StickHeader& header, std::string& problem,
                       int* damagedEntry) {
    if (!std::equal(std::begin(kMagic), std::end(kMagic), bytes)) {
        problem = "not a stick file (the magic is not \"ACD\" and 0)";
        return false;
    }
    for (int word = 0; word < 4; ++word) {
        header.version[word] = ReadBigEndian16(bytes + 4 + 2 * word);
    }
    header.bootVersion = ReadLittleEndian32(bytes + 12);
    for (int entry = 0; entry < 8; ++entry) {
        const uint8_t* field = bytes + 16 + 8 * entry;
        header.entries[entry] = {ReadLittleEndian32(field), ReadLittleEndian16(field + 4),
                                 ReadLittleEndian16(field + 6)};
        if (header.entries[entry].reserved != 0) {
            problem = "header entry " + std::to_string(entry) + " has a non-zero reserved field";
            if (damagedEntry != nullptr) {
                *damagedEntry = entry;
            }
            return false;
        }
    }
    return true;
}

// `check` is cleared first and filled along the way, so after a failure it still shows how far the
// check came. The sink gets its bytes before the CRC of their entry is known, so what it received
// counts only once this returns true.
bool CheckStickStream(InputStream& input, StickFileCheck& check, StickSectionSink* sink,
                      std::string& problem, StickTokenObserver* observer) {
    check = StickFileCheck{};
    BitReader reader(input);
    uint8_t headerBytes[kStickHeaderSize];
    if (!reader.ReadBytes(headerBytes, sizeof headerBytes)) {
        problem = reader.Failed() ? reader.ReadError("in the header")
                                  : "the file is shorter than its 80-byte header";
        return false;
    }
    if (!DecodeStickHeader(headerBytes, check.header, problem, &check.damagedEntry)) {
        return false;
    }
    check.headerRead = true;
    // Running out of bits has two causes, a failing input and a file that is too short; the
    // message tells them apart. It returns false for the caller to pass on.
    const auto truncated = [&] {
        problem = reader.Failed() ? reader.ReadError("in the compressed data")
                                  : "the compressed data ends too early";
        return false;
    };

    uint32_t b = 0, c = 0, d = 0, e = 0, f = 0, g = 0;
    if (!reader.ReadBits(4, b) || !reader.ReadBits(5, c) || !reader.ReadBits(7, d) ||
        !reader.ReadBits(7, e) || !reader.ReadBits(7, f) || !reader.ReadBits(7, g)) {
        return truncated();
    }
    // The bound on c also limits memory: the ring takes 2^c bytes, at most 16 MiB for 24, where
    // the 5-bit field could ask for 2 GiB. The smallest b, 3, gives 264 literal and length
    // symbols.
    if (b < 3 || c < 8 || c > 24) {
        problem = "the compressed data uses parameters this program does not read (b=" +
                  std::to_string(b) + ", c=" + std::to_string(c) + ")";
        return false;
    }
    // With b = 8 there are 284 symbols: 256 literal bytes and 28 for match lengths. Each doubling
    // of the ring adds two distance symbols, so c = 16 gives 32.
    const int literalSymbols = static_cast<int>(4 * b + 252);
    const int distanceSymbols = static_cast<int>(2 * c);
    AdaptiveCode literals(literalSymbols, literalSymbols * static_cast<int>(g),
                          literalSymbols * static_cast<int>(f));
    AdaptiveCode distances(distanceSymbols, distanceSymbols * static_cast<int>(e),
                           distanceSymbols * static_cast<int>(d));
    const uint32_t ringMask = (1u << c) - 1;
    // The fill and the first position of 1 mirror the state in which LzParser begins. A match may
    // reach back before the first byte, and it finds the right bytes there only if both sides
    // start alike.
    std::vector<uint8_t> ring(size_t{1} << c, '0');
    uint32_t position = 1;

    uint64_t total = 0;
    // Summed in 64 bits, since eight 32-bit lengths can exceed 32.
    for (const StickEntry& entry : check.header.entries) {
        total += entry.length;
    }
    EntrySplitter splitter(check, sink);
    std::vector<uint8_t> pending;
    pending.reserve(64 * 1024 + 2048);
    uint64_t produced = 0;
    // The ring takes each byte, but bytes past `total` are not passed on, so a last match that
    // runs beyond the end is cut off in the output.
    const auto emit = [&](uint8_t byte) {
        ring[position] = byte;
        position = (position + 1) & ringMask;
        if (produced < total) {
            pending.push_back(byte);
            ++produced;
        }
    };

    // The loop tests at its end, so one token is decoded even when the lengths add up to 0.
    do {
        int symbol = 0;
        if (!DecodeSymbol(reader, literals, symbol)) {
            return truncated();
        }
        StickToken token;
        token.symbol = symbol;
        if (symbol < 256) {
            emit(static_cast<uint8_t>(symbol));
        } else {
            uint32_t v = static_cast<uint32_t>(symbol - 256);
            // Symbols 256 to 263 stand for v = 0 to 7 directly. From 264 on, k extra bits follow:
            // 270 gives k = 2 and remainder 2, so v is (6 << 2) plus 0 to 3, that is 24 to 27, and
            // the match is 27 to 30 bytes long.
            if (symbol >= 264) {
                const int k = (symbol - 260) / 4;
                uint32_t extra = 0;
                if (!reader.ReadBits(k, extra)) {
                    return truncated();
                }
                v = ((4u + static_cast<uint32_t>((symbol - 260) % 4)) << k) | extra;
            }
            int distanceSymbol = 0;
            if (!DecodeSymbol(reader, distances, distanceSymbol)) {
                return truncated();
            }
            uint32_t distance = 0;
            if (distanceSymbol < 4) {
                // For the four smallest distances the two bits repeat the symbol's own number,
                // which makes a mismatch a sign of damage.
                if (!reader.ReadBits(2, distance)) {
                    return truncated();
                }
                if (distance != static_cast<uint32_t>(distanceSymbol)) {
                    problem = "the compressed data is damaged (a distance does not match its code)";
                    return false;
                }
            } else {
                // Each n has two symbols, for the lower and upper half of the range from 2^n.
                // Symbol 9 gives n = 4 and an odd half: 16 + 8 plus three extra bits, so distances
                // 24 to 31.
                const int n = distanceSymbol / 2;
                uint32_t extra = 0;
                if (!reader.ReadBits(n - 1, extra)) {
                    return truncated();
                }
                distance =
                    (1u << n) + static_cast<uint32_t>(distanceSymbol & 1) * (1u << (n - 1)) + extra;
            }
            // Distance 0 means three bytes back, the shortest reach. `position` moves with each
            // emit, so the source moves too and may run into bytes this match has just written:
            // after "abc", distance 0 and length 6 yield "abcabc". The subtraction may wrap below
            // 0, which the mask sets right because the ring size is a power of two.
            for (uint32_t i = 0; i < v + 3; ++i) {
                emit(ring[(position - distance - 3) & ringMask]);
            }
            token.length = v + 3;
            token.lengthExtraBits = symbol >= 264 ? (symbol - 260) / 4 : 0;
            token.distanceSymbol = distanceSymbol;
            token.distanceExtraBits = distanceSymbol < 4 ? 2 : distanceSymbol / 2 - 1;
            // The extra bits are recovered by taking off the symbol's base: distance 27 with
            // symbol 9 has base 24 and extra 3.
            token.distanceExtra = distanceSymbol < 4
                                      ? distance
                                      : distance - ((1u << (distanceSymbol / 2)) +
                                                    static_cast<uint32_t>(distanceSymbol & 1) *
                                                        (1u << (distanceSymbol / 2 - 1)));
            token.distance = distance;
        }
        // The observer is called once the token's bytes are in the ring; for a literal only
        // `symbol` has been filled in here.
        if (observer != nullptr) {
            observer->OnToken(token);
        }
        // Tested once per token, so a match can carry the buffer beyond 64 KiB; the reserve leaves
        // room for that, and the vector grows if it is not enough.
        if (pending.size() >= 64 * 1024) {
            if (!splitter.Add(pending.data(), pending.size())) {
                problem = "cannot write the unpacked sections";
                return false;
            }
            pending.clear();
        }
    } while (produced < total);
    if (!splitter.Add(pending.data(), pending.size())) {
        problem = "cannot write the unpacked sections";
        return false;
    }
    // What follows the stream is judged before the CRCs, so trailing data is reported even when an
    // entry is damaged too.
    if (!reader.AtPaddedEnd()) {
        problem = reader.Failed() ? reader.ReadError("after the compressed data")
                                  : "data follows the end of the compressed data";
        return false;
    }
    // The message names the first failing entry, while check.crcMatches has the result for all
    // eight. An empty entry with a non-zero CRC field fails here as well.
    for (int entry = 0; entry < 8; ++entry) {
        if (!check.crcMatches[entry]) {
            problem = "entry " + std::to_string(entry) + " (section " +
                      std::to_string(kStickEntrySection[entry]) + ") fails its CRC check";
            return false;
        }
    }
    return true;
}

bool CheckStickFile(const std::string& path, StickFileCheck& check, StickSectionSink* sink,
                    std::string& problem) {
    const auto file = BinaryFile::OpenForReading(path, &problem);
    if (!file) {
        return false;
    }
    FileInput<BinaryFile> input(*file);
    return CheckStickStream(input, check, sink, problem);
}

// Until the partial file exists, a failure just reports through Fail. From then to the rename it
// goes through `abandon`, which also removes the partial file. After the rename the new file
// stays, whatever happens next.
bool WriteCompressedLoadFile(const std::string& outputPath, LoadFile& loadFile,
                             const std::array<bool, 8>& excludeMask, uint32_t bootVersion,
                             TaskController* task, std::string* problem, StickWriteReport* report,
                             OlderStickFiles older, std::optional<uint64_t> folderDevice) {
    const LoadFileInfo info = loadFile.GetInfo();
    StickHeader header;
    for (int word = 0; word < 4; ++word) {
        header.version[word] = static_cast<uint16_t>(info.Version[word] & 0xFFFF);
    }
    header.bootVersion = bootVersion;
    uint64_t total = kStickHeaderSize;
    // Section numbers and entry numbers differ, so kStickSectionEntry maps one to the other.
    // Lengths and CRCs come from the load file's own records and are not computed here; the
    // read-back below is what compares them with the bytes.
    for (int section = 0; section < 8; ++section) {
        const SectionInfo sectionInfo = loadFile.GetSection(section);
        if (excludeMask[section] || !sectionInfo.Present) {
            continue;
        }
        header.entries[kStickSectionEntry[section]] = {
            sectionInfo.Length, static_cast<uint16_t>(sectionInfo.Crc & 0xFFFF), 0};
        total += sectionInfo.Length;
    }
    if (report != nullptr) {
        *report = StickWriteReport{};
        for (int entry = 0; entry < 8; ++entry) {
            if (header.entries[entry].length > 0) {
                report->sections.push_back(kStickEntrySection[entry]);
            }
        }
    }
    if (task != nullptr && task->IsCancelRequested()) {
        return Fail(problem, "stopped before writing");
    }

    // The file takes its final name only once it is complete, flushed and checked,
    // so a machine never finds a partial stick file. Whatever the folder already
    // holds may have been put there by anyone: nothing in it is followed or opened
    // but the file made here.
    std::string reason;
    const auto folder = DriveFolder::Open(FolderOf(outputPath), &reason);
    if (!folder) {
        return Fail(problem, reason);
    }
    // The folder opened is the one written into: when it is not on the device the
    // drive was chosen as (unmounted meanwhile, its mount point now a plain folder
    // of the system's disk, or another device mounted there), nothing is written.
    if (folderDevice && folder->Device() != *folderDevice) {
        return Fail(problem, "cannot write " + outputPath + ": " + folder->Path() +
                                 " is no longer on the drive that was chosen");
    }
    const std::string name = NameOf(outputPath);
    if (folder->KindOf(name) == DriveFolder::EntryKind::Folder) {
        return Fail(problem,
                    "cannot write " + outputPath + ": a folder of that name is in the way");
    }
    // The partial file has a name of this run's own: another run writing the same
    // stick file has its own, and neither touches the other's. Any other partial
    // file in the folder (another run's, a download) is left alone.
    const auto part = folder->CreateOwn(name + ".", ".part", &reason);
    if (!part) {
        return Fail(problem, reason);
    }
    const std::string& partName = part->Name();
    const std::string& partPath = part->Path();
    WholeWriteOutput<DriveFile> partOutput(*part);
    Bitfile bitfile;
    bitfile.Open(partOutput);
    // Removal goes by name and identity together, so that another file now holding the name is not
    // the one deleted. This also runs after Close(false), so Bitfile::Close has to accept a second
    // call.
    const auto abandon = [&](std::string why) {
        bitfile.Close(true);
        folder->RemoveIfSame(partName, part->Identity());
        return Fail(problem, std::move(why));
    };
    // Whole bytes go through the bit writer, so the compressed data starts on a byte boundary,
    // where CheckStickStream expects it.
    for (uint8_t byte : EncodeStickHeader(header)) {
        bitfile.WriteBits(byte, 8);
    }

    const auto scratch = ScratchFile::Create("PrepareStick");
    if (!scratch) {
        return abandon("cannot create a temporary file in " + TemporaryFolder());
    }
    WholeWriteOutput<ScratchFile> scratchOutput(*scratch);
    // The sections are joined in entry order with nothing between them. EntrySplitter cuts them
    // apart by the header's lengths in that same order, so another order here would make the CRCs
    // fail.
    for (int entry = 0; entry < 8; ++entry) {
        if (header.entries[entry].length > 0 &&
            !loadFile.WriteSectionTo(kStickEntrySection[entry], scratchOutput)) {
            return abandon("cannot copy section " + std::to_string(kStickEntrySection[entry]) +
                           " to the temporary file");
        }
    }
    if (!scratch->Rewind()) {
        return abandon("cannot read the temporary file back");
    }
    if (task != nullptr) {
        // The task's range is an int, so a larger total is capped instead of turning negative.
        task->SetRange(0, static_cast<int>(std::min<uint64_t>(total, INT_MAX)));
    }
    ScratchInput scratchInput(*scratch);
    const std::string writeError =
        "cannot write " + partPath + " (is the drive full or write-protected?)";
    if (!CompressStream(kStickChainLimit, CompressionParameters{}, scratchInput, bitfile, task)) {
        return abandon(writeError);
    }
    // The bit writer is closed before the sync, so that its last bytes are part of what is
    // flushed.
    if (!bitfile.Close(false) || !part->Sync()) {
        return abandon(writeError);
    }

    // Read the file back from the device, not from the cache, and check it whole.
    part->DropCachedPages();
    StickFileCheck check;
    std::string readBackProblem;
    Sha256 digest;
    uint64_t readBack = 0;
    bool checked = false;
    if (const auto file = folder->OpenAgain(partName, part->Identity(), &readBackProblem)) {
        // The check reads through to the end of the file, so when it passes, the digest has seen
        // the whole file, header included, and Offset() is its size.
        FileInput<DriveFile> input(*file, &digest);
        checked = CheckStickStream(input, check, nullptr, readBackProblem);
        readBack = input.Offset();
    }
    // A file can be sound in itself and still be the wrong one, so its header is compared with the
    // intended one as encoded bytes. In that case readBackProblem is empty and the text says that
    // the header differs.
    if (!checked || EncodeStickHeader(check.header) != EncodeStickHeader(header)) {
        return abandon("the file read back from the drive is not what was written: " +
                       (readBackProblem.empty() ? std::string("header differs") : readBackProblem));
    }
    if (report != nullptr) {
        report->readBackPassed = true;
        report->size = readBack;
        report->sha256 = digest.FinishHex();
    }
    // What goes into place is the file written and read back, checked by identity
    // before and after the rename.
    if (!folder->RenameOwn(*part, name, &reason)) {
        return abandon(reason);
    }
    // The new file already has its final name at this point, so a failure here removes nothing,
    // and older stick files are kept.
    if (!folder->Sync()) {
        return Fail(problem, "cannot flush the folder of " + outputPath + " to the drive");
    }
    // Only now, with the new file complete, checked and in place, do the older ones
    // go. The new file stays open meanwhile, so its identity cannot pass to another.
    if (older == OlderStickFiles::Remove) {
        std::vector<std::string> removed = RemoveOlderStickFiles(*folder, name, part->Identity());
        if (report != nullptr) {
            report->removed = std::move(removed);
        }
    }
    return true;
}

bool PrepareStickFile(const std::string& outputPath, const std::string& mainFile,
                      const std::string& bootFile, bool includeUserDisk, TaskController* task,
                      std::string* problem, StickWriteReport* report, OlderStickFiles older,
                      std::optional<uint64_t> folderDevice) {
    uint32_t bootVersion = 0;
    if (!bootFile.empty()) {
        // The boot file serves only for its version number. One that does not open is no error:
        // the version stays 0, as when no boot file is given.
        if (auto boot = OpenLoadFile(bootFile)) {
            bootVersion = static_cast<uint32_t>(boot->GetInfo().BootVersion);
            boot->Close();
        }
    }
    std::string openProblem;
    auto main = OpenLoadFile(mainFile, &openProblem);
    if (!main) {
        return Fail(problem, "main load file: " + openProblem);
    }
    // True leaves a section out. The boot section and kSection3 are left out in every case, the
    // user disk unless it was asked for.
    std::array<bool, 8> excludeMask{};
    excludeMask[kBootSection] = true;
    excludeMask[kSection3] = true;
    excludeMask[kUserDiskSection] = !includeUserDisk;
    // The result is kept so that the load file is closed on success and failure alike.
    const bool written = WriteCompressedLoadFile(outputPath, *main, excludeMask, bootVersion, task,
                                                 problem, report, older, folderDevice);
    main->Close();
    return written;
}

} // namespace fernwick
