#pragma once

// What each machine of a cable update is doing, by the name a person finds it
// by: the update's worker writes it as the update moves on, the dialog's thread
// reads it for the updating page's machine lines and for the result list of the
// pages after it. Every writer says whether a line the user sees changed, so that
// the dialog is told only then.

#include "platform/os/WideText.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace fernwick {

class MachineBoard {
public:
    enum class State { Waiting, Writing, Restarting, Storing, Done, Failed, Stopped };
    struct Machine {
        std::string name;
        State state = State::Waiting;
        int percent = 0;       // while writing
        int silentSeconds = 0; // shown once it reaches kSilentShownSeconds
        int failure = 0;       // the result code it failed with
    };

    // A machine that keeps the update waiting this long is shown as not answering.
    static constexpr int kSilentShownSeconds = 3;

    // A new update of the machines named `names` (slot by slot): all waiting.
    void Start(std::vector<std::string> names);
    // Every machine still in the update (not done with the section's storing,
    // not failed) takes `state`; `percent` counts while writing.
    bool SetAll(State state, int percent = 0);
    // One machine takes `state`.
    bool SetMachine(int slot, State state);
    // Machine `slot` has been silent for `milliseconds` (0: it answered).
    bool SetSilent(int slot, int64_t milliseconds);
    // The update ended with `result`; `failures` holds each slot's own failure
    // (0: none). All done after a success; otherwise the machines a failure was
    // on failed with it, the others were stopped with them (when the failure is
    // on none, every machine failed with `result`).
    void Finish(int result, const std::vector<int>& failures);

    std::vector<Machine> Machines() const;
    // "name: state" for the updating page, in the current language.
    std::vector<WideString> StateLines() const;
    // "name: result" for the pages after the update, in the current language.
    std::vector<WideString> ResultLines() const;

    static WideString StateLine(const Machine& machine);
    static WideString ResultLine(const Machine& machine);
    // The reason a machine failed, in words, for a result code.
    static WideString FailureReason(int code);

private:
    mutable std::mutex mutex_;
    std::vector<Machine> machines_;
};

} // namespace fernwick
