#pragma once

// What one production run (from the program's start in production mode to the
// operator leaving it) goes into the update history with: its totals, beside the
// entries of each machine it updated.

#include <nlohmann/json.hpp>

#include <cstdint>

namespace fernwick {

struct ProductionRun {
    int64_t started = 0; // milliseconds since 1970
    int64_t ended = 0;
    int batches = 0;
    int machinesUpdated = 0;
    int machinesFailed = 0;
};

// The history entry: kind "run", mode "production", "batches", "machinesUpdated"
// and "machinesFailed".
nlohmann::json ProductionRunEntry(const ProductionRun& run);

} // namespace fernwick
