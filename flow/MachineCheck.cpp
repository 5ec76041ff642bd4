#include "flow/MachineCheck.h"

#include "package/LoadFile.h"
#include "platform/os/Clock.h"

#include <algorithm>

namespace fernwick {

namespace {

// The identification of a load file, or none when it does not open.
bool ReadLoadFileInfo(const WideString& name, LoadFileInfo& info) {
    std::unique_ptr<LoadFile> file = OpenLoadFile(ConfigPathToNative(name));
    if (!file) {
        return false;
    }
    info = file->GetInfo();
    file->Close();
    return true;
}

MachineVersion Cut16(const std::array<int32_t, 4>& words) {
    return {static_cast<uint16_t>(words[0]), static_cast<uint16_t>(words[1]),
            static_cast<uint16_t>(words[2]), static_cast<uint16_t>(words[3])};
}

bool WordsAre(const MachineVersion& words, uint16_t a, uint16_t b, uint16_t c, uint16_t d) {
    return words == MachineVersion{a, b, c, d};
}

} // namespace

MachineCheck::MachineCheck(BootProtocol& protocol, const Configuration& configuration,
                           MachineCheckResults& results)
    : protocol_(protocol), configuration_(configuration), results_(results) {}

bool MachineCheck::Run(TaskController& task, int64_t pageShownTime) {
    protocol_.Disconnect();
    if (WaitForMachines(task) && !task.IsCancelRequested()) {
        Decide();
    }
    // The page stays readable for two seconds, also when the machines answer at once.
    Clock& clock = CurrentClock();
    const int64_t left = kMinimumShownMilliseconds - (clock.NowMilliseconds() - pageShownTime);
    if (left > 0) {
        clock.Sleep(left);
    }
    return protocol_.IsConnected();
}

bool MachineCheck::WaitForMachines(TaskController& task) {
    bool accepted = false;
    for (int attempt = 0; attempt < kAttempts && !accepted && !task.IsCancelRequested();
         ++attempt) {
        if (protocol_.Connect() == kBootOk) {
            accepted = IsAccepted();
            if (!accepted) {
                protocol_.Disconnect();
            }
        }
        if (accepted) {
            task.SetProgress(100);
        } else {
            task.SetProgress(attempt + 1);
            if (attempt + 1 < kAttempts) {
                CurrentClock().Sleep(kAttemptPauseMilliseconds);
            }
        }
    }
    return accepted;
}

// A set with a machine still busy with a boot update is not taken: it restarts
// on its own and is taken on a later attempt.
bool MachineCheck::IsAccepted() const {
    if (protocol_.GetDeviceCount() <= 0) {
        return false;
    }
    for (int machine = 0; machine < protocol_.GetDeviceCount(); ++machine) {
        if (protocol_.DeviceHasCapability(machine, CapExtendedInfo) &&
            protocol_.DeviceHasCapability(machine, CapBootUpdaterActive)) {
            return false;
        }
    }
    return true;
}

// Each step runs only while the result is still 0, unless said otherwise.
int MachineCheck::Decide() {
    int result = kBootOk;
    int outcome = kPageUpToDate;
    LoadFileInfo mainInfo;
    LoadFileInfo bootInfo;
    if (givenMainInfo_ != nullptr && givenBootInfo_ != nullptr) {
        mainInfo = *givenMainInfo_;
        bootInfo = *givenBootInfo_;
    } else if (!ReadLoadFileInfo(configuration_.GetFile(), mainInfo) ||
               !ReadLoadFileInfo(configuration_.GetBootUpdateFile(), bootInfo)) {
        result = kBootLoadFileFailed;
    }
    if (result == kBootOk) {
        result = protocol_.ReadDeviceInfo(machines_.data());
    }
    const int count = protocol_.GetDeviceCount();
    if (result == kBootOk) {
        results_.SetMachinesFound(count, machines_.data(), nullptr);
    }

    // Kind and boot version: every machine is looked at, also after a wrong one.
    std::array<bool, kMaxMachines> refused{};
    int lowestBootVersion = -1;
    if (result == kBootOk) {
        for (int machine = 0; machine < count; ++machine) {
            const DeviceInfo& info = machines_[machine];
            const bool reportsKind = info.Version[0] != 0 || info.Version[1] != 0;
            if (reportsKind && (info.Version[0] != mainInfo.Version[0] ||
                                info.Version[1] != mainInfo.Version[1])) {
                result = kBootVersionNotAccepted;
                outcome = kPageWrongMachine;
                refused[machine] = true;
            }
            if (!info.HasExtendedInfo) {
                lowestBootVersion = 0;
            } else if (lowestBootVersion == -1 || info.BootVersion < lowestBootVersion) {
                lowestBootVersion = info.BootVersion;
            }
        }
    }
    const bool bootUpdateNeeded = result != kBootOk || bootInfo.BootVersion > lowestBootVersion;
    results_.SetBootUpdateNeeded(bootUpdateNeeded);

    if (result == kBootOk) {
        std::array<int, kMaxMachines> versions{};
        result = protocol_.ReadApplicationVersions(versions.data());
        if (result == kBootOk) {
            results_.SetMachinesFound(count, machines_.data(), versions.data());
            bool someWithout = false;
            bool someWith = false;
            int smallest = 0;
            int largest = 0;
            for (int machine = 0; machine < count; ++machine) {
                const int version = versions[machine];
                if (version == 0 || version == -1) {
                    someWithout = true;
                    continue;
                }
                smallest = someWith ? std::min(smallest, version) : version;
                largest = someWith ? std::max(largest, version) : version;
                someWith = true;
            }
            const int packaged = mainInfo.ApplicationVersion;
            if (someWithout || (someWith && smallest < packaged)) {
                outcome = kPageUpdateAvailable;
            } else if (someWith && largest > packaged) {
                outcome = kPageOlderFirmware;
            }
        }
    }

    // HasCapability describes the machine read last.
    if (result == kBootOk && !protocol_.HasCapability(CapDefaultTransferMode)) {
        protocol_.SetTransferMode(2);
    }

    int writtenMachines = 0;
    const int majorRevision = configuration_.GetMajorRevision();
    const int minorRevision = configuration_.GetMinorRevision();
    if (majorRevision != -1 || minorRevision != -1) {
        for (int machine = 0; machine < count && result == kBootOk; ++machine) {
            const MachineVersion& own = machines_[machine].Version;
            const MachineVersion words{
                static_cast<uint16_t>(mainInfo.Version[0]),
                static_cast<uint16_t>(mainInfo.Version[1]),
                majorRevision == -1 ? own[2] : static_cast<uint16_t>(majorRevision),
                minorRevision == -1 ? own[3] : static_cast<uint16_t>(minorRevision)};
            result = protocol_.WriteVersion(machine, &words);
            if (result == kBootOk) {
                ++writtenMachines;
            }
        }
    }

    if (result == kBootOk) {
        const MachineVersion packagedWords = Cut16(mainInfo.Version);
        if (mainInfo.Version == std::array<int32_t, 4>{2, 1, 2, 1} && bootUpdateNeeded) {
            // An older kind of machine is converted by the update; the machines
            // are not asked.
            for (int machine = 0; machine < count && result == kBootOk; ++machine) {
                const MachineVersion& own = machines_[machine].Version;
                if (WordsAre(own, 2, 1, 1, 1) || WordsAre(own, 0, 0, 0, 0)) {
                    results_.SetNewMachineVersion(MachineVersion{2, 1, 2, 1});
                } else if (!WordsAre(own, 2, 1, 2, 1)) {
                    result = kBootVersionNotAccepted;
                    outcome = kPageWrongMachine;
                    refused[machine] = true;
                }
            }
        } else {
            result = protocol_.CheckVersion(packagedWords);
            if (result == kBootVersionNotAccepted) {
                outcome = kPageWrongMachine;
                for (int machine = 0; machine < count; ++machine) {
                    refused[machine] = protocol_.MachineFailure(machine) == kBootVersionNotAccepted;
                }
            }
        }
    }

    if (result == kBootOk && outcome == kPageUpToDate && bootUpdateNeeded) {
        outcome = kPageUpdateAvailable;
    }
    if (outcome == kPageWrongMachine) {
        results_.SetRefusedMachines(count, refused.data());
    }
    results_.SetOutcomePage(outcome);
    std::array<MachineVersion, kMaxMachines> reported{};
    for (int machine = 0; machine < writtenMachines; ++machine) {
        reported[machine] = machines_[machine].Version;
    }
    if (result != kBootOk) {
        RestoreVersionWords(protocol_, writtenMachines, reported.data());
        results_.SetRevisionWordsWritten(0, nullptr);
        if (protocol_.IsConnected()) {
            protocol_.Disconnect();
        }
    } else {
        results_.SetRevisionWordsWritten(writtenMachines, reported.data());
    }
    return result;
}

// The machines get back the words they reported before the check wrote its own.
void MachineCheck::RestoreVersionWords(BootProtocol& protocol, int count,
                                       const MachineVersion* words) {
    for (int machine = 0; machine < count && protocol.IsConnected(); ++machine) {
        protocol.WriteVersion(machine, &words[machine]);
    }
}

int MachineCheck::OutcomePage(int outcomePageId, const BootProtocol& protocol) {
    if (outcomePageId == kPageWrongMachine) {
        return kPageWrongMachine;
    }
    return protocol.IsConnected() ? outcomePageId : kPageNoMachine;
}

} // namespace fernwick
