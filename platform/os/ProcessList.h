#pragma once

// The processes of one user as a /proc tree shows them: each one's executable
// (the target of its "exe" link) and the first argument of its command line.

#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

namespace fernwick {

struct ProcessInfo {
    std::string executable;    // empty when it cannot be read
    std::string firstArgument; // empty when it cannot be read
};

// The processes under `procRoot` ("/proc", or a fixture tree of the same form)
// whose folder belongs to `owner`; another user's processes are not looked at.
// Each read is bounded in size. The listing stops where it is once the current
// clock passes `deadline` (milliseconds of CurrentClock()). A process that
// vanishes or cannot be read while listing is left out; false only when the tree
// itself cannot be listed.
bool ListProcesses(const std::string& procRoot, uid_t owner, int64_t deadline,
                   std::vector<ProcessInfo>& processes);

} // namespace fernwick
