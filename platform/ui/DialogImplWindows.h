#pragma once

// The insides of the dialog layer on Win32, shared by its Windows sources only: what a
// dialog and a control keep of their windows, the private messages, the scaling
// between the 96-dpi layout callers give and the dialog's own dpi, and the
// conversions between the layer's plain types and Win32's.

#include "platform/ui/Dialog.h"

#include <windows.h>

// The dialog layer's own names, not the system's macros of the same names.
#undef CreateFontIndirect

#include <atomic>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace fernwick::ui {

// The dialog's private messages. A worker's synchronous send travels as kSyncMessage
// with its own number in wParam: the numbers callers use (WM_USER + n) already mean
// something to a dialog (DM_SETDEFID, DM_REPOSITION), so they are never sent raw.
constexpr UINT kSyncMessage = WM_APP + 1;
// Another thread changed the busy state: the dialog's thread shows it.
constexpr UINT kBusyMessage = WM_APP + 2;

// Resource types of the pictures: PNG files, once as drawn and once twice as large.
inline const wchar_t* const kPictureResourceType = L"PNG";
inline const wchar_t* const kLargePictureResourceType = L"PNG2X";

inline const wchar_t* WideOf(const WideString& text) {
    return reinterpret_cast<const wchar_t*>(text.c_str());
}
inline WideString FromWide(const wchar_t* text, std::size_t length) {
    return WideString(reinterpret_cast<const char16_t*>(text), length);
}
inline WideString FromWide(const wchar_t* text) {
    return text ? FromWide(text, wcslen(text)) : WideString();
}
inline std::wstring WindowsPath(const std::string& utf8Path) {
    const WideString wide = WideFromUtf8(utf8Path);
    return std::wstring(wide.begin(), wide.end());
}

// Callers of the dialog layer place and measure in the pixels of a 96-dpi screen; on
// a screen of another dpi every rectangle, every font given in pixels and the
// pictures are scaled by the same factor, so that the dialog is the 96-dpi dialog
// enlarged. Edges are scaled, not sizes, so that neighbours stay neighbours.
inline int ScaleValue(int value, double scale) {
    return static_cast<int>(std::lround(value * scale));
}
inline RECT ScaleRect(const Rect& rect, double scale) {
    return RECT{ScaleValue(rect.left, scale), ScaleValue(rect.top, scale),
                ScaleValue(rect.right, scale), ScaleValue(rect.bottom, scale)};
}
inline Rect UnscaleRect(const RECT& rect, double scale) {
    return Rect{ScaleValue(rect.left, 1 / scale), ScaleValue(rect.top, 1 / scale),
                ScaleValue(rect.right, 1 / scale), ScaleValue(rect.bottom, 1 / scale)};
}

struct Font::Impl {
    FontDescription description; // with the face resolved to an installed one
    bool points = true;          // height in tenths of a point, else the cell in 96-dpi pixels
    // A new font handle for a screen of `dpi`; the caller deletes it.
    HFONT Create(unsigned dpi) const;
};

struct Control::Impl {
    Dialog* dialog = nullptr;
    Control* control = nullptr;
    HWND window = nullptr;
    Rect layout;                      // where the caller put it, in 96-dpi pixels
    std::uint32_t style = 0;          // the layer's style words it was made with
    std::unique_ptr<Font::Impl> font; // set by SetFont; none: the dialog's font
    HFONT fontHandle = nullptr;       // this control's font at the dialog's dpi, owned
    Control* named = nullptr;         // the control this label names for assistive technologies
    int rangeMin = 0;
    int rangeMax = 100;

    bool Alive() const;
    // Applies the font (its own or the dialog's) at the dialog's current dpi.
    void ApplyFont(bool redraw);
    // Places the window at its layout rectangle at the dialog's current dpi.
    void Place(bool repaint);
    // A control that paints no background of its own shows the dialog through it:
    // what is drawn there changes with its text, so the dialog is repainted there.
    void RepaintDialogUnder();
    // Themed options draw their text in the theme's colour: one that must show a
    // colour of its own is drawn without the theme.
    void UseTextColor();
    bool themeOff = false;
};

// Decoded pictures (through the Windows Imaging Component) as 32-bit pixels.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> bgra; // top-down rows of blue, green, red, unused
};

struct Dialog::Impl {
    Dialog* owner = nullptr;
    HWND window = nullptr;
    DWORD threadId = 0;
    std::vector<std::unique_ptr<Control>> templateControls;
    std::vector<Control*> controls; // every live control, in creation order
    Rect clientLayout;              // the client area in 96-dpi pixels
    unsigned dpi = 96;
    double scale = 1.0;
    int fontPoints = 8;
    WideString fontFace;
    HFONT dialogFont = nullptr;
    HICON bigIcon = nullptr;
    HICON smallIcon = nullptr;
    int iconGroupId = -1;
    std::map<ColorRef, HBRUSH> brushes;
    // The picture last painted, at the size it was painted: a repaint (a page's text
    // or a control changing) then costs neither decoding nor resampling, which above
    // 96 dpi took a good part of a second under load.
    struct PaintedPicture {
        int resourceId = -1;
        double scale = 0;
        Picture picture;
    } lastPicture;
    std::atomic<bool> running{false};
    int result = 0;

    // Sends from other threads are taken only while the window exists; the window
    // is not destroyed while one is being handed over.
    std::mutex handOver;
    bool accepting = false;
    std::atomic<int> busy{0};
    bool busyShown = false;

    static INT_PTR CALLBACK DialogProcedure(HWND window, UINT message, WPARAM wParam,
                                            LPARAM lParam);
    INT_PTR Handle(UINT message, WPARAM wParam, LPARAM lParam);
    std::unique_ptr<Control> Make(ControlKind kind, const WideString& text, std::uint32_t style,
                                  const Rect& rect, int id);
    void Forget(Control* control);
    Control* ControlOf(HWND child) const;
    HBRUSH BrushOf(ColorRef color);
    void ApplyDpi(unsigned newDpi, const RECT* suggested);
    void ApplyBusy();
    void LoadIcons();
    // Paints the dialog with its controls off screen and puts it on DC; false when it
    // painted the dialog alone, straight onto DC.
    bool PaintBuffered(HDC dc);
    // Marks the controls' parts inside REGION (dialog coordinates) as painted.
    void ValidateControlsIn(HRGN region);
    void PaintInto(HDC dc);
    void KeepOptionsTabStops();
    // A key press before the dialog's own handling: true when it was used up.
    bool PreTranslate(const MSG& message);
};

struct Painter::Impl {
    HDC dc;
    Dialog::Impl& dialog;
};

// Marks a change for assistive technologies: tells the system, and notes it in the
// accessibility event log (see Accessibility.h).
void AnnounceChange(HWND window, Control* control, const char* kind);
// Names `control` for assistive technologies by `name` (a list by its label).
void SetAccessibleName(HWND control, const WideString& name);

// The PNG resource `resourceId` (its large drawing when `large`), decoded; empty
// when there is none.
Picture LoadPictureResource(int resourceId, bool large);
// The picture resampled smoothly to `width` x `height`.
Picture ScalePicture(const Picture& picture, int width, int height);
Image ImageFromPicture(const Picture& picture);
Picture PictureFromImage(const Image& image);

} // namespace fernwick::ui
