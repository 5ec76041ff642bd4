// The wizard's pages as a person sees them, against pictures of them made before on
// the same platform (fonts are drawn differently by Qt on Linux, by Wine and by
// Windows, so each has references of its own): three page kinds on three models'
// looks. A change meant to change the look makes new references:
//
//   FERNWICK_WRITE_REFERENCES=1 build/tests/wizard_ui_tests --gtest_filter='ReferencePictures*'
//
// and the new pictures are looked at before they are committed. On Windows the
// dialog's picture is printed (WM_PRINT); that it is what the screen shows is
// checked as well.

#include "tests/wizard/SamplePages.h"
#include "wizard/ProgressBarPage.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>

#ifdef _WIN32
#include "tests/support/ScreenPicture.h"
#endif

namespace fernwick::testing {
namespace {

// The platform the references were made on; empty where there are none.
std::string Platform() {
#ifdef _WIN32
    return test::RunningUnderWine() ? "wine" : "";
#else
    return "linux";
#endif
}

class ReferencePictures : public SamplePagesHarness {
protected:
    ui::Image ShowPage(int page) {
        control->targets[kEventNext] = page;
        control->HandleEvent(kEventNext);
        if (page == 2) {
            auto* progress = static_cast<ProgressBarPage*>(control->GetPage(2));
            progress->SetText(u"Step: 3/10 Application");
            progress->SetPos(40);
        }
        frame->SetVersionText(u"Version: 412_37, 2026-11-30. Boot: 7");
        ui::Dialog::ProcessEvents();
        return dialog->Grab();
    }
};

TEST_F(ReferencePictures, PagesLookAsTheyDidWhenTheReferencesWereMade) {
    const std::string platform = Platform();
    if (platform.empty()) {
        GTEST_SKIP() << "no reference pictures were made on this platform";
    }
    std::string folder = FERNWICK_REFERENCE_DIR;
    folder += "/";
    folder += platform;
    const bool write = std::getenv("FERNWICK_WRITE_REFERENCES") != nullptr;
    // A pixel differs when a channel differs by more than this; a few may (the
    // edges of text drawn by another version of the same fonts), a changed text
    // or colour makes thousands differ.
    constexpr int kTolerance = 48;
    constexpr double kMostDifferentShare = 0.002;
    for (const int index : {1, 8, 12}) {
        Build(index);
        AddSamplePages();
        Start();
        for (const auto& [page, kind] : {std::pair{0, "combo"}, {1, "radio"}, {2, "progress"}}) {
            const std::string name = "profile-" + std::to_string(index) + "-" + kind + ".png";
            SCOPED_TRACE(name);
            const ui::Image picture = ShowPage(page);
            ASSERT_EQ(picture.width, 459);
            if (write) {
                std::filesystem::create_directories(folder);
                EXPECT_TRUE(ui::SaveImagePng(picture, folder + "/" + name));
                continue;
            }
            const auto reference = ui::LoadImagePng(folder + "/" + name);
            ASSERT_TRUE(reference) << "no reference " << folder << "/" << name;
            ASSERT_EQ(reference->width, picture.width);
            ASSERT_EQ(reference->height, picture.height);
            int different = 0;
            for (std::size_t i = 0; i < picture.pixels.size(); ++i) {
                different +=
                    ChannelDifference(picture.pixels[i], reference->pixels[i]) > kTolerance;
            }
            EXPECT_LE(different, kMostDifferentShare * picture.width * picture.height)
                << different << " pixels differ from the reference";
        }
    }
    if (write) {
        GTEST_SKIP() << "references written to " << folder;
    }
}

#ifdef _WIN32
// The dialog's picture is printed, not read off the screen: it is what the screen
// shows, pixel for pixel.
TEST_F(ReferencePictures, ThePrintedPictureIsWhatTheScreenShows) {
    AddSamplePages();
    Start();
    for (const int page : {0, 1, 2}) {
        SCOPED_TRACE(page);
        const ui::Image printed = ShowPage(page);
        dialog->RedrawNow();
        const ui::Image screen = test::ScreenPictureOfThreadsWindow();
        ASSERT_EQ(screen.width, printed.width);
        ASSERT_EQ(screen.height, printed.height);
        int different = 0;
        for (std::size_t i = 0; i < screen.pixels.size(); ++i) {
            different += screen.pixels[i] != printed.pixels[i];
        }
        EXPECT_EQ(different, 0) << "pixels where the printed picture is not the screen's";
    }
}
#endif

} // namespace
} // namespace fernwick::testing
