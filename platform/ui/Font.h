#pragma once

// Fonts of the dialog layer. A font is made for one named face; a face that is
// not installed makes the creation fail (none), so that a caller can try its
// second face. "MS Shell Dlg" stands for the system's dialog font and always
// exists. Where a Windows face is missing, its usual metric stand-in on this
// system counts as that face ("Arial" -> "Liberation Sans", "Verdana" ->
// "DejaVu Sans").

#include "platform/os/WideText.h"

#include <memory>
#include <vector>

namespace fernwick::ui {

constexpr int kWeightNormal = 400;
constexpr int kWeightBold = 700;

struct FontDescription {
    // Tenths of a point for the point-font functions; the cell height in
    // pixels (internal leading included) for CreateFontIndirect.
    int height = 0;
    int weight = 0; // 0 means normal
    bool italic = false;
    bool underline = false;
    bool strikeOut = false;
    bool antialiased = false;
    WideString face;
};

class Font {
public:
    ~Font();
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;

    // What the toolkit made of the description, for tests and measuring.
    WideString GetFamily() const;
    double GetPointSize() const; // -1 when the size is in pixels
    int GetPixelSize() const;    // -1 when the size is in points
    bool IsBold() const;
    bool IsUnderline() const;

    struct Impl;
    const Impl& GetImpl() const { return *impl; }

private:
    friend std::unique_ptr<Font> MakeFont(std::unique_ptr<Impl>);
    explicit Font(std::unique_ptr<Impl> impl_);
    std::unique_ptr<Impl> impl;
};

// A point font: `tenthsOfPoint` (80 for 8 pt) in `face`.
std::unique_ptr<Font> CreatePointFont(int tenthsOfPoint, const WideString& face);
// A point font from a description whose height is in tenths of a point.
std::unique_ptr<Font> CreatePointFontIndirect(const FontDescription& description);
// A font whose character cell is `description.height` pixels tall.
std::unique_ptr<Font> CreateFontIndirect(const FontDescription& description);

// Whether a font in `face` can be made on this system.
bool IsFontFaceInstalled(const WideString& face);

// Faces that count as not installed from now on, whatever the system has:
// reproduces a system without them. An empty list restores the system's view.
void SetUnavailableFontFaces(std::vector<WideString> faces);

} // namespace fernwick::ui
