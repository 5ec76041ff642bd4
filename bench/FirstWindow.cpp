// fernwick-first-window PACKAGE_FOLDER: the wizard's start-up exactly (the package
// checked, the wizard's objects built), its dialog shown and its first page painted,
// and straight out again. What fernwick-bench-wine times against a bare dialog.

#include "app/FernwickApp.h"
#include "platform/os/WorkingFolder.h"
#include "platform/ui/Dialog.h"

#include <cstdio>

namespace fernwick {
namespace {

class FirstPaintApp : public CFernwickApp {
public:
    FirstPaintApp() : CFernwickApp("fernwick", true) {}

protected:
    void RunModal(CFernwickDlg& dialog) override {
        dialog.Create();
        dialog.ShowModeless();
        dialog.RedrawNow();
        ui::Dialog::ProcessEvents();
        dialog.EndDialog(0);
    }
};

} // namespace
} // namespace fernwick

int main(int argc, char** argv) {
    using namespace fernwick;
    if (argc != 2 || !ChangeWorkingFolder(argv[1])) {
        std::fprintf(stderr, "usage: fernwick-first-window PACKAGE_FOLDER\n");
        return 2;
    }
    ui::Application application("fernwick");
    FirstPaintApp program;
    return program.InitInstance();
}
