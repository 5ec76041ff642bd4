// fernwick-tool: the package maker's and service technician's command-line tool.
// Exit codes: 0 success, 1 a refused input (one line on stderr says why), 2 a
// usage error.

#include "flow/TaskController.h"
#include "link/BootProtocol.h"
#include "link/ProgressHandler.h"
#include "package/Configuration.h"
#include "package/LoadFile.h"
#include "package/StickFile.h"
#include "platform/os/BinaryFile.h"
#include "platform/os/OutputFile.h"
#include "platform/usb/UsbLink.h"
#include "tools/demo/DemoPackage.h"
#include "tools/fernwick-tool/Json.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

namespace fernwick {
namespace {

constexpr int kExitRefused = 1;
constexpr int kExitUsage = 2;

using Arguments = std::vector<std::string>;

int Refuse(const std::string& reason) {
    std::fprintf(stderr, "fernwick-tool: %s\n", reason.c_str());
    return kExitRefused;
}

int UsageError(const std::string& command, const std::string& reason) {
    std::fprintf(stderr, "fernwick-tool %s: %s (see fernwick-tool %s --help)\n", command.c_str(),
                 reason.c_str(), command.c_str());
    return kExitUsage;
}

// Splits a command's arguments into the flags it knows, the options with a value
// it knows and positional values.
struct ParsedArguments {
    std::vector<std::string> positional;
    std::vector<std::string> flags;
    std::map<std::string, std::string> values;
    bool help = false;
};

bool ParseArguments(const std::string& command, const Arguments& arguments,
                    const std::vector<std::string>& knownFlags,
                    const std::vector<std::string>& knownValueOptions, ParsedArguments& parsed,
                    int& exitCode) {
    const auto isOneOf = [](const std::string& argument, const std::vector<std::string>& names) {
        return std::find(names.begin(), names.end(), argument) != names.end();
    };
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "--help" || argument == "-h") {
            parsed.help = true;
        } else if (isOneOf(argument, knownValueOptions)) {
            if (i + 1 >= arguments.size()) {
                exitCode = UsageError(command, argument + " needs a value");
                return false;
            }
            parsed.values[argument] = arguments[++i];
        } else if (isOneOf(argument, knownFlags)) {
            parsed.flags.push_back(argument);
        } else if (argument.size() > 1 && argument[0] == '-') {
            exitCode = UsageError(command, "unknown option " + argument);
            return false;
        } else {
            parsed.positional.push_back(argument);
        }
    }
    return true;
}

bool HasFlag(const ParsedArguments& parsed, const std::string& flag) {
    for (const std::string& given : parsed.flags) {
        if (given == flag) {
            return true;
        }
    }
    return false;
}

std::string Hex16(uint32_t value) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%04X", value & 0xFFFF);
    return text;
}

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

    Configuration configuration;
    std::string reason;
    bool starts = configuration.Load(folder + "/config.ini", &reason);
    std::unique_ptr<LoadFile> mainFile;
    std::unique_ptr<LoadFile> bootFile;
    if (starts) {
        std::string problem;
        mainFile = OpenLoadFile(ConfigPathToNative(configuration.GetFile(), folder), &problem);
        if (!mainFile) {
            starts = false;
            reason = configuration.GetFile().empty() ? "config.ini names no main load file"
                                                     : "main load file " + problem;
        }
        bootFile =
            OpenLoadFile(ConfigPathToNative(configuration.GetBootUpdateFile(), folder), &problem);
        if (!bootFile && starts) {
            starts = false;
            reason = configuration.GetBootUpdateFile().empty()
                         ? "config.ini names no boot update load file"
                         : "boot update load file " + problem;
        }
    }
    const LoadFileInfo mainInfo = mainFile ? mainFile->GetInfo() : LoadFileInfo{};
    const LoadFileInfo bootInfo = bootFile ? bootFile->GetInfo() : LoadFileInfo{};
    const std::string versionLine = Utf8FromWide(
        FormatVersionLine(mainFile ? &mainInfo : nullptr, bootFile ? &bootInfo : nullptr));
    for (auto* file : {mainFile.get(), bootFile.get()}) {
        if (file != nullptr) {
            file->Close();
        }
    }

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

// Shows a task's progress as a bar on a terminal (nothing when stderr is not one).
class TerminalProgress : public TaskListener {
public:
    explicit TerminalProgress(const char* label) : label_(label), enabled_(::isatty(2) != 0) {}
    void Attach(TaskController& task) { task_ = &task; }
    void OnProgressChanged() override {
        const int percent = task_->GetPercent();
        if (!enabled_ || percent == shown_) {
            return;
        }
        shown_ = percent;
        const int filled = percent * 40 / 100;
        std::fprintf(stderr, "\r%s [%s%s] %3d%%", label_, std::string(filled, '#').c_str(),
                     std::string(40 - filled, ' ').c_str(), percent);
        std::fflush(stderr);
    }
    void OnFinished() override {}
    void OnStatusTextChanged() override {}
    void Done() {
        if (enabled_ && shown_ >= 0) {
            std::fprintf(stderr, "\n");
        }
    }

private:
    const char* label_;
    bool enabled_;
    TaskController* task_ = nullptr;
    int shown_ = -1;
};

// make-stick --main FILE [--boot FILE] [--user-disk] OUT
int MakeStick(const Arguments& arguments) {
    ParsedArguments parsed;
    int exitCode = 0;
    if (!ParseArguments("make-stick", arguments, {"--user-disk"}, {"--main", "--boot"}, parsed,
                        exitCode)) {
        return exitCode;
    }
    if (parsed.help) {
        std::printf(
            "usage: fernwick-tool make-stick --main FILE [--boot FILE] [--user-disk] OUT\n\n"
            "Writes the stick file OUT the way the wizard's stick route does: the main load\n"
            "file's co-processor, auxiliary, application, system disk and TCT sections (and\n"
            "the user disk with --user-disk), compressed, with the boot version of the boot\n"
            "update load file in the header. The file is written under OUT.part, flushed,\n"
            "read back and checked, and only then renamed to OUT.\n");
        return 0;
    }
    if (parsed.positional.size() != 1 || !parsed.values.count("--main")) {
        return UsageError("make-stick", "expected --main FILE and exactly one OUT");
    }
    TerminalProgress progress("writing");
    TaskController task(&progress, nullptr);
    progress.Attach(task);
    std::string problem;
    const bool written =
        PrepareStickFile(parsed.positional[0], parsed.values["--main"],
                         parsed.values.count("--boot") ? parsed.values["--boot"] : "",
                         HasFlag(parsed, "--user-disk"), &task, &problem);
    progress.Done();
    if (!written) {
        return Refuse(problem);
    }
    std::printf("wrote %s\n", parsed.positional[0].c_str());
    return 0;
}

// Writes each entry's bytes to OUTDIR/section-N.bin (N the section index).
class SectionFiles : public StickSectionSink {
public:
    explicit SectionFiles(std::string folder) : folder_(std::move(folder)) {}
    bool Write(int entry, const uint8_t* data, size_t length) override {
        if (entry != entry_) {
            if (file_ && !file_->Close()) {
                return false;
            }
            entry_ = entry;
            file_ = OutputFile::Create(folder_ + "/section-" +
                                       std::to_string(kStickEntrySection[entry]) + ".bin");
        }
        return file_ && file_->Write(data, length);
    }
    bool Finish() { return !file_ || file_->Close(); }

private:
    std::string folder_;
    int entry_ = -1;
    std::unique_ptr<OutputFile> file_;
};

// unpack-stick FILE [OUTDIR]
int UnpackStick(const Arguments& arguments) {
    ParsedArguments parsed;
    int exitCode = 0;
    if (!ParseArguments("unpack-stick", arguments, {}, {}, parsed, exitCode)) {
        return exitCode;
    }
    if (parsed.help) {
        std::printf("usage: fernwick-tool unpack-stick FILE [OUTDIR]\n\n"
                    "Decodes a stick file, checks its header and every section's CRC-16, and\n"
                    "prints one line per header entry. With OUTDIR (created when missing), each\n"
                    "contained section is written to OUTDIR/section-N.bin, N being its section\n"
                    "index. Exits with 1 on any mismatch or damage.\n");
        return 0;
    }
    if (parsed.positional.empty() || parsed.positional.size() > 2) {
        return UsageError("unpack-stick", "expected FILE and at most one OUTDIR");
    }
    std::unique_ptr<SectionFiles> files;
    if (parsed.positional.size() == 2) {
        std::error_code error;
        std::filesystem::create_directories(parsed.positional[1], error);
        files = std::make_unique<SectionFiles>(parsed.positional[1]);
    }
    StickFileCheck check;
    std::string problem;
    bool ok = CheckStickFile(parsed.positional[0], check, files.get(), problem);
    if (files && !files->Finish() && ok) {
        ok = false;
        problem = "cannot write the sections into " + parsed.positional[1];
    }
    const StickHeader& header = check.header;
    std::printf("%s: version %u.%u.%u.%u, boot version %u\n", parsed.positional[0].c_str(),
                header.version[0], header.version[1], header.version[2], header.version[3],
                header.bootVersion);
    for (int entry = 0; entry < 8; ++entry) {
        const StickEntry& item = header.entries[entry];
        const int section = kStickEntrySection[entry];
        if (item.length == 0) {
            std::printf("  entry %d: section %d (%s) not contained\n", entry, section,
                        SectionRoleName(section));
            continue;
        }
        std::printf("  entry %d: section %d (%s), %u bytes, CRC 0x%04X: %s\n", entry, section,
                    SectionRoleName(section), item.length, item.crc,
                    !check.decoded[entry]     ? "not reached"
                    : check.crcMatches[entry] ? "ok"
                                              : "MISMATCH");
    }
    return ok ? 0 : Refuse(parsed.positional[0] + ": " + problem);
}

// --pid TEXT, else the USB product id text of config.ini in the working directory;
// --emulator DIR selects the emulated link. False with a usage error.
bool MachineOptions(const std::string& command, ParsedArguments& parsed, WideString& productId,
                    int& exitCode) {
    if (parsed.values.count("--emulator")) {
        ::setenv("FERNWICK_EMULATOR_DIR", parsed.values["--emulator"].c_str(), 1);
    }
    if (parsed.values.count("--pid")) {
        productId = WideFromUtf8(parsed.values["--pid"]);
        return true;
    }
    Configuration configuration;
    if (!configuration.Load("config.ini")) {
        exitCode =
            UsageError(command, "no --pid given and no valid config.ini in the working directory");
        return false;
    }
    productId = configuration.GetUsbProductId();
    return true;
}

// Says why no machine could be opened when the device layer was refused access.
void ExplainOpenFailure(BootProtocol& protocol, int slot) {
    if (slot < kMaxMachines &&
        protocol.Device(slot).LastOpenStatus() == UsbOpenStatus::NoPermission) {
        std::fprintf(stderr, "fernwick-tool: machine %d was found but cannot be opened: %s\n",
                     slot + 1, UsbPermissionHint().c_str());
    }
}

// scan [--pid TEXT] [--emulator DIR] [--json]
int Scan(const Arguments& arguments) {
    ParsedArguments parsed;
    int exitCode = 0;
    if (!ParseArguments("scan", arguments, {"--json"}, {"--pid", "--emulator"}, parsed, exitCode)) {
        return exitCode;
    }
    if (parsed.help) {
        std::printf(
            "usage: fernwick-tool scan [--pid TEXT] [--emulator DIR] [--json]\n\n"
            "Connects to the machines in firmware update mode the way the wizard's machine\n"
            "check does, prints what each reports, and disconnects. --pid is the USB\n"
            "product id text (default: that of config.ini in the working directory);\n"
            "--emulator DIR uses the emulated machines of fernwick-sim in DIR.\n");
        return 0;
    }
    WideString productId;
    if (!parsed.positional.empty()) {
        return UsageError("scan", "takes no positional arguments");
    }
    if (!MachineOptions("scan", parsed, productId, exitCode)) {
        return exitCode;
    }
    BootProtocol protocol(productId);
    const int connected = protocol.Connect();
    std::vector<int> versions(kMaxMachines, -1);
    if (connected == kBootOk) {
        protocol.ReadApplicationVersions(versions.data());
    }
    const bool json = HasFlag(parsed, "--json");
    JsonWriter writer;
    writer.BeginObject().BeginArray("machines");
    for (int slot = 0; connected == kBootOk && slot < protocol.GetDeviceCount(); ++slot) {
        DeviceInfo info;
        protocol.GetDeviceInfo(slot, &info);
        const std::string path = protocol.Device(slot).OpenedPath();
        if (json) {
            writer.BeginObject().Value("slot", slot).Value("path", path).BeginArray("version");
            for (uint16_t word : info.Version) {
                writer.Value("", static_cast<int>(word));
            }
            writer.EndArray()
                .Value("hasExtendedInfo", info.HasExtendedInfo)
                .Value("bootVersion", info.BootVersion)
                .Value("bootUpdaterActive", info.BootUpdaterActive)
                .Value("diskLayout", info.DiskLayout)
                .Value("hasMoreInfo", info.HasMoreInfo)
                .Value("infoRevision", info.InfoRevision)
                .Value("systemDiskLength", info.SystemDiskLength)
                .Value("userDiskLength", info.UserDiskLength)
                .Value("applicationVersion", versions[slot])
                .BeginArray("capabilities");
            for (int capability = 0; capability < kCapabilityCount; ++capability) {
                if (CapabilityOf(info, capability)) {
                    writer.Value("", capability);
                }
            }
            writer.EndArray().EndObject();
        } else {
            std::printf("machine %d: %s\n  version %u.%u.%u.%u, application %d, boot %d%s, disk "
                        "layout %d%s\n",
                        slot + 1, path.c_str(), info.Version[0], info.Version[1], info.Version[2],
                        info.Version[3], versions[slot], info.BootVersion,
                        info.BootUpdaterActive ? " (boot updater active)" : "", info.DiskLayout,
                        info.HasExtendedInfo ? "" : ", no extended info");
        }
    }
    writer.EndArray().EndObject();
    if (json) {
        std::printf("%s\n", writer.Text().c_str());
    }
    if (connected != kBootOk) {
        ExplainOpenFailure(protocol, 0);
        return Refuse(connected == kBootNoMachine ? "no machine in firmware update mode found"
                                                  : "the machines did not answer (result " +
                                                        std::to_string(connected) + ")");
    }
    ExplainOpenFailure(protocol, protocol.GetDeviceCount());
    protocol.Disconnect();
    return 0;
}

// Prints the update's step texts and percentage on the terminal.
class TerminalSteps : public TaskListener {
public:
    void Attach(TaskController& task) { task_ = &task; }
    void OnProgressChanged() override {
        std::printf("\r  %3d%%", task_->GetPercent());
        std::fflush(stdout);
    }
    void OnFinished() override {}
    void OnStatusTextChanged() override {
        std::string text = Utf8FromWide(task_->GetStatusText());
        for (char& c : text) {
            c = c == '\n' ? ' ' : c;
        }
        std::printf("\n%s\n", text.c_str());
        std::fflush(stdout);
    }

private:
    TaskController* task_ = nullptr;
};

// update --main FILE [--boot FILE] [--user-disk] [--version W0.W1.W2.W3] [--pid TEXT] [--emulator
// DIR]
int Update(const Arguments& arguments) {
    ParsedArguments parsed;
    int exitCode = 0;
    if (!ParseArguments("update", arguments, {"--user-disk"},
                        {"--main", "--boot", "--version", "--pid", "--emulator"}, parsed,
                        exitCode)) {
        return exitCode;
    }
    if (parsed.help) {
        std::printf(
            "usage: fernwick-tool update --main FILE [--boot FILE] [--user-disk]\n"
            "                            [--version W0.W1.W2.W3] [--pid TEXT] [--emulator DIR]\n\n"
            "Updates every connected machine over the cable: the boot update from --boot\n"
            "when given, the version words when given, the sections of --main (the user\n"
            "disk with --user-disk), and the activation. Exits with the update's result\n"
            "code (0 on success).\n");
        return 0;
    }
    if (!parsed.positional.empty() || !parsed.values.count("--main")) {
        return UsageError("update", "expected --main FILE and no positional arguments");
    }
    MachineVersion version{};
    const bool withVersion = parsed.values.count("--version") > 0;
    if (withVersion) {
        unsigned words[4];
        char end = 0;
        if (std::sscanf(parsed.values["--version"].c_str(), "%u.%u.%u.%u%c", &words[0], &words[1],
                        &words[2], &words[3], &end) != 4 ||
            words[0] > 0xFFFF || words[1] > 0xFFFF || words[2] > 0xFFFF || words[3] > 0xFFFF) {
            return UsageError("update", "--version takes four numbers 0..65535 as W0.W1.W2.W3");
        }
        version = {static_cast<uint16_t>(words[0]), static_cast<uint16_t>(words[1]),
                   static_cast<uint16_t>(words[2]), static_cast<uint16_t>(words[3])};
    }
    WideString productId;
    if (!MachineOptions("update", parsed, productId, exitCode)) {
        return exitCode;
    }
    std::string problem;
    auto mainFile = OpenLoadFile(parsed.values["--main"], &problem);
    if (!mainFile) {
        return Refuse("main load file " + problem);
    }
    std::unique_ptr<LoadFile> bootFile;
    if (parsed.values.count("--boot")) {
        bootFile = OpenLoadFile(parsed.values["--boot"], &problem);
        if (!bootFile) {
            return Refuse("boot update load file " + problem);
        }
    }
    BootProtocol protocol(productId);
    const int connected = protocol.Connect();
    if (connected != kBootOk) {
        ExplainOpenFailure(protocol, 0);
        std::fprintf(stderr, "fernwick-tool: cannot connect to the machines (result %d)\n",
                     connected);
        return connected;
    }
    std::printf("updating %d machine(s)\n", protocol.GetDeviceCount());
    TerminalSteps steps;
    TaskController task(&steps, nullptr);
    steps.Attach(task);
    UpgradeProgressHandler handler(&task);
    const int result =
        protocol.UpdateFirmware(bootFile.get(), mainFile.get(), handler,
                                HasFlag(parsed, "--user-disk"), withVersion ? &version : nullptr);
    std::printf("\n");
    protocol.Disconnect();
    mainFile->Close();
    if (bootFile) {
        bootFile->Close();
    }
    if (result != kBootOk) {
        std::fprintf(stderr, "fernwick-tool: the update failed with result %d\n", result);
    } else {
        std::printf("update finished\n");
    }
    return result;
}

struct Command {
    const char* name;
    const char* summary;
    std::function<int(const Arguments&)> run;
};

const std::vector<Command>& Commands() {
    static const std::vector<Command> commands = {
        {"sign-config", "write or replace the signature line of a config.ini", SignConfig},
        {"package-info", "check an update package the way the wizard's start-up does", PackageInfo},
        {"info", "show a load file's sections and identification values", Info},
        {"demo-package", "write a demo update package", DemoPackageCommand},
        {"make-stick", "write a stick file from load files", MakeStick},
        {"unpack-stick", "check a stick file and write out its sections", UnpackStick},
        {"scan", "list the machines in firmware update mode", Scan},
        {"update", "update the connected machines over the cable", Update},
    };
    return commands;
}

void PrintUsage(std::FILE* stream) {
    std::fprintf(stream, "usage: fernwick-tool COMMAND [ARGUMENTS]\n\ncommands:\n");
    for (const Command& command : Commands()) {
        std::fprintf(stream, "  %-14s %s\n", command.name, command.summary);
    }
    std::fprintf(stream, "\nfernwick-tool COMMAND --help tells more.\n");
}

} // namespace
} // namespace fernwick

int main(int argc, char** argv) {
    using namespace fernwick;
    if (argc < 2) {
        PrintUsage(stderr);
        return kExitUsage;
    }
    const std::string name = argv[1];
    if (name == "--help" || name == "-h" || name == "help") {
        PrintUsage(stdout);
        return 0;
    }
    for (const Command& command : Commands()) {
        if (name == command.name) {
            return command.run(Arguments(argv + 2, argv + argc));
        }
    }
    std::fprintf(stderr, "fernwick-tool: unknown command %s\n", name.c_str());
    PrintUsage(stderr);
    return kExitUsage;
}
