#pragma once

// Starts a program directly (no shell) so that it outlives this one: in a new
// session, with standard input, output and error on /dev/null, not waited for.

#include <string>
#include <vector>

namespace fernwick {

// Starts `arguments` (the program first, looked up in PATH when it has no '/') in
// `workingFolder` (empty: this process's). False when it could not be started.
bool LaunchDetached(const std::vector<std::string>& arguments, const std::string& workingFolder);

} // namespace fernwick
