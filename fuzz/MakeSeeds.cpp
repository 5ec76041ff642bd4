// Writes the fuzz targets' seed corpora: a few small configurations in both
// layouts and a few small load files, made by code so that no binary blob is kept.
//   fernwick-fuzz-seeds OUTDIR   (writes OUTDIR/configuration and OUTDIR/loadfile)

#include "package/Configuration.h"
#include "package/StickFile.h"
#include "platform/os/BinaryFile.h"
#include "tools/demo/DemoPackage.h"

#include <cstdio>
#include <filesystem>
#include <string>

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
    number = 0;
    for (const auto& sections : tables) {
        const std::string loadFile = (root / "loadfile" / std::to_string(number * 2 + 1)).string();
        const std::string stick = (root / "stickreader" / std::to_string(number)).string();
        std::string problem;
        if (!fernwick::PrepareStickFile(stick, loadFile, "", true, nullptr, &problem)) {
            std::fprintf(stderr, "fernwick-fuzz-seeds: %s\n", problem.c_str());
            return 1;
        }
        ++number;
    }
    return 0;
}
