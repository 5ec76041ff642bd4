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

// Masks the value to 16 bits, so the text is "0x" plus four digits and the terminator, 7 of the 8
// bytes in the buffer. Short values are padded: 0x2A gives "0x002A".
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
    // FILE is both input and output. It is read whole and signed in memory before anything is
    // written, so a failed read or a text that is too long leaves it as it was.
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
    // Shows the eleven characters that come before the last two of the signed text: with 40
    // characters, substr(27, 11) takes positions 27 to 37. The text must have at least 13
    // characters, or the unsigned subtraction wraps and substr throws.
    std::printf("signed %s (%s)\n", Printable(path).c_str(),
                signedText.substr(signedText.size() - 13, 11).c_str());
    return 0;
}

namespace {

// A number the configuration or a load file may leave unknown (-1): null in JSON.
void NumberOrNull(JsonWriter& json, const char* key, int64_t value) {
    // Just -1 stands for unknown; 0 and other negative values are written as numbers. Inside a
    // JSON array the callers pass an empty key.
    if (value == -1) {
        json.Null(key);
    } else {
        json.Value(key, value);
    }
}

// An empty text counts as unknown, so a reader of the JSON cannot tell a value that was left out
// from one given as empty.
void TextOrNull(JsonWriter& json, const char* key, const std::string& text) {
    if (text.empty()) {
        json.Null(key);
    } else {
        json.Value(key, text);
    }
}

// The text output's counterpart of NumberOrNull, with the same -1 rule: 0 is shown as "0", not as
// unknown.
std::string NumberOrNone(int64_t value) {
    return value == -1 ? "(unknown)" : std::to_string(value);
}

} // namespace

namespace {

// What package-info shows of a checked package, as text.
struct PackageSummary {
    // Converts the wide texts to UTF-8 once, for the JSON and the text printer alike. A load file
    // that did not open is passed as a null pointer, since its info then still holds defaults and
    // must not appear in the version line.
    explicit PackageSummary(const PackageCheck& check)
        : versionLine(Utf8FromWide(FormatVersionLine(check.mainOpens ? &check.mainInfo : nullptr,
                                                     check.bootOpens ? &check.bootInfo : nullptr))),
          product(Utf8FromWide(check.configuration.GetProduct())),
          usbProductId(Utf8FromWide(check.configuration.GetUsbProductId())),
          file(Utf8FromWide(check.configuration.GetFile())),
          bootUpdateFile(Utf8FromWide(check.configuration.GetBootUpdateFile())) {}

    std::string versionLine;
    std::string product;
    std::string usbProductId;
    std::string file;
    std::string bootUpdateFile;
};

void PrintPackageJson(const std::string& folder, const PackageCheck& check, bool starts) {
    const Configuration& configuration = check.configuration;
    const PackageSummary summary(check);
    JsonWriter json;
    // The object is written for refused packages too: "folder", "starts" and "warnings" are always
    // there, while "error" appears only on a refusal.
    json.BeginObject().Path("folder", folder).Value("starts", starts);
    if (!starts) {
        json.Value("error", check.reason);
    }
    // Without a loaded configuration these values would be mere defaults, so the keys are left out
    // altogether instead of being written as null. A package refused for one of its load files
    // still gets them.
    if (check.configLoaded) {
        TextOrNull(json, "product", summary.product);
        json.Value("productIndex", configuration.GetProductIndex());
        TextOrNull(json, "usbProductId", summary.usbProductId);
        TextOrNull(json, "file", summary.file);
        TextOrNull(json, "bootUpdateFile", summary.bootUpdateFile);
        NumberOrNull(json, "majorRevision", configuration.GetMajorRevision());
        NumberOrNull(json, "minorRevision", configuration.GetMinorRevision());
        json.Value("userDiskUpdateRequired", configuration.IsUserDiskUpdateRequired())
            .Value("bootUpdateRequired", configuration.IsBootUpdateRequired())
            .Value("productionMode", configuration.IsProductionMode());
        TextOrNull(json, "versionLine", summary.versionLine);
    }
    json.BeginArray("warnings");
    for (const std::string& warning : check.warnings) {
        json.Value("", warning);
    }
    json.EndArray().EndObject();
    std::printf("%s\n", json.Text().c_str());
}

// PackageInfo calls this only when the configuration was loaded, as every line below the verdict
// draws on it. The verdict itself may still be a refusal because of a load file.
void PrintPackageText(const PackageCheck& check, bool starts) {
    const Configuration& configuration = check.configuration;
    const PackageSummary summary(check);
    if (starts) {
        std::printf("The wizard starts: the package is intact.\n");
    } else {
        std::printf("The wizard shows the damaged-package message: %s.\n",
                    Printable(check.reason).c_str());
    }
    // Returns a new string each time. The temporary lives to the end of the printf statement it is
    // used in, which keeps its c_str() valid there; the pointer must not be stored for later.
    const auto shown = [](const std::string& text) {
        return text.empty() ? std::string("(none)") : Printable(text);
    };
    std::printf("  product:            %s (index %d, USB product id %s)\n",
                shown(summary.product).c_str(), configuration.GetProductIndex(),
                shown(summary.usbProductId).c_str());
    std::printf("  main load file:     %s\n", shown(summary.file).c_str());
    std::printf("  boot update file:   %s\n", shown(summary.bootUpdateFile).c_str());
    std::printf("  major revision:     %s\n",
                NumberOrNone(configuration.GetMajorRevision()).c_str());
    std::printf("  minor revision:     %s\n",
                NumberOrNone(configuration.GetMinorRevision()).c_str());
    std::printf("  user disk update:   %s\n",
                configuration.IsUserDiskUpdateRequired() ? "required" : "no");
    std::printf("  boot update:        %s\n",
                configuration.IsBootUpdateRequired() ? "required" : "no");
    std::printf("  production mode:    %s\n", configuration.IsProductionMode() ? "yes" : "no");
    std::printf("  version line:       %s\n", shown(summary.versionLine).c_str());
}

// What info reads of a load file: its sections, whether each gives its CRC, and
// the identification values.
struct LoadFileReport {
    int format = 0;
    LoadFileInfo info;
    std::array<SectionInfo, kSectionCount> sections{};
    std::array<bool, kSectionCount> verifies{};
    // Starts true and is cleared by the first section whose CRC does not match; ReadLoadFileReport
    // keeps it and the problem text in step.
    bool opens = true;
    std::string problem; // why it would be refused, when it would
};

// Needs a load file that is still open, because the CRCs are computed through it. The report holds
// its own copies, so the caller can close the file before printing.
LoadFileReport ReadLoadFileReport(const std::string& path, LoadFile& loadFile) {
    LoadFileReport report;
    report.format = loadFile.GetFormat();
    report.info = loadFile.GetInfo();
    for (int index = 0; index < kSectionCount; ++index) {
        report.sections[index] = loadFile.GetSection(index);
        // An absent section counts as verified, and the short circuit keeps its CRC from being
        // computed at all. A file is therefore not refused for a section it does not have.
        report.verifies[index] =
            !report.sections[index].Present ||
            loadFile.ComputeSectionCrc(index) == static_cast<int>(report.sections[index].Crc);
        // Only the first mismatch sets the problem, but the loop goes on so that each section gets
        // its own result. If sections 1 and 3 fail, the problem names section 1 and both are
        // marked.
        if (!report.verifies[index] && report.opens) {
            report.opens = false;
            report.problem = path + ": section " + std::to_string(index) + " fails its CRC check";
        }
    }
    return report;
}

void PrintLoadFileJson(const std::string& path, const LoadFileReport& report) {
    const LoadFileInfo& info = report.info;
    JsonWriter json;
    json.BeginObject().Path("path", path).Value("format", report.format).BeginArray("sections");
    for (int index = 0; index < kSectionCount; ++index) {
        const SectionInfo& section = report.sections[index];
        json.BeginObject().Value("present", section.Present);
        // An absent section is written as an object with just "present": false, which keeps the
        // array position equal to the section index.
        if (section.Present) {
            json.Value("offset", section.Offset)
                .Value("length", section.Length)
                .Value("crc", section.Crc)
                .Value("verifies", report.verifies[index]);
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
    json.Value("opens", report.opens);
    if (!report.opens) {
        json.Value("error", report.problem);
    }
    std::printf("%s\n", json.EndObject().Text().c_str());
}

// Shows that the file is refused, but not why: Info passes the problem text to Refuse after
// printing.
void PrintLoadFileText(const std::string& path, const LoadFileReport& report) {
    const LoadFileInfo& info = report.info;
    std::printf("%s: plain load file, format %d\n", Printable(path).c_str(), report.format);
    std::printf("  section                offset      length     CRC     check\n");
    for (int index = 0; index < kSectionCount; ++index) {
        const SectionInfo& section = report.sections[index];
        if (!section.Present) {
            std::printf("  %d %-14s  absent\n", index, SectionRoleName(index));
            continue;
        }
        std::printf("  %d %-14s  %10u  %10u  %s  %s\n", index, SectionRoleName(index),
                    section.Offset, section.Length, Hex16(section.Crc).c_str(),
                    report.verifies[index] ? "ok" : "MISMATCH");
    }
    // Joins the words with dots and puts a question mark for an unknown one: 2, -1, 7 becomes
    // "2.?.7". An empty string marks the first word, which gets no dot before it.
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
    std::printf("  opens:                %s\n", report.opens ? "yes" : "no");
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
    // With --json the object is printed whatever the outcome. As text, a package whose
    // configuration did not load prints nothing here, and the refusal at the end is all the user
    // gets.
    if (HasFlag(parsed, "--json")) {
        PrintPackageJson(folder, check, starts);
    } else if (check.configLoaded) {
        PrintPackageText(check, starts);
    }
    // Warnings go to stderr in both modes, which leaves stdout to the JSON object alone; with
    // --json they are in that object as well.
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
    // Opened without the CRC verdict, so that a file with a damaged section can still be listed
    // section by section. A null result means there is nothing to list, and only the problem is
    // reported.
    auto loadFile = OpenLoadFileUnverified(path, &problem);
    if (!loadFile) {
        if (asJson) {
            JsonWriter json;
            json.BeginObject().Path("path", path).Value("opens", false).Value("error", problem);
            std::printf("%s\n", json.EndObject().Text().c_str());
        }
        return Refuse(Printable(problem));
    }
    const LoadFileReport report = ReadLoadFileReport(path, *loadFile);
    loadFile->Close();
    if (asJson) {
        PrintLoadFileJson(path, report);
    } else {
        PrintLoadFileText(path, report);
    }
    // The report is printed before this, so a file with a CRC mismatch gives its full listing and
    // then the refusal.
    return report.opens ? 0 : Refuse(Printable(report.problem));
}

// demo-package DIR [--product CODE]
int DemoPackageCommand(ParsedArguments& parsed) {
    // The count comes first because operator[] would add an empty "--product" entry to the map if
    // the option was not given.
    const std::string product =
        parsed.values.count("--product") ? parsed.values["--product"] : "K61";
    if (parsed.positional.size() != 1) {
        return UsageError("demo-package", "expected exactly one DIR");
    }
    // The length is counted in bytes, so a two-byte UTF-8 letter uses up two of the 32. The cast
    // matters where char is signed: byte 0xC3 would be -61, below 0x20, and be refused as a
    // control character.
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
