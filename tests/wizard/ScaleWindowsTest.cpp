// The wizard on Windows screens above 96 dpi: a dialog told that its dpi changed
// (as when it moves to a screen of another scale) is the 96-dpi dialog enlarged,
// pages of each kind; and back at 96 dpi it is the dialog it was.

#include "tests/support/DpiChange.h"
#include "tests/wizard/SamplePages.h"
#include "wizard/ProgressBarPage.h"

#include <algorithm>
#include <cmath>

namespace fernwick::testing {
namespace {

class ScaleWindowsTest : public SamplePagesHarness {
protected:
    void AddPages() {
        AddSamplePages();
        control->targets[kEventNext] = 1;
    }

    // Each page as painted now.
    std::vector<ui::Image> GrabPages() {
        std::vector<ui::Image> pictures;
        for (int page = 0; page < 3; ++page) {
            control->targets[kEventNext] = page;
            control->HandleEvent(kEventNext);
            if (page == 2) {
                static_cast<ProgressBarPage*>(control->GetPage(2))->SetText(u"Step: 3/10");
                static_cast<ProgressBarPage*>(control->GetPage(2))->SetPos(40);
            }
            ui::Dialog::ProcessEvents();
            pictures.push_back(dialog->Grab());
        }
        return pictures;
    }
};

TEST_F(ScaleWindowsTest, AtAHigherDpiTheDialogIsThe96DpiDialogEnlarged) {
    // As on Linux: a pixel differs when a channel differs by more than this, and at
    // most 5 % may (text at another size keeps its shape, not its edges).
    constexpr int kTolerance = 64;
    constexpr double kMostDifferentShare = 0.05;
    for (const int index : {1, 8, 12}) {
        SCOPED_TRACE(::testing::Message() << "profile " << index);
        Build(index);
        AddPages();
        Start();
        ASSERT_TRUE(test::SendDpiChange(96));
        const std::vector<ui::Image> small = GrabPages();
        const ui::ColorRef band = frame->GetProfile()->ButtonBrush.GetColor();
        for (const double scale : {1.5, 2.0}) {
            SCOPED_TRACE(::testing::Message() << "scale " << scale);
            ASSERT_TRUE(test::SendDpiChange(static_cast<unsigned>(96 * scale)));
            EXPECT_EQ(dialog->GetClientWidth(), 459) << "callers still see the 96-dpi layout";
            const std::vector<ui::Image> large = GrabPages();
            for (std::size_t page = 0; page < small.size(); ++page) {
                SCOPED_TRACE(::testing::Message() << "page " << page);
                ASSERT_EQ(small[page].width, 459);
                EXPECT_NEAR(large[page].width, 459 * scale, 1.0);
                EXPECT_NEAR(large[page].height, 341 * scale, 1.0);
                const ui::Image back =
                    ui::ScaleImage(large[page], small[page].width, small[page].height);
                int different = 0;
                for (std::size_t i = 0; i < back.pixels.size(); ++i) {
                    different +=
                        ChannelDifference(back.pixels[i], small[page].pixels[i]) > kTolerance;
                }
                EXPECT_LT(different, kMostDifferentShare * back.width * back.height)
                    << different << " pixels differ";
                // The band lies under the buttons, from the left edge to the first.
                for (int y = 306; y < 341; y += 4) {
                    for (int x = 0; x < 120; x += 10) {
                        EXPECT_LE(
                            ChannelDifference(large[page].PixelAt(static_cast<int>(x * scale),
                                                                  static_cast<int>(y * scale)),
                                              band),
                            16)
                            << "band at " << x << "," << y;
                    }
                }
            }
        }
        // Back on a 96-dpi screen, the dialog is as it was.
        ASSERT_TRUE(test::SendDpiChange(96));
        const std::vector<ui::Image> again = GrabPages();
        for (std::size_t page = 0; page < small.size(); ++page) {
            EXPECT_EQ(again[page].width, small[page].width);
            EXPECT_EQ(again[page].pixels == small[page].pixels, true) << "page " << page;
        }
    }
}

} // namespace
} // namespace fernwick::testing
