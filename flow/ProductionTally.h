#pragma once

// What production mode has done since the program started, for the start page the
// operator comes back to after each batch: the last batch's result and the running
// count. A batch is one pass from the start page through the machine check that
// found machines; it is updated as a whole or not at all (a failing update stops
// every machine of the batch, and machines of the wrong kind are refused before
// anything is written), so its machines count either as updated or as failed. A
// pass that found no machine is no batch, but it is what the start page tells
// next, so that it never looks like the success before it.

#include "platform/os/WideText.h"

#include <vector>

namespace fernwick {

class ProductionTally {
public:
    // A batch of `machines` ended: all of them updated, or none.
    void AddBatch(int machines, bool updated);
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
