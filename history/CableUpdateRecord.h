#pragma once

// What a cable update of one batch of machines goes into the update history
// with: the machines as they were found before anything was written (by the
// machine check, or by the connection), the package, what the update was asked to
// do, and each machine's own result. One entry per machine. It asks the machines
// nothing: everything recorded is what the check and the update already know.

#include "link/BootProtocol.h"
#include "package/LoadFile.h"
#include "platform/os/Outcome.h"

#include <nlohmann/json.hpp>

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace fernwick {

class CableUpdateRecord {
public:
    // `mode`: "wizard", "production" or "tool".
    explicit CableUpdateRecord(std::string mode);

    // The connected machines and their device paths. `infos` and
    // `applicationVersions` (either may be null: not known) hold what the machines
    // reported before anything was written, slot by slot.
    void SetMachines(const BootProtocol& protocol, const DeviceInfo* infos,
                     const int* applicationVersions);
    // The package: its product code, the main load file and, when a boot update
    // goes in, the boot update load file (the paths are hashed at Finish, so the
    // update does not wait for it).
    void SetPackage(const std::string& product, const std::string& mainPath,
                    const LoadFileInfo& mainInfo, const std::string& bootPath,
                    const LoadFileInfo* bootInfo);
    // What the update was asked to do.
    void SetUpdate(bool bootUpdate, bool userDisk, const MachineVersion* newVersionWords);
    // Notes the start time.
    void Start();

    // The entries for an update that ended with `result`: each machine's own
    // result as the protocol tells it, and for a machine that failed on its own
    // where it left the update.
    std::vector<nlohmann::json> Entries(const BootProtocol& protocol, int result) const;
    // Appends the entries to the history file at `path`; stops at the first that
    // cannot be written.
    Outcome Finish(const BootProtocol& protocol, int result, const std::string& path);

private:
    struct Machine {
        std::string path;
        std::optional<MachineVersion> versionWords;
        std::optional<int> applicationVersion;
        std::optional<int> bootVersion;
    };

    std::string mode_;
    std::vector<Machine> machines_;
    nlohmann::json package_ = nlohmann::json::object();
    std::string mainPath_;
    std::string bootPath_;
    bool bootUpdate_ = false;
    bool userDisk_ = false;
    std::optional<MachineVersion> newVersionWords_;
    int64_t started_ = 0;
    mutable int64_t ended_ = 0;
};

// The "package" object of a history entry without the file digests: product
// code (null when empty), the main load file's version words and application version, and the boot
// version the boot update file brings (null without one).
nlohmann::json PackageJson(const std::string& product, const LoadFileInfo& mainInfo,
                           const LoadFileInfo* bootInfo);
// {"role", "name" (the file name without folders), "sha256" (null when the file
// cannot be read)}.
nlohmann::json LoadFileJson(const std::string& role, const std::string& path);
// The whole "package" object of the load files at `mainPath` and `bootPath`
// (empty: none), read and hashed now.
nlohmann::json PackageJsonOfFiles(const std::string& product, const std::string& mainPath,
                                  const std::string& bootPath);

} // namespace fernwick
