// The machine commands over the cable: scan and update.

#include "flow/TaskController.h"
#include "link/BootProtocol.h"
#include "link/ProgressHandler.h"
#include "package/Configuration.h"
#include "package/LoadFile.h"
#include "platform/usb/UsbLink.h"
#include "tools/fernwick-tool/Arguments.h"
#include "tools/fernwick-tool/Json.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace fernwick::tool {

namespace {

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

} // namespace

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

namespace {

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

} // namespace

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
        return Refuse("main load file: " + problem);
    }
    std::unique_ptr<LoadFile> bootFile;
    if (parsed.values.count("--boot")) {
        bootFile = OpenLoadFile(parsed.values["--boot"], &problem);
        if (!bootFile) {
            return Refuse("boot update load file: " + problem);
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

} // namespace fernwick::tool
