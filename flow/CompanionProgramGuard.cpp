#include "flow/CompanionProgramGuard.h"

#include "platform/os/Clock.h"
#include "platform/os/DesktopEntry.h"
#include "platform/os/Launch.h"
#include "platform/os/ProcessList.h"
#include "platform/os/SessionBus.h"
#include "platform/os/UserFolders.h"
#include "platform/os/WideText.h"

#include <mutex>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fernwick {

// The background close request, shared by the guard and the thread that makes
// it (which may outlive the guard when a process read never returns).
struct CompanionCloseStep {
    std::mutex mutex;
    bool done = false;
    bool abandoned = false; // the guard has gone on: send nothing any more
};

namespace {

bool IsCompanionProgram(const std::string& text) {
    const std::string lower = LowerAscii(text);
    return lower.find("stitchbridge.exe") != std::string::npos ||
           lower.find("hooplinkcomms.exe") != std::string::npos;
}

bool CompanionRuns(const std::string& procRoot) {
    std::vector<ProcessInfo> processes;
    if (!ListProcesses(procRoot, CurrentProcessOwner(),
                       CurrentClock().NowMilliseconds() + kCompanionScanMilliseconds, processes)) {
        return false;
    }
    for (const ProcessInfo& process : processes) {
        if (IsCompanionProgram(process.executable) || IsCompanionProgram(process.firstArgument)) {
            return true;
        }
    }
    return false;
}

// One close request when any companion program runs: every one of them hears it.
void CloseStep(const std::string& procRoot, const std::shared_ptr<CompanionCloseStep>& step) {
    bool send = CompanionRuns(procRoot);
    {
        std::lock_guard<std::mutex> lock(step->mutex);
        send = send && !step->abandoned;
    }
    if (send) {
        SendSessionSignal(kCompanionSignalPath, kCompanionSignalInterface, kCompanionSignalMember,
                          kCompanionSignalParameter, kCompanionSignalParameter);
    }
    std::lock_guard<std::mutex> lock(step->mutex);
    step->done = true;
}

} // namespace

std::string AutostartFolder() {
    const std::string config = UserConfigFolder();
    return config.empty() ? std::string() : config + "/autostart";
}

CompanionProgramGuard::CompanionProgramGuard(std::string procRoot)
    : procRoot_(std::move(procRoot)) {
    CloseCompanionPrograms();
}

CompanionProgramGuard::~CompanionProgramGuard() {
    WaitForCloseRequest();
    if (restart) {
        RestartCompanionProgram();
    }
}

void CompanionProgramGuard::CloseCompanionPrograms() {
    if (closing_ != nullptr && !WaitForCloseRequest()) {
        return;
    }
    closing_ = std::make_shared<CompanionCloseStep>();
    try {
        std::thread(CloseStep, procRoot_, closing_).detach();
    } catch (const std::system_error&) {
        closing_->done = true; // no thread: the step is skipped
    }
}

bool CompanionProgramGuard::WaitForCloseRequest() {
    if (closing_ == nullptr) {
        return true;
    }
    // The scan's and the bus's time limits, and a little to spare.
    const int64_t end = CurrentClock().NowMilliseconds() + kCompanionScanMilliseconds +
                        kSessionBusTimeoutMilliseconds + 1000;
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(closing_->mutex);
            if (closing_->done) {
                return true;
            }
            if (CurrentClock().NowMilliseconds() > end) {
                // A read of the process list that never returns: go on without it.
                closing_->abandoned = true;
                return false;
            }
        }
        CurrentClock().Sleep(10);
    }
}

// Starts the program of the first start-up entry found: a program given with a
// folder in that folder, a bare program name (found in PATH) in the user's home.
void CompanionProgramGuard::RestartCompanionProgram() {
    WideString command = ReadRunEntry(u"StitchBridge.exe");
    if (command.empty()) {
        command = ReadRunEntry(u"HoopLinkComms.exe");
    }
    std::vector<std::string> arguments = SplitDesktopExec(Utf8FromWide(command));
    if (arguments.empty() || arguments[0].empty()) {
        return;
    }
    const bool bare = arguments[0].find('/') == std::string::npos;
    // Resolved before anything changes folder: a relative path means from here.
    arguments[0] = ResolveProgram(arguments[0]);
    if (arguments[0].empty()) {
        return;
    }
    const size_t slash = arguments[0].rfind('/');
    LaunchDetached(arguments, bare         ? HomeFolder()
                              : slash == 0 ? std::string("/")
                                           : arguments[0].substr(0, slash));
}

WideString CompanionProgramGuard::ReadRunEntry(const WideString& valueName) {
    const std::string folder = AutostartFolder();
    if (valueName.empty() || folder.empty()) {
        return {};
    }
    DesktopEntry entry;
    if (!ReadDesktopEntry(folder + "/" + Utf8FromWide(valueName) + ".desktop", entry) ||
        entry.hidden || !entry.autostartEnabled ||
        (!entry.tryExec.empty() && ResolveProgram(entry.tryExec).empty())) {
        return {};
    }
    return WideFromUtf8(entry.exec);
}

} // namespace fernwick
