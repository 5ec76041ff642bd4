#include "flow/MachineBoard.h"

#include "link/BootProtocol.h"
#include "text/LocalizedStrings.h"
#include "text/StringIds.h"
#include "text/TextArguments.h"

#include <algorithm>

namespace fernwick {

namespace {

WideString Number(int64_t value) {
    return WideFromUtf8(std::to_string(value));
}

bool InUpdate(const MachineBoard::Machine& machine) {
    return machine.state != MachineBoard::State::Failed &&
           machine.state != MachineBoard::State::Stopped &&
           machine.state != MachineBoard::State::Done;
}

WideString Line(const std::string& name, const WideString& what) {
    return WideFromUtf8(name) + u": " + what;
}

} // namespace

void MachineBoard::Start(std::vector<std::string> names) {
    std::lock_guard guard(mutex_);
    machines_.clear();
    for (std::string& name : names) {
        machines_.push_back(Machine{std::move(name)});
    }
}

bool MachineBoard::SetAll(State state, int percent) {
    std::lock_guard guard(mutex_);
    bool changed = false;
    percent = state == State::Writing ? std::clamp(percent, 0, 100) : 0;
    for (Machine& machine : machines_) {
        // A machine that stored the section waits for the others in its own line.
        const bool storedAlready = machine.state == State::Waiting && state == State::Storing;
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
    const int seconds = static_cast<int>(std::clamp<int64_t>(milliseconds / 1000, 0, 1 << 20));
    const bool shownBefore = machine.silentSeconds >= kSilentShownSeconds;
    const bool shownNow = seconds >= kSilentShownSeconds;
    const bool changed = seconds != machine.silentSeconds && (shownBefore || shownNow);
    machine.silentSeconds = seconds;
    return changed;
}

void MachineBoard::Finish(int result, const std::vector<int>& failures) {
    std::lock_guard guard(mutex_);
    const bool onOne =
        std::any_of(failures.begin(), failures.end(), [&](int code) { return code != kBootOk; });
    for (size_t slot = 0; slot < machines_.size(); ++slot) {
        Machine& machine = machines_[slot];
        machine.silentSeconds = 0;
        machine.percent = 0;
        const int own = slot < failures.size() ? failures[slot] : kBootOk;
        if (result == kBootOk) {
            machine.state = State::Done;
        } else if (own != kBootOk || !onOne) {
            machine.state = State::Failed;
            machine.failure = own != kBootOk ? own : result;
        } else {
            machine.state = State::Stopped;
            machine.failure = result;
        }
    }
}

std::vector<MachineBoard::Machine> MachineBoard::Machines() const {
    std::lock_guard guard(mutex_);
    return machines_;
}

std::vector<WideString> MachineBoard::StateLines() const {
    std::vector<WideString> lines;
    for (const Machine& machine : Machines()) {
        lines.push_back(StateLine(machine));
    }
    return lines;
}

std::vector<WideString> MachineBoard::ResultLines() const {
    std::vector<WideString> lines;
    for (const Machine& machine : Machines()) {
        lines.push_back(ResultLine(machine));
    }
    return lines;
}

WideString MachineBoard::StateLine(const Machine& machine) {
    if (InUpdate(machine) && machine.silentSeconds >= kSilentShownSeconds) {
        return Line(machine.name, FillArguments(LoadLocalizedString(kStrMachineNotAnswering),
                                                {Number(machine.silentSeconds)}));
    }
    switch (machine.state) {
    case State::Waiting:
        return Line(machine.name, LoadLocalizedString(kStrMachineWaiting));
    case State::Writing:
        return Line(machine.name, FillArguments(LoadLocalizedString(kStrMachineWriting),
                                                {Number(machine.percent)}));
    case State::Restarting:
        return Line(machine.name, LoadLocalizedString(kStrMachineRestarting));
    case State::Storing:
        return Line(machine.name, LoadLocalizedString(kStrMachineStoring));
    case State::Done:
        return Line(machine.name, LoadLocalizedString(kStrMachineDone));
    case State::Failed:
    case State::Stopped:
        break;
    }
    return Line(machine.name, LoadLocalizedString(kStrMachineFailed));
}

WideString MachineBoard::ResultLine(const Machine& machine) {
    switch (machine.state) {
    case State::Done:
        return Line(machine.name, LoadLocalizedString(kStrMachineUpdated));
    case State::Failed:
        return Line(machine.name, FillArguments(LoadLocalizedString(kStrMachineFailedBecause),
                                                {FailureReason(machine.failure)}));
    case State::Stopped:
        return Line(machine.name, LoadLocalizedString(kStrMachineStopped));
    default:
        return StateLine(machine);
    }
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
        return LoadLocalizedString(kStrReasonNotBack);
    case kBootLoadFileFailed:
    case kBootSectionsMissing:
        return LoadLocalizedString(kStrReasonFilesUnreadable);
    default:
        return FillArguments(LoadLocalizedString(kStrReasonErrorCode), {Number(code)});
    }
}

} // namespace fernwick
