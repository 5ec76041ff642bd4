#pragma once

// Makes room for the wizard: a companion communication program of the product
// family may hold the machines' USB connection. Created right before the wizard's
// dialog opens, it asks a running companion program to let go; destroyed right
// after the dialog has closed, it starts the companion program again from the
// command its start-up entry holds. Nothing is reported to the user.

#include "platform/os/WideText.h"

namespace fernwick {

class CompanionProgramGuard {
public:
    CompanionProgramGuard();
    ~CompanionProgramGuard();
    CompanionProgramGuard(const CompanionProgramGuard&) = delete;
    CompanionProgramGuard& operator=(const CompanionProgramGuard&) = delete;

    void CloseCompanionPrograms();
    void RestartCompanionProgram();
    // The command of the start-up entry of that name; empty when there is none.
    WideString ReadRunEntry(const WideString& valueName);

private:
    bool restart = true;
};

} // namespace fernwick
