#pragma once

// The program: finds the update package (in the working directory, or, when the
// program was started without a package folder and the working directory holds
// none, in the folder the user chooses), checks it, builds the wizard for the
// machine model the package names, runs the wizard dialog modally and tears
// everything down again. A missing or damaged package is told in one message box
// (each with its own text, the technical reason in the box's details and on
// standard error), and then the program ends without any wizard object.

#include "app/FernwickDlg.h"
#include "package/Configuration.h"
#include "platform/os/WideText.h"

#include <string>

namespace fernwick {

class CFernwickApp {
public:
    // `executableName`: the program's file name without its extension, the
    // caption of its message box. `packageFolderGiven`: the program was started
    // on a package folder (and is in it), so it never asks for one.
    explicit CFernwickApp(std::string executableName, bool packageFolderGiven = false);
    virtual ~CFernwickApp() = default;

    // The whole run; the exit status: 0 after the wizard, 1 when the package is
    // missing or damaged or the user cancelled choosing its folder.
    int InitInstance();

protected:
    // The start-up failure's message box (one OK button, the exclamation icon,
    // `details` shown on request).
    virtual void ShowStartupFailure(const WideString& text, const WideString& caption,
                                    const std::string& details);
    // Runs the wizard dialog until it ends.
    virtual void RunModal(CFernwickDlg& dialog);

private:
    enum class PackageState { Intact, Missing, Damaged };
    // Loads config.ini into `configuration` and checks both load files, in the
    // working directory; why the package is not intact goes to `reason`.
    static PackageState CheckPackage(Configuration& configuration, std::string& reason);
    void ReportStartupFailure(int textId, const std::string& reason);

    std::string executableName;
    bool packageFolderGiven;
};

} // namespace fernwick
