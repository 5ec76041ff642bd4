// A stand-in for the guard of the companion programs on Windows. Their close
// request goes over the session bus and their start-up entries are desktop
// autostart files, neither of which Windows has; this guard does nothing, and
// says so in what it returns: no close request was made, no entry is found.

#include "flow/CompanionProgramGuard.h"

namespace fernwick {

struct CompanionCloseStep {};

CompanionProgramGuard::CompanionProgramGuard(std::string procRoot)
    : procRoot_(std::move(procRoot)) {}

CompanionProgramGuard::~CompanionProgramGuard() = default;

void CompanionProgramGuard::CloseCompanionPrograms() {}

bool CompanionProgramGuard::WaitForCloseRequest() {
    return false;
}

void CompanionProgramGuard::RestartCompanionProgram() {}

WideString CompanionProgramGuard::ReadRunEntry(const WideString& /*valueName*/) {
    return {};
}

std::string AutostartFolder() {
    return {};
}

} // namespace fernwick
