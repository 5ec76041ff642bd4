#pragma once

// The wizard's worker tasks. Each runs on a worker thread of its own when its page
// is shown, finds the wizard through FernwickControl::Current, reports only
// through its TaskController and ends with exactly one Finish, after which it
// touches neither the controller nor anything the controller owns.

#include "platform/os/Outcome.h"
#include "task/TaskController.h"

#include <cstdint>
#include <string>

namespace fernwick {

// Page 4: polls the drives every second and raises the progress position at each
// change of the set (1, 2, ..., 100, 0, 1, ...). Ends only when asked to stop.
unsigned WatchDrivesTask(TaskController* task);
// Page 5: writes the stick file to the chosen drive and removes older ones.
unsigned PrepareStickTask(TaskController* task);
// Page 8: the machine check; its data is the BootProtocol. It waits out its
// minimum display time counted from `pageShownTime`, the time its page was
// shown, handed to it at its start.
unsigned CheckMachines(TaskController* task, int64_t pageShownTime);
// Page 14: the cable update of every connected machine.
unsigned UpdateMachinesTask(TaskController* task);

// The stick file's name for a main load file name as config.ini writes it: the
// last path element (after the last backslash or slash) without its extension,
// followed by ".clo".
std::string StickFileNameFor(const std::string& mainLoadFileName);

// For a task that goes on without its history entry: says on the standard error
// (for whoever started the wizard from a terminal) that the update history was
// not written, and why.
void WarnHistoryNotWritten(const Outcome& failure);

} // namespace fernwick
