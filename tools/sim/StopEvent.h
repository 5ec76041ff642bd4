#pragma once

// How another program asks a running fernwick-sim to stop, as an interrupt would:
// on Linux with SIGTERM or SIGINT. On Windows one program cannot send another a
// signal, so there fernwick-sim also stops when the event of this name (in the
// session's namespace, one per simulator process) is set. Either way it stops its
// machines, which take their markers or sockets out of the folder, and writes its
// record once more.

#include <string>

namespace fernwick {

inline std::string SimulatorStopEventName(unsigned long processId) {
    return "Local\\fernwick-sim-stop-" + std::to_string(processId);
}

} // namespace fernwick
