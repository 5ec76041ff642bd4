// The package commands: sign-config, package-info, info and demo-package.

#include "package/Configuration.h"
#include "package/LoadFile.h"
#include "platform/os/BinaryFile.h"
#include "tools/demo/DemoPackage.h"
#include "tools/fernwick-tool/Arguments.h"
#include "tools/fernwick-tool/Json.h"
#include "tools/fernwick-tool/PackageCheck.h"

#include <algorithm>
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
int SignConfig(ParsedArguments& parsed) {
    if (parsed.positional.size() != 1) {
        return UsageError("sign-config", "expected exactly one FILE");
    }
    const std::string& path = parsed.positional[0];
    std::string contents;
    std::string problem;
    if (!ReadWholeFile(path, contents, 64 * 1024, &problem)) {
        return Refuse(problem);
    }
    std::string signedText;
    if (!SignConfigurationText(contents, signedText)) {
        return Refuse(path + ": the signed file would be longer than 511 bytes");
    }
    if (!WriteWholeFile(path, signedText, &problem)) {
        return Refuse(problem);
    }
    std::printf("signed %s (%s)\n", Printable(path).c_str(),
                signedText.substr(signedText.size() - 13, 11).c_str());
    return 0;
}

namespace {

// A number the configuration or a load file may leave unknown (-1): null in JSON.
void NumberOrNull(JsonWriter& json, const char* key, int64_t value) {
    if (value == -1) {
        json.Null(key);
    } else {
        json.Value(key, value);
    }
}

void TextOrNull(JsonWriter& json, const char* key, const std::string& text) {
    if (text.empty()) {
        json.Null(key);
    } else {
        json.Value(key, text);
    }
}

std::string NumberOrNone(int64_t value) {
    return value == -1 ? "(unknown)" : std::to_string(value);
}

} // namespace

// package-info [DIR] [--json]
int PackageInfo(ParsedArguments& parsed) {
    if (parsed.positional.size() > 1) {
        return UsageError("package-info", "expected at most one DIR");
    }
    const std::string folder = parsed.positional.empty() ? "." : parsed.positional[0];

    PackageCheck check;
    const bool starts = CheckPackage(folder, check);
    const Configuration& configuration = check.configuration;
    const std::string versionLine = Utf8FromWide(FormatVersionLine(
        check.mainOpens ? &check.mainInfo : nullptr, check.bootOpens ? &check.bootInfo : nullptr));
    const std::string product = Utf8FromWide(configuration.GetProduct());
    const std::string usbProductId = Utf8FromWide(configuration.GetUsbProductId());
    const std::string file = Utf8FromWide(configuration.GetFile());
    const std::string bootUpdateFile = Utf8FromWide(configuration.GetBootUpdateFile());

    if (HasFlag(parsed, "--json")) {
        JsonWriter json;
        json.BeginObject().Path("folder", folder).Value("starts", starts);
        if (!starts) {
            json.Value("error", check.reason);
        }
        if (check.configLoaded) {
            TextOrNull(json, "product", product);
            json.Value("productIndex", configuration.GetProductIndex());
            TextOrNull(json, "usbProductId", usbProductId);
            TextOrNull(json, "file", file);
            TextOrNull(json, "bootUpdateFile", bootUpdateFile);
            NumberOrNull(json, "majorRevision", configuration.GetMajorRevision());
            NumberOrNull(json, "minorRevision", configuration.GetMinorRevision());
            json.Value("userDiskUpdateRequired", configuration.IsUserDiskUpdateRequired())
                .Value("bootUpdateRequired", configuration.IsBootUpdateRequired())
                .Value("productionMode", configuration.IsProductionMode());
            TextOrNull(json, "versionLine", versionLine);
        }
        json.BeginArray("warnings");
        for (const std::string& warning : check.warnings) {
            json.Value("", warning);
        }
        json.EndArray().EndObject();
        std::printf("%s\n", json.Text().c_str());
    } else if (check.configLoaded) {
        if (starts) {
            std::printf("The wizard starts: the package is intact.\n");
        } else {
            std::printf("The wizard shows the damaged-package message: %s.\n",
                        Printable(check.reason).c_str());
        }
        const auto shown = [](const std::string& text) {
            return text.empty() ? std::string("(none)") : Printable(text);
        };
        std::printf("  product:            %s (index %d, USB product id %s)\n",
                    shown(product).c_str(), configuration.GetProductIndex(),
                    shown(usbProductId).c_str());
        std::printf("  main load file:     %s\n", shown(file).c_str());
        std::printf("  boot update file:   %s\n", shown(bootUpdateFile).c_str());
        std::printf("  major revision:     %s\n",
                    NumberOrNone(configuration.GetMajorRevision()).c_str());
        std::printf("  minor revision:     %s\n",
                    NumberOrNone(configuration.GetMinorRevision()).c_str());
        std::printf("  user disk update:   %s\n",
                    configuration.IsUserDiskUpdateRequired() ? "required" : "no");
        std::printf("  boot update:        %s\n",
                    configuration.IsBootUpdateRequired() ? "required" : "no");
        std::printf("  production mode:    %s\n", configuration.IsProductionMode() ? "yes" : "no");
        std::printf("  version line:       %s\n", shown(versionLine).c_str());
    }
    for (const std::string& warning : check.warnings) {
        std::fprintf(stderr, "fernwick-tool: warning: %s\n", Printable(warning).c_str());
    }
    return starts ? 0 : Refuse(Printable(check.reason));
}

// info LOADFILE [--json]
int Info(ParsedArguments& parsed) {
    if (parsed.positional.size() != 1) {
        return UsageError("info", "expected exactly one LOADFILE");
    }
    const std::string& path = parsed.positional[0];
    const bool asJson = HasFlag(parsed, "--json");
    std::string problem;
    auto loadFile = OpenLoadFileUnverified(path, &problem);
    if (!loadFile) {
        if (asJson) {
            JsonWriter json;
            json.BeginObject().Path("path", path).Value("opens", false).Value("error", problem);
            std::printf("%s\n", json.EndObject().Text().c_str());
        }
        return Refuse(Printable(problem));
    }
    std::array<SectionInfo, kSectionCount> sections{};
    std::array<bool, kSectionCount> verifies{};
    const int format = loadFile->GetFormat();
    const LoadFileInfo info = loadFile->GetInfo();
    bool opens = true;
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

    if (asJson) {
        JsonWriter json;
        json.BeginObject().Path("path", path).Value("format", format).BeginArray("sections");
        for (int index = 0; index < kSectionCount; ++index) {
            json.BeginObject().Value("present", sections[index].Present);
            if (sections[index].Present) {
                json.Value("offset", sections[index].Offset)
                    .Value("length", sections[index].Length)
                    .Value("crc", sections[index].Crc)
                    .Value("verifies", verifies[index]);
            }
            json.EndObject();
        }
        json.EndArray().BeginArray("version");
        for (int32_t word : info.Version) {
            NumberOrNull(json, "", word);
        }
        json.EndArray();
        NumberOrNull(json, "applicationVersion", info.ApplicationVersion);
        TextOrNull(json, "text1", Utf8FromWide(info.Text1));
        TextOrNull(json, "text2", Utf8FromWide(info.Text2));
        TextOrNull(json, "text3", Utf8FromWide(info.Text3));
        NumberOrNull(json, "bootVersion", info.BootVersion);
        NumberOrNull(json, "coProcessorVersion", info.CoProcessorVersion);
        json.Value("opens", opens);
        if (!opens) {
            json.Value("error", problem);
        }
        std::printf("%s\n", json.EndObject().Text().c_str());
    } else {
        std::printf("%s: plain load file, format %d\n", Printable(path).c_str(), format);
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
        std::string words;
        for (int32_t word : info.Version) {
            words +=
                (words.empty() ? "" : ".") + (word == -1 ? std::string("?") : std::to_string(word));
        }
        std::printf("  version words:        %s\n", words.c_str());
        std::printf("  application version:  %s\n", NumberOrNone(info.ApplicationVersion).c_str());
        std::printf("  text 1:               %s\n", Printable(Utf8FromWide(info.Text1)).c_str());
        std::printf("  text 2:               %s\n", Printable(Utf8FromWide(info.Text2)).c_str());
        std::printf("  text 3:               %s\n", Printable(Utf8FromWide(info.Text3)).c_str());
        std::printf("  boot version:         %s\n", NumberOrNone(info.BootVersion).c_str());
        std::printf("  co-processor version: %s\n", NumberOrNone(info.CoProcessorVersion).c_str());
        std::printf("  opens:                %s\n", opens ? "yes" : "no");
    }
    return opens ? 0 : Refuse(Printable(problem));
}

// demo-package DIR [--product CODE]
int DemoPackageCommand(ParsedArguments& parsed) {
    const std::string product =
        parsed.values.count("--product") ? parsed.values["--product"] : "K61";
    if (parsed.positional.size() != 1) {
        return UsageError("demo-package", "expected exactly one DIR");
    }
    if (product.empty() || product.size() > 32 ||
        std::any_of(product.begin(), product.end(),
                    [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; })) {
        return UsageError("demo-package", "the product code must be 1 to 32 printable characters");
    }
    std::string problem;
    if (!WriteDemoPackage(parsed.positional[0], product, problem)) {
        return Refuse(Printable(problem));
    }
    std::printf("wrote the demo package for %s into %s\n", product.c_str(),
                Printable(parsed.positional[0]).c_str());
    return 0;
}

} // namespace fernwick::tool
