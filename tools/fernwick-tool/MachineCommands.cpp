// The machine commands over the cable: scan and update.

#include "history/CableUpdateRecord.h"
#include "history/MachineName.h"
#include "history/UpdateHistory.h"
#include "link/BootProtocol.h"
#include "link/BootResultText.h"
#include "link/ProgressHandler.h"
#include "package/Configuration.h"
#include "package/LoadFile.h"
#include "platform/usb/UsbLink.h"
#include "task/TaskController.h"
#include "tools/fernwick-tool/Arguments.h"
#include "tools/fernwick-tool/Json.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace fernwick::tool {

namespace {

// --pid TEXT, else the USB product id text of config.ini in the working directory;
// --emulator DIR selects the emulated link. False with the exit code of a refusal
// or a usage error.
bool MachineOptions(const std::string& command, ParsedArguments& parsed, WideString& productId,
                    int& exitCode) {
    if (!CheckMachineOptions(command, parsed, exitCode)) {
        return false;
    }
    if (parsed.values.count("--pid")) {
        productId = WideFromUtf8(parsed.values["--pid"]);
        return true;
    }
    // The configuration is read only when --pid is absent, so a command with --pid works in a
    // folder without a config.ini.
    Configuration configuration;
    std::string problem;
    if (!configuration.Load("config.ini", &problem)) {
        exitCode = UsageError(command, "no --pid given and no valid config.ini here (" +
                                           Printable(problem) + ")");
        return false;
    }
    productId = configuration.GetUsbProductId();
    return true;
}

// Says why no machine could be opened when the device layer was refused access.
void ExplainOpenFailure(BootProtocol& protocol, int slot) {
    // `slot` is the first machine that was not opened: 0 after a failed connection, the device
    // count after a successful one. With all slots in use that count can equal kMaxMachines, which
    // is no valid index, hence the bound.
    if (slot < kMaxMachines &&
        protocol.Device(slot).LastOpenStatus() == UsbOpenStatus::NoPermission) {
        std::fprintf(stderr, "fernwick-tool: machine %d was found but cannot be opened: %s\n",
                     slot + 1, UsbPermissionHint().c_str());
    }
}

} // namespace

// scan [--pid TEXT] [--emulator DIR] [--json]
int Scan(ParsedArguments& parsed) {
    int exitCode = 0;
    WideString productId;
    if (!parsed.positional.empty()) {
        return UsageError("scan", "takes no positional arguments");
    }
    if (!MachineOptions("scan", parsed, productId, exitCode)) {
        return exitCode;
    }
    BootProtocol protocol(productId);
    const int connected = protocol.Connect();
    // Filled with -1, so a slot that gets no version can be told from one that reports 0. The
    // vector has room for every possible slot, whatever number is connected.
    std::vector<int> versions(kMaxMachines, -1);
    if (connected == kBootOk) {
        protocol.ReadApplicationVersions(versions.data());
    }
    const bool json = HasFlag(parsed, "--json");
    JsonWriter writer;
    // The object is begun before it is known whether there are machines to list. After a failed
    // connection it therefore still comes out complete, with an empty "machines" array and an
    // "error".
    writer.BeginObject().BeginArray("machines");
    for (int slot = 0; connected == kBootOk && slot < protocol.GetDeviceCount(); ++slot) {
        DeviceInfo info;
        protocol.GetDeviceInfo(slot, &info);
        const std::string path = protocol.Device(slot).OpenedPath();
        if (json) {
            writer.BeginObject().Value("slot", slot).Path("path", path).BeginArray("version");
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
                .Value("userDiskLength", info.UserDiskLength);
            // The marker -1 becomes null in the JSON; the text form below prints it as the number.
            if (versions[slot] == -1) {
                writer.Null("applicationVersion");
            } else {
                writer.Value("applicationVersion", versions[slot]);
            }
            // Lists the indexes of the capabilities that are present: a machine with 0 and 3 gives
            // [0,3], one with none gives [].
            writer.BeginArray("capabilities");
            for (int capability = 0; capability < kCapabilityCount; ++capability) {
                if (CapabilityOf(info, capability)) {
                    writer.Value("", capability);
                }
            }
            writer.EndArray().EndObject();
        } else {
            std::printf("machine %d: %s\n  version %u.%u.%u.%u, application %d, boot %d%s, disk "
                        "layout %d%s\n",
                        slot + 1, Printable(path).c_str(), info.Version[0], info.Version[1],
                        info.Version[2], info.Version[3], versions[slot], info.BootVersion,
                        info.BootUpdaterActive ? " (boot updater active)" : "", info.DiskLayout,
                        info.HasExtendedInfo ? "" : ", no extended info");
        }
    }
    const std::string failure =
        std::string("cannot connect to the machines: ") + BootResultText(connected);
    // The array has to be closed first. While it is open, "error" would be appended to it as a
    // nameless element instead of becoming a key of the outer object.
    writer.EndArray();
    if (connected != kBootOk) {
        writer.Value("error", failure);
    }
    writer.EndObject();
    if (json) {
        std::printf("%s\n", writer.Text().c_str());
    }
    // The JSON object has been printed by now, so a failed scan gives both the object on standard
    // output and the refusal with its exit code.
    if (connected != kBootOk) {
        ExplainOpenFailure(protocol, 0);
        return Refuse(failure);
    }
    // Some machines were opened, yet a further one may have been refused for lack of permission.
    // The slot after the last opened one is asked about it, before the link is closed.
    ExplainOpenFailure(protocol, protocol.GetDeviceCount());
    protocol.Disconnect();
    return 0;
}

namespace {

// Prints the update's step texts and percentage, on standard output or (when that
// carries the --json object) on standard error.
class TerminalSteps : public TaskListener {
public:
    // The test is made on the stream that is really written to. With --json that is standard
    // error, so the percentage can still be redrawn there while standard output goes to a file.
    explicit TerminalSteps(std::FILE* out) : out_(out) {
#ifdef _WIN32
        terminal_ = ::_isatty(::_fileno(out)) != 0;
#else
        terminal_ = ::isatty(::fileno(out)) != 0;
#endif
    }
    // Has to run before the task reports anything, because the callbacks use task_ without a null
    // test. The controller is constructed with a pointer to this listener, so the link back can
    // only be made afterwards.
    void Attach(TaskController& task) {
        task_ = &task;
    }
    // The percentage is rewritten in place on a terminal; elsewhere only the
    // steps are written.
    void OnProgressChanged() override {
        if (terminal_) {
            std::fprintf(out_, "\r  %3d%%", task_->GetPercent());
            std::fflush(out_);
        }
    }
    void OnFinished() override {}
    void OnStatusTextChanged() override {
        std::string text = Utf8FromWide(task_->GetStatusText());
        for (char& c : text) {
            // A step text may span several lines; joining them with blanks keeps one step on one
            // line.
            c = c == '\n' ? ' ' : c;
        }
        // On a terminal the cursor still stands behind the percentage, which was written without a
        // newline. The leading newline leaves that line in place and puts the step below it.
        std::fprintf(out_, terminal_ ? "\n%s\n" : "%s\n", text.c_str());
        std::fflush(out_);
    }
    bool Terminal() const {
        return terminal_;
    }

private:
    TaskController* task_ = nullptr;
    std::FILE* out_;
    bool terminal_ = false;
};

// The update's step texts, and a line for each machine that leaves the update
// while it runs.
class ToolProgress : public UpgradeProgressHandler {
public:
    // Only a reference to the names is kept, so the vector must outlive this handler and keep one
    // name per slot. In Update it is declared earlier and no longer changes by then.
    ToolProgress(TaskController* task, std::FILE* out, const std::vector<std::string>& names)
        : UpgradeProgressHandler(task), out_(out), names_(names) {}
    void OnMachineLeft(int slot, const MachineStop& stop) override {
        // Slots count from 0 and the printed machine numbers from 1. at() throws for a slot
        // without a name instead of reading past the vector.
        std::fprintf(out_, "machine %d (%s) left the update %s: %s (result %d)\n", slot + 1,
                     Printable(names_.at(static_cast<size_t>(slot))).c_str(),
                     MachineStopText(stop).c_str(), MachineResultText(stop.code), stop.code);
        std::fflush(out_);
    }

private:
    std::FILE* out_;
    const std::vector<std::string>& names_;
};

// Each machine's own result: a line per machine and a count, or the --json object.
int ReportMachines(const BootProtocol& protocol, const std::vector<std::string>& paths,
                   const std::vector<std::string>& names, int result, bool json) {
    // The writer is filled in both modes but printed only with --json; in text mode just the inner
    // object of each machine is skipped. `paths` and `names` are read with the same index, so they
    // must be equally long.
    JsonWriter writer;
    writer.BeginObject()
        .Value("result", result)
        .Value("meaning", BootResultText(result))
        .BeginArray("machines");
    int updated = 0;
    for (size_t slot = 0; slot < paths.size(); ++slot) {
        // The slot's own result is worked out by the protocol, which is given the result of the
        // whole run along with the slot. The two can differ: one machine may be updated while the
        // run as a whole reports a failure.
        const int own = protocol.MachineResult(static_cast<int>(slot), result);
        const MachineStop& stop = protocol.GetUpdateRun().StopOf(static_cast<int>(slot));
        // The comparison adds 1 for an updated machine and 0 for another.
        updated += own == kBootOk;
        if (json) {
            writer.BeginObject()
                .Value("machine", static_cast<int>(slot) + 1)
                .Path("path", paths[slot])
                .Value("name", names[slot])
                .Value("updated", own == kBootOk)
                .Value("result", own)
                .Value("meaning", BootResultText(own));
            // A machine can have failed without a recorded stop. "stoppedAt" is then null while
            // "result" still holds the failure; the text form has a line without a place for the
            // same case.
            if (stop.code != kBootOk) {
                writer.BeginObject("stoppedAt")
                    .Value("phase", UpdatePhaseName(stop.phase))
                    .Value("section", stop.section)
                    .Value("bootFile", stop.bootFile)
                    .Value("percent", stop.percent)
                    .Value("text", MachineStopText(stop))
                    .EndObject();
            } else {
                writer.Null("stoppedAt");
            }
            writer.EndObject();
        } else if (own == kBootOk) {
            std::printf("machine %zu (%s): updated\n", slot + 1, Printable(names[slot]).c_str());
        } else if (stop.code != kBootOk) {
            std::printf("machine %zu (%s): failed %s: %s (result %d)\n", slot + 1,
                        Printable(names[slot]).c_str(), MachineStopText(stop).c_str(),
                        MachineResultText(own), own);
        } else {
            std::printf("machine %zu (%s): failed: %s (result %d)\n", slot + 1,
                        Printable(names[slot]).c_str(), MachineResultText(own), own);
        }
    }
    // Whatever was not updated counts as failed: 3 machines with 2 updated give 1. Without any
    // machine both counts are 0, as in the call after a failed connection.
    const int failed = static_cast<int>(paths.size()) - updated;
    writer.EndArray().Value("updated", updated).Value("failed", failed).EndObject();
    if (json) {
        std::printf("%s\n", writer.Text().c_str());
    } else {
        std::printf("%d of %zu machine(s) updated, %d failed\n", updated, paths.size(), failed);
    }
    // Before the failure's line on standard error, also when both go to one file.
    std::fflush(stdout);
    return failed;
}

} // namespace

// update --main FILE [--boot FILE] [--user-disk] [--version W0.W1.W2.W3] [--pid TEXT] [--emulator
// DIR] [--json]
int Update(ParsedArguments& parsed) {
    int exitCode = 0;
    if (!parsed.positional.empty() || !parsed.values.count("--main")) {
        return UsageError("update", "expected --main FILE and no positional arguments");
    }
    MachineVersion version{};
    const bool withVersion = parsed.values.count("--version") > 0;
    // Arguments are checked before any file is opened or machine contacted, so a mistyped version
    // such as 1.2.3 ends here with a usage error.
    if (withVersion && !ParseVersionWords(parsed.values["--version"], version)) {
        return UsageError("update", "--version takes four numbers 0 to 65535 as W0.W1.W2.W3");
    }
    WideString productId;
    if (!MachineOptions("update", parsed, productId, exitCode)) {
        return exitCode;
    }
    if (const Outcome free = NoOtherProgramHoldsTheTasks(); !free) {
        return Refuse(free.Message());
    }
    const bool json = HasFlag(parsed, "--json");
    // With --json, standard output carries the one object; the steps go to standard error.
    std::FILE* const steps = json ? stderr : stdout;
    std::string problem;
    // Both load files are opened before the connection is made. A file that is refused therefore
    // ends the command while the machines are still untouched.
    auto mainFile = OpenLoadFile(parsed.values["--main"], &problem);
    if (!mainFile) {
        return Refuse("main load file: " + Printable(problem));
    }
    std::unique_ptr<LoadFile> bootFile;
    if (parsed.values.count("--boot")) {
        bootFile = OpenLoadFile(parsed.values["--boot"], &problem);
        if (!bootFile) {
            return Refuse("boot update load file: " + Printable(problem));
        }
    }
    BootProtocol protocol(productId);
    const int connected = protocol.Connect();
    if (connected != kBootOk) {
        ExplainOpenFailure(protocol, 0);
        std::fprintf(stderr, "fernwick-tool: cannot connect to the machines: %s (result %d)\n",
                     BootResultText(connected), connected);
        // No machine is known yet, so the object has an empty "machines" array and counts of 0;
        // the reason is in "result" and "meaning". The same code is returned as the exit code.
        if (json) {
            ReportMachines(protocol, {}, {}, connected, true);
        }
        return connected;
    }
    // The history: the machines as the connection found them, the package (its
    // product code from a config.ini here, when there is one).
    CableUpdateRecord record("tool");
    std::array<DeviceInfo, kMaxMachines> infos{};
    std::vector<std::string> paths;
    std::vector<std::string> names;
    // Fills infos, paths and names in slot order, so one index means the same machine in all
    // three. They are collected while the link is open, since the report is written after
    // Disconnect.
    for (int slot = 0; slot < protocol.GetDeviceCount(); ++slot) {
        protocol.GetDeviceInfo(slot, &infos[slot]);
        paths.push_back(protocol.Device(slot).OpenedPath());
        names.push_back(MachineName(paths.back(), std::nullopt));
    }
    record.SetMachines(protocol, infos.data(), nullptr);
    Configuration configuration;
    // Here config.ini is optional: with --pid the command may run elsewhere, and a failed load
    // just leaves the product text empty.
    const std::string product =
        configuration.Load("config.ini") ? Utf8FromWide(configuration.GetProduct()) : "";
    // Kept in a named variable because SetPackage gets a pointer to it; it lives until the
    // function returns.
    const LoadFileInfo bootInfo = bootFile ? bootFile->GetInfo() : LoadFileInfo{};
    record.SetPackage(product, parsed.values["--main"], mainFile->GetInfo(),
                      bootFile ? parsed.values["--boot"] : std::string(),
                      bootFile ? &bootInfo : nullptr);
    // A null version pointer stands for "no version given", which keeps it apart from the valid
    // version 0.0.0.0. UpdateFirmware below is told the same way.
    record.SetUpdate(bootFile != nullptr, HasFlag(parsed, "--user-disk"),
                     withVersion ? &version : nullptr);
    record.Start();
    std::fprintf(steps, "updating %d machine(s)\n", protocol.GetDeviceCount());
    TerminalSteps terminal(steps);
    TaskController task(&terminal, nullptr);
    terminal.Attach(task);
    // The controller, the stream and the names are all borrowed, so they are declared before the
    // handler and are destroyed after it.
    ToolProgress handler(&task, steps, names);
    const int result =
        protocol.UpdateFirmware(bootFile.get(), mainFile.get(), handler,
                                HasFlag(parsed, "--user-disk"), withVersion ? &version : nullptr);
    // Leaves the line on which the percentage was being redrawn, so that the report starts on a
    // fresh one.
    if (terminal.Terminal()) {
        std::fprintf(steps, "\n");
    }
    // Closing the link does not end the use of `protocol`: the history record and the report below
    // still read each machine's result from it, so the object has to stay.
    protocol.Disconnect();
    mainFile->Close();
    if (bootFile) {
        bootFile->Close();
    }
    // The history is written after the update, whether that succeeded or not. If writing it fails,
    // a warning is printed and the exit code remains that of the update.
    if (const Outcome recorded = record.Finish(protocol, result, HistoryFilePath()); !recorded) {
        HistoryWarning(recorded.Message());
    }
    // Called in both modes; it prints the report and gives the number of failed machines for the
    // message below.
    const int failed = ReportMachines(protocol, paths, names, result, json);
    if (result != kBootOk) {
        std::fprintf(stderr,
                     "fernwick-tool: the update failed on %d of %zu machine(s): %s (result %d)\n",
                     failed, paths.size(), BootResultText(result), result);
    } else if (!json) {
        std::printf("update finished\n");
    }
    // The code of the whole run becomes the exit code, so it is 0 only when the result is
    // kBootOk's value of success.
    return result;
}

} // namespace fernwick::tool
