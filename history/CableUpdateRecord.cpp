/*
 * Turns a cable update into JSON history entries, one per machine. The setters and Start store
 * what is known beforehand: a snapshot of each machine by slot, the package, the options and the
 * start time. Entries joins that snapshot with what the protocol tells of each slot after the
 * update, and Finish appends the resulting objects to the history file one by one. SetMachines
 * therefore has to run with the same protocol and slot order that Entries later sees. The free
 * functions build the package object, either from load file information already at hand or by
 * opening the files.
 */
#include "history/CableUpdateRecord.h"

#include "history/MachineName.h"
#include "history/UpdateHistory.h"
#include "link/BootResultText.h"
#include "link/CK09USBDev.h"
#include "package/Sha256.h"

namespace fernwick {

namespace {

template <typename Value>
nlohmann::json OrNull(const std::optional<Value>& value) {
    // Both branches are spelled out as json because the conditional operator needs one common
    // type.
    return value ? nlohmann::json(*value) : nlohmann::json(nullptr);
}

// A value a load file does not carry is -1.
nlohmann::json Known(int32_t value) {
    // Zero is a real value and stays 0; any negative number becomes null.
    return value < 0 ? nlohmann::json(nullptr) : nlohmann::json(value);
}

} // namespace

// Leaves "files" as an empty array, which PackageJsonOfFiles and Entries fill in, so calling this
// reads and hashes nothing.
nlohmann::json PackageJson(const std::string& product, const LoadFileInfo& mainInfo,
                           const LoadFileInfo* bootInfo) {
    nlohmann::json words = nlohmann::json::array();
    for (int32_t word : mainInfo.Version) {
        words.push_back(Known(word));
    }
    return {{"product", product.empty() ? nlohmann::json(nullptr) : nlohmann::json(product)},
            {"versionWords", words},
            {"applicationVersion", Known(mainInfo.ApplicationVersion)},
            {"bootVersion", bootInfo != nullptr ? Known(bootInfo->BootVersion) : nullptr},
            {"files", nlohmann::json::array()}};
}

nlohmann::json LoadFileJson(const std::string& role, const std::string& path) {
    std::string digest;
    const bool read = Sha256OfFile(path, digest);
    // Without a '/' the search returns npos, and npos + 1 wraps to 0, so the whole path is the
    // name; "fw/main.ldf" gives "main.ldf".
    return {{"role", role},
            {"name", path.substr(path.find_last_of('/') + 1)},
            {"sha256", read ? nlohmann::json(digest) : nlohmann::json(nullptr)}};
}

nlohmann::json PackageJsonOfFiles(const std::string& product, const std::string& mainPath,
                                  const std::string& bootPath) {
    const auto mainFile = OpenLoadFile(mainPath);
    const auto bootFile = bootPath.empty() ? nullptr : OpenLoadFile(bootPath);
    const LoadFileInfo mainInfo = mainFile ? mainFile->GetInfo() : LoadFileInfo{};
    const LoadFileInfo bootInfo = bootFile ? bootFile->GetInfo() : LoadFileInfo{};
    // A boot file that did not open is passed as null, so its version is recorded as null instead
    // of a default value.
    nlohmann::json package = PackageJson(product, mainInfo, bootFile ? &bootInfo : nullptr);
    package["files"].push_back(LoadFileJson("main", mainPath));
    // The main file is listed even if it did not open; the boot file is listed only if it did.
    if (bootFile) {
        package["files"].push_back(LoadFileJson("boot", bootPath));
    }
    for (LoadFile* file : {mainFile.get(), bootFile.get()}) {
        if (file != nullptr) {
            file->Close();
        }
    }
    return package;
}

CableUpdateRecord::CableUpdateRecord(std::string mode) : mode_(std::move(mode)) {}

void CableUpdateRecord::SetMachines(const BootProtocol& protocol, const DeviceInfo* infos,
                                    const int* applicationVersions) {
    // A repeated call replaces the earlier batch. Arrays that are given need an element for every
    // connected slot; a null array leaves its fields empty, which Entries writes as null.
    machines_.clear();
    for (int slot = 0; slot < protocol.GetDeviceCount(); ++slot) {
        Machine machine;
        machine.path = protocol.Device(slot).OpenedPath();
        if (infos != nullptr) {
            machine.versionWords = infos[slot].Version;
            // The boot version counts only when the machine sent extended information; otherwise
            // it stays unknown.
            if (infos[slot].HasExtendedInfo) {
                machine.bootVersion = infos[slot].BootVersion;
            }
        }
        // 0 and -1: the machine has no application.
        if (applicationVersions != nullptr && applicationVersions[slot] > 0) {
            machine.applicationVersion = applicationVersions[slot];
        }
        machines_.push_back(std::move(machine));
    }
}

void CableUpdateRecord::SetPackage(const std::string& product, const std::string& mainPath,
                                   const LoadFileInfo& mainInfo, const std::string& bootPath,
                                   const LoadFileInfo* bootInfo) {
    package_ = PackageJson(product, mainInfo, bootInfo);
    mainPath_ = mainPath;
    bootPath_ = bootPath;
}

void CableUpdateRecord::SetUpdate(bool bootUpdate, bool userDisk,
                                  const MachineVersion* newVersionWords) {
    bootUpdate_ = bootUpdate;
    userDisk_ = userDisk;
    // Cleared first, so that a later call without new version words does not keep the earlier
    // ones.
    newVersionWords_.reset();
    if (newVersionWords != nullptr) {
        newVersionWords_ = *newVersionWords;
    }
}

void CableUpdateRecord::Start() {
    started_ = HistoryNow();
}

std::vector<nlohmann::json> CableUpdateRecord::Entries(const BootProtocol& protocol,
                                                       int result) const {
    // 0 means not taken yet. The first call fixes the end time, before the hashing below, and
    // later calls report the same one.
    if (ended_ == 0) {
        ended_ = HistoryNow();
    }
    // Works on a copy, so repeated calls do not pile up file entries in package_. The files are
    // hashed once here, ahead of the loop, and every machine's entry shares the result.
    nlohmann::json package = package_;
    package["files"] = nlohmann::json::array();
    if (!mainPath_.empty()) {
        package["files"].push_back(LoadFileJson("main", mainPath_));
    }
    if (!bootPath_.empty()) {
        package["files"].push_back(LoadFileJson("boot", bootPath_));
    }
    std::vector<nlohmann::json> entries;
    for (size_t slot = 0; slot < machines_.size(); ++slot) {
        const Machine& machine = machines_[slot];
        // The machine's own result: a machine that failed left the update on its
        // own, and the others took it unless the update ended for all of them.
        const int code = protocol.MachineResult(static_cast<int>(slot), result);
        const MachineStop& stop = protocol.GetUpdateRun().StopOf(static_cast<int>(slot));
        const bool own = stop.code != kBootOk;
        nlohmann::json stoppedAt = nullptr;
        // Stays null for a machine without a stop of its own, even if its code reports a failure.
        // A negative section is written as null, and the percentage is kept only for a stop during
        // the transfer.
        if (own) {
            stoppedAt = {{"phase", UpdatePhaseName(stop.phase)},
                         {"section", stop.section >= 0 ? nlohmann::json(stop.section) : nullptr},
                         {"bootFile", stop.bootFile},
                         {"percent", stop.phase == UpdatePhase::Transfer
                                         ? nlohmann::json(stop.percent)
                                         : nlohmann::json(nullptr)}};
        }
        entries.push_back({{"format", kHistoryFormat},
                           {"kind", "cable"},
                           {"mode", mode_},
                           {"started", HistoryTime(started_)},
                           {"ended", HistoryTime(ended_)},
                           {"machine",
                            {{"path", machine.path},
                             {"name", MachineName(machine.path, machine.applicationVersion)},
                             {"versionWords", OrNull(machine.versionWords)},
                             {"applicationVersion", OrNull(machine.applicationVersion)},
                             {"bootVersion", OrNull(machine.bootVersion)}}},
                           {"package", package},
                           {"newVersionWords", OrNull(newVersionWords_)},
                           {"bootUpdate", bootUpdate_},
                           {"userDisk", userDisk_},
                           {"result",
                            {{"code", code},
                             {"meaning", BootResultText(code)},
                             {"failedHere", own},
                             {"stoppedAt", stoppedAt}}}});
    }
    return entries;
}

Outcome CableUpdateRecord::Finish(const BootProtocol& protocol, int result,
                                  const std::string& path) {
    // All entries are built before the first append. If the second of three appends fails, the
    // first entry stays in the file and the third is not tried.
    for (const nlohmann::json& entry : Entries(protocol, result)) {
        if (Outcome appended = AppendHistoryEntry(path, entry); !appended) {
            return appended;
        }
    }
    return {};
}

} // namespace fernwick
