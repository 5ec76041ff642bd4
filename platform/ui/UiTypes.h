#pragma once

// Plain values of the dialog layer: points and rectangles in pixels of a dialog's
// client area, colours as 0x00BBGGRR words, and solid or hollow brushes.

#include <cstdint>

namespace fernwick::ui {

struct Point {
    int x = 0;
    int y = 0;
    friend bool operator==(const Point&, const Point&) = default;
};

// Right and bottom are exclusive, as the text measuring and control placement
// of the wizard expect.
struct Rect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;

    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    friend bool operator==(const Rect&, const Rect&) = default;
};

using ColorRef = std::uint32_t;

constexpr ColorRef Rgb(unsigned red, unsigned green, unsigned blue) {
    return (red & 0xFF) | ((green & 0xFF) << 8) | ((blue & 0xFF) << 16);
}
constexpr ColorRef RgbFromHex(std::uint32_t rrggbb) {
    return Rgb(rrggbb >> 16, rrggbb >> 8, rrggbb);
}
constexpr unsigned RedOf(ColorRef color) {
    return color & 0xFF;
}
constexpr unsigned GreenOf(ColorRef color) {
    return (color >> 8) & 0xFF;
}
constexpr unsigned BlueOf(ColorRef color) {
    return (color >> 16) & 0xFF;
}

// A solid brush of one colour, or the hollow brush that paints nothing.
class Brush {
public:
    static Brush Solid(ColorRef color) { return Brush(color, false); }
    static Brush Hollow() { return Brush(0, true); }

    bool IsHollow() const { return hollow; }
    ColorRef GetColor() const { return color; }

private:
    Brush(ColorRef color_, bool hollow_) : color(color_), hollow(hollow_) {}

    ColorRef color;
    bool hollow;
};

} // namespace fernwick::ui
