/*
 * Builds a FAT12 or FAT16 volume image filled with made-up settings, language, font, log and
 * stitch files. BuildDemoDiskImage works out the geometry, writes the boot sector, has DiskFiles
 * make the contents in memory, lets WriteFiles place them in clusters and chain them in a table of
 * 16-bit entries, and lastly has WriteFats pack that table into both copies on the disk. One
 * random generator is passed through the steps that draw from it, so adding, dropping or moving a
 * draw changes what later draws yield. The writers set only the bytes they need and count on the
 * zero-filled image for the rest.
 */
#include "tools/demo/DemoDiskImage.h"

#include "package/ByteOrder.h"
#include "package/LoadFile.h"
#include "tools/demo/DemoByteWriter.h"
#include "tools/demo/DemoIntegerMath.h"
#include "tools/demo/DemoRandom.h"
#include "tools/demo/DemoTexts.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <vector>

namespace fernwick {

using namespace demo;

namespace {

constexpr uint32_t kSectorSize = 512;
constexpr uint32_t kRootEntries = 512;
constexpr uint32_t kDirectoryEntrySize = 32;

struct DiskFile {
    std::string base;      // up to 8 characters
    std::string extension; // up to 3 characters
    std::string contents;
};

// Seven bits of years since 1980, four of month, five of day: 2026-11-30 becomes 46, 11 and 30,
// packed as 0x5D7E. A year before 1980 would wrap.
uint16_t FatDate(uint32_t year, uint32_t month, uint32_t day) {
    return static_cast<uint16_t>(((year - 1980) << 9) | (month << 5) | day);
}

// Five bits hold the seconds, so they are kept in steps of two: 59 is stored as 29.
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
        // Adding 1000 and dropping the first digit pads to three digits: index 0 gives 1001 and so
        // "001". This holds for up to 999 messages.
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
        // The clock runs in minutes from 8:00 to 20:00. 1195 plus 20 passes 1200, so the entry
        // moves to the next day between 8:00 and 8:59; the day stops at 28.
        if (minutes >= 20 * 60) {
            minutes = 8 * 60 + random.Below(60);
            day = std::min<uint32_t>(day + 1, 28);
        }
        const std::string_view event = random.Pick(kEvents);
        text += "2026-11-" + TwoDigits(day) + " " + TwoDigits(minutes / 60) + ":" +
                TwoDigits(minutes % 60) + " " + std::string(event);
        // The last character decides what follows: '=' takes a pattern number and a stitch count,
        // and 'N', which only the design event ends in, takes a design number. A new event text
        // ending in either would get numbers too.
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
    // Each move is stored as a signed byte, so this may not exceed 127.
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
    // Appends the stitches that lead from the current position to the target. Only the target
    // widens the bounds, because the jumps on the way lie between the old position and the target,
    // which are both counted.
    const auto moveTo = [&](int toX, int toY, uint8_t flag) {
        // Long moves are split into jumps the machine can make in one step.
        while (std::abs(toX - x) > kMaximumStep || std::abs(toY - y) > kMaximumStep) {
            // Each axis is clamped by itself. A move of (300, 100) becomes jumps (120, 100) and
            // (120, 0), then (60, 0) with the caller's flag.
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
                    // Alternating between the outer and the inner edge gives the zigzag: radius
                    // 100 and width 40 swing between 120 and 80. Adding steps / 2 below shifts the
                    // sine by a quarter of its period.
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
                    // Moves the stitch points by a third of a stitch per row so that neighbouring
                    // rows do not line up: a length of 30 gives 0, 10, 20 and 0 again.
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
                // Runs to steps inclusive, one full period, so that the last stitch closes the
                // circle on the first.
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
    // Counts every record, so jumps, colour changes and the end marker are included.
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
    // The height must be at least 8, or cellHeight is 0 and the division below fails; DiskFiles
    // passes 16 and 24.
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
                        // Column 0 takes bits 15 to 13 and column 4 bits 3 to 1, leaving bit 0
                        // clear. Row 0x11 becomes 0xE00E.
                        bits = static_cast<uint16_t>(bits | (0x7u << (13 - 3 * column)));
                    }
                }
            }
            out.Big16(bits);
        }
    }
    return out.Finish(out.Size(), 0);
}

// Makes files until their sizes reach the target or their number reaches the maximum. The size is
// checked before each new file, so the last one can take the total past the target.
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
        // A kind that has run out passes its draw to the next condition that holds: with all
        // languages used, a draw of 5 makes a font while there is room, and in the end a design.
        if (kind < 8 && languages < kLanguageCount) {
            file = {"LANG_" + std::string(kLanguageCodes[languages]), "TXT",
                    LanguageFile(languages)};
            ++languages;
        } else if (kind < 16 && fonts < 6) {
            // Braced values are evaluated left to right, so fonts is already raised when the
            // height is chosen: FONT01 gets 16 and FONT02 gets 24.
            file = {"FONT" + TwoDigits(++fonts), "FNT", FontFile(random, fonts % 2 == 0 ? 24 : 16)};
        } else if (kind < 22 && logs < 20) {
            file = {"STITCH" + TwoDigits(++logs), "LOG", LogFile(random)};
        } else if (kind < 27 && profiles < 20) {
            file = {"USER" + TwoDigits(++profiles), "INI", SettingsFile(random, "Profile")};
        } else {
            ++designs;
            // Two pairs of digits give four: design 123 becomes "01" and "23", so DSGN0123 fills
            // the eight characters.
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
    // The one date serves as creation, access and write date, the one time as creation and write
    // time. Bytes not set here keep their zeros.
    WriteLittleEndian16(entry + 14, time);
    WriteLittleEndian16(entry + 16, date);
    WriteLittleEndian16(entry + 18, date);
    WriteLittleEndian16(entry + 22, time);
    WriteLittleEndian16(entry + 24, date);
    WriteLittleEndian16(entry + 26, cluster);
    WriteLittleEndian32(entry + 28, static_cast<uint32_t>(file.contents.size()));
}

// Where the parts of a FAT12/FAT16 volume of a given size lie: one reserved
// sector, two FATs, a fixed root directory, then clusters of the smallest size
// that keeps the cluster count within FAT16's range.
struct DiskGeometry {
    explicit DiskGeometry(uint64_t imageSize) {
        totalSectors = static_cast<uint32_t>(imageSize / kSectorSize);
        const uint32_t rootSectors = kRootEntries * kDirectoryEntrySize / kSectorSize;
        // Doubles the cluster size until the count fits. A 64 MiB image has 131072 sectors; less
        // 33 that is 131039 clusters at one sector each and 65519 at two, so two are used. At 128
        // the search stops either way.
        while (sectorsPerCluster < 128 &&
               (totalSectors - reservedSectors - rootSectors) / sectorsPerCluster > 65524) {
            sectorsPerCluster *= 2;
        }
        // Sized for the clusters there would be without FATs: a little too large,
        // which is allowed, never too small.
        const uint32_t clusterBound =
            (totalSectors - reservedSectors - rootSectors) / sectorsPerCluster;
        fat12 = clusterBound < 4085;
        // Twelve-bit entries take three bytes a pair, rounded up; the 2 added are the reserved
        // entries 0 and 1. For 1 MiB the bound is 2015, which makes 3026 bytes and thus 6 sectors.
        const uint32_t fatBytes = fat12 ? ((clusterBound + 2) * 3 + 1) / 2 : (clusterBound + 2) * 2;
        fatSectors = (fatBytes + kSectorSize - 1) / kSectorSize;
        rootSector = reservedSectors + 2 * fatSectors;
        dataStartSector = rootSector + rootSectors;
        clusterCount = (totalSectors - dataStartSector) / sectorsPerCluster;
        clusterBytes = sectorsPerCluster * kSectorSize;
    }

    // Cluster numbers start at 2, which lies at the start of the data area; a smaller number would
    // wrap.
    uint64_t ClusterOffset(uint32_t cluster) const {
        return (uint64_t{dataStartSector} + uint64_t{cluster - 2} * sectorsPerCluster) *
               kSectorSize;
    }

    uint32_t totalSectors = 0;
    uint32_t reservedSectors = 1;
    uint32_t sectorsPerCluster = 1;
    bool fat12 = false;
    uint32_t fatSectors = 0;
    uint32_t rootSector = 0;
    uint32_t dataStartSector = 0;
    uint32_t clusterCount = 0;
    uint32_t clusterBytes = 0;
};

// Must have 11 characters: the boot sector takes it whole, the directory entry as 8 and 3.
constexpr std::string_view kVolumeLabel = "FERNWICK   ";

// The boot sector with the BIOS parameter block, a boot stub that halts and the
// message a PC would show.
void WriteBootSector(uint8_t* boot, const DiskGeometry& disk, Random& random) {
    static constexpr uint8_t kJump[3]{0xEB, 0x3C, 0x90};
    std::copy(std::begin(kJump), std::end(kJump), boot);
    const std::string_view oemName = "FERNWK10";
    std::copy(oemName.begin(), oemName.end(), boot + 3);
    WriteLittleEndian16(boot + 11, static_cast<uint16_t>(kSectorSize));
    boot[13] = static_cast<uint8_t>(disk.sectorsPerCluster);
    WriteLittleEndian16(boot + 14, static_cast<uint16_t>(disk.reservedSectors));
    // The number of FAT copies, which must agree with DiskGeometry and WriteFats.
    boot[16] = 2;
    WriteLittleEndian16(boot + 17, static_cast<uint16_t>(kRootEntries));
    // The 16-bit field holds the sector count when it fits, and 0 sends the reader to the 32-bit
    // one at offset 32. 1 MiB writes 2048 here and 0 there, 64 MiB writes 0 here and 131072 there.
    WriteLittleEndian16(boot + 19,
                        static_cast<uint16_t>(disk.totalSectors < 65536 ? disk.totalSectors : 0));
    // The media byte, which the low byte of FAT entry 0 has to repeat.
    boot[21] = 0xF8;
    WriteLittleEndian16(boot + 22, static_cast<uint16_t>(disk.fatSectors));
    WriteLittleEndian16(boot + 24, 32);
    WriteLittleEndian16(boot + 26, 2);
    WriteLittleEndian32(boot + 28, 0);
    WriteLittleEndian32(boot + 32, disk.totalSectors < 65536 ? 0 : disk.totalSectors);
    boot[36] = 0x80;
    boot[38] = 0x29;
    WriteLittleEndian32(boot + 39, static_cast<uint32_t>(random.Next()));
    std::copy(kVolumeLabel.begin(), kVolumeLabel.end(), boot + 43);
    const std::string_view type = disk.fat12 ? "FAT12   " : "FAT16   ";
    std::copy(type.begin(), type.end(), boot + 54);
    static constexpr uint8_t kStub[]{0xFA, 0x33, 0xC0, 0x8E, 0xD0, 0xBC,
                                     0x00, 0x7C, 0xFB, 0xEB, 0xFE};
    std::copy(std::begin(kStub), std::end(kStub), boot + 62);
    const std::string_view notBootable = "This disk is not bootable.\r\n";
    std::copy(notBootable.begin(), notBootable.end(), boot + 62 + sizeof kStub);
    boot[510] = 0x55;
    boot[511] = 0xAA;
}

// Lays the files into clusters, chains them in `fat` and gives each a root
// directory entry after the volume label's. Stops at the first file that does not
// fit.
void WriteFiles(uint8_t* bytes, const DiskGeometry& disk, const std::vector<DiskFile>& files,
                Random& random, std::vector<uint16_t>& fat) {
    // The caller must have filled entries 0 and 1 before this call.
    const uint16_t endOfChain = fat[1];
    const uint32_t clusterBytes = disk.clusterBytes;
    uint8_t* root = bytes + uint64_t{disk.rootSector} * kSectorSize;
    WriteDirectoryEntry(
        root,
        DiskFile{std::string(kVolumeLabel.substr(0, 8)), std::string(kVolumeLabel.substr(8)), {}},
        0x08, 0, FatDate(2026, 11, 30), FatTime(12, 0, 0));

    uint32_t nextCluster = 2;
    // Slot 0 holds the label, so 511 slots are left, the limit BuildDemoDiskImage gives DiskFiles.
    uint32_t entry = 1;
    for (const DiskFile& file : files) {
        // Rounded up: 1025 bytes in 512-byte clusters need 3. An empty file needs none and gets
        // cluster 0 in its entry.
        const uint32_t needed =
            static_cast<uint32_t>((file.contents.size() + clusterBytes - 1) / clusterBytes);
        // Gaps where deleted files were, and now and then a file split around one,
        // so that chains are not always runs of consecutive clusters.
        if (random.Percent(8)) {
            nextCluster += 1 + random.Below(6);
        }
        // A value equal to needed means no split, as the loop index never reaches it. Five
        // clusters split after two.
        const uint32_t splitAfter = needed >= 2 && random.Percent(15) ? needed / 2 : needed;
        const uint32_t splitGap = 1 + random.Below(3);
        // Clusters run from 2 to clusterCount + 1, and this check keeps the indexes below within
        // the FAT and the image. The gap is counted for unsplit files too, which leaves a few
        // clusters spare.
        if (nextCluster + needed + splitGap > disk.clusterCount + 2) {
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
            uint8_t* data = bytes + disk.ClusterOffset(cluster);
            const size_t from = size_t{i} * clusterBytes;
            const size_t count = std::min<size_t>(clusterBytes, file.contents.size() - from);
            std::copy_n(reinterpret_cast<const uint8_t*>(file.contents.data()) + from, count, data);
            // The tail of the last cluster would otherwise keep the 0xFF fill.
            std::fill(data + count, data + clusterBytes, uint8_t{0});
        }
        if (previous != 0) {
            fat[previous] = endOfChain;
        }
        // Months end at 11 and days at 28, so each date exists and lies before the label's 30
        // November.
        const uint32_t month = 1 + random.Below(11);
        WriteDirectoryEntry(root + kDirectoryEntrySize * entry++, file, 0x20,
                            static_cast<uint16_t>(first),
                            FatDate(2026, month, 1 + random.Below(28)),
                            FatTime(8 + random.Below(12), random.Below(60), random.Below(60)));
    }
}

// Both copies of the FAT, in 12 or 16 bits an entry.
void WriteFats(uint8_t* bytes, const DiskGeometry& disk, const std::vector<uint16_t>& fat) {
    for (uint32_t copy = 0; copy < 2; ++copy) {
        uint8_t* table =
            bytes + uint64_t{disk.reservedSectors + copy * disk.fatSectors} * kSectorSize;
        for (uint32_t n = 0; n < fat.size(); ++n) {
            const uint16_t value = fat[n];
            if (!disk.fat12) {
                WriteLittleEndian16(table + 2 * n, value);
            } else if (n % 2 == 0) {
                // Two 12-bit entries share three bytes, and the masks keep the neighbour's half of
                // the middle one. Entries 2 and 3 with values 3 and 0xFFF give the bytes 03 F0 FF
                // from offset 3.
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
}

} // namespace

std::string BuildDemoDiskImage(uint32_t size, uint64_t seed) {
    // Rounds up to whole blocks, in 64 bits so that a size near 4 GiB does not wrap; size 0 still
    // gives one block.
    const uint64_t blocks = std::max<uint64_t>(1, (uint64_t{size} + kBlockSize - 1) / kBlockSize);
    const uint64_t imageSize = blocks * kBlockSize;
    Random random(SubSeed(seed, 5));
    const DiskGeometry disk(imageSize);

    std::string image(static_cast<size_t>(imageSize), '\0');
    auto* bytes = reinterpret_cast<uint8_t*>(image.data());
    // Unused clusters read as erased flash.
    std::fill(bytes + uint64_t{disk.dataStartSector} * kSectorSize, bytes + imageSize,
              uint8_t{0xFF});
    WriteBootSector(bytes, disk, random);

    // Files fill a share of the data area that depends on the seed.
    const uint64_t dataBytes = uint64_t{disk.clusterCount} * disk.clusterBytes;
    // Takes 15 to 34 percent of the data area, leaving room for gaps and part-filled clusters. One
    // root slot is kept for the label.
    const std::vector<DiskFile> files =
        DiskFiles(random, dataBytes * (15 + random.Below(20)) / 100, kRootEntries - 1);

    // Indexed by cluster number, hence the two extra entries; 0 marks a cluster as free.
    std::vector<uint16_t> fat(disk.clusterCount + 2, 0);
    fat[0] = disk.fat12 ? 0xFF8 : 0xFFF8;
    fat[1] = disk.fat12 ? 0xFFF : 0xFFFF; // the end of a chain
    WriteFiles(bytes, disk, files, random, fat);
    WriteFats(bytes, disk, fat);
    return image;
}

} // namespace fernwick
