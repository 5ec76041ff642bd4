#pragma once

// What production mode has done since the program started, for the start page the
// operator comes back to after each batch: the last batch's result and the running
// count. A batch is one pass from the start page through the machine check that
// found machines; each of its machines counts by its own result (a machine that
// fails leaves the update and the others go on; machines of the wrong kind are
// refused before anything is written, and then the whole batch counts as
// failed). A pass that found no machine is no batch, but it is what the start
// page tells next, so that it never looks like the success before it. When the
// operator leaves, the run closes with its totals and its time.

#include "history/ProductionRun.h"
#include "platform/os/WideText.h"

#include <cstdint>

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

    // The run began (the start page was first shown) at `clockMilliseconds` of the
    // platform clock and `wallMilliseconds` since 1970; later calls change nothing.
    void StartRun(int64_t clockMilliseconds, int64_t wallMilliseconds);
    bool RunStarted() const { return runStarted; }
    // The line that closes the run when the operator leaves production mode: its
    // totals and how long it took until `clockMilliseconds`, in the current language.
    WideString ClosingLine(int64_t clockMilliseconds) const;
    // The run for the update history, ended at `wallMilliseconds` since 1970.
    ProductionRun Run(int64_t wallMilliseconds) const;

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
    bool runStarted = false;
    int64_t runStartClock = 0;
    int64_t runStartWall = 0;
};

} // namespace fernwick
