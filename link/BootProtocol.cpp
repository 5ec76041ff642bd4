#include "link/BootProtocol.h"

#include "link/ProgressHandler.h"
#include "package/ByteOrder.h"
#include "package/LoadFile.h"
#include "platform/os/Clock.h"

#include <algorithm>
#include <cstring>

namespace fernwick {

namespace {

constexpr uint8_t kReadInfo = 0xBB;
constexpr uint8_t kReadApplicationVersion = 0xEE;
constexpr uint8_t kSelectTransferMode = 0x99;
constexpr uint8_t kStoreVersion = 0xCC;
constexpr uint8_t kCheckVersion = 0xDD;
constexpr uint8_t kBeginTransfer = 0x55;
constexpr uint8_t kActivate = 0x77;

constexpr uint8_t kStatusTransferStarted = 1;
constexpr uint8_t kStatusActivated = 4;
constexpr uint8_t kStatusActivatedAlternative = 0xDE;
constexpr uint8_t kStatusInfo = 8;
constexpr uint8_t kStatusVersionStored = 9;
constexpr uint8_t kStatusVersionChecked = 10;
constexpr uint8_t kStatusApplicationVersion = 11;
constexpr uint8_t kStatusTransferMode = 12;

// Activation table: the sections in the order of its six entries.
constexpr int kActivationSections[6] = {4, 3, 5, 6, 0, 7};
constexpr uint32_t kApplicationAddress = 0x80000;
constexpr uint32_t kDiskAddress = 0x900000;

} // namespace

bool CapabilityOf(const DeviceInfo& info, int index) {
    if (!info.HasExtendedInfo) {
        return index == 5 || index == 7;
    }
    switch (index) {
    case 0:
    case 1:
    case 6:
    case 11:
    case 12:
    case 13:
        return true;
    case 5:
    case 7:
        return info.DiskLayout == 1;
    case 8:
        return info.DiskLayout == 2;
    case 9:
        return info.BootUpdaterActive;
    case 10:
        return !info.BootUpdaterActive;
    case 14:
        return info.HasMoreInfo && info.InfoRevision >= 0x61;
    default:
        return false;
    }
}

void DecodeDeviceInfo(const uint8_t* reply, DeviceInfo& info) {
    info = DeviceInfo{};
    for (int word = 0; word < 4; ++word) {
        info.Version[word] = ReadBigEndian16(reply + 1 + 2 * word);
    }
    if (std::memcmp(reply + 9, "EXTENDED", 8) != 0) {
        return;
    }
    info.HasExtendedInfo = true;
    size_t position = 17;
    // The one-byte form of the boot version: 1, then 0 or 1, then 0.
    if (reply[17] == 1 && (reply[18] == 0 || reply[18] == 1) && reply[19] == 0) {
        info.BootVersion = 1;
        position += 1;
    } else {
        info.BootVersion = static_cast<int>(ReadBigEndian32(reply + position));
        position += 4;
    }
    info.BootUpdaterActive = reply[position++] == 1;
    info.DiskLayout = reply[position++] == 2 ? 2 : 1;
    info.Extra1 = ReadBigEndian32(reply + position);
    info.Extra2 = ReadBigEndian32(reply + position + 4);
    position += 8;
    if (std::memcmp(reply + position, "MORE-", 5) == 0) {
        info.HasMoreInfo = true;
        position += 5;
        info.InfoRevision = reply[position++];
        if (info.InfoRevision >= 0x61) {
            info.SystemDiskLength = ReadBigEndian32(reply + position);
            info.UserDiskLength = ReadBigEndian32(reply + position + 4);
        }
    }
}

int AreaCodeOf(int section) {
    static constexpr int kAreaCodes[8] = {2, 6, 7, 3, 1, 4, 5, 8};
    return section >= 0 && section < 8 ? kAreaCodes[section] : 0;
}

BootProtocol::BootProtocol(const WideString& productId) : productIdText(productId) {
    capabilities.fill(true);
    for (CK09USBDev& device : devices) {
        device.SetProductId(&productIdText);
    }
}

BootProtocol::~BootProtocol() {
    if (connected) {
        Disconnect();
    }
}

uint8_t* BootProtocol::PrepareCommand(uint8_t opcode) {
    commandBlock.fill(0);
    commandBlock[0] = opcode;
    return commandBlock.data() + 1;
}

int BootProtocol::WriteCommand(int slot, bool timed) {
    int written = 0;
    CK09USBDev& device = devices[slot];
    const bool ok = timed ? device.WriteTimed(commandBlock.data(), kBlockBytes, written)
                          : device.Write(commandBlock.data(), kBlockBytes, written);
    return ok && written == static_cast<int>(kBlockBytes) ? kBootOk : Fail(slot, kBootWriteFailed);
}

int BootProtocol::ReadReply(int slot, bool timed) {
    int read = 0;
    CK09USBDev& device = devices[slot];
    const bool ok = timed ? device.ReadTimed(replyBlock.data(), kBlockBytes, read)
                    : silenceWatcher != nullptr ? ReadWatched(slot, read)
                                                : device.Read(replyBlock.data(), kBlockBytes, read);
    return ok && read == static_cast<int>(kBlockBytes) ? kBootOk : Fail(slot, kBootReadFailed);
}

bool BootProtocol::ReadWatched(int slot, int& read) {
    Clock& clock = CurrentClock();
    CK09USBDev& device = devices[slot];
    const int64_t start = clock.NowMilliseconds();
    bool silent = false;
    for (;;) {
        const int64_t sliceStart = clock.NowMilliseconds();
        const int64_t slice =
            std::min(kSilenceSliceMilliseconds,
                     CK09USBDev::kBlockingLimitMilliseconds - (sliceStart - start));
        const bool ok = slice > 0 && device.ReadWithin(replyBlock.data(), kBlockBytes, read, slice);
        const int64_t now = clock.NowMilliseconds();
        // A read that failed well before its slice ran out failed for good (the
        // machine went away); one that waited its slice heard nothing yet.
        const bool quiet = !ok && slice > 0 && read == 0 && now - sliceStart >= slice / 2 &&
                           now - start < CK09USBDev::kBlockingLimitMilliseconds;
        if (!quiet) {
            if (silent && ok) {
                silenceWatcher->OnMachineSilent(slot, 0);
            }
            return ok;
        }
        silent = true;
        silenceWatcher->OnMachineSilent(slot, now - start);
    }
}

int BootProtocol::Fail(int slot, int code) {
    if (slot >= 0 && slot < kMaxMachines && code != kBootOk && machineFailures[slot] == kBootOk) {
        machineFailures[slot] = code;
    }
    return code;
}

int BootProtocol::MachineFailure(int machine) const {
    return machine >= 0 && machine < kMaxMachines ? machineFailures[machine] : kBootBadArgument;
}

int BootProtocol::Transact(int slot) {
    const int written = WriteCommand(slot, false);
    return written != kBootOk ? written : ReadReply(slot, false);
}

void BootProtocol::SetCapabilitiesFrom(const DeviceInfo& info) {
    for (int index = 0; index < kCapabilityCount; ++index) {
        capabilities[index] = CapabilityOf(info, index);
    }
}

int BootProtocol::Connect(int maximum) {
    if (connected) {
        return kBootAlreadyConnected;
    }
    if (maximum > kMaxMachines || maximum < 1) {
        return kBootBadArgument;
    }
    machineFailures.fill(kBootOk);
    int opened = 0;
    while (opened < maximum && devices[opened].Open(opened)) {
        ++opened;
    }
    if (opened == 0) {
        return kBootNoMachine;
    }
    int result = kBootOk;
    for (int slot = 0; slot < opened && result == kBootOk; ++slot) {
        PrepareCommand(kReadInfo);
        CK09USBDev& device = devices[slot];
        device.Close();
        if (!device.OpenOverlapped(slot)) {
            result = kBootWriteFailed;
            break;
        }
        result = WriteCommand(slot, true);
        if (result == kBootOk) {
            result = ReadReply(slot, true);
        }
        if (result == kBootOk && replyBlock[0] != kStatusInfo) {
            result = kBootUnexpectedStatus;
        }
        if (result != kBootOk) {
            break;
        }
        DecodeDeviceInfo(replyBlock.data(), deviceInfos[slot]);
        SetCapabilitiesFrom(deviceInfos[slot]);
        device.Close();
        if (!device.Open(slot)) {
            result = kBootWriteFailed;
        }
    }
    if (result != kBootOk) {
        for (int slot = 0; slot < maximum; ++slot) {
            devices[slot].Close();
        }
        return result;
    }
    deviceCount = opened;
    connected = true;
    return kBootOk;
}

int BootProtocol::Disconnect() {
    if (!connected) {
        return kBootNotConnected;
    }
    for (int slot = 0; slot < deviceCount; ++slot) {
        devices[slot].Close();
    }
    connected = false;
    return kBootOk;
}

void BootProtocol::Reset() {
    for (CK09USBDev& device : devices) {
        device.Close();
    }
    connected = false;
    deviceCount = 0;
    deviceInfos.fill(DeviceInfo{});
    capabilities.fill(true);
    transferMode = 1;
    userDiskCrc = 0;
    systemDiskCrc = 0;
    machineFailures.fill(kBootOk);
    commandBlock.fill(0);
    replyBlock.fill(0);
}

bool BootProtocol::HasCapability(int capability) const {
    return connected && capability >= 0 && capability < kCapabilityCount &&
           capabilities[capability];
}

bool BootProtocol::DeviceHasCapability(int machine, int capability) const {
    DeviceInfo info;
    return GetDeviceInfo(machine, &info) == kBootOk && CapabilityOf(info, capability);
}

int BootProtocol::GetDeviceInfo(int machine, DeviceInfo* info) const {
    if (!connected) {
        return kBootNotConnected;
    }
    if (machine < 0 || machine >= deviceCount || info == nullptr) {
        return kBootBadArgument;
    }
    *info = deviceInfos[machine];
    return kBootOk;
}

int BootProtocol::ReadDeviceInfo(DeviceInfo* infos) {
    if (!connected) {
        return kBootNotConnected;
    }
    for (int slot = 0; slot < deviceCount; ++slot) {
        PrepareCommand(kReadInfo);
        if (const int result = Transact(slot); result != kBootOk) {
            return result;
        }
        if (replyBlock[0] != kStatusInfo) {
            return Fail(slot, kBootUnexpectedStatus);
        }
        DecodeDeviceInfo(replyBlock.data(), deviceInfos[slot]);
        if (infos != nullptr) {
            infos[slot] = deviceInfos[slot];
        }
    }
    return kBootOk;
}

int BootProtocol::ReadApplicationVersions(int* versions) {
    if (!connected) {
        return kBootNotConnected;
    }
    for (int slot = 0; slot < deviceCount; ++slot) {
        PrepareCommand(kReadApplicationVersion);
        if (const int result = Transact(slot); result != kBootOk) {
            return result;
        }
        if (replyBlock[0] != kStatusApplicationVersion) {
            return Fail(slot, kBootUnexpectedStatus);
        }
        if (versions != nullptr) {
            versions[slot] = static_cast<int>(ReadBigEndian32(replyBlock.data() + 1));
        }
    }
    return kBootOk;
}

int BootProtocol::SetTransferMode(int mode) {
    if (!connected) {
        return kBootNotConnected;
    }
    if (mode == 0) {
        return kBootBadArgument;
    }
    for (int slot = 0; slot < deviceCount; ++slot) {
        uint8_t* parameters = PrepareCommand(kSelectTransferMode);
        parameters[0] = mode == 2 ? 2 : 0;
        if (const int result = Transact(slot); result != kBootOk) {
            return result;
        }
        if (replyBlock[0] != kStatusTransferMode) {
            return Fail(slot, kBootUnexpectedStatus);
        }
        if (replyBlock[1] != 1) {
            return Fail(slot, kBootModeNotAccepted);
        }
    }
    transferMode = mode;
    return kBootOk;
}

int BootProtocol::WriteVersion(int machine, const MachineVersion* version) {
    if (!connected) {
        return kBootNotConnected;
    }
    if (machine < 0 || machine >= deviceCount || version == nullptr) {
        return kBootBadArgument;
    }
    uint8_t* parameters = PrepareCommand(kStoreVersion);
    for (int word = 0; word < 4; ++word) {
        WriteBigEndian16(parameters + 2 * word, (*version)[word]);
    }
    if (const int result = Transact(machine); result != kBootOk) {
        return result;
    }
    if (replyBlock[0] != kStatusVersionStored) {
        return Fail(machine, kBootUnexpectedStatus);
    }
    if (replyBlock[1] != 1) {
        return Fail(machine, kBootRefused);
    }
    deviceInfos[machine].Version = *version;
    return kBootOk;
}

int BootProtocol::CheckVersion(const MachineVersion& version) {
    if (!connected) {
        return kBootNotConnected;
    }
    int result = kBootOk;
    for (int slot = 0; slot < deviceCount; ++slot) {
        uint8_t* parameters = PrepareCommand(kCheckVersion);
        for (int word = 0; word < 4; ++word) {
            WriteBigEndian16(parameters + 2 * word, version[word]);
        }
        if (const int transacted = Transact(slot); transacted != kBootOk) {
            result = transacted;
        } else if (replyBlock[0] != kStatusVersionChecked) {
            Fail(slot, kBootUnexpectedStatus);
            if (result == kBootOk || result == kBootVersionNotAccepted) {
                result = kBootUnexpectedStatus;
            }
        } else if (replyBlock[1] != 1) {
            Fail(slot, kBootVersionNotAccepted);
            if (result == kBootOk) {
                result = kBootVersionNotAccepted;
            }
        }
    }
    return result;
}

int BootProtocol::BeginTransfer(int section, uint32_t address, uint32_t length) {
    if (!connected) {
        return kBootNotConnected;
    }
    if (section < 0 || section > 7) {
        return kBootBadArgument;
    }
    for (int slot = 0; slot < deviceCount; ++slot) {
        uint8_t* parameters = PrepareCommand(kBeginTransfer);
        parameters[0] = static_cast<uint8_t>(AreaCodeOf(section));
        WriteBigEndian32(parameters + 1, address);
        WriteBigEndian32(parameters + 5, length);
        if (const int result = Transact(slot); result != kBootOk) {
            return result;
        }
        if (replyBlock[0] != kStatusTransferStarted) {
            return Fail(slot, kBootUnexpectedStatus);
        }
    }
    return kBootOk;
}

int BootProtocol::SendChunk(const uint8_t* bytes, int count, int expectedStatus) {
    int result = kBootOk;
    int written = 0;
    for (; written < deviceCount; ++written) {
        int done = 0;
        if (!devices[written].Write(bytes, count, done) || done != count) {
            result = Fail(written, kBootWriteFailed);
            break;
        }
    }
    for (int slot = 0; slot < written; ++slot) {
        ReadStatusInto(slot, expectedStatus, result);
    }
    return result;
}

int BootProtocol::AwaitStatus(int expectedStatus) {
    int result = kBootOk;
    for (int slot = 0; slot < deviceCount; ++slot) {
        ReadStatusInto(slot, expectedStatus, result);
    }
    return result;
}

// Reads one reply of a machine; a failed read (4) or another status (5) becomes the
// result unless an earlier machine already failed.
void BootProtocol::ReadStatusInto(int slot, int expectedStatus, int& result) {
    const int read = ReadReply(slot, false);
    const int outcome = read != kBootOk                   ? read
                        : replyBlock[0] != expectedStatus ? Fail(slot, kBootUnexpectedStatus)
                                                          : kBootOk;
    if (result == kBootOk) {
        result = outcome;
    }
}

int BootProtocol::ActivateSections(LoadFile& loadFile, std::array<bool, 8> selection) {
    if (!connected) {
        return kBootNotConnected;
    }
    selection[3] = false;
    uint8_t* entry = PrepareCommand(kActivate);
    for (int section : kActivationSections) {
        const SectionInfo info = loadFile.GetSection(section);
        if (selection[section] && info.Present) {
            uint16_t crc = static_cast<uint16_t>(info.Crc);
            uint32_t address = 0;
            if (section == kUserDiskSection) {
                crc = userDiskCrc;
                address = kDiskAddress + loadFile.GetSection(kSystemDiskSection).Length;
            } else if (section == kSystemDiskSection) {
                crc = systemDiskCrc;
                address = kDiskAddress;
            } else if (section == kApplicationSection) {
                address = kApplicationAddress;
            }
            WriteBigEndian16(entry, crc);
            WriteBigEndian32(entry + 2, address);
            WriteBigEndian32(entry + 6, info.Length);
        }
        entry += 10;
    }
    int result = kBootOk;
    for (int slot = 0; slot < deviceCount; ++slot) {
        const int transacted = Transact(slot);
        if (transacted != kBootOk) {
            if (result == kBootOk) {
                result = transacted;
            }
        } else if (replyBlock[0] != kStatusActivated &&
                   replyBlock[0] != kStatusActivatedAlternative) {
            Fail(slot, kBootActivationRefused);
            if (result == kBootOk) {
                result = kBootActivationRefused;
            }
        }
    }
    return result;
}

} // namespace fernwick
