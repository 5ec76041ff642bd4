#pragma once

// Which machines are still in a firmware update, and where and why each machine
// that left it did. A failure that belongs to one machine (it does not answer,
// answers wrongly, goes away, refuses a command, does not come back from a
// restart) takes that machine out of the update: it gets no further command and
// ends with its own result, and the update goes on for the others. A failure of
// the update itself (the load files, the buffer) ends it for every machine still
// in it. Outside an update every connected machine is in, and a machine's
// failure ends the command it happened in, as it always did.

#include <array>
#include <cstdint>

namespace fernwick {

constexpr int kMaxMachines = 10;

// The part of the update a machine was in.
enum class UpdatePhase {
    None,
    Transfer,     // a section's announcement and data chunks
    Storing,      // the machines store the section they were sent
    Activation,   // the activation command, after the boot update's sections or at the end
    Restart,      // waiting for the machines to come back after an activation
    TransferMode, // the transfer mode after the boot update
    VersionWords, // the version words written before the main sections
};

// Where a machine left the update, and why.
struct MachineStop {
    int code = 0; // its BootResult; 0: it did not leave
    UpdatePhase phase = UpdatePhase::None;
    int section = -1;      // the section sent, stored or activated; -1: none
    bool bootFile = false; // that section is the boot update file's
    int percent = 0;       // during a transfer: the share of the section sent
};

class UpdateRun {
public:
    // A new connection to `machines` machines: all of them in, no update running.
    void Reset(int machines);
    // An update of the machines connected begins: all in (again), nothing failed.
    void Begin(int machines);
    // The update has returned. Machines that left stay out until the next
    // connection; `completed`: it ran to its end for the machines still in it.
    void End(bool completed);
    // While an update runs, a machine's failure takes it out instead of ending
    // the command.
    bool Active() const { return active_; }
    // The last update ran to its end for the machines still in it.
    bool Completed() const { return completed_; }

    bool IsIn(int machine) const;
    int Count() const;
    // The first machine still in, or -1.
    int First() const;

    // Where the update is now, for the machines that leave it here.
    void At(UpdatePhase phase, int section = -1, bool bootFile = false);
    void Sent(uint64_t sent, uint64_t length);

    // Takes `machine` out with `code` at the current point; false when it was out
    // already or no update runs.
    bool TakeOut(int machine, int code);
    const MachineStop& StopOf(int machine) const;
    // The first failure of the update, of a machine or of the update itself (0: none).
    int FirstFailure() const { return firstFailure_; }
    // The update itself failed with `code`: it ends for every machine still in it.
    void Fail(int code);
    // The failure of the update itself (0: none), the result of the machines that
    // were still in it.
    int Failure() const { return failure_; }

private:
    int machines_ = 0;
    bool active_ = false;
    bool completed_ = false;
    std::array<bool, kMaxMachines> out_{};
    std::array<MachineStop, kMaxMachines> stops_{};
    MachineStop point_;
    int firstFailure_ = 0;
    int failure_ = 0;
};

} // namespace fernwick
