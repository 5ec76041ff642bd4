// The wizard on screens scaled above 96 dpi: through Qt's scale factor, a screen
// scale factor or a higher logical dpi, the dialog is the 96-dpi dialog enlarged.
// Each setting runs fernwick-wizard-preview in a process of its own (the scale is
// fixed when a process starts); its pictures of three page kinds, scaled back to
// the 96-dpi size, are compared with the pictures at 96 dpi.

#include "platform/ui/Dialog.h"
#include "tests/support/TemporaryFolder.h"
#include "tests/wizard/SamplePages.h"
#include "wizard/ModelProfile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <sys/wait.h>

namespace fernwick::testing {
namespace {

// The pictures of profile `index` at the setting `environment` ("" for 96 dpi).
std::string Pictures(const test::TemporaryFolder& folder, int index,
                     const std::string& environment) {
    std::string name = environment.empty() ? "96" : environment;
    std::replace(name.begin(), name.end(), ' ', '-');
    const std::string out = folder.File(std::to_string(index) + "-" + name);
    const std::string command = "env -u QT_SCALE_FACTOR -u QT_FONT_DPI -u QT_SCREEN_SCALE_FACTORS "
                                "-u QT_ENABLE_HIGHDPI_SCALING " +
                                environment + " QT_QPA_PLATFORM=offscreen " +
                                FERNWICK_PREVIEW_PATH + " --product-index " +
                                std::to_string(index) + " --out-dir " + out + " >/dev/null 2>&1";
    const int status = std::system(("mkdir -p " + out + " && " + command).c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command;
    return out + "/profile-" + std::to_string(index);
}

TEST(ScaleTest, TheDialogIsThe96DpiDialogEnlarged) {
    // A pixel counts as different when a channel differs by more than this:
    // text drawn at another size keeps its shape but not its exact edges. At
    // most 5 % of the pixels may differ (fonts at another size may also wrap a
    // word onto the next line); a picture that does not cover the dialog, or a
    // band that is not under the buttons, makes 13 to 30 % differ.
    constexpr int kTolerance = 64;
    constexpr double kMostDifferentShare = 0.05;
    const struct {
        const char* environment;
        double scale;
    } settings[] = {
        {"QT_SCALE_FACTOR=1.25", 1.25},
        {"QT_FONT_DPI=144", 1.5},
        // Without Qt's own scaling the logical dpi grows instead, and the dialog
        // layer scales the layout itself.
        {"QT_ENABLE_HIGHDPI_SCALING=0 QT_FONT_DPI=144", 1.5},
        {"QT_SCREEN_SCALE_FACTORS=1.75", 1.75},
        {"QT_SCALE_FACTOR=2", 2.0},
    };
    test::TemporaryFolder folder;
    for (const int index : {1, 8, 12}) {
        const std::string reference = Pictures(folder, index, "");
        const ui::ColorRef band = CreateModelProfile(index)->ButtonBrush.GetColor();
        for (const auto& setting : settings) {
            const std::string scaled = Pictures(folder, index, setting.environment);
            for (const char* kind : {"-combo.png", "-radio.png", "-progress.png"}) {
                SCOPED_TRACE(std::string(setting.environment) + ", profile " +
                             std::to_string(index) + kind);
                const auto small = ui::LoadImagePng(reference + kind);
                const auto large = ui::LoadImagePng(scaled + kind);
                ASSERT_TRUE(small && large);
                ASSERT_EQ(small->width, 459);
                EXPECT_NEAR(large->width, 459 * setting.scale, 1.0);
                EXPECT_NEAR(large->height, 341 * setting.scale, 1.0);
                const ui::Image back = ui::ScaleImage(*large, small->width, small->height);

                int different = 0;
                for (int y = 0; y < back.height; ++y) {
                    for (int x = 0; x < back.width; ++x) {
                        different +=
                            ChannelDifference(back.PixelAt(x, y), small->PixelAt(x, y)) > kTolerance
                                ? 1
                                : 0;
                    }
                }
                EXPECT_LT(different, kMostDifferentShare * back.width * back.height)
                    << different << " pixels differ";
                // The picture reaches the right and bottom edges: no window
                // background shows there.
                for (int y = 0; y < back.height; y += 10) {
                    EXPECT_LE(ChannelDifference(back.PixelAt(back.width - 1, y),
                                                small->PixelAt(small->width - 1, y)),
                              kTolerance)
                        << "right edge, row " << y;
                }
                // The band lies under the buttons, from the left edge to the first.
                for (int y = 306; y < 341; y += 4) { // below the stitch line of some bands
                    for (int x = 0; x < 120; x += 10) {
                        EXPECT_LE(
                            ChannelDifference(large->PixelAt(static_cast<int>(x * setting.scale),
                                                             static_cast<int>(y * setting.scale)),
                                              band),
                            16)
                            << "band at " << x << "," << y;
                    }
                }
            }
        }
    }
}

} // namespace
} // namespace fernwick::testing
