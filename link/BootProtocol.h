#pragma once

// Talks to the boot loader of every attached machine of the configured model in
// firmware update mode, up to ten at a time: finds and opens them, reads what each
// reports about itself, and offers the commands the update is built from. Every
// command goes to all connected machines in turn, so that they are updated side
// by side with the same data; during an update (UpdateSequence) a machine that
// fails leaves it and the commands go on with the others (UpdateRun). Commands
// and replies are 64-byte blocks; numbers wider than a byte are big-endian, and
// their codes are in BootProtocolCodes.h.

#include "link/CK09USBDev.h"
#include "link/UpdateRun.h"
#include "platform/os/WideText.h"

#include <array>
#include <cstdint>
#include <memory>

namespace fernwick {

class LoadFile;
class ProgressHandler;

// The results of every operation that talks to machines.
enum BootResult : int {
    kBootOk = 0,
    kBootRefused = 1, // version words refused, or machines not back after a restart
    kBootWriteFailed = 3,
    kBootReadFailed = 4,
    kBootUnexpectedStatus = 5,
    kBootNoMachine = 6,
    kBootVersionNotAccepted = 7,
    kBootNotConnected = 8,
    kBootBadArgument = 10,
    kBootAlreadyConnected = 11,
    kBootModeNotAccepted = 12,
    kBootLoadFileFailed = 15,
    kBootNoMemory = 16,
    kBootSectionsMissing = 17,
    kBootActivationRefused = 18,
    kBootUnexpectedMessage = 19,
};

constexpr size_t kBlockBytes = 64;

using MachineVersion = std::array<uint16_t, 4>;

struct DeviceInfo {
    MachineVersion Version{};
    bool HasExtendedInfo = false;
    int BootVersion = 0;
    bool BootUpdaterActive = false;
    int DiskLayout = 1;
    uint32_t Extra1 = 0;
    uint32_t Extra2 = 0;
    bool HasMoreInfo = false;
    int InfoRevision = 0x3F;
    uint32_t SystemDiskLength = 0;
    uint32_t UserDiskLength = 0;
};

// Indexes into the capabilities derived from one machine's DeviceInfo.
enum DeviceCapability : int {
    CapDefaultTransferMode = 5,
    CapLargeProgressSteps = 8,
    CapBootUpdaterActive = 9,
    CapBootUpdaterInactive = 10,
    CapExtendedInfo = 11,
    CapCountsStoredBytes = 13,
    CapReportsDiskLengths = 14,
};
constexpr int kCapabilityCount = 15;

// The capability `index` of a machine that reported `info`; false above 14.
bool CapabilityOf(const DeviceInfo& info, int index);
// Decodes a 0xBB reply (64 bytes, status byte first) into `info`.
void DecodeDeviceInfo(const uint8_t* reply, DeviceInfo& info);
// The area code of a section in the 0x55 command.
int AreaCodeOf(int section);

class BootProtocol {
public:
    explicit BootProtocol(const WideString& productId);
    virtual ~BootProtocol();
    BootProtocol(const BootProtocol&) = delete;
    BootProtocol& operator=(const BootProtocol&) = delete;

    int Connect(int maximum = kMaxMachines);
    int Disconnect();
    // Closes every machine and forgets what the connections taught (machine infos,
    // capabilities, transfer mode, disk CRCs, failures): the protocol is as a new
    // one, except that it keeps its transfer buffer. For a caller that runs many
    // sessions one after another.
    void Reset();
    bool IsConnected() const { return connected; }
    int GetDeviceCount() const { return deviceCount; }
    bool HasCapability(int capability) const;
    bool DeviceHasCapability(int machine, int capability) const;
    int GetDeviceInfo(int machine, DeviceInfo* info) const;

    int ReadDeviceInfo(DeviceInfo* infos);
    int ReadApplicationVersions(int* versions);
    int SetTransferMode(int mode);
    int WriteVersion(int machine, const MachineVersion* version);
    int CheckVersion(const MachineVersion& version);
    int BeginTransfer(int section, uint32_t address, uint32_t length);
    int SendChunk(const uint8_t* bytes, int count, int expectedStatus);
    int AwaitStatus(int expectedStatus);
    int ActivateSections(LoadFile& loadFile, std::array<bool, 8> selection);

    // The whole update of every connected machine (UpdateSequence): the boot
    // update when a boot update file is given, the version words when given, the
    // main sections, and the activation followed by ten seconds of completion. A
    // machine that fails leaves the update and the others go on; the result is
    // the first failure (0 when every machine took the update), and each
    // machine's own result is MachineResult's.
    int UpdateFirmware(LoadFile* bootFile, LoadFile* mainFile, ProgressHandler& handler,
                       bool includeUserDisk, const MachineVersion* version);

    // A blocking read during an update waits in slices of this length.
    static constexpr int64_t kSilenceSliceMilliseconds = 1000;

    int GetTransferMode() const { return transferMode; }
    // The first failure of one machine since the connection was made or the last
    // update began (a result code; 0 when nothing failed on it).
    int MachineFailure(int machine) const;
    // Which machines are still in the last update, and where the others left it.
    const UpdateRun& GetUpdateRun() const { return run; }
    // Machine `machine`'s own result of the update that returned `updateResult`: 0
    // when it took the update, its own failure when it left the update, the
    // update's own failure when that ended it for every machine still in it, and
    // `updateResult` when no update ran since the connection.
    int MachineResult(int machine, int updateResult) const;
    // Slot access for the update sequence and the tools.
    CK09USBDev& Device(int slot) { return devices[slot]; }
    const CK09USBDev& Device(int slot) const { return devices[slot]; }

    // The CRC-16s of the disk images as last sent, for the activation table.
    void SetDiskCrcs(uint16_t userDisk, uint16_t systemDisk) {
        userDiskCrc = userDisk;
        systemDiskCrc = systemDisk;
    }

private:
    friend class UpdateSequence;

    uint8_t* PrepareCommand(uint8_t opcode);
    int Transact(int slot);
    // Transact, with a reply of another status than `status` failing with 5.
    int TransactExpecting(int slot, uint8_t status);
    // Runs `exchange` (a command to one machine and the check of its reply: 0 or
    // the machine's failure) for every machine in slot order, skipping machines
    // that have left an update. Outside an update the first failure ends it and
    // is the result; during one the machine leaves and the others go on.
    template <typename Exchange>
    int EachMachineInTurn(Exchange exchange);
    int WriteCommand(int slot, bool timed);
    int ReadReply(int slot, bool timed);
    // The blocking read of a reply in slices, telling the silence watcher how long
    // the machine has been quiet; the same limit as one blocking read.
    bool ReadWatched(int slot, int& read);
    void ReadStatusInto(int slot, int expectedStatus, int& result);
    void SetCapabilitiesFrom(const DeviceInfo& info);
    // Notes `code` as the machine's failure unless it failed before; returns it.
    int Fail(int slot, int code);
    // Machine `slot` failed with `code` in a command to every machine. Outside an
    // update that ends the command (false); during one the machine leaves the
    // update, its handle closed, and the command goes on with the others (true).
    bool Leaves(int slot, int code);
    // Sends the info command to machine `slot`, opened anew for timed transfers,
    // and decodes its reply; the slot is open for blocking transfers afterwards
    // when it succeeded.
    int Identify(int slot, const std::string& path);

    std::array<uint8_t, kBlockBytes> commandBlock{};
    std::array<uint8_t, kBlockBytes> replyBlock{};
    std::array<CK09USBDev, kMaxMachines> devices;
    std::array<DeviceInfo, kMaxMachines> deviceInfos{};
    int deviceCount = 0;
    bool connected = false;
    std::array<bool, kCapabilityCount> capabilities{};
    WideString productIdText;
    int transferMode = 1;
    uint16_t userDiskCrc = 0;
    uint16_t systemDiskCrc = 0;
    std::array<int, kMaxMachines> machineFailures{};
    UpdateRun run;
    // While an update runs: its handler, told of machines that do not answer or
    // leave the update.
    ProgressHandler* updateHandler = nullptr;
    // The buffer a section is sent from (a disk image's 512 KiB block at most),
    // made once and reused by every section, so that an update does not map and
    // fault in half a megabyte of fresh memory per disk image.
    std::unique_ptr<uint8_t[]> transferBuffer;
};

} // namespace fernwick
