#pragma once

// Whether the update will wipe the personal files stored in the machines. The
// configuration may require it; on the cable route the machines can require it
// too, when their disks are laid out differently from the package's: then the
// user disk must be rewritten. Once required, it stays required for the run.

#include "link/BootProtocol.h"
#include "package/Configuration.h"
#include "package/LoadFile.h"

namespace fernwick {

class PersonalFilesRemoval {
public:
    explicit PersonalFilesRemoval(const Configuration& configuration);

    // On the stick route no machine is attached and the configuration decides;
    // on the cable route the connected machines are asked first (once per run).
    bool IsRequired(bool stickChosen, const BootProtocol& protocol);
    // Asks every connected machine whose disks may differ, once per run; with no
    // machine connected the requirement stays as it is.
    void CheckMachineDisks(const BootProtocol& protocol);

    bool IsRequiredNow() const { return personalFilesRemovalRequired; }
    bool DisksChecked() const { return disksChecked; }

private:
    // The main load file's disk sections, read at most once per check of the disks.
    struct PackageDisks {
        bool read = false;
        bool opened = false;
        SectionInfo systemDisk;
        SectionInfo userDisk;
    };
    bool MachineRequiresRemoval(const BootProtocol& protocol, int machine,
                                PackageDisks& disks) const;

    const Configuration& configuration;
    bool personalFilesRemovalRequired;
    bool disksChecked = false;
};

} // namespace fernwick
