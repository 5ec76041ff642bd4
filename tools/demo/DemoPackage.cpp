#include "tools/demo/DemoPackage.h"

#include "package/ByteOrder.h"
#include "package/Configuration.h"
#include "package/Crc16.h"
#include "package/LoadFile.h"
#include "platform/os/BinaryFile.h"

#include <algorithm>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <vector>

namespace fernwick {

namespace {

constexpr uint32_t kKiB = 1024;
constexpr uint32_t kMiB = 1024 * 1024;

// splitmix64: tiny, fast and fully specified, so the demo bytes are the same with
// every compiler and standard library.
class Random {
public:
    explicit Random(uint64_t seed) : state_(seed) {}

    uint64_t Next() {
        state_ += 0x9E3779B97F4A7C15ULL;
        uint64_t z = state_;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    // A value in [0, bound); bound must be at least 1.
    uint32_t Below(uint32_t bound) { return static_cast<uint32_t>(((Next() >> 32) * bound) >> 32); }
    int32_t Between(int32_t low, int32_t high) {
        return low + static_cast<int32_t>(Below(static_cast<uint32_t>(high - low + 1)));
    }
    bool Percent(uint32_t percent) { return Below(100) < percent; }
    template <typename T, size_t N>
    const T& Pick(const std::array<T, N>& items) {
        return items[Below(static_cast<uint32_t>(N))];
    }

private:
    uint64_t state_;
};

// Generators for different parts of one section draw from their own streams so
// that changing one part does not shift the bytes of every part after it.
uint64_t SubSeed(uint64_t seed, uint64_t salt) {
    return Random(seed ^ (salt * 0xD1B54A32D192ED03ULL)).Next();
}

// Appends bytes in the machine's (big-endian) order.
class ByteWriter {
public:
    explicit ByteWriter(size_t capacity) { bytes_.reserve(capacity); }

    uint32_t Size() const { return static_cast<uint32_t>(bytes_.size()); }
    void Byte(uint8_t value) { bytes_.push_back(static_cast<char>(value)); }
    void Signed8(int value) { Byte(static_cast<uint8_t>(static_cast<int8_t>(value))); }
    void Big16(uint16_t value) {
        uint8_t bytes[2];
        WriteBigEndian16(bytes, value);
        bytes_.append(reinterpret_cast<const char*>(bytes), 2);
    }
    void Big32(uint32_t value) {
        uint8_t bytes[4];
        WriteBigEndian32(bytes, value);
        bytes_.append(reinterpret_cast<const char*>(bytes), 4);
    }
    void Chars(std::string_view text) { bytes_.append(text); }
    // A zero-terminated text.
    void Text(std::string_view text) {
        bytes_.append(text);
        bytes_.push_back('\0');
    }
    // A text in a field of fixed width, cut or padded with `pad`.
    void Field(std::string_view text, size_t width, char pad) {
        const size_t used = std::min(text.size(), width);
        bytes_.append(text.substr(0, used));
        bytes_.append(width - used, pad);
    }
    void Fill(size_t count, uint8_t value) { bytes_.append(count, static_cast<char>(value)); }
    void FillTo(size_t size, uint8_t value) {
        if (bytes_.size() < size) {
            Fill(size - bytes_.size(), value);
        }
    }
    void Align(size_t alignment, uint8_t value) {
        Fill((alignment - bytes_.size() % alignment) % alignment, value);
    }
    void PatchBig32(size_t offset, uint32_t value) {
        WriteBigEndian32(reinterpret_cast<uint8_t*>(bytes_.data()) + offset, value);
    }
    void Truncate(size_t size) { bytes_.resize(std::min(size, bytes_.size())); }
    // Exactly `size` bytes: cut, or padded with `fill`.
    std::string Finish(size_t size, uint8_t fill) {
        bytes_.resize(size, static_cast<char>(fill));
        return std::move(bytes_);
    }

private:
    std::string bytes_;
};

uint32_t MachineAddress(uint32_t sectionOffset) {
    return kMachineAddressBase + sectionOffset;
}

// sin(2 pi phase / period) * amplitude, from Bhaskara's rational approximation in
// integers: the tables must not depend on the platform's floating-point library.
int32_t IntegerSine(uint32_t phase, uint32_t period, int32_t amplitude) {
    const uint64_t doubled = 2 * uint64_t{phase % period};
    const bool negative = doubled >= period;
    const uint64_t inHalf = negative ? doubled - period : doubled;
    // Degrees of the half turn, times 16.
    const int64_t x = static_cast<int64_t>(inHalf * 2880 / period);
    const int64_t product = x * (2880 - x);
    const int64_t value = amplitude * 4 * product / (40500 * 256 - product);
    return static_cast<int32_t>(negative ? -value : value);
}

uint32_t IntegerSquareRoot(uint64_t value) {
    uint64_t root = 0;
    for (uint64_t bit = uint64_t{1} << 62; bit != 0; bit >>= 2) {
        if (value >= root + bit) {
            value -= root + bit;
            root = (root >> 1) + bit;
        } else {
            root >>= 1;
        }
    }
    return static_cast<uint32_t>(root);
}

// ---------------------------------------------------------------------------
// Texts of the machine's display, in the languages the demo firmware carries.

constexpr size_t kLanguageCount = 6;
constexpr std::array<std::string_view, kLanguageCount> kLanguageCodes{"EN", "DE", "FR",
                                                                      "IT", "ES", "NL"};

using MessageRow = std::array<std::string_view, kLanguageCount>;
constexpr std::array<MessageRow, 20> kMessages{{
    {"Lower the presser foot", "Naehfuss absenken", "Abaissez le pied presseur",
     "Abbassare il piedino", "Baje el prensatelas", "Laat de persvoet zakken"},
    {"Raise the presser foot", "Naehfuss anheben", "Relevez le pied presseur", "Alzare il piedino",
     "Suba el prensatelas", "Zet de persvoet omhoog"},
    {"Upper thread is broken", "Oberfaden gerissen", "Le fil superieur est casse",
     "Filo superiore rotto", "Hilo superior roto", "Bovendraad is gebroken"},
    {"Bobbin thread is running low", "Unterfaden geht zu Ende", "Fil de canette presque epuise",
     "Filo della spolina in esaurimento", "Queda poco hilo en la canilla", "Onderdraad raakt op"},
    {"Embroidery unit not attached", "Stickmodul nicht angeschlossen",
     "Module de broderie non installe", "Unita di ricamo non collegata",
     "Unidad de bordado no conectada", "Borduureenheid niet aangesloten"},
    {"Pattern is too large for the hoop", "Muster ist zu gross fuer den Rahmen",
     "Motif trop grand pour le cadre", "Disegno troppo grande per il telaio",
     "Diseno demasiado grande para el bastidor", "Patroon te groot voor het borduurraam"},
    {"Remove the hoop", "Stickrahmen entfernen", "Retirez le cadre", "Rimuovere il telaio",
     "Retire el bastidor", "Verwijder het borduurraam"},
    {"Main motor overloaded", "Hauptmotor ueberlastet", "Moteur principal surcharge",
     "Motore principale sovraccarico", "Motor principal sobrecargado", "Hoofdmotor overbelast"},
    {"Needle is not in the up position", "Nadel steht nicht oben",
     "L'aiguille n'est pas en position haute", "L'ago non e in posizione alta",
     "La aguja no esta arriba", "Naald staat niet omhoog"},
    {"Bobbin winder is engaged", "Spuler ist eingeschaltet", "Le bobineur est engage",
     "Il filarello e inserito", "El devanador esta activado", "Spoelwinder is ingeschakeld"},
    {"Change thread colour", "Garnfarbe wechseln", "Changez la couleur du fil",
     "Cambiare il colore del filo", "Cambie el color del hilo", "Wissel van garenkleur"},
    {"Stitch width", "Stichbreite", "Largeur de point", "Larghezza punto", "Ancho de puntada",
     "Steekbreedte"},
    {"Stitch length", "Stichlaenge", "Longueur de point", "Lunghezza punto", "Largo de puntada",
     "Steeklengte"},
    {"Thread tension", "Fadenspannung", "Tension du fil", "Tensione del filo", "Tension del hilo",
     "Draadspanning"},
    {"Buttonhole", "Knopfloch", "Boutonniere", "Asola", "Ojal", "Knoopsgat"},
    {"Settings", "Einstellungen", "Reglages", "Impostazioni", "Ajustes", "Instellingen"},
    {"Memory is full", "Speicher ist voll", "La memoire est pleine", "Memoria piena",
     "Memoria llena", "Geheugen is vol"},
    {"Cannot read the file", "Datei kann nicht gelesen werden", "Lecture du fichier impossible",
     "Impossibile leggere il file", "No se puede leer el archivo",
     "Bestand kan niet worden gelezen"},
    {"Feed dogs are lowered", "Transporteur ist versenkt", "Les griffes sont abaissees",
     "Griffa abbassata", "Dientes de arrastre bajados", "Transporteur is verzonken"},
    {"Please wait", "Bitte warten", "Veuillez patienter", "Attendere prego", "Espere por favor",
     "Even geduld"},
}};

constexpr std::array<std::string_view, 10> kBootMessages{
    "Boot loader",
    "Checking flash",
    "Flash erase error",
    "Flash write error",
    "Checksum error in application",
    "Waiting for update over USB",
    "Reading update stick",
    "Insert the update stick",
    "Update complete, restart the machine",
    "No application found",
};

// ---------------------------------------------------------------------------
// 32-bit RISC code: opcode in the top six bits, then register fields and a 16-bit
// immediate, or a third register and an operation number.

constexpr uint32_t kOpRegister = 0x00;
constexpr uint32_t kOpBranch = 0x02;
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
constexpr uint32_t kOperationOr = 0x25;
constexpr uint32_t kOperationJump = 0x08;

constexpr uint32_t kStackRegister = 29;
constexpr uint32_t kGlobalRegister = 28;
constexpr uint32_t kLinkRegister = 31;

uint32_t Immediate(uint32_t op, uint32_t rd, uint32_t ra, int32_t immediate) {
    return (op << 26) | ((rd & 31) << 21) | ((ra & 31) << 16) |
           (static_cast<uint32_t>(immediate) & 0xFFFF);
}

uint32_t RegisterForm(uint32_t operation, uint32_t rd, uint32_t ra, uint32_t rb) {
    return (kOpRegister << 26) | ((rd & 31) << 21) | ((ra & 31) << 16) | ((rb & 31) << 11) |
           operation;
}

uint32_t WordDistance(uint32_t from, uint32_t to) {
    return static_cast<uint32_t>((static_cast<int32_t>(to) - static_cast<int32_t>(from)) / 4);
}

uint32_t Jump(uint32_t op, uint32_t from, uint32_t to) {
    return (op << 26) | (WordDistance(from, to) & 0x03FFFFFF);
}

uint32_t BranchIf(uint32_t condition, uint32_t from, uint32_t to) {
    return (kOpBranchIf << 26) | ((condition & 31) << 21) | (WordDistance(from, to) & 0x1FFFFF);
}

uint32_t Return() {
    return RegisterForm(kOperationJump, 0, kLinkRegister, 0);
}

struct CodeContext {
    uint32_t sectionSize = 0;
    std::vector<uint32_t> functions; // offsets of the functions emitted so far
};

// A constant as compilers collect them after a function: an address in the
// section, an I/O register, a mask or a plain number.
uint32_t LiteralValue(Random& random, uint32_t sectionSize) {
    switch (random.Below(4)) {
    case 0:
        return MachineAddress(4 * random.Below(sectionSize / 4));
    case 1:
        return 0xFFFF8000u + 4 * random.Below(256);
    case 2:
        return 0x00FF00FFu << random.Below(8);
    default:
        return random.Below(100000);
    }
}

// One function: frame set-up, a body of loads, stores, arithmetic, small loops,
// calls to earlier functions and literal loads, the frame tear-down and its
// literal pool. Compilers reuse few registers and few idioms, which is what makes
// real code compress moderately; the palette and idiom weights copy that.
void EmitFunction32(ByteWriter& out, Random& random, CodeContext& context) {
    const uint32_t start = out.Size();
    std::array<uint32_t, 6> palette{};
    const uint32_t paletteSize = 3 + random.Below(4);
    for (uint32_t i = 0; i < paletteSize; ++i) {
        palette[i] = random.Percent(60) ? 2 + random.Below(10) : 16 + random.Below(8);
    }
    const auto anyRegister = [&] { return palette[random.Below(paletteSize)]; };
    const int32_t frame = 16 + 8 * random.Between(0, 11);
    const int32_t saved = random.Between(0, 3);

    out.Big32(Immediate(kOpAddImmediate, kStackRegister, kStackRegister, -frame));
    out.Big32(Immediate(kOpStoreWord, kLinkRegister, kStackRegister, frame - 4));
    for (int32_t i = 0; i < saved; ++i) {
        out.Big32(Immediate(kOpStoreWord, static_cast<uint32_t>(16 + i), kStackRegister,
                            frame - 8 - 4 * i));
    }

    std::vector<uint32_t> literalSites;
    std::vector<uint32_t> literalRegisters;
    std::vector<uint32_t> literals;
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
            out.Big32(
                Immediate(op, rd, ra, (1 << random.Below(16)) - (random.Percent(50) ? 1 : 0)));
        } else if (kind < 74 && n + 4 < bodyLength) {
            // A forward conditional skip over the next few instructions.
            const uint32_t skip = 1 + random.Below(6);
            out.Big32(Immediate(kOpCompareImmediate, 0, rd, random.Between(0, 16)));
            out.Big32(BranchIf(random.Below(6), out.Size(), out.Size() + 4 * (skip + 1)));
        } else if (kind < 80 && !context.functions.empty()) {
            // Calls go mostly to a few early, much-used helpers, as in real code.
            const auto count = static_cast<uint32_t>(context.functions.size());
            const uint32_t callee = random.Percent(40)
                                        ? random.Below(std::min(count, 12u))
                                        : count - 1 - random.Below(std::min(count, 64u));
            const uint32_t target = context.functions[callee];
            out.Big32(RegisterForm(kOperationOr, 4, rd, rd));
            out.Big32(Jump(kOpCall, out.Size(), target));
        } else if (kind < 84) {
            const uint32_t address = MachineAddress(4 * random.Below(context.sectionSize / 4));
            out.Big32(Immediate(kOpLoadUpper, rd, 0, static_cast<int32_t>(address >> 16)));
            out.Big32(Immediate(kOpOrImmediate, rd, rd, static_cast<int32_t>(address & 0xFFFF)));
        } else if (kind < 92) {
            literalSites.push_back(out.Size());
            literalRegisters.push_back(rd);
            out.Big32(0);
            literals.push_back(LiteralValue(random, context.sectionSize));
        } else if (loopLeft == 0 && n + 8 < bodyLength) {
            loopStart = out.Size();
            loopLeft = 3 + random.Below(5);
            out.Big32(Immediate(kOpAddImmediate, 8, 0, random.Between(2, 64)));
        } else {
            out.Big32(RegisterForm(kOperationOr, rd, ra, ra));
        }
        if (loopLeft > 0 && --loopLeft == 0) {
            out.Big32(Immediate(kOpAddImmediate, 8, 8, -1));
            out.Big32(Immediate(kOpCompareImmediate, 0, 8, 0));
            out.Big32(BranchIf(1, out.Size(), loopStart + 4));
        }
    }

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
        const auto words = static_cast<int32_t>(WordDistance(site, out.Size()));
        out.PatchBig32(site, Immediate(kOpLoadLiteral, literalRegisters[i], 0, words));
        out.Big32(literals[i]);
    }
    context.functions.push_back(start);
}

// A table of 16-bit samples of one sine period (motor current shaping, needle
// position curves).
void EmitSineTable(ByteWriter& out, Random& random) {
    static constexpr std::array<uint32_t, 4> kLengths{64, 128, 256, 360};
    static constexpr std::array<int32_t, 4> kAmplitudes{127, 1023, 4095, 32767};
    const uint32_t length = random.Pick(kLengths);
    const int32_t amplitude = random.Pick(kAmplitudes);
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
                y = (i % 3 == 1) ? -step : step;
                break;
            case 3: // blanket stitch
                x = (i % 3 == 1) ? width / 2 : 0;
                y = (i % 3 == 0) ? step : 0;
                break;
            default: // a motif mirrored about its middle
                if (i < points / 2) {
                    x = random.Between(-width / 2, width / 2);
                    half.push_back(x);
                } else if (points - 1 - i < half.size()) {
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
    out.Fill(4 * kMessages.size(), 0);
    for (size_t i = 0; i < kMessages.size(); ++i) {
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
        out.Byte(static_cast<uint8_t>(random.Below(4) << 4 | random.Below(2)));
        out.Byte(static_cast<uint8_t>(random.Below(8)));
        out.Big16(random.Pick(kSpeeds));
    }
}

// ---------------------------------------------------------------------------
// Pieces shared by the section builders.

// Fills `out` up to `end` with code interleaved with tables and, where still
// due, message tables.
void EmitFirmwareBody(ByteWriter& out, Random& random, CodeContext& context, uint32_t end,
                      size_t& nextLanguage) {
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
            EmitMessageTable(out, nextLanguage++);
        } else {
            EmitSettingsRecords(out, random);
        }
        out.Align(4, 0);
    }
}

constexpr uint32_t kApplicationHeaderSize = 64;
constexpr uint32_t kMinimumApplicationSize = 4 * kKiB;
constexpr size_t kMaximumTextLength = 63;

uint32_t Magic(std::string_view fourCharacters) {
    return ReadBigEndian32(reinterpret_cast<const uint8_t*>(fourCharacters.data()));
}

} // namespace

std::string BuildPlainLoadFile(int format,
                               const std::array<std::optional<std::string>, 8>& sections) {
    if (format != 1 && format != 2) {
        return {};
    }
    uint64_t total = kHeaderSize;
    for (const auto& section : sections) {
        total += section ? section->size() : 0;
    }
    if (total > 0xFFFFFFFFu) {
        return {};
    }
    std::string file(kHeaderSize, '\0');
    file.reserve(static_cast<size_t>(total));
    std::array<uint32_t, kSectionCount> offsets{};
    for (int index = 0; index < kSectionCount; ++index) {
        if (sections[index]) {
            offsets[index] = static_cast<uint32_t>(file.size());
            file += *sections[index];
        }
    }
    // Format 1 has no section 7 entry: its bytes lengthen the section before it.
    if (format == 1) {
        offsets[kTctSection] = 0;
    }

    auto* header = reinterpret_cast<uint8_t*>(file.data());
    WriteLittleEndian32(header, format == 1 ? kPlainMagicFormat1 : kPlainMagicFormat2);
    // Each CRC covers what a reader takes as the section: everything up to the next
    // named section or the end of the file.
    uint32_t end = static_cast<uint32_t>(file.size());
    for (int index = kSectionCount - 1; index >= 0; --index) {
        if (offsets[index] == 0) {
            continue;
        }
        const uint16_t crc = Crc16Update(header + offsets[index], end - offsets[index], 0);
        WriteLittleEndian32(header + 4 + 8 * index, offsets[index]);
        WriteLittleEndian16(header + 8 + 8 * index, crc);
        end = offsets[index];
    }
    return file;
}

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
    if (out.Size() + 16 + 8 + 3 * (kMaximumTextLength + 1) > size) {
        out.Truncate(identificationAt);
    }
    out.Align(16, 0);
    out.PatchBig32(32, MachineAddress(out.Size()));
    for (const uint16_t word : application.version) {
        out.Big16(word);
    }
    const std::array<const std::string*, 3> texts{&application.text1, &application.text2,
                                                  &application.text3};
    for (size_t i = 0; i < texts.size(); ++i) {
        out.PatchBig32(20 + 4 * i, MachineAddress(out.Size()));
        out.Text(std::string_view(*texts[i]).substr(0, kMaximumTextLength));
        out.Align(4, 0);
    }

    EmitFirmwareBody(out, random, context, size, nextLanguage);
    return out.Finish(size, 0);
}

namespace {

// ---------------------------------------------------------------------------
// A FAT file system image.

constexpr uint32_t kSectorSize = 512;
constexpr uint32_t kRootEntries = 512;
constexpr uint32_t kDirectoryEntrySize = 32;

struct DiskFile {
    std::string base;      // up to 8 characters
    std::string extension; // up to 3 characters
    std::string contents;
};

uint16_t FatDate(uint32_t year, uint32_t month, uint32_t day) {
    return static_cast<uint16_t>(((year - 1980) << 9) | (month << 5) | day);
}

uint16_t FatTime(uint32_t hour, uint32_t minute, uint32_t second) {
    return static_cast<uint16_t>((hour << 11) | (minute << 5) | (second / 2));
}

std::string TwoDigits(uint32_t value) {
    return std::string{static_cast<char>('0' + value / 10 % 10),
                       static_cast<char>('0' + value % 10)};
}

std::string SettingsFile(Random& random, std::string_view section) {
    static constexpr std::array<std::string_view, 4> kOnOff{"On", "Off", "On", "On"};
    std::string text = "[" + std::string(section) + "]\r\n";
    text += "Language=" + std::string(random.Pick(kLanguageCodes)) + "\r\n";
    text += "Brightness=" + std::to_string(1 + random.Below(5)) + "\r\n";
    text += "Buzzer=" + std::string(random.Pick(kOnOff)) + "\r\n";
    text += "NeedleStop=" + std::string(random.Percent(70) ? "Down" : "Up") + "\r\n";
    text += "SpeedLimit=" + std::to_string(400 + 50 * random.Below(13)) + "\r\n";
    text += "ThreadTension=" + std::to_string(2 + random.Below(6)) + "." +
            std::to_string(random.Below(10)) + "\r\n";
    text += "FootPressure=" + std::to_string(1 + random.Below(7)) + "\r\n";
    text += "HoopSize=" + std::to_string(100 + 20 * random.Below(10)) + "x" +
            std::to_string(100 + 20 * random.Below(14)) + "\r\n";
    text += "AutoCut=" + std::string(random.Pick(kOnOff)) + "\r\n";
    text += "Units=" + std::string(random.Percent(80) ? "mm" : "inch") + "\r\n";
    text += "ScreenSaver=" + std::to_string(5 * random.Below(13)) + "\r\n";
    text += "LastPattern=" + std::to_string(random.Below(400)) + "\r\n";
    return text;
}

std::string LanguageFile(size_t language) {
    std::string text = "; messages " + std::string(kLanguageCodes[language]) + "\r\n";
    for (size_t i = 0; i < kMessages.size(); ++i) {
        const std::string number = std::to_string(1000 + i + 1).substr(1);
        text += "M" + number + "=" + std::string(kMessages[i][language]) + "\r\n";
    }
    return text;
}

std::string LogFile(Random& random) {
    static constexpr std::array<std::string_view, 6> kEvents{
        "SEW pattern=", "EMBROIDER design=DSGN", "THREAD BREAK", "BOBBIN LOW", "START", "STOP"};
    std::string text;
    uint32_t day = 1 + random.Below(20);
    uint32_t minutes = 8 * 60 + random.Below(120);
    const uint32_t lines = 40 + random.Below(200);
    for (uint32_t i = 0; i < lines; ++i) {
        minutes += random.Below(40);
        if (minutes >= 20 * 60) {
            minutes = 8 * 60 + random.Below(60);
            day = std::min<uint32_t>(day + 1, 28);
        }
        const std::string_view event = random.Pick(kEvents);
        text += "2026-11-" + TwoDigits(day) + " " + TwoDigits(minutes / 60) + ":" +
                TwoDigits(minutes % 60) + " " + std::string(event);
        if (event.back() == '=') {
            text += std::to_string(random.Below(400));
            text += " stitches=" + std::to_string(200 + random.Below(40000));
        } else if (event.back() == 'N') {
            text += std::to_string(random.Below(100));
        }
        text += "\r\n";
    }
    return text;
}

// An embroidery design: header, thread colours, then stitches as relative moves
// (signed byte dx, dy and a flag byte) in tenths of a millimetre.
std::string StitchFile(Random& random, uint32_t number) {
    constexpr uint8_t kNormal = 0;
    constexpr uint8_t kJump = 1;
    constexpr uint8_t kColourChange = 2;
    constexpr uint8_t kEnd = 0x80;
    constexpr int kMaximumStep = 120;

    struct Stitch {
        int dx;
        int dy;
        uint8_t flag;
    };
    std::vector<Stitch> stitches;
    int x = 0;
    int y = 0;
    int minX = 0, maxX = 0, minY = 0, maxY = 0;
    const auto moveTo = [&](int toX, int toY, uint8_t flag) {
        // Long moves are split into jumps the machine can make in one step.
        while (std::abs(toX - x) > kMaximumStep || std::abs(toY - y) > kMaximumStep) {
            const int stepX = std::clamp(toX - x, -kMaximumStep, kMaximumStep);
            const int stepY = std::clamp(toY - y, -kMaximumStep, kMaximumStep);
            stitches.push_back({stepX, stepY, kJump});
            x += stepX;
            y += stepY;
        }
        stitches.push_back({toX - x, toY - y, flag});
        x = toX;
        y = toY;
        minX = std::min(minX, x);
        maxX = std::max(maxX, x);
        minY = std::min(minY, y);
        maxY = std::max(maxY, y);
    };

    const uint32_t colours = 1 + random.Below(6);
    for (uint32_t colour = 0; colour < colours; ++colour) {
        if (colour > 0) {
            stitches.push_back({0, 0, kColourChange});
        }
        const uint32_t elements = 1 + random.Below(4);
        for (uint32_t e = 0; e < elements; ++e) {
            const int centreX = random.Between(-400, 400);
            const int centreY = random.Between(-400, 400);
            moveTo(centreX, centreY, kJump);
            switch (random.Below(3)) {
            case 0: { // satin column along an arc
                const int radius = random.Between(80, 300);
                const int width = random.Between(20, 60);
                const uint32_t steps = 40 + random.Below(200);
                for (uint32_t i = 0; i < steps; ++i) {
                    const int r = radius + ((i % 2 == 0) ? width / 2 : -width / 2);
                    // Half a turn: sine and cosine over a period of twice the steps.
                    moveTo(centreX + IntegerSine(i, steps * 2, r),
                           centreY + IntegerSine(i + steps / 2, steps * 2, r), kNormal);
                }
                break;
            }
            case 1: { // fill: rows back and forth, each row offset from the last
                const int width = random.Between(100, 400);
                const int rows = random.Between(10, 60);
                const int stitchLength = random.Between(25, 40);
                for (int row = 0; row < rows; ++row) {
                    const bool forward = row % 2 == 0;
                    const int shift = (row * stitchLength / 3) % stitchLength;
                    for (int along = shift; along <= width; along += stitchLength) {
                        moveTo(centreX + (forward ? along : width - along), centreY + 4 * row,
                               kNormal);
                    }
                }
                break;
            }
            default: { // running stitch around a circle
                const int radius = random.Between(50, 350);
                const uint32_t steps = 24 + random.Below(120);
                for (uint32_t i = 0; i <= steps; ++i) {
                    moveTo(centreX + IntegerSine(i, steps, radius),
                           centreY + IntegerSine(i + steps / 4, steps, radius), kNormal);
                }
                break;
            }
            }
        }
    }
    stitches.push_back({0, 0, kEnd});

    ByteWriter out(64 + 3 * stitches.size());
    out.Chars("FWST");
    out.Big16(1);
    out.Big16(static_cast<uint16_t>(colours));
    out.Big32(static_cast<uint32_t>(stitches.size()));
    out.Big16(static_cast<uint16_t>(maxX - minX));
    out.Big16(static_cast<uint16_t>(maxY - minY));
    out.Field("DESIGN " + std::to_string(number), 16, '\0');
    for (uint32_t colour = 0; colour < colours; ++colour) {
        out.Big16(static_cast<uint16_t>(1000 + random.Below(900)));
        out.Byte(static_cast<uint8_t>(random.Below(256)));
        out.Byte(static_cast<uint8_t>(random.Below(256)));
        out.Byte(static_cast<uint8_t>(random.Below(256)));
        out.Byte(0);
    }
    for (const Stitch& stitch : stitches) {
        out.Signed8(stitch.dx);
        out.Signed8(stitch.dy);
        out.Byte(stitch.flag);
    }
    return out.Finish(out.Size(), 0);
}

// A bitmap font of the printable ASCII characters, 16 pixels wide: each glyph is a
// coarse 5 x 7 shape drawn three pixels wide and `height / 8` pixels high per cell,
// so that glyphs share strokes the way real fonts do.
std::string FontFile(Random& random, uint32_t height) {
    constexpr uint32_t kFirst = 32;
    constexpr uint32_t kCount = 96;
    const uint32_t cellHeight = height / 8;
    ByteWriter out(16 + kCount + kCount * height * 2);
    out.Chars("FWFN");
    out.Big16(static_cast<uint16_t>(height));
    out.Big16(static_cast<uint16_t>(kFirst));
    out.Big16(static_cast<uint16_t>(kCount));
    out.Fill(6, 0);
    std::vector<std::array<uint8_t, 7>> shapes(kCount);
    for (uint32_t c = 0; c < kCount; ++c) {
        for (uint8_t& row : shapes[c]) {
            // Rows reuse a small set of stroke shapes; some glyphs are symmetric.
            static constexpr std::array<uint8_t, 10> kRows{0x00, 0x0E, 0x11, 0x1F, 0x10,
                                                           0x01, 0x04, 0x0A, 0x1E, 0x0F};
            row = c == 0 ? 0 : random.Pick(kRows);
        }
    }
    for (uint32_t c = 0; c < kCount; ++c) {
        out.Byte(static_cast<uint8_t>(c == 0 ? 6 : 10 + random.Below(6)));
    }
    for (uint32_t c = 0; c < kCount; ++c) {
        for (uint32_t line = 0; line < height; ++line) {
            const uint32_t cell = line / cellHeight;
            uint16_t bits = 0;
            if (cell >= 1 && cell < 8) {
                const uint8_t row = shapes[c][cell - 1];
                for (uint32_t column = 0; column < 5; ++column) {
                    if ((row >> (4 - column)) & 1) {
                        bits = static_cast<uint16_t>(bits | (0x7u << (13 - 3 * column)));
                    }
                }
            }
            out.Big16(bits);
        }
    }
    return out.Finish(out.Size(), 0);
}

std::vector<DiskFile> DiskFiles(Random& random, uint64_t targetBytes, uint32_t maximumFiles) {
    std::vector<DiskFile> files;
    files.push_back({"SETTINGS", "INI", SettingsFile(random, "Machine")});
    uint64_t total = files.back().contents.size();
    uint32_t designs = 0;
    uint32_t fonts = 0;
    uint32_t logs = 0;
    uint32_t profiles = 0;
    size_t languages = 0;
    while (total < targetBytes && files.size() < maximumFiles) {
        const uint32_t kind = random.Below(100);
        DiskFile file;
        if (kind < 8 && languages < kLanguageCount) {
            file = {"LANG_" + std::string(kLanguageCodes[languages]), "TXT",
                    LanguageFile(languages)};
            ++languages;
        } else if (kind < 16 && fonts < 6) {
            file = {"FONT" + TwoDigits(++fonts), "FNT", FontFile(random, fonts % 2 == 0 ? 24 : 16)};
        } else if (kind < 22 && logs < 20) {
            file = {"STITCH" + TwoDigits(++logs), "LOG", LogFile(random)};
        } else if (kind < 27 && profiles < 20) {
            file = {"USER" + TwoDigits(++profiles), "INI", SettingsFile(random, "Profile")};
        } else {
            ++designs;
            file = {"DSGN" + TwoDigits(designs / 100) + TwoDigits(designs), "STH",
                    StitchFile(random, designs)};
        }
        total += file.contents.size();
        files.push_back(std::move(file));
    }
    return files;
}

void WriteDirectoryEntry(uint8_t* entry, const DiskFile& file, uint8_t attributes, uint16_t cluster,
                         uint16_t date, uint16_t time) {
    std::string name(11, ' ');
    name.replace(0, std::min<size_t>(file.base.size(), 8), file.base.substr(0, 8));
    name.replace(8, std::min<size_t>(file.extension.size(), 3), file.extension.substr(0, 3));
    std::copy(name.begin(), name.end(), entry);
    entry[11] = attributes;
    WriteLittleEndian16(entry + 14, time);
    WriteLittleEndian16(entry + 16, date);
    WriteLittleEndian16(entry + 18, date);
    WriteLittleEndian16(entry + 22, time);
    WriteLittleEndian16(entry + 24, date);
    WriteLittleEndian16(entry + 26, cluster);
    WriteLittleEndian32(entry + 28, static_cast<uint32_t>(file.contents.size()));
}

} // namespace

std::string BuildDemoDiskImage(uint32_t size, uint64_t seed) {
    const uint64_t blocks = std::max<uint64_t>(1, (uint64_t{size} + kBlockSize - 1) / kBlockSize);
    const uint64_t imageSize = blocks * kBlockSize;
    Random random(SubSeed(seed, 5));

    // Geometry: one reserved sector, two FATs, a fixed root directory, then clusters
    // of the smallest size that keeps the cluster count within FAT16's range.
    const uint32_t totalSectors = static_cast<uint32_t>(imageSize / kSectorSize);
    const uint32_t reservedSectors = 1;
    const uint32_t rootSectors = kRootEntries * kDirectoryEntrySize / kSectorSize;
    uint32_t sectorsPerCluster = 1;
    while (sectorsPerCluster < 128 &&
           (totalSectors - reservedSectors - rootSectors) / sectorsPerCluster > 65524) {
        sectorsPerCluster *= 2;
    }
    // Sized for the clusters there would be without FATs: a little too large,
    // which is allowed, never too small.
    const uint32_t clusterBound =
        (totalSectors - reservedSectors - rootSectors) / sectorsPerCluster;
    const bool fat12 = clusterBound < 4085;
    const uint32_t fatBytes = fat12 ? ((clusterBound + 2) * 3 + 1) / 2 : (clusterBound + 2) * 2;
    const uint32_t fatSectors = (fatBytes + kSectorSize - 1) / kSectorSize;
    const uint32_t dataStartSector = reservedSectors + 2 * fatSectors + rootSectors;
    const uint32_t clusterCount = (totalSectors - dataStartSector) / sectorsPerCluster;
    const uint32_t clusterBytes = sectorsPerCluster * kSectorSize;

    std::string image(static_cast<size_t>(imageSize), '\0');
    auto* bytes = reinterpret_cast<uint8_t*>(image.data());
    // Unused clusters read as erased flash.
    std::fill(bytes + uint64_t{dataStartSector} * kSectorSize, bytes + imageSize, uint8_t{0xFF});

    // Boot sector with the BIOS parameter block.
    uint8_t* boot = bytes;
    static constexpr uint8_t kJump[3]{0xEB, 0x3C, 0x90};
    std::copy(std::begin(kJump), std::end(kJump), boot);
    const std::string_view oemName = "FERNWK10";
    std::copy(oemName.begin(), oemName.end(), boot + 3);
    WriteLittleEndian16(boot + 11, static_cast<uint16_t>(kSectorSize));
    boot[13] = static_cast<uint8_t>(sectorsPerCluster);
    WriteLittleEndian16(boot + 14, static_cast<uint16_t>(reservedSectors));
    boot[16] = 2;
    WriteLittleEndian16(boot + 17, static_cast<uint16_t>(kRootEntries));
    WriteLittleEndian16(boot + 19, static_cast<uint16_t>(totalSectors < 65536 ? totalSectors : 0));
    boot[21] = 0xF8;
    WriteLittleEndian16(boot + 22, static_cast<uint16_t>(fatSectors));
    WriteLittleEndian16(boot + 24, 32);
    WriteLittleEndian16(boot + 26, 2);
    WriteLittleEndian32(boot + 28, 0);
    WriteLittleEndian32(boot + 32, totalSectors < 65536 ? 0 : totalSectors);
    boot[36] = 0x80;
    boot[38] = 0x29;
    WriteLittleEndian32(boot + 39, static_cast<uint32_t>(random.Next()));
    const std::string label = "FERNWICK   ";
    std::copy(label.begin(), label.end(), boot + 43);
    const std::string_view type = fat12 ? "FAT12   " : "FAT16   ";
    std::copy(type.begin(), type.end(), boot + 54);
    // A boot stub that halts, and the message a PC would show.
    static constexpr uint8_t kStub[]{0xFA, 0x33, 0xC0, 0x8E, 0xD0, 0xBC,
                                     0x00, 0x7C, 0xFB, 0xEB, 0xFE};
    std::copy(std::begin(kStub), std::end(kStub), boot + 62);
    const std::string_view notBootable = "This disk is not bootable.\r\n";
    std::copy(notBootable.begin(), notBootable.end(), boot + 62 + sizeof kStub);
    boot[510] = 0x55;
    boot[511] = 0xAA;

    // Files fill a share of the data area that depends on the seed.
    const uint64_t dataBytes = uint64_t{clusterCount} * clusterBytes;
    const std::vector<DiskFile> files =
        DiskFiles(random, dataBytes * (15 + random.Below(20)) / 100, kRootEntries - 1);

    const uint16_t endOfChain = fat12 ? 0xFFF : 0xFFFF;
    std::vector<uint16_t> fat(clusterCount + 2, 0);
    fat[0] = fat12 ? 0xFF8 : 0xFFF8;
    fat[1] = endOfChain;
    uint8_t* root = bytes + uint64_t{reservedSectors + 2 * fatSectors} * kSectorSize;
    WriteDirectoryEntry(root, DiskFile{label.substr(0, 8), label.substr(8), {}}, 0x08, 0,
                        FatDate(2026, 11, 30), FatTime(12, 0, 0));

    uint32_t nextCluster = 2;
    uint32_t entry = 1;
    for (const DiskFile& file : files) {
        const uint32_t needed =
            static_cast<uint32_t>((file.contents.size() + clusterBytes - 1) / clusterBytes);
        // Gaps where deleted files were, and now and then a file split around one,
        // so that chains are not always runs of consecutive clusters.
        if (random.Percent(8)) {
            nextCluster += 1 + random.Below(6);
        }
        const uint32_t splitAfter = needed >= 2 && random.Percent(15) ? needed / 2 : needed;
        const uint32_t splitGap = 1 + random.Below(3);
        if (nextCluster + needed + splitGap > clusterCount + 2) {
            break;
        }
        uint32_t previous = 0;
        uint32_t first = 0;
        for (uint32_t i = 0; i < needed; ++i) {
            if (i == splitAfter) {
                nextCluster += splitGap;
            }
            const uint32_t cluster = nextCluster++;
            if (previous != 0) {
                fat[previous] = static_cast<uint16_t>(cluster);
            } else {
                first = cluster;
            }
            previous = cluster;
            uint8_t* data =
                bytes + (uint64_t{dataStartSector} + uint64_t{cluster - 2} * sectorsPerCluster) *
                            kSectorSize;
            const size_t from = size_t{i} * clusterBytes;
            const size_t count = std::min<size_t>(clusterBytes, file.contents.size() - from);
            std::copy_n(reinterpret_cast<const uint8_t*>(file.contents.data()) + from, count, data);
            std::fill(data + count, data + clusterBytes, uint8_t{0});
        }
        if (previous != 0) {
            fat[previous] = endOfChain;
        }
        const uint32_t month = 1 + random.Below(11);
        WriteDirectoryEntry(root + kDirectoryEntrySize * entry++, file, 0x20,
                            static_cast<uint16_t>(first),
                            FatDate(2026, month, 1 + random.Below(28)),
                            FatTime(8 + random.Below(12), random.Below(60), random.Below(60)));
    }

    for (uint32_t copy = 0; copy < 2; ++copy) {
        uint8_t* table = bytes + uint64_t{reservedSectors + copy * fatSectors} * kSectorSize;
        for (uint32_t n = 0; n < fat.size(); ++n) {
            const uint16_t value = fat[n];
            if (!fat12) {
                WriteLittleEndian16(table + 2 * n, value);
            } else if (n % 2 == 0) {
                table[n * 3 / 2] = static_cast<uint8_t>(value);
                table[n * 3 / 2 + 1] =
                    static_cast<uint8_t>((table[n * 3 / 2 + 1] & 0xF0) | ((value >> 8) & 0x0F));
            } else {
                table[n * 3 / 2] =
                    static_cast<uint8_t>((table[n * 3 / 2] & 0x0F) | ((value << 4) & 0xF0));
                table[n * 3 / 2 + 1] = static_cast<uint8_t>(value >> 4);
            }
        }
    }
    return image;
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
    for (uint32_t vector = 1; vector < 64; ++vector) {
        out.Big32(random.Percent(25) ? 0x500 + 0x40 * random.Below(16) : kDefaultHandler);
    }
    out.Big16(kDemoCoProcessorVersion);
    out.Big16(0);
    out.Field("FWDSP", 12, '\0');
    out.FillTo(kCodeStart, 0);

    const uint32_t codeEnd = size - size / 8;
    while (out.Size() < codeEnd) {
        if (random.Percent(12)) {
            // Symmetric filter coefficients: a raised-cosine window over a sine.
            const uint32_t taps = 15 + 2 * random.Below(25);
            const int32_t gain = 8192 + static_cast<int32_t>(random.Below(16384));
            for (uint32_t t = 0; t < taps; ++t) {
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
        const uint16_t target = static_cast<uint16_t>(vector == 0 ? 0x100 : 0x180 + 0x20 * vector);
        out.Byte(0x7C);
        out.Big16(target);
        out.Fill(5, 0xFF);
    }
    out.FillTo(0x100, 0xFF);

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
                    const int dx = 2 * column - 15;
                    const int dy = 2 * row - 15;
                    bool on = false;
                    if (shape == 0) {
                        on = row == 1 || row == 14 || column == 1 || column == 14;
                    } else if (shape == 1) {
                        on = std::abs(dx) <= 15 - 2 * std::abs(row - 8) && column >= 4;
                    } else {
                        const int distance = dx * dx + dy * dy;
                        on = distance >= 120 && distance <= 200;
                    }
                    if (on) {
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
    for (uint32_t vector = 0; vector < (512 - 16) / 4; ++vector) {
        out.Big32(vector < 32 ? 0x600 + 0x20 * vector : 0x5F0);
    }
    out.Big32(static_cast<uint32_t>(kDemoBootVersion));
    out.Field("FWBOOT", 8, '\0');
    out.Big32(0x20261130); // build date
    out.FillTo(kEntry, 0);

    CodeContext context;
    context.sectionSize = size;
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
        out.Big16(static_cast<uint16_t>(2 * values));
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
    const uint32_t count = (size * 3 / 4 - 16) / 32;
    out.Chars("TCT1");
    out.Big16(static_cast<uint16_t>(count));
    out.Big16(32);
    out.Fill(8, 0);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t colour = random.Below(static_cast<uint32_t>(kColours.size()));
        out.Big16(static_cast<uint16_t>(1000 + i));
        out.Byte(static_cast<uint8_t>(colour * 16 + random.Below(16)));
        out.Byte(static_cast<uint8_t>(255 - colour * 12 - random.Below(12)));
        out.Byte(static_cast<uint8_t>(random.Below(256)));
        out.Byte(static_cast<uint8_t>(random.Below(3)));
        out.Field(std::string(random.Pick(kShades)) + " " + std::string(kColours[colour]), 24,
                  '\0');
        out.Big16(static_cast<uint16_t>(random.Below(4)));
    }
    return out.Finish(size, 0xFF);
}

} // namespace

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
    preparation.seed = 2;
    std::array<std::optional<std::string>, 8> sections;
    // The same boot code as the main file carries: the updater brings it along.
    sections[kBootSection] = BuildBootSection(128 * kKiB, 1);
    sections[kApplicationSection] = BuildDemoApplicationSection(preparation);
    return BuildPlainLoadFile(2, sections);
}

bool WriteDemoPackage(const std::string& folder, const std::string& productCode,
                      std::string& problem) {
    if (productCode.find_first_of("\r\n") != std::string::npos) {
        problem = "the product code must not contain a line break";
        return false;
    }
    std::error_code error;
    std::filesystem::create_directories(folder, error);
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
    for (const auto& [name, contents] : files) {
        const std::string path = (std::filesystem::path(folder) / name).string();
        if (!WriteWholeFile(path, contents, &problem)) {
            return false;
        }
    }
    problem.clear();
    return true;
}

} // namespace fernwick
