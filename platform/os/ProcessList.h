#pragma once

// The processes of one user as a /proc tree shows them: each one's executable
// (the target of its "exe" link) and the first argument of its command line.

#include <cstdint>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/types.h>
#endif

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
//
// On Windows the processes come from a snapshot of the system's process list
// (`procRoot` is not used), those of the log-on session `owner` (each user's
// desktop is a session of its own; CurrentProcessOwner gives this one's); the
// first argument there is the executable's file name, since another process's
// command line cannot be read without reaching into its memory.
#ifdef _WIN32
using ProcessOwner = unsigned long;
#else
using ProcessOwner = uid_t;
#endif
bool ListProcesses(const std::string& procRoot, ProcessOwner owner, int64_t deadline,
                   std::vector<ProcessInfo>& processes);

// The owner whose processes are this user's: the real user id on Linux, this
// process's session on Windows.
ProcessOwner CurrentProcessOwner();

} // namespace fernwick
