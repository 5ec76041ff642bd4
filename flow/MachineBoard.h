#pragma once

// What each machine of a cable update is doing, by the name a person finds it
// by: the update's worker writes it as the update moves on, the dialog's thread
// reads it for the updating page's machine lines and for the result lists of the
// pages after it. A machine that fails leaves the update at once with its own
// result and where it stopped; the others go on. Every writer says whether a
// line the user sees changed, so that the dialog is told only then.

#include "link/UpdateRun.h"
#include "platform/os/WideText.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace fernwick {

class MachineBoard {
public:
    enum class State { Waiting, Writing, Restarting, Storing, Done, Failed };
    struct Machine {
        std::string name;
        int versionBefore = 0; // the application version it reported (0: none or not known)
        State state = State::Waiting;
        int percent = 0;       // while writing
        int silentSeconds = 0; // shown once it reaches kSilentShownSeconds
        int failure = 0;       // the result code it failed with
        MachineStop stop;      // where it left the update (code 0: the update ended for all)
        int newVersion = 0;    // the application version it was updated to (0: not known)
    };
    // The results of an update, the failed machines first, in slot order each.
    struct Results {
        std::vector<WideString> failed;
        std::vector<WideString> updated;
    };

    // A machine that keeps the update waiting this long is shown as not answering.
    static constexpr int kSilentShownSeconds = 3;

    // A new update of the machines named `names` (slot by slot, by where they
    // are plugged in), which reported `versionsBefore` (slot by slot; missing or
    // 0: not known): all waiting.
    void Start(std::vector<std::string> names, const std::vector<int>& versionsBefore = {});
    // Every machine still in the update (not done with the section's storing,
    // not failed) takes `state`; `percent` counts while writing.
    bool SetAll(State state, int percent = 0);
    // One machine takes `state`.
    bool SetMachine(int slot, State state);
    // Machine `slot` has been silent for `milliseconds` (0: it answered).
    bool SetSilent(int slot, int64_t milliseconds);
    // Machine `slot` left the update at `stop` and failed with its code.
    bool SetLeft(int slot, const MachineStop& stop);
    // The update ended: `results` holds each slot's own result (0: it took the
    // update), `newVersion` the application version the updated machines have
    // now (0: not known).
    void Finish(const std::vector<int>& results, int newVersion);

    // The whole update's progress: `percent` done (kept when lower than before:
    // it never goes backwards) and the seconds left (-1: not known yet). True when
    // the percentage or the time left as shown changed.
    bool SetOverall(int percent, int64_t secondsLeft);
    int OverallPercent() const;
    // "about 5 min left" in the current language; empty while not known.
    WideString TimeLeftText() const;

    std::vector<Machine> Machines() const;
    // "name: state" for the updating page, in the current language.
    std::vector<WideString> StateLines() const;
    // "name: result" for the pages after the update, in the current language.
    Results ResultLines() const;

    static WideString StateLine(const Machine& machine);
    static WideString ResultLine(const Machine& machine);
    // The reason a machine failed, in words, for a result code.
    static WideString FailureReason(int code);
    // Where a machine stopped, in the words of the updating page's steps; empty
    // when it did not leave the update on its own.
    static WideString StopPlace(const MachineStop& stop);

private:
    // "name: failed: reason (where it stopped)".
    static WideString FailedLine(const Machine& machine);
    // The name with the version it reported, as the update history names it.
    static std::string NameWithVersion(const Machine& machine);

    // The time left as shown, from its value; with the lock held.
    WideString TimeLeft() const;

    mutable std::mutex mutex_;
    std::vector<Machine> machines_;
    int overallPercent_ = 0;
    int minutesLeft_ = -1; // shown in whole minutes (0: less than one); -1 not known
};

} // namespace fernwick
