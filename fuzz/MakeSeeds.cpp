// Writes the fuzz targets' seed corpora: a few small configurations in both
// layouts, a few small load files, stick files made of them and the replies of
// machines during a check, made by code so that no binary blob is kept.
//   fernwick-fuzz-seeds OUTDIR   (writes a folder per fuzz target into OUTDIR)

#include "package/ByteOrder.h"
#include "package/Configuration.h"
#include "package/StickFile.h"
#include "platform/os/BinaryFile.h"
#include "tools/demo/DemoPackage.h"

#include <cstdio>
#include <filesystem>
#include <string>

namespace {

// A 64-byte reply: a status byte, then `data`, then zeros.
std::string Reply(uint8_t status, const std::string& data = {}) {
    std::string reply(64, '\0');
    reply[0] = static_cast<char>(status);
    reply.replace(1, data.size(), data);
    return reply;
}

std::string Big16(uint16_t value) {
    std::string bytes(2, '\0');
    fernwick::WriteBigEndian16(reinterpret_cast<uint8_t*>(bytes.data()), value);
    return bytes;
}

std::string Big32(uint32_t value) {
    std::string bytes(4, '\0');
    fernwick::WriteBigEndian32(reinterpret_cast<uint8_t*>(bytes.data()), value);
    return bytes;
}

// An information reply: the version words, then the extended block (the boot
// version in its four-byte or one-byte form) and the block with disk lengths.
std::string InfoReply(bool extended, bool oneByteBoot, bool more) {
    std::string data = Big16(4) + Big16(12) + Big16(0) + Big16(0);
    if (extended) {
        data += "EXTENDED";
        data += oneByteBoot ? std::string("\x01\x00\x00", 3) : Big32(6) + "\x00\x01";
        data += Big32(0) + Big32(0);
        if (more) {
            data += "MORE-a" + Big32(8192) + Big32(4096);
        }
    }
    return Reply(8, data);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: fernwick-fuzz-seeds OUTDIR\n");
        return 2;
    }
    const std::filesystem::path root(argv[1]);
    std::error_code error;
    std::filesystem::create_directories(root / "configuration", error);
    std::filesystem::create_directories(root / "loadfile", error);
    std::filesystem::create_directories(root / "stickreader", error);
    std::filesystem::create_directories(root / "machinereplies", error);

    const char* const configurations[] = {
        "[UpdateInformation]\r\nProduct=K61\r\nFile=main.ldf\r\nBootUpdateFile=boot.ldf\r\n"
        "SetMajorRevision=3\r\nUserDiskUpdate=required\r\nProductionMode=yes\r\n",
        "[UpgradeInformation]\r\nFile=fw\\K53_main.ldf\r\nSetMinorRevision=7\r\n"
        "[BootUpdate]\r\nFile=boot.ldf\r\nSetMajorRevision=1\r\n",
        "; comment\r\n[UpdateInformation]\r\n[Other]\r\nkey = \" quoted \"\r\n",
    };
    int number = 0;
    for (const char* text : configurations) {
        std::string signedText;
        fernwick::SignConfigurationText(text, signedText);
        fernwick::WriteWholeFile((root / "configuration" / std::to_string(number++)).string(),
                                 signedText);
    }

    fernwick::DemoApplication application;
    application.size = 512;
    const std::string app = fernwick::BuildDemoApplicationSection(application);
    std::string boot(600, '\x11');
    std::string coProcessor(300, '\x22');
    const std::array<std::array<std::optional<std::string>, 8>, 3> tables{{
        {coProcessor, std::string(16, 'a'), boot, std::nullopt, app, std::string(64, 'u'),
         std::string(64, 's'), std::string(8, 't')},
        {std::nullopt, std::nullopt, std::nullopt, std::nullopt, app, std::nullopt, std::nullopt,
         std::nullopt},
        {std::nullopt, std::nullopt, boot, std::nullopt, app, std::nullopt, std::nullopt,
         std::string(8, 't')},
    }};
    number = 0;
    for (const auto& sections : tables) {
        for (int format : {1, 2}) {
            fernwick::WriteWholeFile((root / "loadfile" / std::to_string(number++)).string(),
                                     fernwick::BuildPlainLoadFile(format, sections));
        }
    }

    // Stick files of the small load files above, as the stick writer makes them.
    for (number = 0; number < static_cast<int>(tables.size()); ++number) {
        const std::string loadFile = (root / "loadfile" / std::to_string(number * 2 + 1)).string();
        const std::string stick = (root / "stickreader" / std::to_string(number)).string();
        std::string problem;
        if (!fernwick::PrepareStickFile(stick, loadFile, "", true, nullptr, &problem)) {
            std::fprintf(stderr, "fernwick-fuzz-seeds: %s\n", problem.c_str());
            return 1;
        }
    }

    // Checks of 1 to 3 machines that answer every command of the check: the
    // connection's information, the fresh information, the application versions
    // and the version check (and the version words of the override).
    struct Check {
        uint8_t selector; // machine count - 1, override (16), 2,1,2,1 kind (32)
        bool extended, oneByteBoot, more;
    };
    number = 0;
    for (const Check& check :
         {Check{0, true, false, true}, Check{2, true, true, false},
          Check{1 | 16, false, false, false}, Check{2 | 32, true, false, true}}) {
        const int machines = (check.selector & 15) + 1;
        std::string replies(1, static_cast<char>(check.selector));
        replies += '\0'; // every reply from the stream
        for (int round = 0; round < 2; ++round) {
            for (int machine = 0; machine < machines; ++machine) {
                replies += InfoReply(check.extended, check.oneByteBoot, check.more);
            }
        }
        for (int machine = 0; machine < machines; ++machine) {
            replies += Reply(11, Big32(static_cast<uint32_t>(400 + machine)));
        }
        for (int machine = 0; machine < machines; ++machine) {
            replies += (check.selector & 16) != 0 ? Reply(9, "\x01") : Reply(10, "\x01");
        }
        fernwick::WriteWholeFile((root / "machinereplies" / std::to_string(number++)).string(),
                                 replies);
        if ((check.selector & 48) != 0) {
            continue;
        }
        // The same check followed by a whole update with the user disk (selector
        // 128) of the fuzz target's package: per section the transfer's start,
        // each 4096-byte chunk taken, the transfer's end, one storing message and
        // the stored status; then the activation.
        replies[0] = static_cast<char>(check.selector | 128);
        replies[1] = 1; // whole chunks taken without a reply
        const auto everyMachine = [&](const std::string& reply) {
            for (int machine = 0; machine < machines; ++machine) {
                replies += reply;
            }
        };
        // System disk, user disk, application, auxiliary, co-processor.
        for (const uint32_t length : {8192u, 4096u, static_cast<uint32_t>(app.size()), 16u, 300u}) {
            everyMachine(Reply(1));
            if (length % 4096 != 0) {
                everyMachine(Reply(6)); // the one short chunk
            }
            everyMachine(Reply(2));
            everyMachine(Reply(7, Big32(length / 2)));
            everyMachine(Reply(3));
        }
        everyMachine(Reply(4));
        fernwick::WriteWholeFile((root / "machinereplies" / std::to_string(number++)).string(),
                                 replies);
    }
    return 0;
}
