#include "flow/CompanionProgramGuard.h"

namespace fernwick {

CompanionProgramGuard::CompanionProgramGuard() {
    CloseCompanionPrograms();
}

CompanionProgramGuard::~CompanionProgramGuard() {
    if (restart) {
        RestartCompanionProgram();
    }
}

// On this platform no companion program is looked for yet: there is nothing to
// ask to close.
void CompanionProgramGuard::CloseCompanionPrograms() {}

void CompanionProgramGuard::RestartCompanionProgram() {
    WideString command = ReadRunEntry(u"StitchBridge.exe");
    if (command.empty()) {
        command = ReadRunEntry(u"HoopLinkComms.exe");
    }
    // No start-up entries are read yet on this platform, so there is nothing to
    // start.
}

WideString CompanionProgramGuard::ReadRunEntry(const WideString&) {
    return {};
}

} // namespace fernwick
