#pragma once

// fernwick-sim as a separate process, for tests that run the machine link over the
// real socket link: started with a folder, a machine count, a record file and an
// optional configuration, ended when the object goes, as an interrupt ends it (it
// then takes its machines out of the folder and writes its record once more):
// SIGTERM on Linux, its stop event on Windows.

#include "platform/os/PathText.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>
#ifdef _WIN32
#include "platform/os/BinaryFile.h"
#include "platform/usb/EmulatedPipeName.h"
#include "tests/support/ChildProcess.h"
#include "tools/sim/StopEvent.h"
#else
#include <csignal>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;
#endif

namespace fernwick::test {

class SimulatorProcess {
public:
    // Waits (in real time: the other process starts in real time) until
    // `presentAtStart` sockets are there; by default every machine's. `extra`
    // arguments go after the others.
    SimulatorProcess(const std::string& simulatorPath, const std::string& folder, int machines,
                     const std::string& record, const std::string& config = {},
                     int presentAtStart = -1, const std::vector<std::string>& extra = {}) {
        std::vector<std::string> arguments = {
            simulatorPath, "--dir", folder, "--machines", std::to_string(machines),
            "--record",    record};
        if (!config.empty()) {
            arguments.push_back("--config");
            arguments.push_back(config);
        }
        arguments.insert(arguments.end(), extra.begin(), extra.end());
#ifdef _WIN32
        arguments[0] = BuiltProgram(simulatorPath);
        process_ = StartChild(arguments);
        started_ = process_ != nullptr;
#else
        std::vector<char*> argv;
        for (std::string& argument : arguments) {
            argv.push_back(argument.data());
        }
        argv.push_back(nullptr);
        started_ = ::posix_spawn(&pid_, simulatorPath.c_str(), nullptr, nullptr, argv.data(),
                                 environ) == 0;
#endif
        const size_t wanted = static_cast<size_t>(presentAtStart < 0 ? machines : presentAtStart);
        for (int tries = 0; started_ && tries < 500; ++tries) {
            if (CountSockets(folder) >= wanted) {
                ready_ = true;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    ~SimulatorProcess() {
        Stop();
    }
    SimulatorProcess(const SimulatorProcess&) = delete;
    SimulatorProcess& operator=(const SimulatorProcess&) = delete;

    // Ends the simulator, which writes its record once more.
    void Stop() {
        if (started_) {
#ifdef _WIN32
            // Asked as an interrupt would, the simulator stops its machines (their
            // markers leave the folder) and writes its record once more. It makes the
            // event before its first machine: one that has only just started may not
            // have it yet, and one that has ended needs no asking.
            const std::string name = SimulatorStopEventName(::GetProcessId(process_));
            const std::wstring wideName(name.begin(), name.end());
            bool asked = false;
            for (int tries = 0;
                 !asked && tries < 500 && ::WaitForSingleObject(process_, 0) == WAIT_TIMEOUT;
                 ++tries) {
                if (const HANDLE stop = ::OpenEventW(EVENT_MODIFY_STATE, FALSE, wideName.c_str())) {
                    asked = ::SetEvent(stop) != 0;
                    ::CloseHandle(stop);
                } else {
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                }
            }
            if (::WaitForSingleObject(process_, 10000) != WAIT_OBJECT_0) {
                ADD_FAILURE() << "fernwick-sim did not stop when asked";
                ::TerminateProcess(process_, 1);
                ::WaitForSingleObject(process_, INFINITE);
            }
            ::CloseHandle(process_);
            started_ = false;
            return;
#else
            ::kill(pid_, SIGTERM);
            int status = 0;
            ::waitpid(pid_, &status, 0);
            started_ = false;
#endif
        }
    }
    bool Ready() const {
        return ready_;
    }

    static size_t CountSockets(const std::string& folder) {
        size_t sockets = 0;
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(PathFromUtf8(folder), error)) {
            // A machine's socket is in place once it has its name; the emulator binds
            // it under a hidden name first.
            const bool named = Utf8FromPath(entry.path().filename()).rfind('.', 0) != 0;
#ifdef _WIN32
            std::string text;
            const bool machine = entry.is_regular_file() &&
                                 ReadWholeFile(Utf8FromPath(entry.path()), text, 256) &&
                                 text == kEmulatedMachineMarker;
#else
            const bool machine = entry.is_socket();
#endif
            sockets += machine && named ? 1 : 0;
        }
        return sockets;
    }

private:
#ifdef _WIN32
    HANDLE process_ = nullptr;
#else
    pid_t pid_ = -1;
#endif
    bool started_ = false;
    bool ready_ = false;
};

} // namespace fernwick::test
