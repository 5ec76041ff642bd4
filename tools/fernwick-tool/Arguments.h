#pragma once

// What every fernwick-tool command shares: its exit codes, the parsing of its
// arguments and the one-line messages of a refusal or a usage error.

#include <map>
#include <string>
#include <vector>

namespace fernwick::tool {

constexpr int kExitRefused = 1;
constexpr int kExitUsage = 2;

using Arguments = std::vector<std::string>;

// Prints "fernwick-tool: REASON" on stderr; returns kExitRefused.
int Refuse(const std::string& reason);
// Prints the command's usage error on stderr; returns kExitUsage.
int UsageError(const std::string& command, const std::string& reason);

// Splits a command's arguments into the flags it knows, the options with a value
// it knows and positional values.
struct ParsedArguments {
    std::vector<std::string> positional;
    std::vector<std::string> flags;
    std::map<std::string, std::string> values;
    bool help = false;
};

// False with a usage error in `exitCode` on an unknown option or a missing value.
bool ParseArguments(const std::string& command, const Arguments& arguments,
                    const std::vector<std::string>& knownFlags,
                    const std::vector<std::string>& knownValueOptions, ParsedArguments& parsed,
                    int& exitCode);
bool HasFlag(const ParsedArguments& parsed, const std::string& flag);

// The commands, one function each.
int SignConfig(const Arguments& arguments);
int PackageInfo(const Arguments& arguments);
int Info(const Arguments& arguments);
int DemoPackageCommand(const Arguments& arguments);
int MakeStick(const Arguments& arguments);
int UnpackStick(const Arguments& arguments);
int Scan(const Arguments& arguments);
int Update(const Arguments& arguments);
int Check(const Arguments& arguments);

} // namespace fernwick::tool
