#pragma once

// fernwick-sim as a separate process, for tests that run the machine link over the
// real socket link: started with a folder, a machine count, a record file and an
// optional configuration, ended (SIGTERM, which makes it write its record once
// more) when the object goes.

#include <chrono>
#include <csignal>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

extern char** environ;

namespace fernwick::test {

class SimulatorProcess {
public:
    // Waits (in real time: the other process starts in real time) until
    // `presentAtStart` sockets are there; by default every machine's.
    SimulatorProcess(const std::string& simulatorPath, const std::string& folder, int machines,
                     const std::string& record, const std::string& config = {},
                     int presentAtStart = -1) {
        std::vector<std::string> arguments = {
            simulatorPath, "--dir", folder, "--machines", std::to_string(machines),
            "--record",    record};
        if (!config.empty()) {
            arguments.push_back("--config");
            arguments.push_back(config);
        }
        std::vector<char*> argv;
        for (std::string& argument : arguments) {
            argv.push_back(argument.data());
        }
        argv.push_back(nullptr);
        started_ = ::posix_spawn(&pid_, simulatorPath.c_str(), nullptr, nullptr, argv.data(),
                                 environ) == 0;
        const size_t wanted = static_cast<size_t>(presentAtStart < 0 ? machines : presentAtStart);
        for (int tries = 0; started_ && tries < 500; ++tries) {
            if (CountSockets(folder) >= wanted) {
                ready_ = true;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    ~SimulatorProcess() { Stop(); }
    SimulatorProcess(const SimulatorProcess&) = delete;
    SimulatorProcess& operator=(const SimulatorProcess&) = delete;

    // Ends the simulator, which writes its record once more.
    void Stop() {
        if (started_) {
            ::kill(pid_, SIGTERM);
            int status = 0;
            ::waitpid(pid_, &status, 0);
            started_ = false;
        }
    }
    bool Ready() const { return ready_; }

    static size_t CountSockets(const std::string& folder) {
        size_t sockets = 0;
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
            // A machine's socket is in place once it has its name; the emulator binds
            // it under a hidden name first.
            const bool named = entry.path().filename().string().rfind('.', 0) != 0;
            sockets += entry.is_socket() && named ? 1 : 0;
        }
        return sockets;
    }

private:
    pid_t pid_ = -1;
    bool started_ = false;
    bool ready_ = false;
};

} // namespace fernwick::test
