// fernwick-tool: the package maker's and service technician's command-line tool.
// Exit codes: 0 success, 1 a refused input (one line on stderr says why), 2 a
// usage error.

#include "tools/fernwick-tool/Arguments.h"

#include <csignal>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace fernwick::tool {
namespace {

struct Command {
    const char* name;
    const char* summary;
    std::function<int(const Arguments&)> run;
};

const std::vector<Command>& Commands() {
    static const std::vector<Command> commands = {
        {"sign-config", "write or replace the signature line of a config.ini", SignConfig},
        {"package-info", "check an update package the way the wizard's start-up does", PackageInfo},
        {"info", "show a load file's sections and identification values", Info},
        {"demo-package", "write a demo update package", DemoPackageCommand},
        {"make-stick", "write a stick file from load files", MakeStick},
        {"unpack-stick", "check a stick file and write out its sections", UnpackStick},
        {"scan", "list the machines in firmware update mode", Scan},
        {"update", "update the connected machines over the cable", Update},
        {"check", "run the wizard's machine check in a package folder", Check},
        {"history", "show what was written into which machine and onto which stick", History},
    };
    return commands;
}

void PrintUsage(std::FILE* stream) {
    std::fprintf(stream, "usage: fernwick-tool COMMAND [ARGUMENTS]\n\ncommands:\n");
    for (const Command& command : Commands()) {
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
    std::signal(SIGXFSZ, SIG_IGN);
    if (argc < 2) {
        PrintUsage(stderr);
        return kExitUsage;
    }
    const std::string name = argv[1];
    if (name == "--version") {
        std::printf("fernwick-tool %s\n", kToolVersion);
        return 0;
    }
    if (name == "help" && argc == 3) {
        for (const Command& command : Commands()) {
            if (command.name == std::string(argv[2])) {
                return command.run({"--help"});
            }
        }
        std::fprintf(stderr, "fernwick-tool: unknown command %s\n", argv[2]);
        PrintUsage(stderr);
        return kExitUsage;
    }
    if (name == "--help" || name == "-h" || name == "help") {
        PrintUsage(stdout);
        return 0;
    }
    for (const Command& command : Commands()) {
        if (name == command.name) {
            return command.run(Arguments(argv + 2, argv + argc));
        }
    }
    std::fprintf(stderr, "fernwick-tool: unknown command %s\n", name.c_str());
    PrintUsage(stderr);
    return kExitUsage;
}
