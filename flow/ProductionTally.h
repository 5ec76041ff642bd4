#pragma once

// What production mode has done since the program started, for the start page the
// operator comes back to after each batch: the last batch's result and the running
// count. A batch is one pass from the start page through the machine check that
// found machines; each of its machines counts by its own result (a machine that
// fails leaves the update and the others go on; machines of the wrong kind are
// refused before anything is written, and then the whole batch counts as
// failed). A pass that found no machine is no batch, but it is what the start
// page tells next, so that it never looks like the success before it.

#include "platform/os/WideText.h"

#include <vector>

namespace fernwick {

class ProductionTally {
public:
    // A batch ended with `updated` machines updated and `failed` failed; it
    // succeeded when none failed.
    void AddBatch(int updated, int failed);
    // A pass found no machine.
    void AddPassWithoutMachines();

    // The start page's lines in the current language: the last pass's result, then
    // (once there was a batch) the count since the program started. None before
    // the first pass.
    std::vector<WideString> Lines() const;

    int Batches() const { return batches; }
    int MachinesUpdated() const { return machinesUpdated; }
    int MachinesFailed() const { return machinesFailed; }

private:
    enum class Last { None, Updated, Failed, NoMachine };
    Last last = Last::None;
    int lastUpdated = 0;
    int lastFailed = 0;
    int batches = 0;
    int machinesUpdated = 0;
    int machinesFailed = 0;
};

} // namespace fernwick
