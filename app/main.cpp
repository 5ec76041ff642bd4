// fernwick: the update wizard.
//
//   fernwick [PACKAGE_FOLDER]
//
// Reads config.ini and the load files it names relative to the working directory;
// given a package folder, it changes into it first. Given none, in a working
// directory without config.ini (as when started from the desktop menu), it asks
// for the package folder with the desktop's folder chooser.

#include "app/FernwickApp.h"
#include "platform/os/PathText.h"
#include "platform/os/ProgramArguments.h"
#include "platform/os/SessionBus.h"
#include "platform/os/WorkingFolder.h"
#include "platform/ui/Dialog.h"

#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    // The arguments as UTF-8 whatever they name (on Windows main's are in the ANSI
    // code page, which garbles a package folder under C:\Users\Jürgen).
    const fernwick::ProgramArguments arguments(argc, argv);
    if (!arguments.Problem().empty()) {
        std::fprintf(stderr, "fernwick: %s\n", arguments.Problem().c_str());
        return 2;
    }
    const std::vector<std::string>& values = arguments.Values();
    std::string folder;
    for (size_t i = 1; i < values.size(); ++i) {
        const std::string& argument = values[i];
        if (argument == "--help" || argument == "-h") {
            std::printf("usage: fernwick [PACKAGE_FOLDER]\n\n"
                        "The update wizard. It reads the update package (config.ini and the two\n"
                        "load files it names) in PACKAGE_FOLDER, or in the working directory\n"
                        "when none is given, and leads through updating the machines over the\n"
                        "USB cable or preparing a USB embroidery stick. Started without a\n"
                        "folder where there is no config.ini (as from the desktop menu), it\n"
                        "asks for the package folder first, opening where it was last chosen.\n");
            return 0;
        }
        if (!folder.empty() || (argument.size() > 1 && argument[0] == '-')) {
            std::fprintf(stderr, "fernwick: unexpected argument %s (see fernwick --help)\n",
                         argument.c_str());
            return 2;
        }
        folder = argument;
    }
    if (!folder.empty()) {
        if (const fernwick::Outcome opened =
                fernwick::ChangeWorkingFolder(folder, "package folder");
            !opened) {
            std::fprintf(stderr, "fernwick: %s\n", opened.Message().c_str());
            return 2;
        }
    }
    std::string name = values.empty() ? "fernwick" : values[0];
    const size_t separator = fernwick::LastSeparator(name);
    name = separator == std::string::npos ? name : name.substr(separator + 1);
    name = name.substr(0, name.find_last_of('.'));
    // A session bus that takes connections and never answers (a stopped bus
    // daemon) would keep the toolkit's accessibility connection, and with it the
    // window, waiting for good: such a bus is not used in this run.
    fernwick::SkipSessionBusUnlessItAnswers(fernwick::kSessionBusProbeMilliseconds);
    fernwick::ui::Application application(name);
    fernwick::CFernwickApp program(name, !folder.empty());
    return program.InitInstance();
}
