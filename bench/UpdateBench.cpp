// A whole cable update of 1 and of 10 emulated machines with the 12 MB demo
// package, on a clock whose waits take no time. The machines run on threads of
// this process; the figures that matter are those of the updating thread alone:
// its CPU time per MB of section data sent to each machine. Beside it, ten
// machines of which none, or one, fails partway through the system disk (by
// going away, or by falling silent): what the failing machine costs the other
// nine, in wall time and in the time the update's own waits take on a real clock
// (restarts, storing, the completion, a silent machine's limit).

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

// The demo package and the emulated link in a folder of their own, for one benchmark.
class BenchSetting {
public:
    BenchSetting() {
        root_ = (std::filesystem::temp_directory_path() / "fernwick-bench-update").string();
        std::filesystem::remove_all(root_);
        std::filesystem::create_directories(root_ + "/sim");
        if (!WriteDemoPackage(root_ + "/demo", "K61", problem_)) {
            return;
        }
        mainFile = OpenLoadFile(root_ + "/demo/main.ldf");
        bootFile = OpenLoadFile(root_ + "/demo/bootupdate.ldf");
        ::setenv("FERNWICK_EMULATOR_DIR", (root_ + "/sim").c_str(), 1);
        SetCurrentClock(&clock);
    }
    ~BenchSetting() {
        SetCurrentClock(nullptr);
        for (LoadFile* file : {mainFile.get(), bootFile.get()}) {
            if (file != nullptr) {
                file->Close();
            }
        }
        std::filesystem::remove_all(root_);
    }
    bool Ready(benchmark::State& state) const {
        if (!mainFile || !bootFile) {
            state.SkipWithError(problem_.empty() ? "the demo package does not open"
                                                 : problem_.c_str());
            return false;
        }
        return true;
    }
    // The bytes of every section the update sends each machine.
    uint64_t BytesPerMachine() const {
        uint64_t bytes = 0;
        for (int section : {4, 2}) {
            bytes += bootFile->GetSection(section).Length;
        }
        for (int section : {7, 6, 5, 4, 1, 0}) {
            bytes += mainFile->GetSection(section).Length;
        }
        return bytes;
    }
    std::vector<std::unique_ptr<MachineEmulator>>
    StartMachines(const std::vector<MachineSettings>& settings) const {
        std::vector<std::unique_ptr<MachineEmulator>> machines;
        for (size_t i = 0; i < settings.size(); ++i) {
            MachineSettings machine = settings[i];
            machine.serial = "BENCH" + std::to_string(i);
            machines.push_back(std::make_unique<MachineEmulator>(root_ + "/sim", machine));
            machines.back()->Start();
        }
        return machines;
    }

    InstantClock clock;
    std::unique_ptr<LoadFile> mainFile;
    std::unique_ptr<LoadFile> bootFile;

private:
    std::string root_;
    std::string problem_;
};

// One whole update with the boot update and the user disk, timed on the updating
// thread; the machines that took it.
struct UpdateRunFigures {
    int result = kBootOk;
    int updated = 0;
    double cpuSeconds = 0;
    double clockSeconds = 0; // what the update's waits take on a real clock
};

UpdateRunFigures RunUpdate(benchmark::State& state, BenchSetting& setting,
                           const std::vector<MachineSettings>& settings) {
    state.PauseTiming();
    auto machines = setting.StartMachines(settings);
    BootProtocol protocol(u"pid_0e18");
    state.ResumeTiming();
    UpdateRunFigures figures;
    const double before = ThreadCpuSeconds();
    const int64_t clockBefore = setting.clock.NowMilliseconds();
    QuietHandler handler;
    const int connected = protocol.Connect();
    figures.result = connected == kBootOk
                         ? protocol.UpdateFirmware(setting.bootFile.get(), setting.mainFile.get(),
                                                   handler, true, nullptr)
                         : connected;
    figures.cpuSeconds = ThreadCpuSeconds() - before;
    figures.clockSeconds =
        static_cast<double>(setting.clock.NowMilliseconds() - clockBefore) / 1000.0;
    state.PauseTiming();
    for (int slot = 0; connected == kBootOk && slot < protocol.GetDeviceCount(); ++slot) {
        figures.updated += protocol.MachineResult(slot, figures.result) == kBootOk;
    }
    protocol.Disconnect();
    machines.clear();
    state.ResumeTiming();
    return figures;
}

void BM_UpdateMachines(benchmark::State& state) {
    const int machineCount = static_cast<int>(state.range(0));
    BenchSetting setting;
    if (!setting.Ready(state)) {
        return;
    }
    const double megabytes = static_cast<double>(setting.BytesPerMachine()) / 1e6;
    double cpu = 0;
    for (auto _ : state) {
        const UpdateRunFigures figures =
            RunUpdate(state, setting, std::vector<MachineSettings>(machineCount));
        cpu += figures.cpuSeconds;
        if (figures.result != kBootOk || figures.updated != machineCount) {
            state.SkipWithError("the update failed");
        }
    }
    state.counters["MB_per_machine"] = megabytes;
    state.counters["machine_MB_per_s"] = benchmark::Counter(
        megabytes * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["cpu_ms_per_MB_per_machine"] =
        cpu * 1000.0 / (megabytes * machineCount * static_cast<double>(state.iterations()));
}
BENCHMARK(BM_UpdateMachines)
    ->Arg(1)
    ->Arg(10)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->UseRealTime();

// Ten machines; the one of slot 3 fails after 300 of the system disk's chunks:
// 0 none fails, 1 it goes away, 2 it falls silent (and is waited for up to the
// limit of a blocking read).
void BM_UpdateTenMachinesOneFailing(benchmark::State& state) {
    constexpr int kMachines = 10;
    BenchSetting setting;
    if (!setting.Ready(state)) {
        return;
    }
    std::vector<MachineSettings> settings(kMachines);
    if (state.range(0) != 0) {
        MachineSettings::FailAt& failAt = settings[3].failAt;
        failAt.point = MachineSettings::FailAt::Point::Transfer;
        failAt.area = AreaCodeOf(kSystemDiskSection);
        failAt.afterChunks = 300;
        failAt.how = state.range(0) == 1 ? MachineSettings::FailAt::How::Disconnect
                                         : MachineSettings::FailAt::How::Silent;
    }
    const int expected = state.range(0) == 0 ? kMachines : kMachines - 1;
    double cpu = 0;
    double clockSeconds = 0;
    for (auto _ : state) {
        const UpdateRunFigures figures = RunUpdate(state, setting, settings);
        cpu += figures.cpuSeconds;
        clockSeconds += figures.clockSeconds;
        if (figures.updated != expected) {
            state.SkipWithError("not every machine but the failing one took the update");
        }
    }
    const double runs = static_cast<double>(state.iterations());
    state.counters["machines_updated"] = expected;
    state.counters["cpu_ms_per_run"] = cpu * 1000.0 / runs;
    state.counters["waits_s_per_run"] = clockSeconds / runs;
}
BENCHMARK(BM_UpdateTenMachinesOneFailing)
    ->ArgName("failing")
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();

} // namespace
} // namespace fernwick
