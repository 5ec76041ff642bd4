// fernwick-sim: presents emulated machines in firmware update mode on the emulated
// link, for the demo, the tests and anyone without hardware.
//
//   fernwick-sim --dir DIR --machines N [--pid TEXT] [--config FILE.json] [--record FILE.json]
//
// The configuration is a JSON object: "default" holds settings for every machine,
// "machines" an array of settings for machine 0, 1, ... (it may add machines). The
// record file is rewritten whenever a machine's record changes and at exit.

#include "platform/os/BinaryFile.h"
#include "platform/os/Outcome.h"
#include "platform/os/ProgramArguments.h"
#include "tools/options/CommandLine.h"
#include "tools/sim/MachineEmulator.h"
#include "tools/sim/StopEvent.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>
#ifdef _WIN32
#include <windows.h>
#endif

namespace fernwick {
namespace {

std::atomic<bool> g_stop{false};

void OnSignal(int) {
    g_stop = true;
}

// Waits `milliseconds`, or less when a stop was asked for from outside: true then.
class StopRequests {
public:
#ifdef _WIN32
    StopRequests() {
        const std::string name = SimulatorStopEventName(::GetCurrentProcessId());
        event_ =
            ::CreateEventW(nullptr, TRUE, FALSE, std::wstring(name.begin(), name.end()).c_str());
    }
    ~StopRequests() {
        if (event_ != nullptr) {
            ::CloseHandle(event_);
        }
    }
    bool Wait(int milliseconds) {
        if (event_ == nullptr) {
            std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
            return false;
        }
        return ::WaitForSingleObject(event_, static_cast<DWORD>(milliseconds)) == WAIT_OBJECT_0;
    }
    StopRequests(const StopRequests&) = delete;
    StopRequests& operator=(const StopRequests&) = delete;

private:
    HANDLE event_ = nullptr;
#else
    // The signals set g_stop; the wait is only the pace of the record's rewrites.
    bool Wait(int milliseconds) {
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
        return false;
    }
#endif
};

int UsageError(const std::string& reason) {
    std::fprintf(stderr, "fernwick-sim: %s (see fernwick-sim --help)\n", reason.c_str());
    return 2;
}

// The failAt setting: {"point": "transfer", "area": 5, "afterChunks": 300,
// "how": "disconnect"}; "point" is "transfer", "storing", "restart" or
// "activation", "how" "disconnect", "silent" or "refuse", "count" which restart or
// activation (1: the first).
Outcome ReadFailAt(const nlohmann::json& object, MachineSettings::FailAt& failAt) {
    using FailAt = MachineSettings::FailAt;
    if (!object.is_object()) {
        return Outcome::Failure("failAt must be a JSON object");
    }
    failAt = FailAt{};
    for (const auto& [key, value] : object.items()) {
        if (key == "point") {
            const std::string point = value.get<std::string>();
            failAt.point = point == "transfer"     ? FailAt::Point::Transfer
                           : point == "storing"    ? FailAt::Point::Storing
                           : point == "restart"    ? FailAt::Point::Restart
                           : point == "activation" ? FailAt::Point::Activation
                                                   : FailAt::Point::None;
            if (failAt.point == FailAt::Point::None) {
                return Outcome::Failure("failAt's point takes \"transfer\", \"storing\", "
                                        "\"restart\" or \"activation\"");
            }
        } else if (key == "how") {
            const std::string how = value.get<std::string>();
            if (how != "disconnect" && how != "silent" && how != "refuse") {
                return Outcome::Failure(
                    "failAt's how takes \"disconnect\", \"silent\" or \"refuse\"");
            }
            failAt.how = how == "disconnect" ? FailAt::How::Disconnect
                         : how == "silent"   ? FailAt::How::Silent
                                             : FailAt::How::Refuse;
        } else if (key == "area") {
            failAt.area = value.get<int>();
        } else if (key == "afterChunks") {
            failAt.afterChunks = value.get<int>();
        } else if (key == "count") {
            failAt.count = value.get<int>();
        } else {
            return Outcome::Failure("unknown failAt key \"" + key + "\"");
        }
    }
    if (failAt.point == FailAt::Point::None) {
        return Outcome::Failure("failAt needs a point");
    }
    return {};
}

// Applies the keys of one JSON object to machine settings; a failure on an
// unknown key or a value of the wrong kind.
Outcome ApplySettings(const nlohmann::json& object, MachineSettings& settings) {
    if (!object.is_object()) {
        return Outcome::Failure("machine settings must be JSON objects");
    }
    try {
        for (const auto& [key, value] : object.items()) {
            if (key == "vendor")
                settings.vendor = value.get<std::string>();
            else if (key == "productId")
                settings.productId = value.get<std::string>();
            else if (key == "serial")
                settings.serial = value.get<std::string>();
            else if (key == "version")
                settings.version = value.get<std::array<uint16_t, 4>>();
            else if (key == "applicationVersion")
                settings.applicationVersion = value.get<uint32_t>();
            else if (key == "extendedInfo")
                settings.extendedInfo = value.get<bool>();
            else if (key == "bootVersion")
                settings.bootVersion = value.get<uint32_t>();
            else if (key == "oneByteBootVersion")
                settings.oneByteBootVersion = value.get<bool>();
            else if (key == "bootUpdaterActive")
                settings.bootUpdaterActive = value.get<bool>();
            else if (key == "diskLayout")
                settings.diskLayout = value.get<int>();
            else if (key == "extra1")
                settings.extra1 = value.get<uint32_t>();
            else if (key == "extra2")
                settings.extra2 = value.get<uint32_t>();
            else if (key == "moreInfo")
                settings.moreInfo = value.get<bool>();
            else if (key == "infoRevision")
                settings.infoRevision = value.get<std::string>().at(0);
            else if (key == "systemDiskLength")
                settings.systemDiskLength = value.get<uint32_t>();
            else if (key == "userDiskLength")
                settings.userDiskLength = value.get<uint32_t>();
            else if (key == "restartMilliseconds")
                settings.restartMilliseconds = value.get<int>();
            else if (key == "storingMilliseconds")
                settings.storingMilliseconds = value.get<int>();
            else if (key == "storingMessages")
                settings.storingMessages = value.get<int>();
            else if (key == "silentAfterChunks")
                settings.silentAfterChunks = value.get<int>();
            else if (key == "disconnectAfterChunks")
                settings.disconnectAfterChunks = value.get<int>();
            else if (key == "status5WhileStoring")
                settings.status5WhileStoring = value.get<bool>();
            else if (key == "storingForever")
                settings.storingForever = value.get<bool>();
            else if (key == "neverReturnAfterRestart")
                settings.neverReturnAfterRestart = value.get<bool>();
            else if (key == "refuseVersionWords")
                settings.refuseVersionWords = value.get<bool>();
            else if (key == "refuseTransferMode")
                settings.refuseTransferMode = value.get<bool>();
            else if (key == "appearAfterMilliseconds")
                settings.appearAfterMilliseconds = value.get<int>();
            else if (key == "busyAttempts")
                settings.busyAttempts = value.get<int>();
            else if (key == "checkVersion") {
                settings.checkVersion = value.get<std::string>();
                if (settings.checkVersion != "accept" && settings.checkVersion != "refuse" &&
                    settings.checkVersion != "fail") {
                    return Outcome::Failure(
                        "checkVersion takes \"accept\", \"refuse\" or \"fail\"");
                }
            } else if (key == "failAt") {
                if (Outcome read = ReadFailAt(value, settings.failAt); !read) {
                    return read;
                }
            } else if (key == "wrongStatus") {
                for (const auto& [opcode, status] : value.items()) {
                    settings.wrongStatus[std::stoi(opcode, nullptr, 0)] = status.get<int>();
                }
            } else {
                return Outcome::Failure("unknown machine setting \"" + key + "\"");
            }
        }
    } catch (const std::exception& error) {
        return Outcome::Failure(std::string("bad machine setting: ") + error.what());
    }
    return {};
}

// What the command line asks for.
struct SimOptions {
    std::string folder;
    std::string configPath;
    std::string recordPath;
    std::string productId = "pid_0e18";
    int count = 1;
};

void PrintHelp() {
    std::printf("usage: fernwick-sim --dir DIR --machines N [--pid TEXT] [--config FILE.json] "
                "[--record FILE.json]\n\n"
                "Presents N emulated machines in firmware update mode as sockets in DIR (point\n"
                "FERNWICK_EMULATOR_DIR or --emulator at it). Runs until interrupted (on Windows\n"
                "also until the event Local\\fernwick-sim-stop-PID is set, PID its process id).\n\n"
                "--config FILE.json: {\"default\": {...}, \"machines\": [{...}, ...]}; the\n"
                "settings of a machine:\n"
                "  identity     vendor, productId, serial, version [w0,w1,w2,w3],\n"
                "               applicationVersion, extendedInfo, bootVersion,\n"
                "               oneByteBootVersion, bootUpdaterActive, diskLayout, extra1,\n"
                "               extra2, moreInfo, infoRevision, systemDiskLength,\n"
                "               userDiskLength\n"
                "  timing       restartMilliseconds, storingMilliseconds, storingMessages,\n"
                "               appearAfterMilliseconds (switched on this long after start)\n"
                "  behaviour    busyAttempts (the first N info replies report the boot\n"
                "               updater active), checkVersion (\"accept\", \"refuse\" or\n"
                "               \"fail\"), refuseVersionWords, refuseTransferMode\n"
                "  faults       wrongStatus {\"0xBB\": 5}, silentAfterChunks,\n"
                "               disconnectAfterChunks, status5WhileStoring, storingForever,\n"
                "               neverReturnAfterRestart,\n"
                "               failAt {\"point\": P, \"area\": A, \"afterChunks\": N,\n"
                "               \"count\": C, \"how\": H}: fails once at point P, \"transfer\"\n"
                "               (of the section of area code A, -1 any, after N of its\n"
                "               chunks), \"storing\" (of that section), \"restart\" (does\n"
                "               not come back from its C-th) or \"activation\" (its C-th);\n"
                "               H is \"disconnect\" (gone for good, the default), \"silent\"\n"
                "               or \"refuse\" (answers status 5)\n"
                "--record FILE.json receives, per machine, the commands received in order, the\n"
                "sections stored, the version words written and checked, the activations, and\n"
                "the versions each machine started with and reports now.\n\n"
                "Options take their value as the next argument or after \"=\"; \"--\" ends the\n"
                "options. Exit codes: 0 success, 1 a refused input, 2 a usage error.\n");
}

// Reads the command line into `options`. False when the program is to end with
// `exitCode`: after the help (0) or on a usage error (2).
bool ParseCommandLine(const std::vector<std::string>& arguments, SimOptions& options,
                      int& exitCode) {
    ParsedOptions parsed;
    // Past the program's name.
    const std::vector<std::string> words(arguments.begin() + (arguments.empty() ? 0 : 1),
                                         arguments.end());
    if (std::string usage; !ParseOptions(
            words, {}, {"--dir", "--config", "--record", "--pid", "--machines"}, parsed, usage)) {
        exitCode = UsageError(usage);
        return false;
    }
    if (parsed.help) {
        PrintHelp();
        exitCode = 0;
        return false;
    }
    if (!parsed.positional.empty()) {
        exitCode = UsageError("unexpected argument " + parsed.positional[0]);
        return false;
    }
    const auto given = [&](const char* option, std::string& target) {
        if (const auto found = parsed.values.find(option); found != parsed.values.end()) {
            target = found->second;
        }
    };
    given("--dir", options.folder);
    given("--config", options.configPath);
    given("--record", options.recordPath);
    given("--pid", options.productId);
    if (const auto found = parsed.values.find("--machines"); found != parsed.values.end()) {
        uint32_t number = 0;
        if (!ParseDecimal(found->second, 64, number) || number < 1) {
            exitCode = UsageError("--machines takes 1 to 64");
            return false;
        }
        options.count = static_cast<int>(number);
    }
    if (options.folder.empty()) {
        exitCode = UsageError("--dir is required");
        return false;
    }
    return true;
}

// Machines from `from` on get the product id and a serial of their own.
void NameMachines(std::vector<MachineSettings>& settings, size_t from,
                  const std::string& productId) {
    for (size_t i = from; i < settings.size(); ++i) {
        settings[i].productId = productId;
        settings[i].serial = "SIM" + std::to_string(1000 + i);
    }
}

// Applies the configuration file: its "default" to every machine, then each
// entry of "machines" to its machine (adding machines where it has more). False
// with one line on stderr when the file cannot be read or holds a bad setting.
bool ApplyConfigFile(const SimOptions& options, std::vector<MachineSettings>& settings) {
    const std::string& path = options.configPath;
    std::string text;
    if (std::string problem; !ReadWholeFile(path, text, 1 << 20, &problem)) {
        // The reason names the file and says why it could not be read.
        std::fprintf(stderr, "fernwick-sim: %s\n", problem.c_str());
        return false;
    }
    const nlohmann::json config = nlohmann::json::parse(text, nullptr, false);
    if (config.is_discarded() || !config.is_object()) {
        std::fprintf(stderr, "fernwick-sim: %s is not a JSON object\n", path.c_str());
        return false;
    }
    const bool hasMachines = config.contains("machines") && config["machines"].is_array();
    if (hasMachines && config["machines"].size() > settings.size()) {
        const size_t old = settings.size();
        settings.resize(config["machines"].size());
        NameMachines(settings, old, options.productId);
    }
    for (size_t i = 0; i < settings.size(); ++i) {
        Outcome applied;
        if (config.contains("default")) {
            applied = ApplySettings(config["default"], settings[i]).Within("default");
        }
        if (applied && hasMachines && i < config["machines"].size()) {
            applied = ApplySettings(config["machines"][i], settings[i])
                          .Within("machine " + std::to_string(i));
        }
        if (!applied) {
            std::fprintf(stderr, "fernwick-sim: %s\n", applied.Within(path).Message().c_str());
            return false;
        }
    }
    return true;
}

// Starts one emulator per machine and prints each socket's name. False with one
// line on stderr when a socket cannot be made.
bool StartMachines(const std::string& folder, const std::vector<MachineSettings>& settings,
                   std::vector<std::unique_ptr<MachineEmulator>>& machines) {
    for (const MachineSettings& machineSettings : settings) {
        machines.push_back(std::make_unique<MachineEmulator>(folder, machineSettings));
        if (!machines.back()->Start()) {
            std::fprintf(
                stderr,
                "fernwick-sim: cannot listen in %s (is it an existing folder with a short path?)\n",
                folder.c_str());
            return false;
        }
        std::printf("%s\n", machines.back()->SocketName().c_str());
    }
    std::fflush(stdout);
    return true;
}

// Rewrites the record file whenever the machines' records changed, until a
// signal (or on Windows the stop event) asks to stop; then stops the machines and
// writes the record once more.
void RunUntilStopped(const std::string& recordPath,
                     std::vector<std::unique_ptr<MachineEmulator>>& machines,
                     StopRequests& stopRequests) {
    std::vector<const MachineEmulator*> views;
    for (const auto& machine : machines) {
        views.push_back(machine.get());
    }
    std::string written;
    const auto writeRecord = [&] {
        if (recordPath.empty()) {
            return;
        }
        const std::string json = RecordsToJson(views);
        // Written whole under a name of its own and renamed over the old record, so
        // that a reader sees one record or the other, never a part.
        if (json != written && WriteWholeFile(recordPath, json)) {
            written = json;
        }
    };
    while (!g_stop) {
        writeRecord();
        if (stopRequests.Wait(100)) {
            break;
        }
    }
    for (auto& machine : machines) {
        machine->Stop();
    }
    writeRecord();
}

int Main(int argc, char** argv) {
    // The arguments as UTF-8 whatever they name (on Windows main's are in the ANSI
    // code page).
    const ProgramArguments arguments(argc, argv);
    if (!arguments.Problem().empty()) {
        std::fprintf(stderr, "fernwick-sim: %s\n", arguments.Problem().c_str());
        return 1;
    }
    SimOptions options;
    if (int exitCode = 0; !ParseCommandLine(arguments.Values(), options, exitCode)) {
        return exitCode;
    }
    std::vector<MachineSettings> settings(static_cast<size_t>(options.count));
    NameMachines(settings, 0, options.productId);
    if (!options.configPath.empty() && !ApplyConfigFile(options, settings)) {
        return 1;
    }
    // The handlers come before the first socket: a stop asked for as soon as the
    // sockets are there must still remove them, or the next emulator in this folder
    // would be taken as present while its sockets refuse every connection.
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    StopRequests stopRequests;
    std::vector<std::unique_ptr<MachineEmulator>> machines;
    if (!StartMachines(options.folder, settings, machines)) {
        return 1;
    }
    RunUntilStopped(options.recordPath, machines, stopRequests);
    return 0;
}

} // namespace
} // namespace fernwick

int main(int argc, char** argv) {
    return fernwick::Main(argc, argv);
}
