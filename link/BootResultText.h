#pragma once

// What a BootResult means, and where a machine left an update, in English words,
// for the tools' messages and the update history.

#include "link/UpdateRun.h"

#include <string>

namespace fernwick {

const char* BootResultText(int result);
// What a result means for the one machine it is the result of ("it did not
// answer"); the update's own failures as BootResultText says them.
const char* MachineResultText(int result);
// The part of the update, as one word for the history: "transfer", "storing",
// "activation", "restart", "transfer-mode", "version-words" ("" for none).
const char* UpdatePhaseName(UpdatePhase phase);
// Where a machine left the update: "while writing the system disk (35 % sent)",
// "while storing the application", "at the restart"... ("" when it did not).
std::string MachineStopText(const MachineStop& stop);

} // namespace fernwick
