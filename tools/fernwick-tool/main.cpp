// fernwick-tool: the package maker's and service technician's command-line tool.
// Exit codes: 0 success, 1 a refused input (one line on stderr says why), 2 a
// usage error.

#include "platform/os/ProgramArguments.h"
#include "tools/fernwick-tool/Arguments.h"
#include "tools/fernwick-tool/Commands.h"

#include <csignal>
#include <cstdio>
#include <string>
#include <system_error>
#include <vector>

namespace fernwick::tool {
namespace {

void PrintUsage(std::FILE* stream) {
    std::fprintf(stream, "usage: fernwick-tool COMMAND [ARGUMENTS]\n\ncommands:\n");
    for (const CommandDescription& command : Commands()) {
        std::fprintf(stream, "  %-14s %s\n", command.name, command.summary);
    }
    std::fprintf(stream,
                 "\nfernwick-tool help COMMAND (or COMMAND --help) tells more; fernwick-tool\n"
                 "--version tells the version. Exit codes: 0 success, 1 a refused input,\n"
                 "2 a usage error.\n");
}

} // namespace
} // namespace fernwick::tool

int main(int argc, char** argv) {
    using namespace fernwick::tool;
    // A file size limit fails the write like a full drive, with a reason, instead
    // of killing the program in the middle of it.
#ifdef SIGXFSZ
    std::signal(SIGXFSZ, SIG_IGN);
#endif
    // The arguments as UTF-8 whatever they name (on Windows main's are in the ANSI
    // code page).
    const fernwick::ProgramArguments arguments(argc, argv);
    if (!arguments.Problem().empty()) {
        return Refuse(Printable(arguments.Problem()));
    }
    const std::vector<std::string>& values = arguments.Values();
    if (values.size() < 2) {
        PrintUsage(stderr);
        return kExitUsage;
    }
    const std::string& name = values[1];
    if (name == "--version") {
        std::printf("fernwick-tool %s\n", kToolVersion);
        return 0;
    }
    if (name == "help" && values.size() == 3) {
        if (const CommandDescription* command = FindCommand(values[2])) {
            PrintHelp(*command);
            return 0;
        }
        std::fprintf(stderr, "fernwick-tool: unknown command %s\n", Printable(values[2]).c_str());
        PrintUsage(stderr);
        return kExitUsage;
    }
    if (name == "--help" || name == "-h" || name == "help") {
        PrintUsage(stdout);
        return 0;
    }
    if (const CommandDescription* command = FindCommand(name)) {
        // The path layer carries its failures as results; should a library call
        // throw all the same, the command is refused with the reason, never ended
        // by an uncaught exception.
        try {
            return RunCommand(*command, Arguments(values.begin() + 2, values.end()));
        } catch (const std::system_error& error) {
            return Refuse(Printable(error.what()));
        }
    }
    std::fprintf(stderr, "fernwick-tool: unknown command %s\n", Printable(name).c_str());
    PrintUsage(stderr);
    return kExitUsage;
}
