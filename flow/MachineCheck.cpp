#include "flow/MachineCheck.h"

#include "package/LoadFile.h"
#include "platform/os/Clock.h"
#include "text/LocalizedStrings.h"
#include "text/StringIds.h"
#include "text/TextArguments.h"

#include <algorithm>
#include <string>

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
    Clock& clock = CurrentClock();
    const int64_t start = clock.NowMilliseconds();
    ShowSearch(task, 0, 0);
    for (int attempt = 0; attempt < kAttempts && !accepted && !task.IsCancelRequested();
         ++attempt) {
        int found = 0;
        if (protocol_.Connect() == kBootOk) {
            found = protocol_.GetDeviceCount();
            accepted = IsAccepted();
            if (!accepted) {
                protocol_.Disconnect();
            }
        }
        ShowSearch(task, (clock.NowMilliseconds() - start) / 1000, found);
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

// The search as its page shows it: how long it has waited, and the machines the
// last attempt found.
void MachineCheck::ShowSearch(TaskController& task, int64_t seconds, int found) {
    const WideString waited = WideFromUtf8(std::to_string(std::max<int64_t>(seconds, 0)));
    task.SetStatusText(found > 0
                           ? FillArguments(LoadLocalizedString(kStrSearchingFound),
                                           {waited, WideFromUtf8(std::to_string(found))})
                           : FillArguments(LoadLocalizedString(kStrSearchingNoMachine), {waited}));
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

// What the steps of Decide have found out so far.
struct MachineCheck::Decision {
    LoadFileInfo mainInfo;
    LoadFileInfo bootInfo;
    int count = 0;
    int lowestBootVersion = -1;
    bool bootUpdateNeeded = true;
    int outcome = kPageUpToDate;
    std::array<bool, kMaxMachines> refused{};
    int writtenMachines = 0;
};

namespace {

// The outcome the application versions alone give: an update when a machine has
// no application or an older one than the package's, older firmware when one has
// a newer one, else up to date.
int PageForApplicationVersions(const std::array<int, kMaxMachines>& versions, int count,
                               int packaged) {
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
    if (someWithout || (someWith && smallest < packaged)) {
        return kPageUpdateAvailable;
    }
    if (someWith && largest > packaged) {
        return kPageOlderFirmware;
    }
    return kPageUpToDate;
}

} // namespace

int MachineCheck::Decide() {
    Decision decision;
    const int result = TakeDecisionSteps(decision);
    Conclude(decision, result);
    return result;
}

// Each step runs only after the ones before it ended with kBootOk.
int MachineCheck::TakeDecisionSteps(Decision& decision) {
    const int identified = IdentifyMachines(decision);
    // Told also when the machines could not be identified: then the boot update
    // counts as needed.
    decision.bootUpdateNeeded =
        identified != kBootOk || decision.bootInfo.BootVersion > decision.lowestBootVersion;
    results_.SetBootUpdateNeeded(decision.bootUpdateNeeded);
    if (identified != kBootOk) {
        return identified;
    }
    if (const int result = CompareApplicationVersions(decision); result != kBootOk) {
        return result;
    }
    // HasCapability describes the machine read last.
    if (!protocol_.HasCapability(CapDefaultTransferMode)) {
        protocol_.SetTransferMode(2);
    }
    if (const int result = WriteRevisionWords(decision); result != kBootOk) {
        return result;
    }
    return CheckPackagedVersion(decision);
}

// The load files' identification, the machines' device infos, and whether the
// machines are of the package's kind.
int MachineCheck::IdentifyMachines(Decision& decision) {
    if (givenMainInfo_ != nullptr && givenBootInfo_ != nullptr) {
        decision.mainInfo = *givenMainInfo_;
        decision.bootInfo = *givenBootInfo_;
    } else if (!ReadLoadFileInfo(configuration_.GetFile(), decision.mainInfo) ||
               !ReadLoadFileInfo(configuration_.GetBootUpdateFile(), decision.bootInfo)) {
        return kBootLoadFileFailed;
    }
    if (const int result = protocol_.ReadDeviceInfo(machines_.data()); result != kBootOk) {
        return result;
    }
    decision.count = protocol_.GetDeviceCount();
    results_.SetMachinesFound(decision.count, machines_.data(), nullptr);
    return CheckKinds(decision);
}

// Kind and boot version: every machine is looked at, also after a wrong one.
int MachineCheck::CheckKinds(Decision& decision) {
    int result = kBootOk;
    for (int machine = 0; machine < decision.count; ++machine) {
        const DeviceInfo& info = machines_[machine];
        const bool reportsKind = info.Version[0] != 0 || info.Version[1] != 0;
        if (reportsKind && (info.Version[0] != decision.mainInfo.Version[0] ||
                            info.Version[1] != decision.mainInfo.Version[1])) {
            result = kBootVersionNotAccepted;
            decision.outcome = kPageWrongMachine;
            decision.refused[machine] = true;
        }
        if (!info.HasExtendedInfo) {
            decision.lowestBootVersion = 0;
        } else if (decision.lowestBootVersion == -1 ||
                   info.BootVersion < decision.lowestBootVersion) {
            decision.lowestBootVersion = info.BootVersion;
        }
    }
    return result;
}

int MachineCheck::CompareApplicationVersions(Decision& decision) {
    std::array<int, kMaxMachines> versions{};
    if (const int result = protocol_.ReadApplicationVersions(versions.data()); result != kBootOk) {
        return result;
    }
    results_.SetMachinesFound(decision.count, machines_.data(), versions.data());
    decision.outcome =
        PageForApplicationVersions(versions, decision.count, decision.mainInfo.ApplicationVersion);
    return kBootOk;
}

// The configured revision words, where there are any, go into every machine
// (a word of -1 keeps the machine's own); stops at the first machine that
// refuses them.
int MachineCheck::WriteRevisionWords(Decision& decision) {
    const int majorRevision = configuration_.GetMajorRevision();
    const int minorRevision = configuration_.GetMinorRevision();
    if (majorRevision == -1 && minorRevision == -1) {
        return kBootOk;
    }
    for (int machine = 0; machine < decision.count; ++machine) {
        const MachineVersion& own = machines_[machine].Version;
        const MachineVersion words{
            static_cast<uint16_t>(decision.mainInfo.Version[0]),
            static_cast<uint16_t>(decision.mainInfo.Version[1]),
            majorRevision == -1 ? own[2] : static_cast<uint16_t>(majorRevision),
            minorRevision == -1 ? own[3] : static_cast<uint16_t>(minorRevision)};
        if (const int result = protocol_.WriteVersion(machine, &words); result != kBootOk) {
            return result;
        }
        ++decision.writtenMachines;
    }
    return kBootOk;
}

// Whether the machines take the package's version words.
int MachineCheck::CheckPackagedVersion(Decision& decision) {
    if (decision.mainInfo.Version == std::array<int32_t, 4>{2, 1, 2, 1} &&
        decision.bootUpdateNeeded) {
        // An older kind of machine is converted by the update; the machines
        // are not asked.
        for (int machine = 0; machine < decision.count; ++machine) {
            const MachineVersion& own = machines_[machine].Version;
            if (WordsAre(own, 2, 1, 1, 1) || WordsAre(own, 0, 0, 0, 0)) {
                results_.SetNewMachineVersion(MachineVersion{2, 1, 2, 1});
            } else if (!WordsAre(own, 2, 1, 2, 1)) {
                decision.outcome = kPageWrongMachine;
                decision.refused[machine] = true;
                return kBootVersionNotAccepted;
            }
        }
        return kBootOk;
    }
    const int result = protocol_.CheckVersion(Cut16(decision.mainInfo.Version));
    if (result == kBootVersionNotAccepted) {
        decision.outcome = kPageWrongMachine;
        for (int machine = 0; machine < decision.count; ++machine) {
            decision.refused[machine] =
                protocol_.MachineFailure(machine) == kBootVersionNotAccepted;
        }
    }
    return result;
}

// Hands the outcome to the results whatever the steps ended with; after a
// failure the machines get their version words back and the connection closes.
void MachineCheck::Conclude(const Decision& decision, int result) {
    int outcome = decision.outcome;
    if (result == kBootOk && outcome == kPageUpToDate && decision.bootUpdateNeeded) {
        outcome = kPageUpdateAvailable;
    }
    if (outcome == kPageWrongMachine) {
        results_.SetRefusedMachines(decision.count, decision.refused.data());
    }
    results_.SetOutcomePage(outcome);
    std::array<MachineVersion, kMaxMachines> reported{};
    for (int machine = 0; machine < decision.writtenMachines; ++machine) {
        reported[machine] = machines_[machine].Version;
    }
    if (result != kBootOk) {
        RestoreVersionWords(protocol_, decision.writtenMachines, reported.data());
        results_.SetRevisionWordsWritten(0, nullptr);
        if (protocol_.IsConnected()) {
            protocol_.Disconnect();
        }
        return;
    }
    results_.SetRevisionWordsWritten(decision.writtenMachines, reported.data());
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
