/*
 * Keeps the record of an update: which machines are out, where and why. The update moves one
 * shared point with At and Sent, and TakeOut copies that point into the stop of the machine that
 * leaves, so the point has to be current before a failure is reported. The results outlive End and
 * are cleared by the next Reset or Begin.
 */
#include "link/UpdateRun.h"

#include <algorithm>

namespace fernwick {

void UpdateRun::Reset(int machines) {
    machines_ = std::clamp(machines, 0, kMaxMachines);
    active_ = false;
    completed_ = false;
    out_.fill(false);
    stops_.fill(MachineStop{});
    point_ = MachineStop{};
    firstFailure_ = 0;
    failure_ = 0;
}

void UpdateRun::Begin(int machines) {
    Reset(machines);
    active_ = true;
}

void UpdateRun::End(bool completed) {
    active_ = false;
    completed_ = completed;
}

bool UpdateRun::IsIn(int machine) const {
    return machine >= 0 && machine < machines_ && !out_[machine];
}

int UpdateRun::Count() const {
    return static_cast<int>(std::count(out_.begin(), out_.begin() + machines_, false));
}

int UpdateRun::First() const {
    for (int machine = 0; machine < machines_; ++machine) {
        if (!out_[machine]) {
            return machine;
        }
    }
    return -1;
}

void UpdateRun::At(UpdatePhase phase, int section, bool bootFile) {
    point_ = MachineStop{0, phase, section, bootFile, 0};
}

void UpdateRun::Sent(uint64_t sent, uint64_t length) {
    // Capping sent at the length keeps the share at 100 or less: 3584 of 10240 bytes give 35.
    point_.percent =
        length == 0 ? 100 : static_cast<int>(std::min<uint64_t>(sent, length) * 100 / length);
}

bool UpdateRun::TakeOut(int machine, int code) {
    if (!active_ || !IsIn(machine)) {
        return false;
    }
    out_[machine] = true;
    stops_[machine] = point_;
    stops_[machine].code = code;
    if (firstFailure_ == 0) {
        firstFailure_ = code;
    }
    return true;
}

const MachineStop& UpdateRun::StopOf(int machine) const {
    static const MachineStop kNone;
    return machine >= 0 && machine < kMaxMachines ? stops_[machine] : kNone;
}

void UpdateRun::Fail(int code) {
    if (failure_ == 0) {
        failure_ = code;
    }
    // After a machine left with code 7, Fail(9) sets failure_ to 9 and leaves firstFailure_ at 7.
    if (firstFailure_ == 0) {
        firstFailure_ = code;
    }
}

} // namespace fernwick
