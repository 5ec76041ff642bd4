#pragma once

// The description of every fernwick-tool command, in one table: its name, the
// line it has in the tool's usage, its help (usage line and description), the
// options it knows and the function that carries it out. Parsing, "help
// COMMAND", "COMMAND --help" and the manual page (made from the usage's list and
// each command's help) all read this table, so a command is added in one place.

#include "tools/fernwick-tool/Arguments.h"

#include <string>
#include <vector>

namespace fernwick::tool {

struct CommandDescription {
    const char* name;
    const char* summary;     // its line in the tool's usage
    const char* usage;       // the synopsis, starting "fernwick-tool NAME"
    const char* description; // what it does, the body of its help
    std::vector<std::string> flags = {};
    std::vector<std::string> valueOptions = {};
    bool talksToMachines = false; // its help says how the machines are found
    // Carries out the command once its arguments parsed and no help was asked for.
    int (*run)(ParsedArguments& parsed) = nullptr;
};

const std::vector<CommandDescription>& Commands();

// The command called `name`, or none.
const CommandDescription* FindCommand(const std::string& name);

// Prints the command's help on stdout.
void PrintHelp(const CommandDescription& command);

// Parses the arguments by the command's options and runs it; --help prints its
// help instead. Returns the exit code.
int RunCommand(const CommandDescription& command, const Arguments& arguments);

} // namespace fernwick::tool
