#pragma once

// Starts a program directly (no shell) so that it outlives this one: in a new
// session, with standard input, output and error on /dev/null, no other
// descriptor of this process, not waited for. (On Windows: a new process group
// without this console, inheriting no handle; a bare name is looked up in PATH
// with ".exe" or ".com" added when it has no extension.)

#include <string>
#include <vector>

namespace fernwick {

// The program file `name` stands for: a name with a '/' taken as it is (made
// absolute against this process's folder), a bare name looked up in PATH. Empty
// when there is no such executable file.
std::string ResolveProgram(const std::string& name);

// Starts `arguments` (the program first, resolved as ResolveProgram does, before
// the change of folder) in `workingFolder` (empty: this process's). The program
// file is executed itself: one without a "#!" line is not handed to a shell.
// False when it could not be started, whichever step failed.
bool LaunchDetached(const std::vector<std::string>& arguments, const std::string& workingFolder);

#ifdef _WIN32
// One argument of a Windows command line, quoted so that the started program's
// C runtime splits it back into exactly `argument` (blanks, quotes and the
// backslashes before them included).
std::string QuoteWindowsArgument(const std::string& argument);
#endif

} // namespace fernwick
