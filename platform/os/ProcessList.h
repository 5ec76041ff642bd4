#pragma once

// The processes of the system as a /proc tree shows them: each one's executable
// (the target of its "exe" link) and the first argument of its command line.

#include <string>
#include <vector>

namespace fernwick {

struct ProcessInfo {
    std::string executable;    // empty when it cannot be read (another user's process)
    std::string firstArgument; // empty when it cannot be read
};

// Every process under `procRoot` ("/proc", or a fixture tree of the same form).
// A process that vanishes or cannot be read while listing is left out; false only
// when the tree itself cannot be listed.
bool ListProcesses(const std::string& procRoot, std::vector<ProcessInfo>& processes);

} // namespace fernwick
