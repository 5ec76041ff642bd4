#pragma once

// Talks to the boot loader of every attached machine of the configured model in
// firmware update mode, up to ten at a time: finds and opens them, reads what each
// reports about itself, and offers the commands the update is built from. Every
// command goes to all connected machines in turn, so that they are updated side
// by side with the same data. Commands and replies are 64-byte blocks; numbers
// wider than a byte are big-endian.

#include "link/CK09USBDev.h"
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

constexpr int kMaxMachines = 10;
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

    // The whole update of every connected machine: the boot update when a boot
    // update file is given, the version words when given, the main sections, and
    // the activation followed by ten seconds of completion.
    int UpdateFirmware(LoadFile* bootFile, LoadFile* mainFile, ProgressHandler& handler,
                       bool includeUserDisk, const MachineVersion* version);
    int WriteSection(int section, LoadFile& file, ProgressHandler* handler, float weight,
                     bool preparing);
    int TransferSection(int section, uint32_t address, LoadFile& file, ProgressHandler* handler);
    int AwaitSectionStored(int section, LoadFile& file, ProgressHandler* handler);
    int WaitForRestart(int capability, ProgressHandler& handler);

    // A blocking read during an update waits in slices of this length.
    static constexpr int64_t kSilenceSliceMilliseconds = 1000;
    // A machine that is storing and sends nothing for this long has failed.
    static constexpr int64_t kStoringSilenceLimitMilliseconds = 60000;
    // Storing a section may take two minutes plus a millisecond for every 16
    // bytes (16 KB/s, far below what the machines do); a machine still storing
    // after that has failed with the storing code, even when it keeps talking.
    static constexpr int64_t kStoringBaseLimitMilliseconds = 120000;
    static constexpr uint32_t kStoringMinimumBytesPerMillisecond = 16;
    static int64_t StoringLimitMilliseconds(uint32_t sectionLength);

    int GetTransferMode() const { return transferMode; }
    // The first failure of one machine since the connection was made or the last
    // update began (a result code; 0 when nothing failed on it), so that a batch
    // that failed tells which machine it failed on.
    int MachineFailure(int machine) const;
    // Slot access for the update sequence and the tools.
    CK09USBDev& Device(int slot) { return devices[slot]; }
    const CK09USBDev& Device(int slot) const { return devices[slot]; }

    // The CRC-16s of the disk images as last sent, for the activation table.
    void SetDiskCrcs(uint16_t userDisk, uint16_t systemDisk) {
        userDiskCrc = userDisk;
        systemDiskCrc = systemDisk;
    }

private:
    uint8_t* PrepareCommand(uint8_t opcode);
    int Transact(int slot);
    int WriteCommand(int slot, bool timed);
    int ReadReply(int slot, bool timed);
    // The blocking read of a reply in slices, telling the silence watcher how long
    // the machine has been quiet; the same limit as one blocking read.
    bool ReadWatched(int slot, int& read);
    void ReadStatusInto(int slot, int expectedStatus, int& result);
    void SetCapabilitiesFrom(const DeviceInfo& info);
    // Notes `code` as the machine's failure unless it failed before; returns it.
    int Fail(int slot, int code);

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
    // While an update runs: its handler, told of machines that do not answer.
    ProgressHandler* silenceWatcher = nullptr;
    // The buffer a section is sent from (a disk image's 512 KiB block at most),
    // made once and reused by every section, so that an update does not map and
    // fault in half a megabyte of fresh memory per disk image.
    std::unique_ptr<uint8_t[]> transferBuffer;
};

} // namespace fernwick
