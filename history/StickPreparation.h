#pragma once

// What one stick preparation goes into the update history with.

#include "package/StickFile.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace fernwick {

struct StickPreparation {
    std::string mode;    // "wizard" or "tool"
    int64_t started = 0; // milliseconds since 1970
    int64_t ended = 0;
    std::string mountPoint; // of the drive (empty: not known)
    std::string device;     // mounted there ("/dev/sdb1"; empty: not known)
    std::string fileName;   // the stick file's path relative to the mount point
    StickWriteReport report;
    std::vector<std::string> removed;                  // older stick files removed
    nlohmann::json package = nlohmann::json::object(); // as PackageJson gives it
    bool ok = false;
    std::string problem; // why it failed
};

// The history entry: "drive" {"mountPoint", "device"}, "file" {"name", "size",
// "sha256"}, "sections", "readBackPassed", "removed", "package", and "result"
// {"ok", "problem"}.
nlohmann::json StickPreparationEntry(const StickPreparation& preparation);

} // namespace fernwick
