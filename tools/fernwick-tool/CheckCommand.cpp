// check: the wizard's machine check from a terminal, in a package folder.

#include "flow/MachineCheck.h"
#include "flow/PersonalFilesRemoval.h"
#include "link/BootProtocol.h"
#include "platform/os/Clock.h"
#include "task/TaskController.h"
#include "text/LocalizedStrings.h"
#include "text/StringIds.h"
#include "tools/fernwick-tool/Arguments.h"
#include "tools/fernwick-tool/Json.h"
#include "tools/fernwick-tool/PackageCheck.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace fernwick::tool {

namespace {

// What the check decided, kept as the wizard keeps it.
struct CheckResults : MachineCheckResults {
    // These three setters only store what they are given, so Check can print the decisions once
    // the check has run.
    void SetOutcomePage(int pageId) override { outcomePageId = pageId; }
    void SetBootUpdateNeeded(bool needed) override { bootUpdateNeeded = needed; }
    void SetNewMachineVersion(const MachineVersion& version) override {
        newMachineVersion = version;
        hasNewMachineVersion = true;
    }

    // The page and the boot update flag hold these values when the check never reports its own, so
    // a run that ends early still has a defined result to print.
    int outcomePageId = kPageUpdateAvailable;
    bool bootUpdateNeeded = true;
    // Tells "no version was set" apart from a version whose four words are all 0. Without it the
    // output could not choose between null and 0.0.0.0.
    bool hasNewMachineVersion = false;
    MachineVersion newMachineVersion{};
};

// Shows the waiting on a terminal: one line that counts the attempts.
class WaitingLine : public TaskListener {
public:
    // Descriptor 2 is standard error. When it is redirected to a file or a pipe, the counting line
    // is left out altogether.
    WaitingLine() : enabled_(::isatty(2) != 0) {}
    // Must be called before the task reports progress: OnProgressChanged reads task_ before it
    // looks at enabled_, and task_ is null until then. The constructor cannot take the task,
    // because the controller itself needs the listener first.
    void Attach(TaskController& task) { task_ = &task; }
    void OnProgressChanged() override {
        const int attempt = task_->GetProgress();
        // The progress value doubles as the attempt number here; a value of 100 or more is not
        // drawn as an attempt.
        if (!enabled_ || attempt >= 100) {
            return;
        }
        // The carriage return without a newline makes each attempt overwrite the one before it.
        std::fprintf(stderr, "\r%s ... %d/%d",
                     Utf8FromWide(LoadLocalizedString(kStrCheckWaiting)).c_str(), attempt,
                     MachineCheck::kAttempts);
        std::fflush(stderr);
        shown_ = true;
    }
    void OnFinished() override {}
    void OnStatusTextChanged() override {}
    // Ends the rewritten line so that later output starts on its own line; when nothing was drawn
    // it prints nothing.
    void Done() {
        if (shown_) {
            std::fprintf(stderr, "\n");
        }
    }

private:
    bool enabled_;
    bool shown_ = false;
    TaskController* task_ = nullptr;
};

// The title and description of an outcome page.
std::pair<unsigned, unsigned> OutcomeTexts(int page) {
    // Pairs of string ids, title first. Pages without a case of their own share the default pair.
    switch (page) {
    case kPageUpdateAvailable:
        return {148, 149};
    case kPageOlderFirmware:
        return {150, 151};
    case kPageUpToDate:
        return {152, 153};
    case kPageWrongMachine:
        return {154, 155};
    default:
        return {185, 186};
    }
}

std::string Text(unsigned id) {
    return Utf8FromWide(LoadLocalizedString(id));
}

} // namespace

// check [--emulator DIR] [--pid TEXT] [--json]
int Check(ParsedArguments& parsed) {
    int exitCode = 0;
    if (!parsed.positional.empty()) {
        return UsageError("check", "takes no positional arguments; run it in the package folder");
    }
    // When this returns false, exitCode already holds what the command must return.
    if (!CheckMachineOptions("check", parsed, exitCode)) {
        return exitCode;
    }
    PackageCheck package;
    if (!CheckPackage(".", package)) {
        return Refuse("the wizard would not start on this package: " + Printable(package.reason));
    }
    // Asked before the protocol is created, so a refusal leaves the machines alone.
    if (const Outcome free = NoOtherProgramHoldsTheTasks(); !free) {
        return Refuse(free.Message());
    }
    const Configuration& configuration = package.configuration;
    const WideString productId = parsed.values.count("--pid") ? WideFromUtf8(parsed.values["--pid"])
                                                              : configuration.GetUsbProductId();

    BootProtocol protocol(productId);
    CheckResults results;
    WaitingLine waiting;
    TaskController task(&waiting, &protocol);
    waiting.Attach(task);
    MachineCheck check(protocol, configuration, results);
    const bool connected = check.Run(task, CurrentClock().NowMilliseconds());
    waiting.Done();
    // When the task does not finish as a success but the link is still open, the link is closed
    // here. This comes before the connection state is read for the output, so "connected" shows
    // the state after it.
    if (!task.Finish(connected) && protocol.IsConnected()) {
        protocol.Disconnect();
    }

    PersonalFilesRemoval removal(configuration);
    const bool removalRequired = removal.IsRequired(false, protocol);
    // The page stored by the check passes through OutcomePage together with the protocol, and its
    // answer is the one printed, not the stored id.
    const int page = MachineCheck::OutcomePage(results.outcomePageId, protocol);

    if (HasFlag(parsed, "--json")) {
        JsonWriter json;
        json.BeginObject()
            .Value("outcomePage", page)
            .Value("bootUpdateNeeded", results.bootUpdateNeeded);
        if (results.hasNewMachineVersion) {
            json.BeginArray("newMachineVersion");
            // The words go in as plain array elements; the writer ignores the key inside an array.
            // Words 1, 2, 0 and 15 give [1,2,0,15].
            for (uint16_t word : results.newMachineVersion) {
                json.Value("", static_cast<int>(word));
            }
            json.EndArray();
        } else {
            json.Null("newMachineVersion");
        }
        json.Value("connected", protocol.IsConnected())
            .Value("machines", protocol.GetDeviceCount())
            .Value("personalFilesRemovalRequired", removalRequired)
            .EndObject();
        std::printf("%s\n", json.Text().c_str());
        // The outcome is in the output, not in the exit code: a finished check returns 0 even when
        // it found no machine.
        return 0;
    }
    const auto [title, description] = OutcomeTexts(page);
    const auto yesNo = [](bool value) { return Text(value ? 167 : 168); };
    std::string version = Text(kStrCheckNoNewVersion);
    if (results.hasNewMachineVersion) {
        const MachineVersion& words = results.newMachineVersion;
        version = std::to_string(words[0]) + "." + std::to_string(words[1]) + "." +
                  std::to_string(words[2]) + "." + std::to_string(words[3]);
    }
    std::printf("%s (%d)\n%s\n\n", Text(title).c_str(), page, Text(description).c_str());
    std::printf("  %s: %s\n", Text(kStrCheckBootUpdateLabel).c_str(),
                yesNo(results.bootUpdateNeeded).c_str());
    std::printf("  %s: %s\n", Text(kStrCheckNewVersionLabel).c_str(), version.c_str());
    std::printf("  %s: %s\n", Text(kStrCheckConnectionLabel).c_str(),
                yesNo(protocol.IsConnected()).c_str());
    std::printf("  %s: %d\n", Text(kStrCheckMachinesLabel).c_str(), protocol.GetDeviceCount());
    std::printf("  %s: %s\n", Text(kStrCheckRemovalLabel).c_str(), yesNo(removalRequired).c_str());
    return 0;
}

} // namespace fernwick::tool
