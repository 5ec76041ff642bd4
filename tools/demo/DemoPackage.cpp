/*
 * Produces synthetic update data from seeds. Section builders each return one section's bytes,
 * BuildPlainLoadFile joins them behind a header of offsets and checksums, and WriteDemoPackage
 * stores two such files beside a signed configuration. Each section builder here makes its own
 * Random from a seed and its own salt, so these builders share no state and can run in any order.
 * Within a builder the order of draws is part of the result: a draw added, removed or moved
 * changes the bytes after it. The writer's current size serves as the offset of whatever is
 * written next.
 */
#include "tools/demo/DemoPackage.h"

#include "package/ByteOrder.h"
#include "package/Configuration.h"
#include "package/Crc16.h"
#include "package/LoadFile.h"
#include "platform/os/BinaryFile.h"
#include "platform/os/PathText.h"
#include "tools/demo/DemoByteWriter.h"
#include "tools/demo/DemoFirmwareCode.h"
#include "tools/demo/DemoIntegerMath.h"
#include "tools/demo/DemoRandom.h"
#include "tools/demo/DemoTexts.h"

#include <algorithm>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <vector>

namespace fernwick {

using namespace demo;

namespace {

// The opening jump, the entry address and the padding all use this value. The header's fields take
// 48 bytes and zeros fill the rest, so four more 32-bit fields fit before the code has to move.
constexpr uint32_t kApplicationHeaderSize = 64;
constexpr uint32_t kMinimumApplicationSize = 4 * kKiB;
// With a terminator and padding to four bytes a text takes at most 64 bytes, which is what the fit
// check in BuildDemoApplicationSection counts for each one.
constexpr size_t kMaximumTextLength = 63;

} // namespace

// Appends the sections first and fills in the header afterwards, when the offsets are known.
// Returns an empty string for a format other than 1 or 2 and for a file that 32-bit offsets cannot
// describe.
std::string BuildPlainLoadFile(int format,
                               const std::array<std::optional<std::string>, 8>& sections) {
    if (format != 1 && format != 2) {
        return {};
    }
    uint64_t total = kHeaderSize;
    for (const auto& section : sections) {
        total += section ? section->size() : 0;
    }
    // The sum is kept in 64 bits so that it cannot wrap before this test. Passing it makes the
    // later casts of file sizes to 32 bits lossless.
    if (total > 0xFFFFFFFFu) {
        return {};
    }
    std::string file(kHeaderSize, '\0');
    file.reserve(static_cast<size_t>(total));
    std::array<uint32_t, kSectionCount> offsets{};
    for (int index = 0; index < kSectionCount; ++index) {
        // A present section of zero bytes still gets an offset, the same one as the section after
        // it, while a missing section keeps 0.
        if (sections[index]) {
            offsets[index] = static_cast<uint32_t>(file.size());
            file += *sections[index];
        }
    }
    // Format 1 has no section 7 entry: its bytes lengthen the section before it.
    if (format == 1) {
        offsets[kTctSection] = 0;
    }

    // Taken only after the last append, because a growing string may move its buffer and leave
    // this pointer dangling.
    auto* header = reinterpret_cast<uint8_t*>(file.data());
    WriteLittleEndian32(header, format == 1 ? kPlainMagicFormat1 : kPlainMagicFormat2);
    // Each CRC covers what a reader takes as the section: everything up to the next
    // named section or the end of the file.
    uint32_t end = static_cast<uint32_t>(file.size());
    // Runs backwards so that `end` is already the start of the next named section. In format 1
    // with 100 bytes in section 2 and 20 in section 7, the file is 188 bytes long, section 7 is
    // skipped, and section 2's CRC covers bytes 68 to 187, 120 in all.
    for (int index = kSectionCount - 1; index >= 0; --index) {
        // Zero can stand for an absent section because the header occupies the start of the file,
        // so no section begins there.
        if (offsets[index] == 0) {
            continue;
        }
        const uint16_t crc = Crc16Update(header + offsets[index], end - offsets[index], 0);
        // Entries are eight bytes apart: for index 2 the offset goes to byte 20 and the CRC to
        // byte 24. Bytes 26 and 27 keep the zeros the header was created with.
        WriteLittleEndian32(header + 4 + 8 * index, offsets[index]);
        WriteLittleEndian16(header + 8 + 8 * index, crc);
        end = offsets[index];
    }
    return file;
}

// Writes the header with blank addresses, then code up to the identification block, the block
// itself, and more code up to the full size. The addresses are patched as each object's position
// becomes known.
std::string BuildDemoApplicationSection(const DemoApplication& application) {
    // Below this the header, version block and texts would not fit behind the code.
    const uint32_t size = std::max(application.size, kMinimumApplicationSize);
    Random random(SubSeed(application.seed, 4));
    ByteWriter out(size + 64 * kKiB);
    CodeContext context;
    context.sectionSize = size;

    // Header: a jump over itself to the entry point, magic, size, load address,
    // then the identification values the updater reads.
    out.Big32(Jump(kOpBranch, 0, kApplicationHeaderSize));
    out.Big32(Magic("FWAP"));
    out.Big32(size);
    out.Big32(kMachineAddressBase);
    out.Big32(static_cast<uint32_t>(application.applicationVersion));
    out.Fill(16, 0); // text and version block addresses, patched below
    out.Big32(MachineAddress(kApplicationHeaderSize));
    out.Big32(0x00FFF000);                // initial stack pointer
    out.Big32(1000 + random.Below(9000)); // build number
    out.FillTo(kApplicationHeaderSize, 0);

    // The identification block sits about a sixteenth into the image, after the
    // start-up code, as a linker would place a read-only data object.
    const uint32_t identificationAt = std::max(kApplicationHeaderSize, size / 16 & ~15u);
    size_t nextLanguage = 0;
    EmitFirmwareBody(out, random, context, identificationAt, nextLanguage);
    // The code may run past the requested position. The block needs up to 16 bytes of alignment, 8
    // of version and 3 x 64 of text, 216 together, so in a 4096-byte section code ending beyond
    // 3880 is cut back to make room.
    if (out.Size() + 16 + 8 + 3 * (kMaximumTextLength + 1) > size) {
        out.Truncate(identificationAt);
    }
    out.Align(16, 0);
    // Patched after the alignment, so that the address names the first version word and not the
    // padding before it.
    out.PatchBig32(32, MachineAddress(out.Size()));
    for (const uint16_t word : application.version) {
        out.Big16(word);
    }
    const std::array<const std::string*, 3> texts{&application.text1, &application.text2,
                                                  &application.text3};
    // The text addresses fill header bytes 20, 24 and 28, just before the version block's address
    // at 32. Each must be patched before its text is written, while the writer's size is still the
    // text's start.
    for (size_t i = 0; i < texts.size(); ++i) {
        out.PatchBig32(20 + 4 * i, MachineAddress(out.Size()));
        out.Text(std::string_view(*texts[i]).substr(0, kMaximumTextLength));
        out.Align(4, 0);
    }

    // Hands on the same random stream, context and nextLanguage as the first call, now with the
    // section's end as the limit.
    EmitFirmwareBody(out, random, context, size, nextLanguage);
    return out.Finish(size, 0);
}

namespace {

// ---------------------------------------------------------------------------
// The other sections of the main load file.

// Digital signal processor firmware: a vector table, the version, then 16-bit
// instruction words (multiply-accumulate loops over filter coefficients) and the
// coefficient tables, the rest of the flash erased.
std::string BuildCoProcessorSection(uint32_t size, uint64_t seed) {
    Random random(SubSeed(seed, 0));
    ByteWriter out(size);
    constexpr uint32_t kCodeStart = 0x400;
    constexpr uint32_t kDefaultHandler = 0x480;
    out.Big32(kCodeStart);
    // Vector 0 is the start address written above. The other 63 point to the default handler or,
    // for about a quarter, to one of 16 handlers from 0x500 to 0x8C0, 0x40 apart. The table takes
    // 256 bytes, which puts the version at offset 0x100.
    for (uint32_t vector = 1; vector < 64; ++vector) {
        out.Big32(random.Percent(25) ? 0x500 + 0x40 * random.Below(16) : kDefaultHandler);
    }
    out.Big16(kDemoCoProcessorVersion);
    out.Big16(0);
    out.Field("FWDSP", 12, '\0');
    out.FillTo(kCodeStart, 0);

    // The last routine or table may end beyond this mark. It takes at most 170 bytes, which the
    // remaining eighth absorbs: for 192 KiB the mark is 172032 and 24576 bytes follow.
    const uint32_t codeEnd = size - size / 8;
    while (out.Size() < codeEnd) {
        if (random.Percent(12)) {
            // Symmetric filter coefficients: a raised-cosine window over a sine.
            const uint32_t taps = 15 + 2 * random.Below(25);
            const int32_t gain = 8192 + static_cast<int32_t>(random.Below(16384));
            for (uint32_t t = 0; t < taps; ++t) {
                // The shift by a quarter period turns the sine into a cosine, so the window starts
                // near 0, peaks near 8192 in the middle and falls again.
                const int32_t window = 4096 - IntegerSine(t + taps / 4, taps, 4096);
                out.Big16(
                    static_cast<uint16_t>(IntegerSine(t, taps * 2, gain) / 16 * window / 4096));
            }
            continue;
        }
        // A routine: save registers, set up address registers, a repeated MAC, store
        // and return.
        const uint32_t saved = 1 + random.Below(3);
        for (uint32_t r = 0; r < saved; ++r) {
            out.Big16(static_cast<uint16_t>(0x2E00 | (r << 6) | 0x3F));
        }
        const uint32_t statements = 3 + random.Below(24);
        for (uint32_t s = 0; s < statements; ++s) {
            // Three in ten statements are the three-word multiply-accumulate group; the others are
            // single words. `a` and `b` are drawn for every kind, used or not, so removing an
            // unused draw would change the bytes that follow.
            const uint32_t kind = random.Below(10);
            const uint32_t a = random.Below(4);
            const uint32_t b = random.Below(8);
            if (kind < 3) {
                out.Big16(static_cast<uint16_t>(0x8000 | (a << 9) | (random.Below(0x100) << 1)));
                out.Big16(static_cast<uint16_t>(0xF000 | (3 + random.Below(60))));
                out.Big16(static_cast<uint16_t>(0x6C00 | (a << 6) | (b << 3) | 1));
            } else if (kind < 6) {
                out.Big16(static_cast<uint16_t>(0x4000 | (random.Below(16) << 8) | (a << 4) | b));
            } else if (kind < 8) {
                out.Big16(static_cast<uint16_t>(0x1000 | (b << 9) | random.Below(0x200)));
            } else {
                out.Big16(static_cast<uint16_t>(0xA000 | (a << 10) | (random.Below(64) << 4) | b));
            }
        }
        // Restores in the reverse order of the saves, as a stack needs: with three saved, r runs
        // 2, 1, 0. The test comes before the decrement, which lets an unsigned counter reach 0 and
        // stop.
        for (uint32_t r = saved; r-- > 0;) {
            out.Big16(static_cast<uint16_t>(0x2F00 | (r << 6) | 0x3F));
        }
        out.Big16(0x0C00); // return
    }
    return out.Finish(size, 0xFF);
}

// Firmware of an 8-bit helper controller (panel and sensors): byte code of one to
// three bytes an instruction, and the panel's 16 x 16 icons.
std::string BuildAuxiliarySection(uint32_t size, uint64_t seed) {
    Random random(SubSeed(seed, 1));
    ByteWriter out(size);
    // Reset and interrupt vectors, eight bytes apart, each a long jump.
    for (uint32_t vector = 0; vector < 16; ++vector) {
        // Vector 0 jumps to 0x100, the first byte after the vector area; vectors 1 to 15 give
        // 0x1A0 to 0x360. Opcode, address and five filler bytes make up the eight-byte spacing.
        const uint16_t target = static_cast<uint16_t>(vector == 0 ? 0x100 : 0x180 + 0x20 * vector);
        out.Byte(0x7C);
        out.Big16(target);
        out.Fill(5, 0xFF);
    }
    out.FillTo(0x100, 0xFF);

    // An opcode and the number of operand bytes that must follow it, so that the generated stream
    // splits into whole instructions.
    struct ByteOp {
        uint8_t code;
        uint8_t operands;
    };
    static constexpr std::array<ByteOp, 16> kOps{{{0x74, 1},
                                                  {0xE5, 1},
                                                  {0xF5, 1},
                                                  {0x90, 2},
                                                  {0xE0, 0},
                                                  {0xF0, 0},
                                                  {0xA3, 0},
                                                  {0x24, 1},
                                                  {0x54, 1},
                                                  {0x44, 1},
                                                  {0x60, 1},
                                                  {0x70, 1},
                                                  {0xD8, 1},
                                                  {0xC2, 1},
                                                  {0xD2, 1},
                                                  {0x12, 2}}};
    const uint32_t codeEnd = size * 5 / 8;
    while (out.Size() < codeEnd) {
        if (random.Percent(10)) {
            // A panel icon: frame, arrow or ring.
            const uint32_t shape = random.Below(3);
            for (int row = 0; row < 16; ++row) {
                uint16_t bits = 0;
                for (int column = 0; column < 16; ++column) {
                    // Doubled coordinates put the centre between pixels 7 and 8 without fractions:
                    // columns 0 to 15 become the odd numbers -15 to 15.
                    const int dx = 2 * column - 15;
                    const int dy = 2 * row - 15;
                    bool on = false;
                    if (shape == 0) {
                        on = row == 1 || row == 14 || column == 1 || column == 14;
                    } else if (shape == 1) {
                        // A row's half-width shrinks by two for each step away from row 8. Row 8
                        // is on from column 4 to 15, row 1 only in columns 7 and 8, and row 0 has
                        // a limit of -1 and stays blank.
                        on = std::abs(dx) <= 15 - 2 * std::abs(row - 8) && column >= 4;
                    } else {
                        // Squared distance avoids a root. At row 7, column 1 gives 169 + 1 = 170
                        // and is on, while column 4 gives 49 + 1 = 50 and is off.
                        const int distance = dx * dx + dy * dy;
                        on = distance >= 120 && distance <= 200;
                    }
                    if (on) {
                        // The leftmost column is the highest bit.
                        bits = static_cast<uint16_t>(bits | (0x8000u >> column));
                    }
                }
                out.Big16(bits);
            }
            continue;
        }
        const uint32_t length = 4 + random.Below(40);
        for (uint32_t i = 0; i < length; ++i) {
            const ByteOp op = random.Pick(kOps);
            out.Byte(op.code);
            for (uint32_t k = 0; k < op.operands; ++k) {
                // Operands are mostly the same few internal RAM and register addresses.
                out.Byte(static_cast<uint8_t>(random.Percent(70) ? 0x20 + random.Below(16)
                                                                 : random.Below(256)));
            }
        }
        out.Byte(0x22); // return
    }
    return out.Finish(size, 0xFF);
}

// Boot code: header, exception vectors, the boot version at offset 512 with an
// identification after it, then code and the boot loader's messages; the rest of
// the boot flash is erased.
std::string BuildBootSection(uint32_t size, uint64_t seed) {
    Random random(SubSeed(seed, 2));
    ByteWriter out(size + 64 * kKiB);
    constexpr uint32_t kEntry = 0x400;
    out.Big32(Jump(kOpBranch, 0, kEntry));
    out.Big32(Magic("FWBT"));
    out.Big32(size);
    out.Big32(0);
    // The header above takes 16 bytes and these 124 vectors another 496, so the boot version that
    // follows lands exactly at offset 512. A change to either part must keep that sum.
    for (uint32_t vector = 0; vector < (512 - 16) / 4; ++vector) {
        out.Big32(vector < 32 ? 0x600 + 0x20 * vector : 0x5F0);
    }
    out.Big32(static_cast<uint32_t>(kDemoBootVersion));
    out.Field("FWBOOT", 8, '\0');
    out.Big32(0x20261130); // build date
    out.FillTo(kEntry, 0);

    CodeContext context;
    context.sectionSize = size;
    // Code fills about three eighths, 48 KiB of 128. The last function may pass the mark, and the
    // messages follow wherever it ends.
    const uint32_t codeEnd = size * 3 / 8;
    while (out.Size() < codeEnd) {
        EmitFunction32(out, random, context);
    }
    for (const std::string_view message : kBootMessages) {
        out.Text(message);
    }
    out.Align(4, 0);
    return out.Finish(size, 0xFF);
}

// Section 3: machine parameters as tagged records (tag, length, values, sum), then
// erased flash.
std::string BuildParameterSection(uint32_t size, uint64_t seed) {
    Random random(SubSeed(seed, 3));
    ByteWriter out(size);
    out.Chars("FWPR");
    out.Big16(1);
    out.Big16(0);
    const uint32_t recordsEnd = size * 3 / 8;
    uint16_t tag = 0x0100;
    while (out.Size() < recordsEnd) {
        const uint32_t values = 1 + random.Below(24);
        const uint16_t typical = static_cast<uint16_t>(random.Below(1000));
        out.Big16(tag++);
        // The length counts the value bytes alone, not tag, length or sum: three values give 6 in
        // a record of 12 bytes.
        out.Big16(static_cast<uint16_t>(2 * values));
        // Adds up the values only. The largest case, 24 values of 1006, gives 24144, so the 16-bit
        // sum does not wrap.
        uint16_t sum = 0;
        for (uint32_t v = 0; v < values; ++v) {
            const uint16_t value = static_cast<uint16_t>(typical + random.Below(8));
            out.Big16(value);
            sum = static_cast<uint16_t>(sum + value);
        }
        out.Big16(sum);
    }
    return out.Finish(size, 0xFF);
}

// Thread colour table: numbered colours with their RGB values and names.
std::string BuildThreadColourTable(uint32_t size, uint64_t seed) {
    static constexpr std::array<std::string_view, 12> kShades{"Light",  "Dark",  "Pale",  "Deep",
                                                              "Bright", "Soft",  "Warm",  "Cool",
                                                              "Dusty",  "Misty", "Royal", "Old"};
    static constexpr std::array<std::string_view, 16> kColours{
        "Red",   "Rose", "Coral", "Orange", "Gold", "Lemon", "Olive", "Moss",
        "Green", "Teal", "Sky",   "Blue",   "Navy", "Plum",  "Grey",  "Sand"};
    Random random(SubSeed(seed, 7));
    ByteWriter out(size);
    // Records of 32 bytes follow a 16-byte header within three quarters of the section: 32 KiB
    // gives (24576 - 16) / 32 = 767. The size must be at least 22 bytes, or the unsigned
    // subtraction wraps.
    const uint32_t count = (size * 3 / 4 - 16) / 32;
    out.Chars("TCT1");
    out.Big16(static_cast<uint16_t>(count));
    out.Big16(32);
    out.Fill(8, 0);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t colour = random.Below(static_cast<uint32_t>(kColours.size()));
        out.Big16(static_cast<uint16_t>(1000 + i));
        // Both colour-dependent bytes stay in range: for the last colour, 15, this one is 240 to
        // 255 and the next 64 to 75.
        out.Byte(static_cast<uint8_t>(colour * 16 + random.Below(16)));
        out.Byte(static_cast<uint8_t>(255 - colour * 12 - random.Below(12)));
        out.Byte(static_cast<uint8_t>(random.Below(256)));
        out.Byte(static_cast<uint8_t>(random.Below(3)));
        // Uses the same colour index as the bytes above, so name and values belong together. The
        // longest name, Bright Orange, has 13 characters and fits the 24-byte field.
        out.Field(std::string(random.Pick(kShades)) + " " + std::string(kColours[colour]), 24,
                  '\0');
        out.Big16(static_cast<uint16_t>(random.Below(4)));
    }
    return out.Finish(size, 0xFF);
}

} // namespace

// Format 2 is needed here because only that format names the thread colour table in its header.
std::string BuildDemoMainLoadFile() {
    std::array<std::optional<std::string>, 8> sections;
    sections[kCoProcessorSection] = BuildCoProcessorSection(192 * kKiB, 1);
    sections[kAuxiliarySection] = BuildAuxiliarySection(64 * kKiB, 1);
    sections[kBootSection] = BuildBootSection(128 * kKiB, 1);
    sections[kSection3] = BuildParameterSection(16 * kKiB, 1);
    sections[kApplicationSection] = BuildDemoApplicationSection(DemoApplication{});
    sections[kUserDiskSection] = BuildDemoDiskImage(4 * kMiB, 5);
    sections[kSystemDiskSection] = BuildDemoDiskImage(11 * kBlockSize, 6);
    sections[kTctSection] = BuildThreadColourTable(32 * kKiB, 1);
    return BuildPlainLoadFile(2, sections);
}

std::string BuildDemoBootUpdateLoadFile() {
    DemoApplication preparation;
    preparation.applicationVersion = 9000;
    preparation.text2 = "BOOT UPDATER";
    preparation.version = {4, 12, 0, 0};
    preparation.size = 256 * kKiB;
    // Differs from the main application's seed of 1, so the two applications draw from different
    // streams.
    preparation.seed = 2;
    std::array<std::optional<std::string>, 8> sections;
    // The same boot code as the main file carries: the updater brings it along.
    sections[kBootSection] = BuildBootSection(128 * kKiB, 1);
    sections[kApplicationSection] = BuildDemoApplicationSection(preparation);
    return BuildPlainLoadFile(2, sections);
}

// Builds all three contents in memory before the first write, so a configuration that cannot be
// signed leaves no file behind, only the folder.
bool WriteDemoPackage(const std::string& folder, const std::string& productCode,
                      std::string& problem) {
    // A line break would end the Product line early and turn the rest of the code into further
    // configuration lines.
    if (productCode.find_first_of("\r\n") != std::string::npos) {
        problem = "the product code must not contain a line break";
        return false;
    }
    std::error_code error;
    // A folder that already exists is not an error here, so a package can be written again into
    // the same place.
    std::filesystem::create_directories(PathFromUtf8(folder), error);
    if (error) {
        problem = "cannot create the folder " + folder + ": " + error.message();
        return false;
    }
    const std::string configuration = "[UpdateInformation]\r\n"
                                      "Product=" +
                                      productCode +
                                      "\r\n"
                                      "File=main.ldf\r\n"
                                      "BootUpdateFile=bootupdate.ldf\r\n"
                                      "UserDiskUpdate=required\r\n";
    std::string signedConfiguration;
    if (!SignConfigurationText(configuration, signedConfiguration)) {
        problem = "the configuration for product " + productCode + " does not fit in 511 bytes";
        return false;
    }
    // config.ini last: a folder that has one holds a complete package.
    const std::array<std::pair<const char*, std::string>, 3> files{{
        {"main.ldf", BuildDemoMainLoadFile()},
        {"bootupdate.ldf", BuildDemoBootUpdateLoadFile()},
        {"config.ini", std::move(signedConfiguration)},
    }};
    // The first failed write ends the loop. Files already written stay, and those after it,
    // config.ini among them, are not attempted.
    for (const auto& [name, contents] : files) {
        const std::string path = JoinPath(folder, name);
        if (!WriteWholeFile(path, contents, &problem)) {
            return false;
        }
    }
    problem.clear();
    return true;
}

} // namespace fernwick
