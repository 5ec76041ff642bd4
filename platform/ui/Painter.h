#pragma once

// Drawing in a dialog's paint handler, and the bitmap resources it draws from.

#include "platform/ui/Image.h"

#include <optional>

namespace fernwick::ui {

// Handed to OnPaint while the dialog paints.
class Painter {
public:
    // The bitmap resource `resourceId` unscaled (one bitmap pixel per device
    // pixel) with its top-left corner at the client origin, clipped to the
    // client area. The layer may keep the last picture drawn, at the dialog's
    // scale, for the next paint. False if no such bitmap exists.
    bool DrawBitmap(int resourceId);
    // The dialog's icon, centred in the client area.
    void DrawIconCentred();

    struct Impl;
    explicit Painter(Impl& impl_) : impl(impl_) {}

private:
    Impl& impl;
};

// Whether the bitmap resource exists, and its size in pixels.
bool GetBitmapSize(int resourceId, int& width, int& height);
// The pixels of a bitmap resource; none if there is no such bitmap.
std::optional<Image> LoadBitmapImage(int resourceId);

} // namespace fernwick::ui
