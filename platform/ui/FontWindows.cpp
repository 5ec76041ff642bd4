// Fonts on Win32. Making a font never fails on Windows (a missing face is quietly
// replaced), so whether a face is installed is asked of the font list itself.

#include "platform/ui/Font.h"

#include "platform/ui/DialogImplWindows.h"
#include "platform/ui/FontStandIns.h"

#include <algorithm>
#include <cwctype>
#include <mutex>

namespace fernwick::ui {
namespace {

// Guards the list below, which IsHidden reads and SetUnavailableFontFaces replaces.
std::mutex g_unavailableMutex;
std::vector<WideString> g_unavailable;

// Compares case-insensitively, one UTF-16 unit at a time. The sizes are compared first because
// std::equal is given no end for the second range.
bool SameFace(const WideString& a, const WideString& b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char16_t x, char16_t y) {
               return std::towlower(static_cast<wint_t>(x)) ==
                      std::towlower(static_cast<wint_t>(y));
           });
}

bool IsHidden(const WideString& face) {
    std::lock_guard lock(g_unavailableMutex);
    return std::any_of(g_unavailable.begin(), g_unavailable.end(),
                       [&](const WideString& hidden) { return SameFace(hidden, face); });
}

// The system calls this for each font that matches. One call is enough to prove the family exists,
// so it sets the bool passed through `found` and returns 0 to end the enumeration.
int CALLBACK NoteFamily(const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM found) {
    *reinterpret_cast<bool*>(found) = true;
    return 0;
}

bool HasFamily(const WideString& family) {
    // An empty name would make the enumeration list every family and so always succeed.
    // LF_FACESIZE counts the terminating zero, so a name of that length or more would not fit into
    // lfFaceName.
    if (family.empty() || family.size() >= LF_FACESIZE) {
        return false;
    }
    // Zeroed, so the name copied in below is terminated without further work.
    LOGFONTW wanted{};
    // DEFAULT_CHARSET finds the family whatever character sets it supports.
    wanted.lfCharSet = DEFAULT_CHARSET;
    std::copy(family.begin(), family.end(), wanted.lfFaceName);
    bool found = false;
    HDC screen = GetDC(nullptr);
    EnumFontFamiliesExW(screen, &wanted, &NoteFamily, reinterpret_cast<LPARAM>(&found), 0);
    ReleaseDC(nullptr, screen);
    return found;
}

// The face a font is made in here, or empty when it is not available.
WideString ResolveFamily(const WideString& face) {
    if (face.empty() || IsHidden(face)) {
        return {};
    }
    // The dialog font's name is an alias the system always resolves.
    if (SameFace(face, kDialogFontFace)) {
        return kDialogFontFace;
    }
    if (HasFamily(face)) {
        return face;
    }
    for (const FontStandIn& standIn : kFontStandIns) {
        if (SameFace(face, standIn.face) && HasFamily(standIn.standIn)) {
            return standIn.standIn;
        }
    }
    return {};
}

std::unique_ptr<Font::Impl> ResolvedFont(const FontDescription& description, bool points) {
    WideString family = ResolveFamily(description.face);
    if (family.empty() || description.height <= 0) {
        return nullptr;
    }
    auto impl = std::make_unique<Font::Impl>();
    impl->description = description;
    impl->description.face = std::move(family);
    impl->points = points;
    return impl;
}

} // namespace

// Each call makes a new GDI font, which has to be released with DeleteObject when it is no longer
// used.
HFONT Font::Impl::Create(unsigned dpi) const {
    // The height is in tenths of a point, hence 720 for the 72 points of an inch: 80 at 96 dpi
    // gives 10.67, which MulDiv rounds to 11, stored as -11. A cell height is taken as pixels at
    // 96 dpi, so 16 becomes 24 at 144 dpi.
    LOGFONTW font{};
    // A point size becomes the character height (a negative height) at the dpi; a
    // cell height (positive: internal leading included) grows with the layout.
    font.lfHeight = points ? -MulDiv(description.height, static_cast<int>(dpi), 720)
                           : MulDiv(description.height, static_cast<int>(dpi), 96);
    font.lfWeight = description.weight == 0 ? FW_NORMAL : std::clamp(description.weight, 100, 900);
    font.lfItalic = description.italic ? TRUE : FALSE;
    font.lfUnderline = description.underline ? TRUE : FALSE;
    font.lfStrikeOut = description.strikeOut ? TRUE : FALSE;
    font.lfCharSet = DEFAULT_CHARSET;
    font.lfOutPrecision = OUT_DEFAULT_PRECIS;
    font.lfClipPrecision = CLIP_DEFAULT_PRECIS;
    font.lfQuality = description.antialiased ? ANTIALIASED_QUALITY : DEFAULT_QUALITY;
    font.lfPitchAndFamily = DEFAULT_PITCH | FF_DONTCARE;
    // Leaves the last element of the zeroed array untouched as the terminator.
    const std::size_t length = std::min<std::size_t>(description.face.size(), LF_FACESIZE - 1);
    std::copy_n(description.face.begin(), length, font.lfFaceName);
    return CreateFontIndirectW(&font);
}

std::unique_ptr<Font> MakeFont(std::unique_ptr<Font::Impl> impl) {
    return std::unique_ptr<Font>(new Font(std::move(impl)));
}

Font::Font(std::unique_ptr<Impl> impl_) : impl(std::move(impl_)) {}
// Impl has to be complete where it is deleted, and Font.h only declares it.
Font::~Font() = default;

WideString Font::GetFamily() const {
    return impl->description.face;
}
double Font::GetPointSize() const {
    // Read from the description, not from a realised font, so the answer does not change with the
    // dpi.
    return impl->points ? impl->description.height / 10.0 : -1;
}
int Font::GetPixelSize() const {
    return impl->points ? -1 : impl->description.height;
}
bool Font::IsBold() const {
    // A weight of 0 means normal and therefore counts as not bold.
    return impl->description.weight >= 600;
}
bool Font::IsUnderline() const {
    return impl->description.underline;
}

std::unique_ptr<Font> CreatePointFont(int tenthsOfPoint, const WideString& face) {
    FontDescription description;
    description.height = tenthsOfPoint;
    description.face = face;
    return CreatePointFontIndirect(description);
}

std::unique_ptr<Font> CreatePointFontIndirect(const FontDescription& description) {
    auto impl = ResolvedFont(description, true);
    return impl ? MakeFont(std::move(impl)) : nullptr;
}

std::unique_ptr<Font> CreateFontIndirect(const FontDescription& description) {
    auto impl = ResolvedFont(description, false);
    return impl ? MakeFont(std::move(impl)) : nullptr;
}

bool IsFontFaceInstalled(const WideString& face) {
    return !ResolveFamily(face).empty();
}

void SetUnavailableFontFaces(std::vector<WideString> faces) {
    // Fonts already made keep their face. The lock keeps a lookup on another thread from seeing
    // the list half replaced.
    std::lock_guard lock(g_unavailableMutex);
    g_unavailable = std::move(faces);
}

} // namespace fernwick::ui
