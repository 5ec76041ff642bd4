#pragma once

// The machine check: waits up to a minute for machines started in firmware update
// mode, connects to all of them at once, and decides what the user is told next
// (update available, older firmware, up to date, wrong machine, no machine). On
// the way it decides whether the boot loader must be updated too, writes the
// configured version words into the machines (and writes the old ones back when
// anything fails afterwards), and records the version words an older kind of
// machine is to be converted to. A successful check leaves the connection open for
// the update; a failed one closes it.
//
// It needs no dialog: it reads the configuration, the boot protocol and the time
// its page was shown, and hands its results to a MachineCheckResults, which the
// wizard controller implements, and so does `fernwick-tool check`.

#include "link/BootProtocol.h"
#include "package/Configuration.h"
#include "task/TaskController.h"

#include <array>
#include <cstdint>

namespace fernwick {

struct LoadFileInfo;

// Page ids of the check's outcomes.
enum CheckOutcomePage : int {
    kPageUpdateAvailable = 9,
    kPageOlderFirmware = 10,
    kPageUpToDate = 11,
    kPageWrongMachine = 12,
    kPageNoMachine = 19,
};

// Receives what the check decided, on the check's thread, before the check ends.
class MachineCheckResults {
public:
    virtual ~MachineCheckResults() = default;
    virtual void SetOutcomePage(int pageId) = 0;
    virtual void SetBootUpdateNeeded(bool needed) = 0;
    virtual void SetNewMachineVersion(const MachineVersion& version) = 0;
    // The machines as they were found, before the check wrote anything: `count`
    // device infos and, once read, their application versions (else null).
    virtual void SetMachinesFound(int count, const DeviceInfo* infos,
                                  const int* applicationVersions) {
        (void)count;
        (void)infos;
        (void)applicationVersions;
    }
    // After a check that found machines of another kind: which of the `count`
    // machines (slot by slot, as in SetMachinesFound) were refused.
    virtual void SetRefusedMachines(int count, const bool* refused) {
        (void)count;
        (void)refused;
    }
    // After a check that let the machines be updated: machines 0 to `count` - 1
    // now carry the configured revision words and reported `reported` before. If
    // the run ends without an update they are to get those back
    // (RestoreVersionWords). A count of 0: nothing is owed.
    virtual void SetRevisionWordsWritten(int count, const MachineVersion* reported) {
        (void)count;
        (void)reported;
    }
};

class MachineCheck {
public:
    static constexpr int kAttempts = 60;
    static constexpr int64_t kAttemptPauseMilliseconds = 1000;
    static constexpr int64_t kMinimumShownMilliseconds = 2000;

    MachineCheck(BootProtocol& protocol, const Configuration& configuration,
                 MachineCheckResults& results);

    // The whole check: starts from a closed connection, waits for an accepted set
    // of machines (the stop request of `task` is looked at between attempts),
    // decides, and waits out the rest of two seconds counted from
    // `pageShownTime` (a time of the current clock). Returns whether the
    // connection is open, the result the check's task finishes with.
    bool Run(TaskController& task, int64_t pageShownTime);

    // Up to 60 attempts a second apart; true when a set of machines was accepted
    // (connected, none of them still busy with a boot update). Progress: the
    // attempt's number, 100 on acceptance.
    bool WaitForMachines(TaskController& task);

    // The decision for the connected set; the BootResult it ended with (0 when the
    // machines may be updated). The outcome, the boot update flag and a new
    // machine version go to the results; on failure the version words written
    // are restored and the connection is closed.
    int Decide();

    // The page the wizard shows after the check: the wrong machine page whatever
    // the connection, otherwise the outcome while connected and the no machine
    // page when the connection is closed.
    static int OutcomePage(int outcomePageId, const BootProtocol& protocol);

    // Writes `words` back into machines 0 to `count` - 1 of the open connection;
    // the machines' answers are ignored (a machine that went away keeps what it
    // has, and nothing else can be done about it).
    static void RestoreVersionWords(BootProtocol& protocol, int count, const MachineVersion* words);

    // The identification of the main and the boot update load file, for a caller
    // that runs many checks against files it has opened and verified once: the
    // check then reads these instead of opening the files the configuration
    // names. Both must outlive the check.
    void UseLoadFileInfos(const LoadFileInfo& mainInfo, const LoadFileInfo& bootInfo) {
        givenMainInfo_ = &mainInfo;
        givenBootInfo_ = &bootInfo;
    }

private:
    struct Decision;

    bool IsAccepted() const;
    static void ShowSearch(TaskController& task, int64_t seconds, int found);
    int TakeDecisionSteps(Decision& decision);
    int IdentifyMachines(Decision& decision);
    int CheckKinds(Decision& decision);
    int CompareApplicationVersions(Decision& decision);
    int WriteRevisionWords(Decision& decision);
    int CheckPackagedVersion(Decision& decision);
    void Conclude(const Decision& decision, int result);

    BootProtocol& protocol_;
    const Configuration& configuration_;
    MachineCheckResults& results_;
    std::array<DeviceInfo, kMaxMachines> machines_{};
    const LoadFileInfo* givenMainInfo_ = nullptr;
    const LoadFileInfo* givenBootInfo_ = nullptr;
};

} // namespace fernwick
