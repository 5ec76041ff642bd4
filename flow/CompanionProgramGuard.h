#pragma once

// Makes room for the wizard: a companion communication program of the product
// family may hold the machines' USB connection. Created right before the wizard's
// dialog opens, it asks a running companion program to let go; destroyed right
// after the dialog has closed, it starts the companion program again from the
// command its start-up entry holds. Nothing is reported to the user: every step
// that cannot be done is skipped.
//
// The close request is made in the background, so that the dialog opens at once
// whatever the system does: only the user's own processes are looked at, the
// look stops after kCompanionScanMilliseconds, and the bus is given
// kSessionBusTimeoutMilliseconds to take the request. Before the companion is
// started again, the guard waits for the request to be done (or given up).
//
// On this platform a companion program is a process whose executable path or
// first command-line argument contains "stitchbridge.exe" or "hooplinkcomms.exe"
// in any case (so a Windows build running under a compatibility layer is found as
// well as a native build of that name); the close request is one signal on the
// user's D-Bus session bus; the start-up entries are the user's XDG autostart
// entries "StitchBridge.exe.desktop" and "HoopLinkComms.exe.desktop", whose Exec
// value is the command, started directly without a shell (an entry the user
// turned off, Hidden=true or X-GNOME-Autostart-enabled=false, or whose TryExec
// program is not found, is not started).

#include "platform/os/WideText.h"

#include <cstdint>
#include <memory>
#include <string>

namespace fernwick {

// The close request as a D-Bus signal, derived from the registered message name
// "MSG_TamrelCommunication_3B1F7A20-5C4D-4E8A-9F61-2D0C8B7E4A95": the name's two
// parts as interface and member (D-Bus names allow no '-'), from the object path
// of the first part; its parameters are two 32-bit numbers, both 255.
constexpr const char* kCompanionSignalPath = "/MSG_TamrelCommunication";
constexpr const char* kCompanionSignalInterface = "MSG_TamrelCommunication.Companion";
constexpr const char* kCompanionSignalMember = "U3B1F7A20_5C4D_4E8A_9F61_2D0C8B7E4A95";
constexpr unsigned kCompanionSignalParameter = 255;

// How long the look for a running companion may take in all.
constexpr int64_t kCompanionScanMilliseconds = 1000;

struct CompanionCloseStep;

class CompanionProgramGuard {
public:
    // `procRoot`: where the processes are listed (a fixture tree in tests).
    explicit CompanionProgramGuard(std::string procRoot = "/proc");
    ~CompanionProgramGuard();
    CompanionProgramGuard(const CompanionProgramGuard&) = delete;
    CompanionProgramGuard& operator=(const CompanionProgramGuard&) = delete;

    // Starts the close request in the background.
    void CloseCompanionPrograms();
    // Waits (at most as long as the request may take) until the close request
    // is done or given up; true when it is done.
    bool WaitForCloseRequest();
    void RestartCompanionProgram();
    // The command of the start-up entry of that name; empty when there is none.
    WideString ReadRunEntry(const WideString& valueName);

private:
    std::string procRoot_;
    std::shared_ptr<CompanionCloseStep> closing_;
    bool restart = true;
};

// The user's autostart folder: $XDG_CONFIG_HOME/autostart when that is an
// absolute path, else ~/.config/autostart; empty when neither is known.
std::string AutostartFolder();

} // namespace fernwick
