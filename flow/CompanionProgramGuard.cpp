#include "flow/CompanionProgramGuard.h"

#include "platform/os/DesktopEntry.h"
#include "platform/os/Launch.h"
#include "platform/os/ProcessList.h"
#include "platform/os/SessionBus.h"
#include "platform/os/WideText.h"

#include <cstdlib>
#include <vector>

namespace fernwick {

namespace {

bool IsCompanionProgram(const std::string& text) {
    const std::string lower = LowerAscii(text);
    return lower.find("stitchbridge.exe") != std::string::npos ||
           lower.find("hooplinkcomms.exe") != std::string::npos;
}

} // namespace

std::string AutostartFolder() {
    if (const char* config = std::getenv("XDG_CONFIG_HOME");
        config != nullptr && config[0] == '/') {
        return std::string(config) + "/autostart";
    }
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
        return std::string(home) + "/.config/autostart";
    }
    return {};
}

CompanionProgramGuard::CompanionProgramGuard(std::string procRoot)
    : procRoot_(std::move(procRoot)) {
    CloseCompanionPrograms();
}

CompanionProgramGuard::~CompanionProgramGuard() {
    if (restart) {
        RestartCompanionProgram();
    }
}

// One close request when any companion program runs: every one of them hears it.
void CompanionProgramGuard::CloseCompanionPrograms() {
    std::vector<ProcessInfo> processes;
    if (!ListProcesses(procRoot_, processes)) {
        return;
    }
    for (const ProcessInfo& process : processes) {
        if (IsCompanionProgram(process.executable) || IsCompanionProgram(process.firstArgument)) {
            SendSessionSignal(kCompanionSignalPath, kCompanionSignalInterface,
                              kCompanionSignalMember, kCompanionSignalParameter,
                              kCompanionSignalParameter);
            return;
        }
    }
}

// Starts the program of the first start-up entry found, in the folder of its
// program file when that has one.
void CompanionProgramGuard::RestartCompanionProgram() {
    WideString command = ReadRunEntry(u"StitchBridge.exe");
    if (command.empty()) {
        command = ReadRunEntry(u"HoopLinkComms.exe");
    }
    const std::vector<std::string> arguments = SplitDesktopExec(Utf8FromWide(command));
    if (arguments.empty() || arguments[0].empty()) {
        return;
    }
    const std::string& program = arguments[0];
    const size_t slash = program.rfind('/');
    LaunchDetached(arguments, slash != std::string::npos && slash > 0 ? program.substr(0, slash)
                                                                      : std::string());
}

WideString CompanionProgramGuard::ReadRunEntry(const WideString& valueName) {
    const std::string folder = AutostartFolder();
    if (valueName.empty() || folder.empty()) {
        return {};
    }
    return WideFromUtf8(ReadDesktopEntryExec(folder + "/" + Utf8FromWide(valueName) + ".desktop"));
}

} // namespace fernwick
