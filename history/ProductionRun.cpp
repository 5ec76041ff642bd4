/*
 * Turns the totals of one production run into a history entry, with both times written as UTC text
 * and the counts taken over unchanged.
 */
#include "history/ProductionRun.h"

#include "history/UpdateHistory.h"

namespace fernwick {

nlohmann::json ProductionRunEntry(const ProductionRun& run) {
    return {{"format", kHistoryFormat},
            {"kind", "run"},
            {"mode", "production"},
            {"started", HistoryTime(run.started)},
            {"ended", HistoryTime(run.ended)},
            {"batches", run.batches},
            {"machinesUpdated", run.machinesUpdated},
            {"machinesFailed", run.machinesFailed}};
}

} // namespace fernwick
