#pragma once

// The program: checks the update package in the working directory, builds the
// wizard for the machine model the package names, runs the wizard dialog modally
// and tears everything down again. A damaged package is told in one message box,
// and then the program ends without any wizard object.

#include "app/FernwickDlg.h"
#include "platform/os/WideText.h"

#include <string>

namespace fernwick {

class CFernwickApp {
public:
    // `executableName`: the program's file name without its extension, the
    // caption of its message box.
    explicit CFernwickApp(std::string executableName);
    virtual ~CFernwickApp() = default;

    // The whole run; the exit status: 0 after the wizard, 1 when the package is
    // damaged.
    int InitInstance();

protected:
    // The start-up failure's message box (one OK button, the exclamation icon).
    virtual void ShowStartupFailure(const WideString& text, const WideString& caption);
    // Runs the wizard dialog until it ends.
    virtual void RunModal(CFernwickDlg& dialog);

private:
    std::string executableName;
};

} // namespace fernwick
