#pragma once

// The look of one machine model: fonts, the four page pictures, the caption and
// instruction texts, the brushes behind the buttons and options, the colour of
// the version line and the origin from which pages place their controls.

#include "platform/ui/Font.h"
#include "platform/ui/UiTypes.h"

#include <array>
#include <memory>

namespace fernwick {

struct ModelProfile {
    ModelProfile() = default;
    ~ModelProfile();
    ModelProfile(const ModelProfile&) = delete;
    ModelProfile& operator=(const ModelProfile&) = delete;

    ui::Point ContentOrigin{0, 0};
    std::unique_ptr<ui::Font> BodyFont;
    std::unique_ptr<ui::Font> QuestionFont;
    std::unique_ptr<ui::Font> TitleFont;
    std::unique_ptr<ui::Font> UnderlineFont; // made with the others; no control uses it
    std::unique_ptr<ui::Font> VersionFont;
    int DialogTemplateId = -1;
    // [0] most pages, [1] language and drive pages, [2] turn-on page, [3] stick-ready page.
    std::array<int, 4> BitmapIds{-1, -1, -1, -1};
    int CaptionTextId = 0;
    int TurnOnTextId = 0;
    int StickReadyTextId = 0;
    ui::Brush ButtonBrush = ui::Brush::Solid(0);
    ui::Brush OptionBrush = ui::Brush::Solid(0);
    ui::Brush AuxBrush = ui::Brush::Solid(0);
    ui::ColorRef VersionTextColor = 0;
};

// The profile of a product index (0..14); any other index gives the fallback
// profile. Never fails.
std::unique_ptr<ModelProfile> CreateModelProfile(int productIndex);

} // namespace fernwick
