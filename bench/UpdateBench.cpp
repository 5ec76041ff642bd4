// A whole cable update of 1 and of 10 emulated machines with the 12 MB demo
// package, on a clock whose waits take no time. The machines run on threads of
// this process; the figures that matter are those of the updating thread alone:
// its CPU time per MB of section data sent to each machine.

#include "link/BootProtocol.h"
#include "link/ProgressHandler.h"
#include "package/LoadFile.h"
#include "platform/os/Clock.h"
#include "tools/demo/DemoPackage.h"
#include "tools/sim/MachineEmulator.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <vector>

namespace fernwick {
namespace {

double ThreadCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

class QuietHandler : public ProgressHandler {
public:
    bool IsCancelRequested() override { return false; }
    void ShowPercent(int) override {}
};

void BM_UpdateMachines(benchmark::State& state) {
    const int machineCount = static_cast<int>(state.range(0));
    const std::string root =
        (std::filesystem::temp_directory_path() / "fernwick-bench-update").string();
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root + "/sim");
    std::string problem;
    if (!WriteDemoPackage(root + "/demo", "K61", problem)) {
        state.SkipWithError(problem.c_str());
        return;
    }
    auto mainFile = OpenLoadFile(root + "/demo/main.ldf");
    auto bootFile = OpenLoadFile(root + "/demo/bootupdate.ldf");
    ::setenv("FERNWICK_EMULATOR_DIR", (root + "/sim").c_str(), 1);
    InstantClock clock;
    SetCurrentClock(&clock);

    uint64_t bytesPerMachine = 0;
    for (int section : {4, 2}) {
        bytesPerMachine += bootFile->GetSection(section).Length;
    }
    for (int section : {7, 6, 5, 4, 1, 0}) {
        bytesPerMachine += mainFile->GetSection(section).Length;
    }
    double cpu = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<std::unique_ptr<MachineEmulator>> machines;
        for (int i = 0; i < machineCount; ++i) {
            MachineSettings settings;
            settings.serial = "BENCH" + std::to_string(i);
            machines.push_back(std::make_unique<MachineEmulator>(root + "/sim", settings));
            machines.back()->Start();
        }
        BootProtocol protocol(u"pid_0e18");
        state.ResumeTiming();
        const double before = ThreadCpuSeconds();
        QuietHandler handler;
        const int connected = protocol.Connect();
        const int result =
            connected == kBootOk
                ? protocol.UpdateFirmware(bootFile.get(), mainFile.get(), handler, true, nullptr)
                : connected;
        cpu += ThreadCpuSeconds() - before;
        state.PauseTiming();
        if (result != kBootOk || protocol.GetDeviceCount() != machineCount) {
            state.SkipWithError("the update failed");
        }
        protocol.Disconnect();
        machines.clear();
        state.ResumeTiming();
    }
    const double megabytes = static_cast<double>(bytesPerMachine) / 1e6;
    state.counters["MB_per_machine"] = megabytes;
    state.counters["machine_MB_per_s"] = benchmark::Counter(
        megabytes * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["cpu_ms_per_MB_per_machine"] =
        cpu * 1000.0 / (megabytes * machineCount * static_cast<double>(state.iterations()));
    SetCurrentClock(nullptr);
    mainFile->Close();
    bootFile->Close();
    std::filesystem::remove_all(root);
}
BENCHMARK(BM_UpdateMachines)
    ->Arg(1)
    ->Arg(10)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->UseRealTime();

} // namespace
} // namespace fernwick
