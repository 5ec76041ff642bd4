#pragma once

// What every fernwick-tool command shares: its exit codes, the parsing of its
// arguments and the one-line messages of a refusal or a usage error.

#include "platform/os/Outcome.h"
#include "tools/options/CommandLine.h"

#include <array>
#include <cstdint>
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

// A command's arguments split into the flags it knows, the options with a value
// it knows and positional values.
using ParsedArguments = ParsedOptions;

// False with a usage error in `exitCode` on an unknown option or a missing value.
// Options take their value as the next argument or after "=" (--main=FILE); after
// "--" every argument is positional.
bool ParseArguments(const std::string& command, const Arguments& arguments,
                    const std::vector<std::string>& knownFlags,
                    const std::vector<std::string>& knownValueOptions, ParsedArguments& parsed,
                    int& exitCode);
bool HasFlag(const ParsedArguments& parsed, const std::string& flag);

// Four 16-bit version words written W0.W1.W2.W3.
bool ParseVersionWords(const std::string& text, std::array<uint16_t, 4>& words);
// The product id text of the machines: "pid_" and four hexadecimal digits.
bool IsProductIdText(const std::string& text);
// --emulator names an existing folder; otherwise a failure that says why.
Outcome CheckEmulatorFolder(const std::string& folder);

// --pid must be the product id form and --emulator an existing folder; the
// emulated link is then chosen for this process. False with the exit code of a
// usage error or a refusal.
bool CheckMachineOptions(const std::string& command, ParsedArguments& parsed, int& exitCode);

// Whether a command that runs a task may start: the task controllers of every
// Fernwick program share one mutex, and another program that holds it past its
// limit (stopped or hung) is a refusal that says so, before any work is done.
Outcome NoOtherProgramHoldsTheTasks();

// A history entry that could not be written: one warning on stderr, and the
// command goes on.
void HistoryWarning(const std::string& problem);

// Text that came from a package or a machine, made safe for a terminal: control
// characters (escape sequences among them) are shown as \xNN.
std::string Printable(const std::string& text);

// Prints a command's help: its usage line, what it does, and the exit codes (and,
// for commands that talk to machines, how the emulated machines are chosen).
void PrintCommandHelp(const char* usage, const char* description, bool talksToMachines = false);

constexpr const char* kToolVersion = FERNWICK_VERSION;

// The commands, one function each, called with the arguments parsed by the
// options the command table gives them (see Commands.h).
int SignConfig(ParsedArguments& parsed);
int PackageInfo(ParsedArguments& parsed);
int Info(ParsedArguments& parsed);
int DemoPackageCommand(ParsedArguments& parsed);
int MakeStick(ParsedArguments& parsed);
int UnpackStick(ParsedArguments& parsed);
int Scan(ParsedArguments& parsed);
int Update(ParsedArguments& parsed);
int Check(ParsedArguments& parsed);
int History(ParsedArguments& parsed);

} // namespace fernwick::tool
