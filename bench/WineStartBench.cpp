// The wizard's start on Windows, under Wine, beside the least a Win32 program does
// to show a dialog, in one run:
//   FernwickFirstWindow  fernwick-first-window.exe on the demo package: the wizard's
//                        start-up, its first page painted, and out again
//   BareDialog           bare-dialog.exe: a dialog from an in-memory template with
//                        five controls, shown, painted once and ended
// Both are whole Wine processes, wall time; the difference is what the wizard's own
// start costs. Needs the Windows build (FERNWICK_WINDOWS_BUILD, else build-windows/
// beside the working directory), a display (DISPLAY, e.g. Xvfb) and a Wine folder
// made ready with scripts/wine-prefix; a Wine server kept running (wineserver -p)
// keeps its start out of the numbers.

#include "bench/DemoPackageRun.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace fernwick {
namespace {

std::string g_build;
std::string g_package;

bool RunUnderWine(const std::vector<std::string>& line) {
    std::vector<std::string> words = {"wine"};
    words.insert(words.end(), line.begin(), line.end());
    std::vector<char*> argv;
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (::posix_spawnp(&pid, "wine", nullptr, nullptr, argv.data(), environ) != 0) {
        return false;
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void BM_FernwickFirstWindow(benchmark::State& state) {
    for (auto _ : state) {
        if (!RunUnderWine({g_build + "/bench/fernwick-first-window.exe", g_package})) {
            state.SkipWithError("fernwick-first-window.exe did not show the wizard");
            return;
        }
    }
}
BENCHMARK(BM_FernwickFirstWindow)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(5.0);

void BM_BareDialog(benchmark::State& state) {
    for (auto _ : state) {
        if (!RunUnderWine({g_build + "/bench/bare-dialog.exe"})) {
            state.SkipWithError("bare-dialog.exe did not show its dialog");
            return;
        }
    }
}
BENCHMARK(BM_BareDialog)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(5.0);

} // namespace
} // namespace fernwick

int main(int argc, char** argv) {
    using namespace fernwick;
    const char* build = std::getenv("FERNWICK_WINDOWS_BUILD");
    g_build = std::filesystem::absolute(build ? build : "build-windows").string();
    if (!std::filesystem::exists(g_build + "/bench/bare-dialog.exe")) {
        std::fprintf(stderr,
                     "fernwick-bench-wine: no Windows build in %s (scripts/build-windows)\n",
                     g_build.c_str());
        return 1;
    }
    return RunBenchmarksOnDemoPackage(argc, argv, "fernwick-bench-wine", g_package);
}
