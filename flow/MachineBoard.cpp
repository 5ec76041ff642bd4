/*
 * Keeps one record per machine slot and turns these records into the lines the user reads. Start
 * must come first, as it creates the slots; the Set methods then move them on, and Finish settles
 * each slot as Done or Failed before ResultLines is of use. One mutex guards the records and the
 * overall progress. Readers copy the records under the lock and build their texts from the copy,
 * so loading strings does not hold up a writer. The static text methods need no lock, because they
 * work only on the machine they are given.
 */
#include "flow/MachineBoard.h"

#include "link/BootProtocol.h"
#include "package/LoadFile.h"
#include "text/LocalizedStrings.h"
#include "text/StringIds.h"
#include "text/TextArguments.h"

#include <algorithm>

namespace fernwick {

namespace {

WideString Number(int64_t value) {
    return WideFromUtf8(std::to_string(value));
}

// Done and Failed are the two end states. SetAll leaves such machines alone, and StateLine shows
// no silence for them. Waiting still counts as being in the update.
bool InUpdate(const MachineBoard::Machine& machine) {
    return machine.state != MachineBoard::State::Failed &&
           machine.state != MachineBoard::State::Done;
}

// The step the updating page showed for a section.
unsigned StepOf(int section, bool bootFile) {
    switch (section) {
    case kCoProcessorSection:
        return kStrStepUpdatingCoProcessor;
    case kBootSection:
        return kStrStepUpdatingBoot;
    case kApplicationSection:
        // Only this section reads bootFile: the same section number stands for a different step
        // when the file being sent is the boot update's.
        return bootFile ? kStrStepPreparingBootUpdate : kStrStepUpdatingApplication;
    case kUserDiskSection:
        return kStrStepUpdatingUserDisk;
    case kSystemDiskSection:
        return kStrStepUpdatingSystemDisk;
    case kTctSection:
        return kStrStepUpdateTct;
    default:
        // The auxiliary section has no step of its own: the application's stays shown.
        return kStrStepUpdatingApplication;
    }
}

// The order of the arguments matters: the step fills the first place of the text, what was being
// done fills the second.
WideString StepAnd(int section, bool bootFile, const WideString& doing) {
    return FillArguments(LoadLocalizedString(kStrStopPlace),
                         {LoadLocalizedString(StepOf(section, bootFile)), doing});
}

WideString Line(const std::string& name, const WideString& what) {
    return WideFromUtf8(name) + u": " + what;
}

} // namespace

void MachineBoard::Start(std::vector<std::string> names, const std::vector<int>& versionsBefore) {
    std::lock_guard guard(mutex_);
    machines_.clear();
    // Has to be reset here, because SetOverall only ever raises the percentage; otherwise a second
    // update would start at the figure the first one reached.
    overallPercent_ = 0;
    minutesLeft_ = -1;
    for (size_t slot = 0; slot < names.size(); ++slot) {
        Machine machine;
        machine.name = std::move(names[slot]);
        // The version list may be shorter than the names. A missing or negative version becomes 0,
        // the one value that later means "not known", so the text methods need only test for > 0.
        machine.versionBefore =
            slot < versionsBefore.size() ? std::max(versionsBefore[slot], 0) : 0;
        machines_.push_back(std::move(machine));
    }
}

bool MachineBoard::SetAll(State state, int percent) {
    std::lock_guard guard(mutex_);
    bool changed = false;
    // The percentage is forced to 0 outside Writing, so that a stray value passed with another
    // state cannot count as a change.
    percent = state == State::Writing ? std::clamp(percent, 0, 100) : 0;
    for (Machine& machine : machines_) {
        // A machine that stored the section waits for the others in its own line.
        const bool storedAlready = machine.state == State::Waiting && state == State::Storing;
        // Say slot 0 has stored its section and was set to Waiting: SetAll(Storing) passes over
        // it, but the next SetAll(Writing) takes it along with the others again.
        if (!InUpdate(machine) || storedAlready) {
            continue;
        }
        if (machine.state != state || machine.percent != percent) {
            machine.state = state;
            machine.percent = percent;
            changed = true;
        }
    }
    return changed;
}

bool MachineBoard::SetMachine(int slot, State state) {
    std::lock_guard guard(mutex_);
    // Checked with the lock held, because Start can replace the list and change its size.
    if (slot < 0 || slot >= static_cast<int>(machines_.size())) {
        return false;
    }
    Machine& machine = machines_[slot];
    const bool changed = machine.state != state;
    machine.state = state;
    machine.percent = 0;
    return changed;
}

bool MachineBoard::SetSilent(int slot, int64_t milliseconds) {
    std::lock_guard guard(mutex_);
    if (slot < 0 || slot >= static_cast<int>(machines_.size())) {
        return false;
    }
    Machine& machine = machines_[slot];
    // Whole seconds, cut off: 2999 ms gives 2. The clamp works on 64 bits before the cast, so a
    // huge duration cannot overflow the int, and a negative one counts as 0.
    const int seconds = static_cast<int>(std::clamp<int64_t>(milliseconds / 1000, 0, 1 << 20));
    const bool shownBefore = machine.silentSeconds >= kSilentShownSeconds;
    const bool shownNow = seconds >= kSilentShownSeconds;
    // Reports only what can be seen with a threshold of 3: going from 1 to 2 is no change, 2 to 3
    // is one since the notice appears, 3 to 4 since its number moves, and 5 to 0 since it goes
    // away.
    const bool changed = seconds != machine.silentSeconds && (shownBefore || shownNow);
    machine.silentSeconds = seconds;
    return changed;
}

bool MachineBoard::SetLeft(int slot, const MachineStop& stop) {
    std::lock_guard guard(mutex_);
    if (slot < 0 || slot >= static_cast<int>(machines_.size())) {
        return false;
    }
    Machine& machine = machines_[slot];
    machine.state = State::Failed;
    machine.failure = stop.code;
    // The whole stop is kept next to its code: FailedLine takes the place from it, and Finish
    // compares its code with the final result.
    machine.stop = stop;
    machine.percent = 0;
    machine.silentSeconds = 0;
    return true;
}

void MachineBoard::Finish(const std::vector<int>& results, int newVersion) {
    std::lock_guard guard(mutex_);
    for (size_t slot = 0; slot < machines_.size(); ++slot) {
        Machine& machine = machines_[slot];
        machine.silentSeconds = 0;
        machine.percent = 0;
        // A slot without a result is counted as failed, so a short list never shows a machine as
        // updated.
        const int result = slot < results.size() ? results[slot] : kBootBadArgument;
        if (result == kBootOk) {
            machine.state = State::Done;
            machine.newVersion = std::max(newVersion, 0);
        } else {
            machine.state = State::Failed;
            machine.failure = result;
            // If SetLeft stored a stop with the same code, the place stays and is shown. A machine
            // that never left has code 0 there, which differs from any failure, so its line gives
            // the reason alone.
            if (machine.stop.code != result) {
                // It did not leave on its own: the update ended for every machine.
                machine.stop = MachineStop{};
            }
        }
    }
}

bool MachineBoard::SetOverall(int percent, int64_t secondsLeft) {
    std::lock_guard guard(mutex_);
    const int percentBefore = overallPercent_;
    const int minutesBefore = minutesLeft_;
    // With 40 stored, a report of 35 leaves 40, and a report of 130 is first cut to 100.
    overallPercent_ = std::max(overallPercent_, std::clamp(percent, 0, 100));
    // Whole minutes, rounded up: "about 1 min" until less than a minute is left.
    minutesLeft_ = secondsLeft < 0 ? -1
                   : secondsLeft < 60
                       ? 0
                       : static_cast<int>(std::min<int64_t>((secondsLeft + 59) / 60, 1 << 20));
    // Compares the values as shown: going from 119 to 61 seconds stays at 2 minutes and is no
    // change by itself.
    return overallPercent_ != percentBefore || minutesLeft_ != minutesBefore;
}

int MachineBoard::OverallPercent() const {
    std::lock_guard guard(mutex_);
    return overallPercent_;
}

WideString MachineBoard::TimeLeftText() const {
    std::lock_guard guard(mutex_);
    // The text is made by a helper that does not lock, since std::mutex must not be locked twice
    // by the same thread.
    return TimeLeft();
}

WideString MachineBoard::TimeLeft() const {
    if (minutesLeft_ < 0) {
        return WideString();
    }
    if (minutesLeft_ == 0) {
        return LoadLocalizedString(kStrTimeLeftUnderAMinute);
    }
    return FillArguments(LoadLocalizedString(kStrTimeLeftMinutes), {Number(minutesLeft_)});
}

std::vector<MachineBoard::Machine> MachineBoard::Machines() const {
    std::lock_guard guard(mutex_);
    // Returns a copy made under the lock; a reference would let the caller read the list while a
    // writer changes it.
    return machines_;
}

std::vector<WideString> MachineBoard::StateLines() const {
    std::vector<WideString> lines;
    // Machines() takes the lock itself, so this method must not hold it when calling.
    for (const Machine& machine : Machines()) {
        lines.push_back(StateLine(machine));
    }
    return lines;
}

MachineBoard::Results MachineBoard::ResultLines() const {
    Results results;
    for (const Machine& machine : Machines()) {
        (machine.state == State::Done ? results.updated : results.failed)
            .push_back(ResultLine(machine));
    }
    return results;
}

WideString MachineBoard::StateLine(const Machine& machine) {
    // Silence takes precedence over the state: a machine at Writing that has been quiet for 3
    // seconds shows the notice instead of its percentage.
    if (InUpdate(machine) && machine.silentSeconds >= kSilentShownSeconds) {
        return Line(NameWithVersion(machine),
                    FillArguments(LoadLocalizedString(kStrMachineNotAnswering),
                                  {Number(machine.silentSeconds)}));
    }
    switch (machine.state) {
    case State::Waiting:
        return Line(NameWithVersion(machine), LoadLocalizedString(kStrMachineWaiting));
    case State::Writing:
        return Line(NameWithVersion(machine), FillArguments(LoadLocalizedString(kStrMachineWriting),
                                                            {Number(machine.percent)}));
    case State::Restarting:
        return Line(NameWithVersion(machine), LoadLocalizedString(kStrMachineRestarting));
    case State::Storing:
        return Line(NameWithVersion(machine), LoadLocalizedString(kStrMachineStoring));
    case State::Done:
        return Line(NameWithVersion(machine), LoadLocalizedString(kStrMachineDone));
    case State::Failed:
        break;
    }
    // Out of the update: why, and where it stopped, as it will read afterwards.
    return FailedLine(machine);
}

WideString MachineBoard::ResultLine(const Machine& machine) {
    switch (machine.state) {
    case State::Done:
        // What it had and what it has now, so that the change shows.
        if (machine.versionBefore > 0 && machine.newVersion > 0) {
            return Line(machine.name,
                        FillArguments(LoadLocalizedString(kStrMachineUpdatedFromTo),
                                      {Number(machine.versionBefore), Number(machine.newVersion)}));
        }
        return Line(NameWithVersion(machine),
                    machine.newVersion > 0
                        ? FillArguments(LoadLocalizedString(kStrMachineUpdatedTo),
                                        {Number(machine.newVersion)})
                        : LoadLocalizedString(kStrMachineUpdated));
    case State::Failed:
        return FailedLine(machine);
    default:
        return StateLine(machine);
    }
}

WideString MachineBoard::FailedLine(const Machine& machine) {
    // An empty place means that the machine did not leave on its own or that no phase was
    // recorded; a text without a slot for the place is used then.
    const WideString place = StopPlace(machine.stop);
    if (place.empty()) {
        return Line(NameWithVersion(machine),
                    FillArguments(LoadLocalizedString(kStrMachineFailedBecause),
                                  {FailureReason(machine.failure)}));
    }
    return Line(NameWithVersion(machine), FillArguments(LoadLocalizedString(kStrMachineFailedWhere),
                                                        {FailureReason(machine.failure), place}));
}

std::string MachineBoard::NameWithVersion(const Machine& machine) {
    // A name "A" with version 12 becomes "A, v12"; with version 0 it stays "A".
    return machine.versionBefore > 0 ? machine.name + ", v" + std::to_string(machine.versionBefore)
                                     : machine.name;
}

WideString MachineBoard::StopPlace(const MachineStop& stop) {
    // The code decides before the phase does: with kBootOk the other fields of the stop are not
    // read.
    if (stop.code == kBootOk) {
        return WideString();
    }
    switch (stop.phase) {
    case UpdatePhase::Transfer:
        return StepAnd(
            stop.section, stop.bootFile,
            FillArguments(LoadLocalizedString(kStrMachineWriting), {Number(stop.percent)}));
    case UpdatePhase::Storing:
        return StepAnd(stop.section, stop.bootFile, LoadLocalizedString(kStrMachineStoring));
    case UpdatePhase::Activation:
        // The boot update's activations follow its sections; the last one is the
        // completion's.
        return stop.section >= 0 ? StepAnd(stop.section, stop.bootFile,
                                           LoadLocalizedString(kStrMachineActivating))
                                 : LoadLocalizedString(kStrStepCompleting);
    case UpdatePhase::Restart:
    case UpdatePhase::TransferMode:
        return LoadLocalizedString(kStrStepRestarting);
    case UpdatePhase::VersionWords:
        return LoadLocalizedString(kStrStopVersionWords);
    case UpdatePhase::None:
        break;
    }
    return WideString();
}

WideString MachineBoard::FailureReason(int code) {
    switch (code) {
    case kBootWriteFailed:
    case kBootReadFailed:
        return LoadLocalizedString(kStrReasonNoAnswer);
    case kBootUnexpectedStatus:
    case kBootUnexpectedMessage:
        return LoadLocalizedString(kStrReasonUnexpectedAnswer);
    case kBootActivationRefused:
        return LoadLocalizedString(kStrReasonNotActivated);
    case kBootRefused:
    case kBootModeNotAccepted:
        return LoadLocalizedString(kStrReasonNotBack);
    case kBootLoadFileFailed:
    case kBootSectionsMissing:
        return LoadLocalizedString(kStrReasonFilesUnreadable);
    default:
        // A code without wording of its own is shown as its number, so it can still be told apart
        // from others.
        return FillArguments(LoadLocalizedString(kStrReasonErrorCode), {Number(code)});
    }
}

} // namespace fernwick
