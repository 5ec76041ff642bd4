/*
 * Runs a whole firmware update over the connected machines. Run checks the load files, does the
 * optional boot update with its two restarts, then writes the main sections and activates them
 * together. Each section goes through WriteSection, which sends it chunk by chunk and then waits
 * until the machines have stored it. The protocol object holds the shared state: the devices, the
 * transfer buffer and the UpdateRun. Before each phase the run's point is set, so that a machine
 * leaving there is recorded with the right place. GoesOn guards the steps and stops them once the
 * update fails or no machine is left.
 */
#include "link/UpdateSequence.h"

#include "link/BootProtocolCodes.h"
#include "link/ProgressHandler.h"
#include "package/ByteOrder.h"
#include "package/LoadFile.h"
#include "platform/os/Clock.h"

#include <algorithm>
#include <limits>
#include <new>

namespace fernwick {

using namespace boot;

namespace {

constexpr int64_t kIdlePassMilliseconds = 100;
constexpr int64_t kRestartWaitMilliseconds = 3000;
// Counts every wait of WaitForRestart, the three before the first look included: 20 waits of 3
// seconds are 60 seconds, with at most 17 looks.
constexpr int kRestartWaits = 20;
constexpr int kCompletionSteps = 100;

// The weights say how much storing a byte counts against sending it. With 3.086, storing makes up
// 3.086 / 4.086, about 75 percent, of the section's progress; with 46.406 it is about 98 percent.
constexpr float kWeightPreparation = 3.086f;
constexpr float kWeightBoot = 3.534f;
constexpr float kWeightTct = 23.336f;
constexpr float kWeightSystemDisk = 2.588f;
constexpr float kWeightUserDisk = 2.45f;
constexpr float kWeightApplication = 2.906f;
constexpr float kWeightAuxiliary = 1.0f;
constexpr float kWeightCoProcessor = 46.406f;

bool IsDisk(int section) {
    return section == kUserDiskSection || section == kSystemDiskSection;
}

} // namespace

int BootProtocol::UpdateFirmware(LoadFile* bootFile, LoadFile* mainFile, ProgressHandler& handler,
                                 bool includeUserDisk, const MachineVersion* version) {
    return UpdateSequence(*this, handler).Run(bootFile, mainFile, includeUserDisk, version);
}

// A fixed base plus the time the section takes at the slowest accepted rate, so larger sections
// are given longer.
int64_t UpdateSequence::StoringLimitMilliseconds(uint32_t sectionLength) {
    return kStoringBaseLimitMilliseconds + sectionLength / kStoringMinimumBytesPerMillisecond;
}

UpdateSequence::UpdateSequence(BootProtocol& protocol_, ProgressHandler& handler_)
    : protocol(protocol_), handler(handler_) {}

// The result alone does not tell enough: a step can return kBootOk although its last machine has
// left, as AwaitSectionStored does. The count catches that case.
bool UpdateSequence::GoesOn(int result) const {
    return result == kBootOk && protocol.run.Count() > 0;
}

int UpdateSequence::Run(LoadFile* bootFile, LoadFile* mainFile, bool includeUserDisk,
                        const MachineVersion* version) {
    UpdateRun& run = protocol.run;
    protocol.machineFailures.fill(kBootOk);
    // Begun before the checks below, so that a failed check is recorded in this run and not in the
    // one before. Without a connection the run has no machines.
    run.Begin(protocol.connected ? protocol.deviceCount : 0);
    // A machine is found again after a restart by the path it was opened by: its
    // model's product id and its instance (serial or USB port).
    for (int slot = 0; slot < kMaxMachines; ++slot) {
        // Copied now, because Close empties the opened path and WaitForRestart closes the devices
        // before it needs the path again.
        identities[slot] = slot < protocol.deviceCount ? protocol.devices[slot].OpenedPath() : "";
    }
    // The handler hears of machines that keep it waiting or leave, for as long as
    // the update runs; the run says at its end whether it got there.
    bool completed = false;
    // Its destructor runs on every return below, so no path leaves the handler pointer behind or
    // the run active. It is declared after completed and therefore destroyed before it.
    struct Scope {
        BootProtocol& protocol;
        bool& completed;
        ~Scope() {
            protocol.updateHandler = nullptr;
            protocol.run.End(completed);
        }
    } scope{protocol, completed};
    protocol.updateHandler = &handler;
    // Hands back the first failure of the run, which can be the code of a machine that left
    // earlier and not the code given here.
    const auto fail = [&run](int code) {
        run.Fail(code);
        return run.FirstFailure();
    };

    // The 1 is the completion step. A boot update adds two sections and two restarts, the main
    // file three numbered sections, and the user disk and the tct section one each: at most 1 + 4
    // + 3 + 1 + 1 = 10.
    int steps = 1;
    bool bootUpdate = false;
    if (bootFile != nullptr) {
        if (bootFile->GetFormat() != 2) {
            return fail(kBootSectionsMissing);
        }
        // A boot file of format 2 that lacks one of the two sections is no failure: the boot
        // update is left out and the main sections are still written.
        bootUpdate = bootFile->GetSection(kApplicationSection).Present &&
                     bootFile->GetSection(kBootSection).Present;
        steps += bootUpdate ? 4 : 0;
    }
    const auto present = [&](int section) {
        return mainFile != nullptr && mainFile->GetSection(section).Present;
    };
    // All five are required, whatever includeUserDisk says. A null mainFile fails here too, which
    // is why the code below can dereference it without a test.
    if (!(present(6) && present(5) && present(4) && present(1) && present(0))) {
        return fail(kBootSectionsMissing);
    }
    const bool tct = present(kTctSection);
    steps += 3 + (includeUserDisk ? 1 : 0) + (tct ? 1 : 0);
    handler.SetStepCount(steps);
    if (!protocol.connected) {
        return fail(kBootNotConnected);
    }

    int result = kBootOk;
    // The boot update takes two rounds. The first sends and activates the boot file's application
    // section and waits for machines with CapBootUpdaterActive; only then is the boot section sent
    // and activated, and the machines must come back with CapBootUpdaterInactive.
    if (bootUpdate) {
        result = WriteSection(kApplicationSection, *bootFile, kWeightPreparation, true, true);
        handler.OnRestart();
        if (GoesOn(result)) {
            std::array<bool, 8> selection{};
            selection[kApplicationSection] = true;
            result = Activate(*bootFile, selection, kApplicationSection, true);
        }
        if (GoesOn(result)) {
            result = WaitForRestart(CapBootUpdaterActive);
        }
        if (GoesOn(result)) {
            result = WriteSection(kBootSection, *bootFile, kWeightBoot, true, true);
        }
        handler.OnRestart();
        if (GoesOn(result)) {
            std::array<bool, 8> selection{};
            selection[kBootSection] = true;
            result = Activate(*bootFile, selection, kBootSection, true);
        }
        if (GoesOn(result)) {
            result = WaitForRestart(CapBootUpdaterInactive);
        }
        // Has to follow the last restart of the boot update, because WaitForRestart puts the
        // transfer mode back to 1.
        if (GoesOn(result) && !protocol.HasCapability(CapDefaultTransferMode)) {
            run.At(UpdatePhase::TransferMode);
            result = protocol.SetTransferMode(2);
        }
    }
    if (GoesOn(result) && version != nullptr) {
        run.At(UpdatePhase::VersionWords);
        // The test is repeated for each machine, since one write can fail the update or leave it
        // without machines.
        for (int machine = 0; machine < protocol.deviceCount && GoesOn(result); ++machine) {
            if (run.IsIn(machine)) {
                result = protocol.WriteVersion(machine, version);
            }
        }
    }
    const struct {
        int section;
        float weight;
        bool wanted;
    } plan[] = {
        {kTctSection, kWeightTct, tct},
        {kSystemDiskSection, kWeightSystemDisk, true},
        {kUserDiskSection, kWeightUserDisk, includeUserDisk},
        {kApplicationSection, kWeightApplication, true},
        {kAuxiliarySection, kWeightAuxiliary, true},
        {kCoProcessorSection, kWeightCoProcessor, true},
    };
    for (const auto& step : plan) {
        if (GoesOn(result) && step.wanted) {
            result = WriteSection(step.section, *mainFile, step.weight, false, false);
        }
    }
    // A code here ends the update for the machines still in it, so it goes into the run through
    // fail. When every machine has left, each already has its own stop, and the run's Failure
    // stays 0.
    if (result != kBootOk) {
        return fail(result);
    }
    if (run.Count() == 0) {
        // Every machine has left: there is nothing to activate.
        return run.FirstFailure();
    }

    handler.OnCompleting();
    std::array<bool, 8> selection{};
    selection[kCoProcessorSection] = true;
    selection[kAuxiliarySection] = true;
    selection[kApplicationSection] = true;
    selection[kSystemDiskSection] = true;
    selection[kUserDiskSection] = includeUserDisk;
    selection[kTctSection] = tct;
    // One activation covers several sections, so the point carries -1 as its section. The result
    // is kept until the wait below is over.
    const int activated = Activate(*mainFile, selection, -1, false);
    // The machines still in take the new firmware in; the time they are given is
    // waited once, also when the activation failed.
    for (int step = 0; step < kCompletionSteps; ++step) {
        // 100 passes of 100 ms give 10 seconds, shown as 0 to 99 percent.
        handler.ShowPercent(step);
        CurrentClock().Sleep(kIdlePassMilliseconds);
    }
    if (activated != kBootOk) {
        return fail(activated);
    }
    // Set also when some machines left on the way. The value returned is then the first machine's
    // code, not kBootOk, so a caller has to ask Completed() whether the update reached its end.
    completed = true;
    return run.FirstFailure();
}

// Sends one section and waits until it is stored. Once BeginSection has been called, EndSection
// follows whatever the result; a missing connection or an unknown section returns before both.
int UpdateSequence::WriteSection(int section, LoadFile& file, float weight, bool preparing,
                                 bool bootFile) {
    const SectionInfo info = file.GetSection(section);
    if (!protocol.connected) {
        return kBootNotConnected;
    }
    uint32_t address = 0;
    switch (section) {
    case kApplicationSection:
        address = kApplicationAddress;
        break;
    case kSystemDiskSection:
        address = kDiskAddress;
        break;
    case kUserDiskSection:
        // The user disk lies directly behind the system disk, so its address depends on the system
        // disk's length in the same file: with a length of 0x200000 it starts at kDiskAddress +
        // 0x200000.
        address = kDiskAddress + file.GetSection(kSystemDiskSection).Length;
        break;
    case kCoProcessorSection:
    case kAuxiliarySection:
    case kBootSection:
    case kTctSection:
        address = 0;
        break;
    default:
        return kBootBadArgument;
    }
    handler.BeginSection(section, static_cast<int>(info.Length), weight, preparing);
    protocol.run.At(UpdatePhase::Transfer, section, bootFile);
    int result = TransferSection(section, address, file);
    if (GoesOn(result)) {
        protocol.run.At(UpdatePhase::Storing, section, bootFile);
        result = AwaitSectionStored(section, file);
    }
    handler.EndSection();
    return result;
}

int UpdateSequence::TransferSection(int section, uint32_t address, LoadFile& file) {
    const SectionInfo info = file.GetSection(section);
    if (!info.Present) {
        return kBootBadArgument;
    }
    // Allocated by the first transfer and kept in the protocol for later ones. It has the larger
    // of the two sizes, because disks fill it by blocks and other sections by chunks.
    std::unique_ptr<uint8_t[]>& transferBuffer = protocol.transferBuffer;
    if (!transferBuffer) {
        transferBuffer.reset(new (std::nothrow) uint8_t[std::max(kBlockSize, kChunkSize)]);
        if (!transferBuffer) {
            return kBootNoMemory;
        }
    }
    uint8_t* const buffer = transferBuffer.get();
    handler.OnTransferStart();
    int result = protocol.BeginTransfer(section, address, info.Length);
    uint16_t crc = 0;
    uint32_t position = info.Offset;
    uint32_t sent = 0;
    uint32_t buffered = 0;
    uint32_t taken = 0;
    while (GoesOn(result) && sent < info.Length) {
        // Both counts start at 0, so the first pass reads; after that the file is read again only
        // when the buffer has been sent completely.
        if (taken == buffered) {
            if (IsDisk(section)) {
                // Disk sections are read in whole blocks, with the checksum handed along from
                // block to block; a shorter block counts as a load file failure.
                buffered = file.ReadBlock(position, protocol.transferMode, buffer, &crc);
                if (buffered != kBlockSize) {
                    result = kBootLoadFileFailed;
                    break;
                }
            } else {
                // The last read takes just the rest: a section of two and a half chunks is read as
                // one, one and a half.
                buffered = std::min(kChunkSize, info.Length - sent);
                if (file.Read(position, buffered, buffer) != buffered) {
                    result = kBootLoadFileFailed;
                    break;
                }
            }
            position += buffered;
            taken = 0;
        }
        const uint32_t chunk = std::min(kChunkSize, buffered - taken);
        result = protocol.SendChunk(buffer + taken, static_cast<int>(chunk), kStatusChunkTaken);
        if (result != kBootOk) {
            break;
        }
        taken += chunk;
        sent += chunk;
        // Moved on only after the chunk went through, so a machine that leaves during a chunk is
        // recorded with the share sent before it.
        protocol.run.Sent(sent, info.Length);
        handler.OnTransferProgress(static_cast<int>(sent));
    }
    handler.OnTransferEnd();
    // Reached after a broken transfer too, so the stored value belongs to a complete disk only
    // when the result is kBootOk.
    if (section == kUserDiskSection) {
        protocol.userDiskCrc = crc;
    } else if (section == kSystemDiskSection) {
        protocol.systemDiskCrc = crc;
    }
    return result;
}

// Ends when every machine still in the update said it stored the section. A
// machine that goes quiet, sends something else, or is still storing when the
// section's limit has passed leaves the update; the others go on storing.
int UpdateSequence::AwaitSectionStored(int section, LoadFile& file) {
    UpdateRun& run = protocol.run;
    if (const int ended = protocol.AwaitStatus(kStatusTransferEnded); !GoesOn(ended)) {
        return ended;
    }
    handler.OnStoreStart();
    Clock& clock = CurrentClock();
    const uint32_t length = file.GetSection(section).Length;
    const int64_t startedAt = clock.NowMilliseconds();
    const int64_t limit = StoringLimitMilliseconds(length);
    std::array<uint32_t, kMaxMachines> stored{};
    std::array<bool, kMaxMachines> done{};
    std::array<int64_t, kMaxMachines> lastHeard{};
    // Silence is measured for each machine from its own last message, starting now; the limit
    // above is measured once for the whole section.
    lastHeard.fill(clock.NowMilliseconds());
    bool cancelled = false;
    const auto allDone = [&] {
        for (int slot = 0; slot < protocol.deviceCount; ++slot) {
            // Machines that have left do not count as unfinished, so the loop also ends when the
            // last one leaves.
            if (run.IsIn(slot) && !done[slot]) {
                return false;
            }
        }
        return true;
    };
    // The progress shows what the first machine still in has stored.
    int shown = run.First();
    const auto showStored = [&](int slot) {
        handler.OnStoreProgress(
            static_cast<int>(std::min<uint32_t>(stored[slot], std::numeric_limits<int>::max())));
    };
    while (!allDone() && !cancelled) {
        // Catches a machine that keeps reporting progress and so never reaches the silence limit.
        if (clock.NowMilliseconds() - startedAt > limit) {
            TakeOutUnfinished(done, kBootUnexpectedMessage);
            break;
        }
        bool anyReady = false;
        for (int slot = 0; slot < protocol.deviceCount; ++slot) {
            if (!run.IsIn(slot) || done[slot]) {
                continue;
            }
            UsbChannel* channel = protocol.devices[slot].GetHandle();
            // Only a channel with something to read is read, so a quiet machine does not hold up
            // the others.
            if (channel == nullptr || !channel->IsReadable()) {
                const int64_t silent = clock.NowMilliseconds() - lastHeard[slot];
                if (silent > kStoringSilenceLimitMilliseconds) {
                    protocol.Leaves(slot, kBootReadFailed);
                } else {
                    handler.OnMachineSilent(slot, silent);
                }
                continue;
            }
            anyReady = true;
            if (protocol.ReadReply(slot, false) != kBootOk) {
                protocol.Leaves(slot, kBootReadFailed);
                continue;
            }
            const std::array<uint8_t, kBlockBytes>& message = protocol.replyBlock;
            lastHeard[slot] = clock.NowMilliseconds();
            handler.OnMachineSilent(slot, 0);
            if (message[0] == kStatusStored) {
                done[slot] = true;
                handler.OnMachineStored(slot);
            } else if (message[0] == kStatusStoring) {
                // Each message adds a step to the sum: the count in its bytes 1 to 4, or else a
                // fixed 524288 or 131072 bytes. For a section of 1000000 bytes in steps of 131072,
                // seven messages give 917504 and the eighth is cut from 1048576 to 1000000.
                const uint64_t step = protocol.DeviceHasCapability(slot, CapCountsStoredBytes)
                                          ? ReadBigEndian32(message.data() + 1)
                                      : protocol.DeviceHasCapability(slot, CapLargeProgressSteps)
                                          ? 524288
                                          : 131072;
                // A machine reports no more than the section holds.
                stored[slot] =
                    static_cast<uint32_t>(std::min<uint64_t>(stored[slot] + step, length));
                if (slot == shown) {
                    showStored(slot);
                }
            } else {
                protocol.Leaves(slot, kBootUnexpectedMessage);
            }
            if (handler.IsCancelRequested()) {
                cancelled = true;
            }
        }
        if (run.First() != shown && run.First() >= 0) {
            // The machine the progress followed has left: it follows the next one.
            shown = run.First();
            showStored(shown);
        }
        // Pauses only when no machine had a message, so waiting messages are taken without delay.
        if (!anyReady) {
            clock.Sleep(kIdlePassMilliseconds);
        }
    }
    handler.OnStoreEnd();
    // Machines that left have their own codes in the run; the caller sees an empty run through
    // GoesOn.
    return kBootOk;
}

void UpdateSequence::TakeOutUnfinished(const std::array<bool, kMaxMachines>& done, int code) {
    for (int slot = 0; slot < protocol.deviceCount; ++slot) {
        if (protocol.run.IsIn(slot) && !done[slot]) {
            protocol.Leaves(slot, code);
        }
    }
}

int UpdateSequence::Activate(LoadFile& file, std::array<bool, 8> selection, int section,
                             bool bootFile) {
    protocol.run.At(UpdatePhase::Activation, section, bootFile);
    return protocol.ActivateSections(file, selection);
}

// Waits until every machine still in has come back and shows the capability that marks the awaited
// state. Machines that do not make it within the waits leave the update; the result stays kBootOk,
// and the caller finds out through GoesOn whether any are left.
int UpdateSequence::WaitForRestart(int capability) {
    UpdateRun& run = protocol.run;
    if (!protocol.connected) {
        return kBootNotConnected;
    }
    run.At(UpdatePhase::Restart);
    handler.ShowPercent(0);
    // What the machines did before the restart stays theirs; the attempts to
    // reach them while they restart are not failures of theirs.
    const std::array<int, kMaxMachines> failures = protocol.machineFailures;
    int waits = 0;
    const auto wait = [&] {
        CurrentClock().Sleep(kRestartWaitMilliseconds);
        ++waits;
        // The bar is full after 6 waits although up to 20 are made: 3 waits show 50 percent, 6 and
        // more show 100.
        handler.ShowPercent(std::min(waits * 100 / 6, 100));
    };
    for (int i = 0; i < 3; ++i) {
        wait();
    }
    // Before the first look the machines still read as they did before the
    // restart. A machine that is back keeps its handle and is not asked again
    // while the others are waited for.
    std::array<bool, kMaxMachines> back{};
    const auto allBack = [&] {
        bool all = true;
        for (int slot = 0; slot < protocol.deviceCount; ++slot) {
            all = all && (!run.IsIn(slot) || back[slot]);
        }
        return all;
    };
    for (int slot = 0; slot < protocol.deviceCount; ++slot) {
        // A machine that already reads as having the capability is neither closed nor opened
        // again. If that holds for all, the loop is skipped and looked stays false.
        back[slot] = run.IsIn(slot) && protocol.DeviceHasCapability(slot, capability);
    }
    bool looked = false;
    while (!allBack() && waits < kRestartWaits) {
        looked = true;
        for (int slot = 0; slot < protocol.deviceCount; ++slot) {
            if (run.IsIn(slot) && !back[slot]) {
                // Closed before the wait, so that no handle from before the restart is held while
                // the machine goes away and returns.
                protocol.devices[slot].Close();
            }
        }
        wait();
        for (int slot = 0; slot < protocol.deviceCount; ++slot) {
            if (!run.IsIn(slot) || back[slot]) {
                continue;
            }
            // An answer alone is not enough: a machine that answers without the capability is
            // closed and asked again in the next round.
            back[slot] = protocol.Identify(slot, identities[slot]) == kBootOk &&
                         protocol.DeviceHasCapability(slot, capability);
            if (!back[slot]) {
                protocol.devices[slot].Close();
            }
        }
    }
    protocol.machineFailures = failures;
    for (int slot = 0; slot < protocol.deviceCount; ++slot) {
        if (run.IsIn(slot) && !back[slot]) {
            // The same code stands for a machine that never answered and for one that answered
            // without the capability.
            protocol.Leaves(slot, kBootRefused);
        }
    }
    // As after a connection, the scan-wide capabilities are those of the last
    // machine read: the last one still in.
    int last = -1;
    for (int slot = 0; slot < protocol.deviceCount; ++slot) {
        last = run.IsIn(slot) ? slot : last;
    }
    // Without a look no machine was identified again, so the capabilities are left as they are.
    if (last >= 0 && looked) {
        protocol.SetCapabilitiesFrom(protocol.deviceInfos[last]);
    }
    if (last >= 0) {
        protocol.transferMode = 1;
    }
    return kBootOk;
}

} // namespace fernwick
