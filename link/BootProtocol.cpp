/*
 * Carries out operations on the attached machines as exchanges of 64-byte blocks and turns their
 * outcomes into result codes. A command is built in the shared commandBlock and sent by Transact,
 * and its answer must be taken from the shared replyBlock before the next exchange overwrites it.
 * Connect comes first: it fills the slots and their DeviceInfo, which the capability queries then
 * read without talking to a machine. A machine's failure is noted by Fail, which keeps the first
 * one, while Leaves lets the UpdateRun decide whether a command may go on with the others.
 */
#include "link/BootProtocol.h"

#include "link/BootProtocolCodes.h"
#include "link/ProgressHandler.h"
#include "package/ByteOrder.h"
#include "package/LoadFile.h"
#include "platform/os/Clock.h"

#include <algorithm>
#include <cstring>

namespace fernwick {

using namespace boot;

namespace {

// Activation table: the sections in the order of its six entries.
constexpr int kActivationSections[6] = {4, 3, 5, 6, 0, 7};

} // namespace

// A machine without the extended reply has only capabilities 5 and 7, the same two that disk
// layout 1 gives. Otherwise layout 2 gives 8 in their place, and exactly one of 9 and 10 holds.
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

// Walks the reply with a running position, since the boot version takes one byte or four and
// shifts all that follows. The furthest read stays below offset 45 of 64: 17 + 4 (version) + 2
// (flags) + 8 (extras) + 5 (marker) + 1 (revision) + 8 (lengths). Resetting info first leaves
// defaults wherever a marker is absent.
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
        // The two bytes tested after the 1 are read below as the updater flag and the disk layout,
        // so this form yields layout 1. A four-byte version below 0x01000000 begins with 0 and
        // does not match.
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

// Zeroing the block keeps the previous command's parameters out of this one. The returned pointer
// is to byte 1 of the shared block, so parameters must be filled in before the next
// PrepareCommand.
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
                    : updateHandler != nullptr ? ReadWatched(slot, read)
                                               : device.Read(replyBlock.data(), kBlockBytes, read);
    return ok && read == static_cast<int>(kBlockBytes) ? kBootOk : Fail(slot, kBootReadFailed);
}

// Repeats reads of at most one slice until something other than silence comes back or the overall
// limit is used up. The handler hears the total time waited after each quiet slice, about 1000,
// 2000, 3000 ms and so on; the last slice is cut to what is left.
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
        // With a slice of 1000 ms, a failure after 20 ms ends the wait and one after 700 ms is
        // taken as silence. A read that delivered some bytes is never silence.
        if (!quiet) {
            // A time of 0 tells the handler that a silence reported earlier is over.
            if (silent && ok) {
                updateHandler->OnMachineSilent(slot, 0);
            }
            return ok;
        }
        silent = true;
        updateHandler->OnMachineSilent(slot, now - start);
    }
}

int BootProtocol::Fail(int slot, int code) {
    // The first failure stays, so one noted by ReadReply survives when Leaves later passes a code
    // for the same machine.
    if (slot >= 0 && slot < kMaxMachines && code != kBootOk && machineFailures[slot] == kBootOk) {
        machineFailures[slot] = code;
    }
    return code;
}

bool BootProtocol::Leaves(int slot, int code) {
    Fail(slot, code);
    if (!run.Active()) {
        return false;
    }
    // The handle is closed and the handler told only when TakeOut reports true, but an active run
    // goes on with the others either way.
    if (run.TakeOut(slot, code)) {
        devices[slot].Close();
        if (updateHandler != nullptr) {
            updateHandler->OnMachineLeft(slot, run.StopOf(slot));
        }
    }
    return true;
}

int BootProtocol::MachineFailure(int machine) const {
    return machine >= 0 && machine < kMaxMachines ? machineFailures[machine] : kBootBadArgument;
}

// The order of the checks matters: a machine that left keeps its own code even when the run
// completed for the others, and updateResult is the last resort.
int BootProtocol::MachineResult(int machine, int updateResult) const {
    if (machine < 0 || machine >= deviceCount) {
        return kBootBadArgument;
    }
    if (!run.IsIn(machine)) {
        return run.StopOf(machine).code;
    }
    if (run.Completed()) {
        return kBootOk;
    }
    return run.Failure() != kBootOk ? run.Failure() : updateResult;
}

int BootProtocol::Transact(int slot) {
    const int written = WriteCommand(slot, false);
    return written != kBootOk ? written : ReadReply(slot, false);
}

// Each call replaces the whole set, so after Connect it describes the machine in the last slot;
// DeviceHasCapability answers for a single machine.
void BootProtocol::SetCapabilitiesFrom(const DeviceInfo& info) {
    for (int index = 0; index < kCapabilityCount; ++index) {
        capabilities[index] = CapabilityOf(info, index);
    }
}

int BootProtocol::Identify(int slot, const std::string& path) {
    PrepareCommand(kReadInfo);
    CK09USBDev& device = devices[slot];
    device.Close();
    if (!device.OpenPath(path)) {
        return kBootWriteFailed;
    }
    int result = WriteCommand(slot, true);
    if (result == kBootOk) {
        result = ReadReply(slot, true);
    }
    if (result == kBootOk && replyBlock[0] != kStatusInfo) {
        result = kBootUnexpectedStatus;
    }
    if (result != kBootOk) {
        device.Close();
        return result;
    }
    DecodeDeviceInfo(replyBlock.data(), deviceInfos[slot]);
    SetCapabilitiesFrom(deviceInfos[slot]);
    device.Close();
    return device.OpenPath(path) ? kBootOk : kBootWriteFailed;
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
    // Slots fill from 0 without gaps: with a maximum of 10 and Open failing at slot 3, slots 0 to
    // 2 are used. If one of them then cannot be identified, the whole connection is given up.
    while (opened < maximum && devices[opened].Open(opened)) {
        ++opened;
    }
    if (opened == 0) {
        return kBootNoMachine;
    }
    int result = kBootOk;
    for (int slot = 0; slot < opened && result == kBootOk; ++slot) {
        // Identified through the path the first open found, so that the slot
        // keeps its machine whatever else appears meanwhile.
        const std::string path = devices[slot].OpenedPath();
        result = Identify(slot, path);
    }
    if (result != kBootOk) {
        for (int slot = 0; slot < maximum; ++slot) {
            devices[slot].Close();
        }
        return result;
    }
    deviceCount = opened;
    connected = true;
    run.Reset(deviceCount);
    return kBootOk;
}

// The machine count, infos, failures and run survive, so MachineFailure and MachineResult can
// still be asked afterwards; Reset clears them.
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
    run.Reset(0);
    commandBlock.fill(0);
    replyBlock.fill(0);
}

// The set starts out all true, so the connected check keeps an unconnected protocol from claiming
// every capability.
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

// The commands below go to every machine in slot order, skipping machines that
// have left an update. Outside an update the first machine that fails ends the
// command with its code (ReadDeviceInfo, ReadApplicationVersions, SetTransferMode,
// BeginTransfer, SendChunk's writes) or is the result while the others are still
// addressed (CheckVersion, AwaitStatus, ActivateSections). During an update a
// machine that fails leaves it and the command goes on with the others; its
// result is then a failure of the command itself only.

int BootProtocol::TransactExpecting(int slot, uint8_t status) {
    // The status counts only after a complete exchange, since replyBlock may still hold another
    // machine's answer after a failed one. A mismatch is not noted here; the callers do that
    // through Leaves.
    const int outcome = Transact(slot);
    return outcome == kBootOk && replyBlock[0] != status ? kBootUnexpectedStatus : outcome;
}

template <typename Exchange>
int BootProtocol::EachMachineInTurn(Exchange exchange) {
    for (int slot = 0; slot < deviceCount; ++slot) {
        if (!run.IsIn(slot)) {
            continue;
        }
        // If machine 1 of three fails, machine 2 is still addressed during an update but not
        // outside one. During an update the result is 0 even when every machine has left, so the
        // run tells who is still in.
        if (const int outcome = exchange(slot); outcome != kBootOk && !Leaves(slot, outcome)) {
            return outcome;
        }
    }
    return kBootOk;
}

// infos, when given, needs room for one entry per connected machine; entries of machines that are
// skipped or fail are not touched. The capability set stays as Connect left it.
int BootProtocol::ReadDeviceInfo(DeviceInfo* infos) {
    if (!connected) {
        return kBootNotConnected;
    }
    return EachMachineInTurn([&](int slot) {
        PrepareCommand(kReadInfo);
        const int outcome = TransactExpecting(slot, kStatusInfo);
        if (outcome == kBootOk) {
            DecodeDeviceInfo(replyBlock.data(), deviceInfos[slot]);
            if (infos != nullptr) {
                infos[slot] = deviceInfos[slot];
            }
        }
        return outcome;
    });
}

int BootProtocol::ReadApplicationVersions(int* versions) {
    if (!connected) {
        return kBootNotConnected;
    }
    return EachMachineInTurn([&](int slot) {
        PrepareCommand(kReadApplicationVersion);
        const int outcome = TransactExpecting(slot, kStatusApplicationVersion);
        if (outcome == kBootOk && versions != nullptr) {
            versions[slot] = static_cast<int>(ReadBigEndian32(replyBlock.data() + 1));
        }
        return outcome;
    });
}

// Mode 2 is sent as 2 and every other nonzero mode as 0, so mode 1 goes out as parameter 0 while
// transferMode keeps 1. Byte 1 of the reply must be 1 for the mode to count as accepted.
int BootProtocol::SetTransferMode(int mode) {
    if (!connected) {
        return kBootNotConnected;
    }
    if (mode == 0) {
        return kBootBadArgument;
    }
    const int result = EachMachineInTurn([&](int slot) {
        uint8_t* parameters = PrepareCommand(kSelectTransferMode);
        parameters[0] = mode == 2 ? 2 : 0;
        const int outcome = TransactExpecting(slot, kStatusTransferMode);
        return outcome == kBootOk && replyBlock[1] != 1 ? kBootModeNotAccepted : outcome;
    });
    if (result == kBootOk) {
        transferMode = mode;
    }
    return result;
}

int BootProtocol::WriteVersion(int machine, const MachineVersion* version) {
    if (!connected) {
        return kBootNotConnected;
    }
    if (machine < 0 || machine >= deviceCount || version == nullptr) {
        return kBootBadArgument;
    }
    if (!run.IsIn(machine)) {
        return kBootOk;
    }
    uint8_t* parameters = PrepareCommand(kStoreVersion);
    for (int word = 0; word < 4; ++word) {
        WriteBigEndian16(parameters + 2 * word, (*version)[word]);
    }
    int outcome = TransactExpecting(machine, kStatusVersionStored);
    if (outcome == kBootOk && replyBlock[1] != 1) {
        outcome = kBootRefused;
    }
    if (outcome != kBootOk) {
        return Leaves(machine, outcome) ? kBootOk : outcome;
    }
    deviceInfos[machine].Version = *version;
    return kBootOk;
}

// Leaves is not called here: a machine that fails the check is noted but stays in the run. A
// failed exchange replaces any earlier result, a wrong status replaces only 0 or a refused
// version, and a refused version replaces only 0. If slot 0 refuses the version (7), slot 1 sends
// a wrong status (5) and slot 2 does not answer (4), the result goes 7, 5, 4.
int BootProtocol::CheckVersion(const MachineVersion& version) {
    if (!connected) {
        return kBootNotConnected;
    }
    int result = kBootOk;
    for (int slot = 0; slot < deviceCount; ++slot) {
        if (!run.IsIn(slot)) {
            continue;
        }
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
    return EachMachineInTurn([&](int slot) {
        uint8_t* parameters = PrepareCommand(kBeginTransfer);
        parameters[0] = static_cast<uint8_t>(AreaCodeOf(section));
        WriteBigEndian32(parameters + 1, address);
        WriteBigEndian32(parameters + 5, length);
        return TransactExpecting(slot, kStatusTransferStarted);
    });
}

// Works in two passes, writing to all machines before reading any status, so that they take the
// chunk side by side. Waiting for each reply before the next write would add up their times.
int BootProtocol::SendChunk(const uint8_t* bytes, int count, int expectedStatus) {
    int result = kBootOk;
    // Marks who owes a reply. When a write fails outside an update, the machines already written
    // to are still read, or their replies would be taken for the answer to a later command.
    std::array<bool, kMaxMachines> written{};
    for (int slot = 0; slot < deviceCount; ++slot) {
        if (!run.IsIn(slot)) {
            continue;
        }
        int done = 0;
        if (devices[slot].Write(bytes, count, done) && done == count) {
            written[slot] = true;
        } else if (!Leaves(slot, kBootWriteFailed)) {
            result = kBootWriteFailed;
            break;
        }
    }
    for (int slot = 0; slot < deviceCount; ++slot) {
        if (written[slot] && run.IsIn(slot)) {
            ReadStatusInto(slot, expectedStatus, result);
        }
    }
    return result;
}

int BootProtocol::AwaitStatus(int expectedStatus) {
    int result = kBootOk;
    for (int slot = 0; slot < deviceCount; ++slot) {
        if (run.IsIn(slot)) {
            ReadStatusInto(slot, expectedStatus, result);
        }
    }
    return result;
}

// Reads one reply of a machine; a failed read (4) or another status (5) becomes the
// result unless an earlier machine already failed, or the machine leaves the update.
void BootProtocol::ReadStatusInto(int slot, int expectedStatus, int& result) {
    int outcome = ReadReply(slot, false);
    if (outcome == kBootOk && replyBlock[0] != expectedStatus) {
        outcome = kBootUnexpectedStatus;
    }
    // Leaves stands before the test of result, so that a machine failing after another one is
    // still noted and taken out.
    if (outcome != kBootOk && !Leaves(slot, outcome) && result == kBootOk) {
        result = outcome;
    }
}

// Builds one table and sends the same block to each machine. Six entries of 10 bytes (CRC 2,
// address 4, length 4) fill bytes 1 to 60, and the place tells the section: section 5 is third in
// kActivationSections and so has bytes 21 to 30. The disk CRCs are those last given to
// SetDiskCrcs, which has to be called before.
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
                // The user disk follows the system disk directly: after a system disk of 0x100000
                // bytes it starts at 0xA00000. That length counts even when the system disk is not
                // selected.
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
        // Moves on for skipped sections too; their ten bytes stay 0 from PrepareCommand and later
        // entries keep their places.
        entry += 10;
    }
    int result = kBootOk;
    for (int slot = 0; slot < deviceCount; ++slot) {
        if (!run.IsIn(slot)) {
            continue;
        }
        int outcome = Transact(slot);
        if (outcome == kBootOk && replyBlock[0] != kStatusActivated &&
            replyBlock[0] != kStatusActivatedAlternative) {
            outcome = kBootActivationRefused;
        }
        if (outcome != kBootOk && !Leaves(slot, outcome) && result == kBootOk) {
            result = outcome;
        }
    }
    return result;
}

} // namespace fernwick
