// The wizard program on the demo package (12 MB):
//   StartToFirstPaint  a new process from its start to the first page painted and
//                      straight out again (offscreen), wall time
//   StickRoute         the stick file of the stick route: compression, write, sync,
//                      read-back and check, then the removal of older stick files
//
// The process measured is this program started again with --child PACKAGE: it
// runs the wizard's start-up exactly, paints the first page and leaves.

#include "app/FernwickApp.h"
#include "bench/DemoPackageRun.h"
#include "flow/FernwickControl.h"
#include "package/StickFile.h"
#include "platform/ui/Dialog.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace fernwick {
namespace {

std::string g_package;

// Start-up as the program makes it; the dialog is painted once and closed.
class FirstPaintApp : public CFernwickApp {
public:
    FirstPaintApp() : CFernwickApp("fernwick") {}

protected:
    void RunModal(CFernwickDlg& dialog) override {
        dialog.Create();
        dialog.ShowModeless();
        dialog.RedrawNow();
        dialog.EndDialog(0);
    }
};

void BM_StartToFirstPaint(benchmark::State& state) {
    std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    for (auto _ : state) {
        std::string child = "--child";
        std::vector<char*> argv{self.data(), child.data(), g_package.data(), nullptr};
        pid_t pid = 0;
        if (::posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
            state.SkipWithError("cannot start the child");
            return;
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("the child did not start the wizard");
            return;
        }
    }
}
BENCHMARK(BM_StartToFirstPaint)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

void BM_StickRoute(benchmark::State& state) {
    const std::string drive = g_package + "/drive";
    std::filesystem::create_directories(drive);
    for (auto _ : state) {
        if (!PrepareStickFile(drive + "/main.clo", g_package + "/main.ldf",
                              g_package + "/bootupdate.ldf", true, nullptr)) {
            state.SkipWithError("the stick file was not written");
            return;
        }
    }
    std::filesystem::remove_all(drive);
}
BENCHMARK(BM_StickRoute)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

} // namespace
} // namespace fernwick

int main(int argc, char** argv) {
    using namespace fernwick;
    if (argc == 3 && std::string(argv[1]) == "--child") {
        if (::chdir(argv[2]) != 0) {
            return 2;
        }
        ui::Application application("fernwick");
        FirstPaintApp program;
        return program.InitInstance();
    }
    return RunBenchmarksOnDemoPackage(argc, argv, "fernwick-bench-wizard", g_package);
}
