#pragma once

// Pictures as plain pixels, for grabbing dialogs and comparing them with saved
// pictures: reading and writing PNG files and smooth scaling.

#include "platform/ui/UiTypes.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace fernwick::ui {

// A grabbed picture of a dialog, pixels as 0x00BBGGRR.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<ColorRef> pixels;
    ColorRef PixelAt(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};
bool SaveImagePng(const Image& image, const std::string& path);
std::optional<Image> LoadImagePng(const std::string& path);
// The image resampled smoothly to `width` x `height` pixels.
Image ScaleImage(const Image& image, int width, int height);

} // namespace fernwick::ui
