// The firmware update sequence of the boot protocol: the section plan, the
// transfers in 4096-byte chunks to every machine in turn, the storing wait, the
// restarts around a boot update, and the activation with its completion time.

#include "link/BootProtocol.h"
#include "link/ProgressHandler.h"
#include "package/ByteOrder.h"
#include "package/LoadFile.h"
#include "platform/os/Clock.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <new>
#include <vector>

namespace fernwick {

namespace {

constexpr uint32_t kChunkSize = 4096;
constexpr uint32_t kApplicationAddress = 0x80000;
constexpr uint32_t kDiskAddress = 0x900000;
constexpr uint8_t kStatusChunkTaken = 6;
constexpr uint8_t kStatusTransferEnded = 2;
constexpr uint8_t kStatusStored = 3;
constexpr uint8_t kStatusStoring = 7;
constexpr int64_t kIdlePassMilliseconds = 100;
constexpr int64_t kRestartWaitMilliseconds = 3000;
constexpr int kRestartWaits = 20;
constexpr int kCompletionSteps = 100;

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
    machineFailures.fill(kBootOk);
    // The handler hears of machines that keep it waiting, for as long as the update runs.
    struct WatcherScope {
        ProgressHandler*& watcher;
        ~WatcherScope() { watcher = nullptr; }
    } watcherScope{silenceWatcher};
    silenceWatcher = &handler;
    int steps = 1;
    bool bootUpdate = false;
    if (bootFile != nullptr) {
        if (bootFile->GetFormat() != 2) {
            return kBootSectionsMissing;
        }
        bootUpdate = bootFile->GetSection(kApplicationSection).Present &&
                     bootFile->GetSection(kBootSection).Present;
        steps += bootUpdate ? 4 : 0;
    }
    const auto present = [&](int section) {
        return mainFile != nullptr && mainFile->GetSection(section).Present;
    };
    if (!(present(6) && present(5) && present(4) && present(1) && present(0))) {
        return kBootSectionsMissing;
    }
    const bool tct = present(kTctSection);
    steps += 3 + (includeUserDisk ? 1 : 0) + (tct ? 1 : 0);
    handler.SetStepCount(steps);

    int result = kBootOk;
    if (bootUpdate) {
        result = WriteSection(kApplicationSection, *bootFile, &handler, kWeightPreparation, true);
        handler.OnRestart();
        if (result == kBootOk) {
            std::array<bool, 8> selection{};
            selection[kApplicationSection] = true;
            result = ActivateSections(*bootFile, selection);
        }
        if (result == kBootOk) {
            result = WaitForRestart(CapBootUpdaterActive, handler);
        }
        if (result == kBootOk) {
            result = WriteSection(kBootSection, *bootFile, &handler, kWeightBoot, true);
        }
        handler.OnRestart();
        if (result == kBootOk) {
            std::array<bool, 8> selection{};
            selection[kBootSection] = true;
            result = ActivateSections(*bootFile, selection);
        }
        if (result == kBootOk) {
            result = WaitForRestart(CapBootUpdaterInactive, handler);
        }
        if (result == kBootOk && !HasCapability(CapDefaultTransferMode)) {
            result = SetTransferMode(2);
        }
    }
    if (result == kBootOk && version != nullptr) {
        for (int machine = 0; machine < deviceCount && result == kBootOk; ++machine) {
            result = WriteVersion(machine, version);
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
        if (result == kBootOk && step.wanted) {
            result = WriteSection(step.section, *mainFile, &handler, step.weight, false);
        }
    }
    if (result != kBootOk) {
        return result;
    }

    handler.OnCompleting();
    std::array<bool, 8> selection{};
    selection[kCoProcessorSection] = true;
    selection[kAuxiliarySection] = true;
    selection[kApplicationSection] = true;
    selection[kSystemDiskSection] = true;
    selection[kUserDiskSection] = includeUserDisk;
    selection[kTctSection] = tct;
    const int activated = ActivateSections(*mainFile, selection);
    for (int step = 0; step < kCompletionSteps; ++step) {
        handler.ShowPercent(step);
        CurrentClock().Sleep(kIdlePassMilliseconds);
    }
    return activated;
}

int BootProtocol::WriteSection(int section, LoadFile& file, ProgressHandler* handler, float weight,
                               bool preparing) {
    const SectionInfo info = file.GetSection(section);
    if (!connected) {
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
    if (handler != nullptr) {
        handler->BeginSection(section, static_cast<int>(info.Length), weight, preparing);
    }
    int result = TransferSection(section, address, file, handler);
    if (result == kBootOk) {
        result = AwaitSectionStored(section, file, handler);
    }
    if (handler != nullptr) {
        handler->EndSection();
    }
    return result;
}

int BootProtocol::TransferSection(int section, uint32_t address, LoadFile& file,
                                  ProgressHandler* handler) {
    const SectionInfo info = file.GetSection(section);
    if (!info.Present) {
        return kBootBadArgument;
    }
    if (!transferBuffer) {
        transferBuffer.reset(new (std::nothrow) uint8_t[std::max(kBlockSize, kChunkSize)]);
        if (!transferBuffer) {
            return kBootNoMemory;
        }
    }
    uint8_t* const buffer = transferBuffer.get();
    if (handler != nullptr) {
        handler->OnTransferStart();
    }
    int result = BeginTransfer(section, address, info.Length);
    uint16_t crc = 0;
    uint32_t position = info.Offset;
    uint32_t sent = 0;
    uint32_t buffered = 0;
    uint32_t taken = 0;
    while (result == kBootOk && sent < info.Length) {
        if (taken == buffered) {
            if (IsDisk(section)) {
                buffered = file.ReadBlock(position, transferMode, buffer, &crc);
                if (buffered != kBlockSize) {
                    result = kBootLoadFileFailed;
                    break;
                }
            } else {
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
        result = SendChunk(buffer + taken, static_cast<int>(chunk), kStatusChunkTaken);
        if (result != kBootOk) {
            break;
        }
        taken += chunk;
        sent += chunk;
        if (handler != nullptr) {
            handler->OnTransferProgress(static_cast<int>(sent));
        }
    }
    if (handler != nullptr) {
        handler->OnTransferEnd();
    }
    if (section == kUserDiskSection) {
        userDiskCrc = crc;
    } else if (section == kSystemDiskSection) {
        systemDiskCrc = crc;
    }
    return result;
}

int64_t BootProtocol::StoringLimitMilliseconds(uint32_t sectionLength) {
    return kStoringBaseLimitMilliseconds + sectionLength / kStoringMinimumBytesPerMillisecond;
}

// Ends when every machine said it stored the section; a machine that goes quiet,
// sends something else, or is still storing when the section's limit has passed
// ends the run.
int BootProtocol::AwaitSectionStored(int section, LoadFile& file, ProgressHandler* handler) {
    if (const int ended = AwaitStatus(kStatusTransferEnded); ended != kBootOk) {
        return ended;
    }
    if (handler != nullptr) {
        handler->OnStoreStart();
    }
    Clock& clock = CurrentClock();
    const uint32_t length = file.GetSection(section).Length;
    const int64_t startedAt = clock.NowMilliseconds();
    const int64_t limit = StoringLimitMilliseconds(length);
    std::array<uint32_t, kMaxMachines> stored{};
    std::array<bool, kMaxMachines> done{};
    std::array<int64_t, kMaxMachines> lastHeard{};
    lastHeard.fill(clock.NowMilliseconds());
    int result = kBootOk;
    bool cancelled = false;
    const auto allDone = [&] {
        return std::all_of(done.begin(), done.begin() + deviceCount, [](bool d) { return d; });
    };
    while (!allDone() && result == kBootOk && !cancelled) {
        if (clock.NowMilliseconds() - startedAt > limit) {
            for (int slot = 0; slot < deviceCount; ++slot) {
                if (!done[slot]) {
                    result = Fail(slot, kBootUnexpectedMessage);
                    break;
                }
            }
            break;
        }
        bool anyReady = false;
        for (int slot = 0; slot < deviceCount && result == kBootOk; ++slot) {
            if (done[slot]) {
                continue;
            }
            UsbChannel* channel = devices[slot].GetHandle();
            if (channel == nullptr || !channel->IsReadable()) {
                // A machine that has gone quiet while storing ends the update.
                const int64_t silent = clock.NowMilliseconds() - lastHeard[slot];
                if (silent > kStoringSilenceLimitMilliseconds) {
                    result = Fail(slot, kBootReadFailed);
                } else if (handler != nullptr) {
                    handler->OnMachineSilent(slot, silent);
                }
                continue;
            }
            anyReady = true;
            if (ReadReply(slot, false) != kBootOk) {
                result = kBootReadFailed;
                break;
            }
            lastHeard[slot] = clock.NowMilliseconds();
            if (handler != nullptr) {
                handler->OnMachineSilent(slot, 0);
            }
            if (replyBlock[0] == kStatusStored) {
                done[slot] = true;
                if (handler != nullptr) {
                    handler->OnMachineStored(slot);
                }
            } else if (replyBlock[0] == kStatusStoring) {
                const uint64_t step = DeviceHasCapability(slot, CapCountsStoredBytes)
                                          ? ReadBigEndian32(replyBlock.data() + 1)
                                      : DeviceHasCapability(slot, CapLargeProgressSteps) ? 524288
                                                                                         : 131072;
                // A machine reports no more than the section holds.
                stored[slot] =
                    static_cast<uint32_t>(std::min<uint64_t>(stored[slot] + step, length));
                if (slot == 0 && handler != nullptr) {
                    handler->OnStoreProgress(static_cast<int>(
                        std::min<uint32_t>(stored[0], std::numeric_limits<int>::max())));
                }
            } else {
                result = Fail(slot, kBootUnexpectedMessage);
            }
            if (handler != nullptr && handler->IsCancelRequested()) {
                cancelled = true;
            }
        }
        if (!anyReady && result == kBootOk) {
            clock.Sleep(kIdlePassMilliseconds);
        }
    }
    if (handler != nullptr) {
        handler->OnStoreEnd();
    }
    return result;
}

int BootProtocol::WaitForRestart(int capability, ProgressHandler& handler) {
    const int machines = deviceCount;
    if (!connected) {
        return kBootNotConnected;
    }
    handler.ShowPercent(0);
    // What the machines did before the restart stays theirs; the attempts to
    // reach them while they restart are not failures of theirs.
    const std::array<int, kMaxMachines> failures = machineFailures;
    int waits = 0;
    const auto wait = [&] {
        CurrentClock().Sleep(kRestartWaitMilliseconds);
        ++waits;
        handler.ShowPercent(std::min(waits * 100 / 6, 100));
    };
    for (int i = 0; i < 3; ++i) {
        wait();
    }
    while (!(connected && HasCapability(capability) && deviceCount == machines) &&
           waits < kRestartWaits) {
        Disconnect();
        wait();
        Connect(machines);
    }
    machineFailures = failures;
    if (connected && deviceCount == machines && HasCapability(capability)) {
        transferMode = 1;
        return kBootOk;
    }
    return kBootRefused;
}

} // namespace fernwick
