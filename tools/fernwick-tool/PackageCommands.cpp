// The package commands: sign-config, package-info, info and demo-package.

#include "package/Configuration.h"
#include "package/LoadFile.h"
#include "platform/os/BinaryFile.h"
#include "tools/demo/DemoPackage.h"
#include "tools/fernwick-tool/Arguments.h"
#include "tools/fernwick-tool/Json.h"
#include "tools/fernwick-tool/PackageCheck.h"

#include <cstdio>
#include <memory>
#include <string>

namespace fernwick::tool {

namespace {

std::string Hex16(uint32_t value) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%04X", value & 0xFFFF);
    return text;
}

} // namespace

// sign-config FILE
int SignConfig(const Arguments& arguments) {
    ParsedArguments parsed;
    int exitCode = 0;
    if (!ParseArguments("sign-config", arguments, {}, {}, parsed, exitCode)) {
        return exitCode;
    }
    if (parsed.help) {
        std::printf("usage: fernwick-tool sign-config FILE\n\n"
                    "Writes or replaces the signature line of a config.ini with this build's\n"
                    "signing text. The signed file must stay within 511 bytes.\n");
        return 0;
    }
    if (parsed.positional.size() != 1) {
        return UsageError("sign-config", "expected exactly one FILE");
    }
    const std::string& path = parsed.positional[0];
    std::string contents;
    if (!ReadWholeFile(path, contents, 64 * 1024)) {
        return Refuse("cannot read " + path);
    }
    std::string signedText;
    if (!SignConfigurationText(contents, signedText)) {
        return Refuse(path + ": the signed file would be longer than 511 bytes");
    }
    if (!WriteWholeFile(path, signedText)) {
        return Refuse("cannot write " + path);
    }
    std::printf("signed %s (%s)\n", path.c_str(),
                signedText.substr(signedText.size() - 13, 11).c_str());
    return 0;
}

// package-info [DIR] [--json]
int PackageInfo(const Arguments& arguments) {
    ParsedArguments parsed;
    int exitCode = 0;
    if (!ParseArguments("package-info", arguments, {"--json"}, {}, parsed, exitCode)) {
        return exitCode;
    }
    if (parsed.help) {
        std::printf(
            "usage: fernwick-tool package-info [DIR] [--json]\n\n"
            "Checks an update package the way the wizard's start-up does: loads DIR/config.ini\n"
            "(default DIR: the working directory), checks its signature, opens both load files\n"
            "it names (relative to DIR) and checks every section's CRC. Prints whether the\n"
            "wizard would start or show the damaged-package message, and why.\n");
        return 0;
    }
    if (parsed.positional.size() > 1) {
        return UsageError("package-info", "expected at most one DIR");
    }
    const std::string folder = parsed.positional.empty() ? "." : parsed.positional[0];

    PackageCheck check;
    const bool starts = CheckPackage(folder, check);
    const Configuration& configuration = check.configuration;
    const std::string& reason = check.reason;
    const std::string versionLine = Utf8FromWide(FormatVersionLine(
        check.mainOpens ? &check.mainInfo : nullptr, check.bootOpens ? &check.bootInfo : nullptr));

    const std::string product = Utf8FromWide(configuration.GetProduct());
    const std::string usbProductId = Utf8FromWide(configuration.GetUsbProductId());
    const std::string file = Utf8FromWide(configuration.GetFile());
    const std::string bootUpdateFile = Utf8FromWide(configuration.GetBootUpdateFile());
    if (HasFlag(parsed, "--json")) {
        JsonWriter json;
        json.BeginObject()
            .Value("starts", starts)
            .Value("reason", reason)
            .Value("product", product)
            .Value("productIndex", configuration.GetProductIndex())
            .Value("usbProductId", usbProductId)
            .Value("file", file)
            .Value("bootUpdateFile", bootUpdateFile)
            .Value("majorRevision", configuration.GetMajorRevision())
            .Value("minorRevision", configuration.GetMinorRevision())
            .Value("userDiskUpdateRequired", configuration.IsUserDiskUpdateRequired())
            .Value("bootUpdateRequired", configuration.IsBootUpdateRequired())
            .Value("productionMode", configuration.IsProductionMode())
            .Value("versionLine", versionLine)
            .EndObject();
        std::printf("%s\n", json.Text().c_str());
    } else {
        if (starts) {
            std::printf("The wizard starts: the package is intact.\n");
        } else {
            std::printf("The wizard shows the damaged-package message: %s.\n", reason.c_str());
        }
        const auto yesNo = [](bool value) { return value ? "yes" : "no"; };
        std::printf("  product:            %s (index %d, USB product id %s)\n",
                    product.empty() ? "(none)" : product.c_str(), configuration.GetProductIndex(),
                    usbProductId.empty() ? "(none)" : usbProductId.c_str());
        std::printf("  main load file:     %s\n", file.c_str());
        std::printf("  boot update file:   %s\n", bootUpdateFile.c_str());
        std::printf("  major revision:     %d\n", configuration.GetMajorRevision());
        std::printf("  minor revision:     %d\n", configuration.GetMinorRevision());
        std::printf("  user disk update:   %s\n",
                    configuration.IsUserDiskUpdateRequired() ? "required" : "no");
        std::printf("  boot update:        %s\n",
                    configuration.IsBootUpdateRequired() ? "required" : "no");
        std::printf("  production mode:    %s\n", yesNo(configuration.IsProductionMode()));
        std::printf("  version line:       %s\n", versionLine.c_str());
    }
    if (!starts) {
        std::fprintf(stderr, "fernwick-tool: %s\n", reason.c_str());
        return kExitRefused;
    }
    return 0;
}

// info LOADFILE [--json]
int Info(const Arguments& arguments) {
    ParsedArguments parsed;
    int exitCode = 0;
    if (!ParseArguments("info", arguments, {"--json"}, {}, parsed, exitCode)) {
        return exitCode;
    }
    if (parsed.help) {
        std::printf("usage: fernwick-tool info LOADFILE [--json]\n\n"
                    "Shows a load file's format, its sections (offset, length, CRC and whether\n"
                    "the bytes give that CRC) and its identification values. Exits with 1 when\n"
                    "the file would be refused.\n");
        return 0;
    }
    if (parsed.positional.size() != 1) {
        return UsageError("info", "expected exactly one LOADFILE");
    }
    const std::string& path = parsed.positional[0];
    std::string problem;
    auto loadFile = OpenLoadFileUnverified(path, &problem);
    std::array<SectionInfo, kSectionCount> sections{};
    std::array<bool, kSectionCount> verifies{};
    LoadFileInfo info;
    int format = 0;
    bool opens = false;
    if (loadFile) {
        format = loadFile->GetFormat();
        info = loadFile->GetInfo();
        opens = true;
        for (int index = 0; index < kSectionCount; ++index) {
            sections[index] = loadFile->GetSection(index);
            verifies[index] = !sections[index].Present || loadFile->ComputeSectionCrc(index) ==
                                                              static_cast<int>(sections[index].Crc);
            if (!verifies[index] && opens) {
                opens = false;
                problem = path + ": section " + std::to_string(index) + " fails its CRC check";
            }
        }
        loadFile->Close();
    }

    if (HasFlag(parsed, "--json")) {
        JsonWriter json;
        json.BeginObject().Value("format", format).BeginArray("sections");
        for (int index = 0; index < kSectionCount; ++index) {
            json.BeginObject()
                .Value("present", sections[index].Present)
                .Value("offset", sections[index].Offset)
                .Value("length", sections[index].Length)
                .Value("crc", sections[index].Crc)
                .Value("verifies", verifies[index])
                .EndObject();
        }
        json.EndArray().BeginArray("version");
        for (int32_t word : info.Version) {
            json.Value("", int64_t{word});
        }
        json.EndArray()
            .Value("applicationVersion", info.ApplicationVersion)
            .Value("text1", Utf8FromWide(info.Text1))
            .Value("text2", Utf8FromWide(info.Text2))
            .Value("text3", Utf8FromWide(info.Text3))
            .Value("bootVersion", info.BootVersion)
            .Value("coProcessorVersion", info.CoProcessorVersion)
            .Value("opens", opens)
            .EndObject();
        std::printf("%s\n", json.Text().c_str());
    } else if (loadFile) {
        std::printf("%s: plain load file, format %d\n", path.c_str(), format);
        std::printf("  section                offset      length     CRC     check\n");
        for (int index = 0; index < kSectionCount; ++index) {
            if (!sections[index].Present) {
                std::printf("  %d %-14s  absent\n", index, SectionRoleName(index));
                continue;
            }
            std::printf("  %d %-14s  %10u  %10u  %s  %s\n", index, SectionRoleName(index),
                        sections[index].Offset, sections[index].Length,
                        Hex16(sections[index].Crc).c_str(), verifies[index] ? "ok" : "MISMATCH");
        }
        std::printf("  version words:        %d.%d.%d.%d\n", info.Version[0], info.Version[1],
                    info.Version[2], info.Version[3]);
        std::printf("  application version:  %d\n", info.ApplicationVersion);
        std::printf("  text 1:               %s\n", Utf8FromWide(info.Text1).c_str());
        std::printf("  text 2:               %s\n", Utf8FromWide(info.Text2).c_str());
        std::printf("  text 3:               %s\n", Utf8FromWide(info.Text3).c_str());
        std::printf("  boot version:         %d\n", info.BootVersion);
        std::printf("  co-processor version: %d\n", info.CoProcessorVersion);
        std::printf("  opens:                %s\n", opens ? "yes" : "no");
    }
    return opens ? 0 : Refuse(problem);
}

// demo-package DIR [--product CODE]
int DemoPackageCommand(const Arguments& arguments) {
    ParsedArguments parsed;
    int exitCode = 0;
    if (!ParseArguments("demo-package", arguments, {}, {"--product"}, parsed, exitCode)) {
        return exitCode;
    }
    const std::string product =
        parsed.values.count("--product") ? parsed.values["--product"] : "K61";
    if (parsed.help) {
        std::printf("usage: fernwick-tool demo-package DIR [--product CODE]\n\n"
                    "Writes a demo update package into DIR: a signed config.ini for the product\n"
                    "CODE (default K61), a main load file main.ldf (about 12 MB, every section)\n"
                    "and a boot update load file bootupdate.ldf. The same command always writes\n"
                    "the same bytes.\n");
        return 0;
    }
    if (parsed.positional.size() != 1) {
        return UsageError("demo-package", "expected exactly one DIR");
    }
    if (product.empty() || product.find_first_of("\r\n") != std::string::npos) {
        return UsageError("demo-package", "the product code must be one non-empty line");
    }
    std::string problem;
    if (!WriteDemoPackage(parsed.positional[0], product, problem)) {
        return Refuse(problem);
    }
    std::printf("wrote the demo package for %s into %s\n", product.c_str(),
                parsed.positional[0].c_str());
    return 0;
}

} // namespace fernwick::tool
