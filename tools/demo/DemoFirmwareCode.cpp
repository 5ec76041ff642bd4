/*
 * Fills a firmware section with synthetic big-endian machine code and data tables, all drawn from
 * one random source. EmitFirmwareBody picks the next item by weight and appends it to the writer;
 * most items are functions, the rest tables. The writer's size doubles as the current section
 * offset, so branches, calls, literal loads and message addresses are all computed from it.
 * Function offsets collect in CodeContext, which lets later functions call earlier ones. Values
 * known only later, such as literal distances and message addresses, are first written as zero and
 * patched afterwards.
 */
#include "tools/demo/DemoFirmwareCode.h"

#include "tools/demo/DemoIntegerMath.h"
#include "tools/demo/DemoTexts.h"

#include <array>

namespace fernwick::demo {

namespace {

// 32-bit RISC code: opcode in the top six bits, then register fields and a 16-bit
// immediate, or a third register and an operation number.

constexpr uint32_t kOpRegister = 0x00;
constexpr uint32_t kOpCall = 0x03;
constexpr uint32_t kOpBranchIf = 0x05;
constexpr uint32_t kOpAddImmediate = 0x09;
constexpr uint32_t kOpCompareImmediate = 0x0A;
constexpr uint32_t kOpAndImmediate = 0x0C;
constexpr uint32_t kOpOrImmediate = 0x0D;
constexpr uint32_t kOpLoadUpper = 0x0F;
constexpr uint32_t kOpLoadByte = 0x24;
constexpr uint32_t kOpLoadHalf = 0x25;
constexpr uint32_t kOpLoadWord = 0x23;
constexpr uint32_t kOpLoadLiteral = 0x27;
constexpr uint32_t kOpStoreByte = 0x28;
constexpr uint32_t kOpStoreHalf = 0x29;
constexpr uint32_t kOpStoreWord = 0x2B;

constexpr std::array<uint32_t, 10> kRegisterOperations{0x20, 0x22, 0x24, 0x25, 0x26,
                                                       0x2A, 0x00, 0x02, 0x18, 0x21};
// ORing a register with itself copies it, so this operation also serves as the register move in
// function bodies.
constexpr uint32_t kOperationOr = 0x25;
constexpr uint32_t kOperationJump = 0x08;

constexpr uint32_t kStackRegister = 29;
constexpr uint32_t kGlobalRegister = 28;
constexpr uint32_t kLinkRegister = 31;

// Packs the fields from the top bit down. Masking the immediate to 16 bits keeps a negative value
// from spilling into the register fields: op 0x09 with both registers 29 and -16 gives 0x27BDFFF0.
// The opcode is not masked and must stay below 64.
uint32_t Immediate(uint32_t op, uint32_t rd, uint32_t ra, int32_t immediate) {
    return (op << 26) | ((rd & 31) << 21) | ((ra & 31) << 16) |
           (static_cast<uint32_t>(immediate) & 0xFFFF);
}

// The operation number goes into the low bits unmasked, so it must stay below 0x800 or it would
// run into the rb field.
uint32_t RegisterForm(uint32_t operation, uint32_t rd, uint32_t ra, uint32_t rb) {
    return (kOpRegister << 26) | ((rd & 31) << 21) | ((ra & 31) << 16) | ((rb & 31) << 11) |
           operation;
}

// The signed difference makes backward distances negative: from 0x100 to 0xF0 is -16 bytes, or -4
// words. It counts from the instruction itself, not the one after it, and both offsets must be
// multiples of 4 for the division to be exact.
uint32_t WordDistance(uint32_t from, uint32_t to) {
    return static_cast<uint32_t>((static_cast<int32_t>(to) - static_cast<int32_t>(from)) / 4);
}

// The condition takes the place of the first register field, which leaves 21 bits for the signed
// distance; -4 words becomes 0x1FFFFC.
uint32_t BranchIf(uint32_t condition, uint32_t from, uint32_t to) {
    return (kOpBranchIf << 26) | ((condition & 31) << 21) | (WordDistance(from, to) & 0x1FFFFF);
}

uint32_t Return() {
    return RegisterForm(kOperationJump, 0, kLinkRegister, 0);
}

// A constant as compilers collect them after a function: an address in the
// section, an I/O register, a mask or a plain number.
uint32_t LiteralValue(Random& random, uint32_t sectionSize) {
    switch (random.Below(4)) {
    case 0:
        // Dividing first and multiplying back keeps the address on a word boundary inside the
        // section.
        return MachineAddress(4 * random.Below(sectionSize / 4));
    case 1:
        return 0xFFFF8000u + 4 * random.Below(256);
    case 2:
        return 0x00FF00FFu << random.Below(8);
    default:
        return random.Below(100000);
    }
}

// A table of 16-bit samples of one sine period (motor current shaping, needle
// position curves).
void EmitSineTable(ByteWriter& out, Random& random) {
    static constexpr std::array<uint32_t, 4> kLengths{64, 128, 256, 360};
    static constexpr std::array<int32_t, 4> kAmplitudes{127, 1023, 4095, 32767};
    const uint32_t length = random.Pick(kLengths);
    const int32_t amplitude = random.Pick(kAmplitudes);
    // The sine spans -amplitude to +amplitude. Adding the amplitude lifts it to 0 through twice
    // the amplitude, at most 65534, which still fits 16 bits; without it, negative samples are
    // stored in two's complement.
    const int32_t offset = random.Percent(30) ? amplitude : 0;
    for (uint32_t i = 0; i < length; ++i) {
        out.Big16(static_cast<uint16_t>(IntegerSine(i, length, amplitude) + offset));
    }
}

// Stepper motor acceleration ramp: the delay between steps falls with the square
// root of the step count, then holds.
void EmitStepTable(ByteWriter& out, Random& random) {
    const uint32_t length = 32 + random.Below(96);
    const uint64_t firstDelay = 2000 + random.Below(30000);
    const uint32_t minimum = 100 + random.Below(400);
    for (uint32_t i = 0; i < length; ++i) {
        // Shifting the step count by 20 bits makes its root 1024 times larger, which keeps ten
        // fractional bits, and the factor 1024 cancels that scale. Step 1 has root 1024 and yields
        // firstDelay; step 4 has root 2048 and yields half of it.
        const uint64_t delay = firstDelay * 1024 / IntegerSquareRoot(uint64_t{i + 1} << 20);
        out.Big16(static_cast<uint16_t>(std::max<uint64_t>(delay, minimum)));
    }
}

// Decorative stitch patterns: for each, a number, the width and length in tenths
// of a millimetre and the needle positions as signed byte pairs.
void EmitStitchPatterns(ByteWriter& out, Random& random) {
    const uint32_t count = 8 + random.Below(24);
    const uint32_t firstNumber = 1 + random.Below(400);
    for (uint32_t p = 0; p < count; ++p) {
        const int width = random.Between(10, 70);
        const int step = random.Between(2, 12);
        const uint32_t points = 4 + random.Below(60);
        const uint32_t kind = random.Below(5);
        out.Big16(static_cast<uint16_t>(firstNumber + p));
        out.Byte(static_cast<uint8_t>(width));
        out.Byte(static_cast<uint8_t>(step));
        out.Big16(static_cast<uint16_t>(points));
        // Holds the x values of the motif's first half for the default case; the other kinds leave
        // it empty.
        std::vector<int> half;
        for (uint32_t i = 0; i < points; ++i) {
            int x = 0;
            int y = step;
            switch (kind) {
            case 0: // zigzag
                x = (i % 2 == 0) ? width / 2 : -width / 2;
                break;
            case 1: // scallop
                x = IntegerSine(i, points, width / 2);
                break;
            case 2: // triple straight stitch
                // Two points forward and one back advance the pattern by a single step for every
                // three points.
                y = (i % 3 == 1) ? -step : step;
                break;
            case 3: // blanket stitch
                x = (i % 3 == 1) ? width / 2 : 0;
                // Out of every three points, the first advances along the seam, the second swings
                // out to half the width and the third returns to 0.
                y = (i % 3 == 0) ? step : 0;
                break;
            default: // a motif mirrored about its middle
                if (i < points / 2) {
                    x = random.Between(-width / 2, width / 2);
                    half.push_back(x);
                } else if (points - 1 - i < half.size()) {
                    // Replays the first half backwards with the sign flipped. With 7 points, 0 to
                    // 2 are random, point 3 finds no partner and stays at 0, and points 4, 5 and 6
                    // negate points 2, 1 and 0.
                    x = -half[points - 1 - i];
                }
                break;
            }
            out.Signed8(x);
            out.Signed8(y);
        }
    }
}

// One language's messages: a table of their machine addresses, then the texts.
void EmitMessageTable(ByteWriter& out, size_t language) {
    const uint32_t table = out.Size();
    // Reserves one address slot per message, since a text's address is not known until the texts
    // before it are written.
    out.Fill(4 * kMessages.size(), 0);
    for (size_t i = 0; i < kMessages.size(); ++i) {
        // Must run before the text is appended, because the writer's size is then the offset where
        // that text starts.
        out.PatchBig32(table + 4 * i, MachineAddress(out.Size()));
        out.Text(kMessages[i][language]);
    }
    out.Align(4, 0);
}

// Default settings of built-in stitches: width, length, flags, foot, speed limit.
void EmitSettingsRecords(ByteWriter& out, Random& random) {
    static constexpr std::array<uint16_t, 6> kWidths{0, 35, 50, 55, 70, 90};
    static constexpr std::array<uint16_t, 5> kLengths{15, 20, 25, 30, 40};
    static constexpr std::array<uint16_t, 4> kSpeeds{400, 600, 850, 1000};
    const uint32_t count = 16 + random.Below(48);
    for (uint32_t i = 0; i < count; ++i) {
        out.Big16(random.Pick(kWidths));
        out.Big16(random.Pick(kLengths));
        // The upper half of the flags byte holds 0 to 3 and its lowest bit 0 or 1. A whole record
        // takes 8 bytes, so records stay word aligned.
        out.Byte(static_cast<uint8_t>(random.Below(4) << 4 | random.Below(2)));
        out.Byte(static_cast<uint8_t>(random.Below(8)));
        out.Big16(random.Pick(kSpeeds));
    }
}

} // namespace

// The distance is relative to the jump and keeps 26 bits, so a backward target wraps into the
// field: a call (op 0x03) from 0x200 to 0x100 is -64 words and encodes as 0x0FFFFFC0.
uint32_t Jump(uint32_t op, uint32_t from, uint32_t to) {
    return (op << 26) | (WordDistance(from, to) & 0x03FFFFFF);
}

// Expects `out` to be word aligned on entry, since distances are counted in words. The steps of
// the body are drawn independently, while open loops and pending literals are tracked in local
// state until they can be completed.
void EmitFunction32(ByteWriter& out, Random& random, CodeContext& context) {
    const uint32_t start = out.Size();
    std::array<uint32_t, 6> palette{};
    const uint32_t paletteSize = 3 + random.Below(4);
    for (uint32_t i = 0; i < paletteSize; ++i) {
        // Draws may repeat a register, which narrows the palette further.
        palette[i] = random.Percent(60) ? 2 + random.Below(10) : 16 + random.Below(8);
    }
    const auto anyRegister = [&] { return palette[random.Below(paletteSize)]; };
    // The frame is 16 to 104 bytes in steps of 8. Even the smallest has room for the link register
    // at 12 and three saved registers at 8, 4 and 0.
    const int32_t frame = 16 + 8 * random.Between(0, 11);
    const int32_t saved = random.Between(0, 3);

    out.Big32(Immediate(kOpAddImmediate, kStackRegister, kStackRegister, -frame));
    out.Big32(Immediate(kOpStoreWord, kLinkRegister, kStackRegister, frame - 4));
    for (int32_t i = 0; i < saved; ++i) {
        out.Big32(Immediate(kOpStoreWord, static_cast<uint32_t>(16 + i), kStackRegister,
                            frame - 8 - 4 * i));
    }

    // These three vectors run in parallel: entry i of each describes the same literal load, so
    // they must be pushed together.
    std::vector<uint32_t> literalSites;
    std::vector<uint32_t> literalRegisters;
    std::vector<uint32_t> literals;
    // Counts steps, not instructions; some steps emit two, and closing a loop adds three more.
    const uint32_t bodyLength = 6 + random.Below(random.Percent(20) ? 220 : 48);
    uint32_t loopStart = 0;
    uint32_t loopLeft = 0;
    for (uint32_t n = 0; n < bodyLength; ++n) {
        const uint32_t kind = random.Below(100);
        const uint32_t rd = anyRegister();
        const uint32_t ra = anyRegister();
        if (kind < 14) {
            const bool onStack = random.Percent(40);
            const uint32_t base = onStack ? kStackRegister : ra;
            // Stack loads stay within the frame: a 16-byte frame allows offsets 0 to 12.
            const int32_t offset = 4 * random.Between(0, onStack ? frame / 4 - 1 : 15);
            out.Big32(Immediate(kOpLoadWord, rd, base, offset));
        } else if (kind < 19) {
            const uint32_t op = random.Percent(50) ? kOpLoadByte : kOpLoadHalf;
            out.Big32(Immediate(op, rd, ra, random.Between(0, 31)));
        } else if (kind < 24) {
            out.Big32(Immediate(kOpLoadWord, rd, kGlobalRegister, 4 * random.Between(-2048, 2047)));
        } else if (kind < 34) {
            const uint32_t op = random.Percent(70)   ? kOpStoreWord
                                : random.Percent(50) ? kOpStoreHalf
                                                     : kOpStoreByte;
            out.Big32(Immediate(op, rd, random.Percent(30) ? kStackRegister : ra,
                                4 * random.Between(0, 15)));
        } else if (kind < 52) {
            out.Big32(RegisterForm(random.Pick(kRegisterOperations), rd, ra, anyRegister()));
        } else if (kind < 62) {
            const int32_t value =
                random.Percent(75) ? random.Between(-8, 63) : random.Between(0, 4095);
            out.Big32(Immediate(kOpAddImmediate, rd, ra, value));
        } else if (kind < 66) {
            const uint32_t op = random.Percent(50) ? kOpAndImmediate : kOpOrImmediate;
            // Gives either a single bit or the mask of all bits below it: a shift of 4 yields 16
            // or 15.
            out.Big32(
                Immediate(op, rd, ra, (1 << random.Below(16)) - (random.Percent(50) ? 1 : 0)));
        } else if (kind < 74 && n + 4 < bodyLength) {
            // A forward conditional skip over the next few instructions.
            const uint32_t skip = 1 + random.Below(6);
            out.Big32(Immediate(kOpCompareImmediate, 0, rd, random.Between(0, 16)));
            // The writer's size here is the branch's own offset, as the word is built before it is
            // appended. The extra 1 steps over the branch itself, so a skip of 1 lands 8 bytes on.
            // Near the end of the body this arm is refused and the draw falls through to a call or
            // an address load.
            out.Big32(BranchIf(random.Below(6), out.Size(), out.Size() + 4 * (skip + 1)));
        } else if (kind < 80 && !context.functions.empty()) {
            // Calls go mostly to a few early, much-used helpers, as in real code.
            const auto count = static_cast<uint32_t>(context.functions.size());
            // The other 60% of calls pick among the 64 latest functions: with 100 functions, the
            // choice is 0 to 11 or 36 to 99. The std::min bounds keep the index valid while few
            // functions exist.
            const uint32_t callee = random.Percent(40)
                                        ? random.Below(std::min(count, 12u))
                                        : count - 1 - random.Below(std::min(count, 64u));
            const uint32_t target = context.functions[callee];
            out.Big32(RegisterForm(kOperationOr, 4, rd, rd));
            out.Big32(Jump(kOpCall, out.Size(), target));
        } else if (kind < 84) {
            const uint32_t address = MachineAddress(4 * random.Below(context.sectionSize / 4));
            // An immediate holds only 16 bits, so the address is built from two halves: 0x0012 and
            // then 0x3456 for 0x00123456.
            out.Big32(Immediate(kOpLoadUpper, rd, 0, static_cast<int32_t>(address >> 16)));
            out.Big32(Immediate(kOpOrImmediate, rd, rd, static_cast<int32_t>(address & 0xFFFF)));
        } else if (kind < 92) {
            literalSites.push_back(out.Size());
            literalRegisters.push_back(rd);
            // Holds the place of the load until the pool position is known; the loop after the
            // return overwrites it.
            out.Big32(0);
            literals.push_back(LiteralValue(random, context.sectionSize));
        } else if (loopLeft == 0 && n + 8 < bodyLength) {
            loopStart = out.Size();
            // Loops do not nest, as a new one needs loopLeft to be 0. This step already counts as
            // one, so 3 to 7 leaves 2 to 6 steps to repeat, and the condition n + 8 < bodyLength
            // ensures the loop closes before the body ends.
            loopLeft = 3 + random.Below(5);
            out.Big32(Immediate(kOpAddImmediate, 8, 0, random.Between(2, 64)));
        } else {
            out.Big32(RegisterForm(kOperationOr, rd, ra, ra));
        }
        if (loopLeft > 0 && --loopLeft == 0) {
            out.Big32(Immediate(kOpAddImmediate, 8, 8, -1));
            out.Big32(Immediate(kOpCompareImmediate, 0, 8, 0));
            // Branches to the instruction after the counter's set-up; going back to loopStart
            // itself would reload the counter on every pass.
            out.Big32(BranchIf(1, out.Size(), loopStart + 4));
        }
    }

    // Mirrors the entry sequence in reverse with the same offsets, so a change to the frame layout
    // must be made in both places.
    for (int32_t i = saved - 1; i >= 0; --i) {
        out.Big32(Immediate(kOpLoadWord, static_cast<uint32_t>(16 + i), kStackRegister,
                            frame - 8 - 4 * i));
    }
    out.Big32(Immediate(kOpLoadWord, kLinkRegister, kStackRegister, frame - 4));
    out.Big32(Immediate(kOpAddImmediate, kStackRegister, kStackRegister, frame));
    out.Big32(Return());

    // The literal pool follows the return; each load is patched with the distance
    // in words to its slot.
    for (size_t i = 0; i < literals.size(); ++i) {
        const uint32_t site = literalSites[i];
        // The writer's size is the slot about to be written, so the patch must come before the
        // literal is appended. A load at 0x20 with its slot at 0x80 gets 96 / 4 = 24 words.
        const auto words = static_cast<int32_t>(WordDistance(site, out.Size()));
        out.PatchBig32(site, Immediate(kOpLoadLiteral, literalRegisters[i], 0, words));
        out.Big32(literals[i]);
    }
    // Recorded only once the function is complete, so a body can call earlier functions but not
    // itself.
    context.functions.push_back(start);
}

void EmitFirmwareBody(ByteWriter& out, Random& random, CodeContext& context, uint32_t end,
                      size_t& nextLanguage) {
    // The size is checked only between items, so the last one may run past `end`; nothing is
    // trimmed here.
    while (out.Size() < end) {
        const uint32_t kind = random.Below(100);
        if (kind < 80) {
            EmitFunction32(out, random, context);
        } else if (kind < 84) {
            EmitSineTable(out, random);
        } else if (kind < 88) {
            EmitStepTable(out, random);
        } else if (kind < 93) {
            EmitStitchPatterns(out, random);
        } else if (kind < 97 && nextLanguage < kLanguageCount) {
            // Each table uses up one language, and the counter belongs to the caller, so the
            // sequence carries on across calls. Once all languages are written, these draws yield
            // settings records instead.
            EmitMessageTable(out, nextLanguage++);
        } else {
            EmitSettingsRecords(out, random);
        }
        // Tables can end off a word boundary, for example after an odd number of 16-bit entries,
        // and the next function needs an aligned start.
        out.Align(4, 0);
    }
}

} // namespace fernwick::demo
