#include "flow/PersonalFilesRemoval.h"

#include "package/LoadFile.h"

namespace fernwick {

PersonalFilesRemoval::PersonalFilesRemoval(const Configuration& configuration_)
    : configuration(configuration_),
      personalFilesRemovalRequired(configuration_.IsUserDiskUpdateRequired()) {}

bool PersonalFilesRemoval::IsRequired(bool stickChosen, const BootProtocol& protocol) {
    if (!stickChosen) {
        CheckMachineDisks(protocol);
    }
    return personalFilesRemovalRequired;
}

void PersonalFilesRemoval::CheckMachineDisks(const BootProtocol& protocol) {
    // The device count survives a disconnection; a closed connection has no
    // machine to ask, and a later connected set is still asked.
    if (disksChecked || !protocol.IsConnected()) {
        return;
    }
    PackageDisks disks;
    bool required = false;
    for (int machine = 0; machine < protocol.GetDeviceCount() && !required; ++machine) {
        required = MachineRequiresRemoval(protocol, machine, disks);
    }
    if (required) {
        personalFilesRemovalRequired = true;
    }
    disksChecked = true;
}

// A machine that cannot tell its disk lengths, or whose disks differ from the
// package's system and user disk, needs its user disk rewritten. The package's
// disks are read from the main load file once, for the first machine that asks.
bool PersonalFilesRemoval::MachineRequiresRemoval(const BootProtocol& protocol, int machine,
                                                  PackageDisks& disks) const {
    if (!protocol.DeviceHasCapability(machine, CapReportsDiskLengths)) {
        return true;
    }
    DeviceInfo info;
    if (protocol.GetDeviceInfo(machine, &info) != kBootOk) {
        return true;
    }
    if (!disks.read) {
        disks.read = true;
        std::unique_ptr<LoadFile> mainFile =
            OpenLoadFile(ConfigPathToNative(configuration.GetFile()));
        if (mainFile) {
            disks.opened = true;
            disks.systemDisk = mainFile->GetSection(kSystemDiskSection);
            disks.userDisk = mainFile->GetSection(kUserDiskSection);
            mainFile->Close();
        }
    }
    return !disks.opened || !disks.systemDisk.Present || !disks.userDisk.Present ||
           info.SystemDiskLength != disks.systemDisk.Length ||
           info.UserDiskLength != disks.userDisk.Length;
}

} // namespace fernwick
