// Drawing in the dialog's paint handler on Win32: the pictures are PNG resources,
// decoded and scaled once for the dialog's dpi (the last one is kept for the next
// paint), and copied into a DIB section for each paint, released after it.

#include "platform/ui/DialogImplWindows.h"
#include "platform/ui/Painter.h"

namespace fernwick::ui {

namespace {

// The picture as it is drawn at SCALE: pixel for pixel on a 96-dpi screen;
// elsewhere it covers what it covers there, resampled from the twice-as-large
// drawing when there is one.
Picture PictureAtScale(int resourceId, double scale) {
    Picture picture = LoadPictureResource(resourceId, false);
    if (picture.width == 0 || scale == 1.0) {
        return picture;
    }
    const int width = ScaleValue(picture.width, scale);
    const int height = ScaleValue(picture.height, scale);
    if (scale > 1.0) {
        if (Picture large = LoadPictureResource(resourceId, true); large.width > 0) {
            picture = std::move(large);
        }
    }
    return ScalePicture(picture, width, height);
}

} // namespace

bool Painter::DrawBitmap(int resourceId) {
    Dialog::Impl::PaintedPicture& painted = impl.dialog.lastPicture;
    if (painted.resourceId != resourceId || painted.scale != impl.dialog.scale) {
        painted = {resourceId, impl.dialog.scale, PictureAtScale(resourceId, impl.dialog.scale)};
    }
    const Picture& picture = painted.picture;
    if (picture.width == 0) {
        return false;
    }
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = picture.width;
    info.bmiHeader.biHeight = -picture.height; // top-down rows
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(impl.dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!bitmap || !bits) {
        return false;
    }
    std::copy(picture.bgra.begin(), picture.bgra.end(), static_cast<std::uint8_t*>(bits));
    HDC memory = CreateCompatibleDC(impl.dc);
    HGDIOBJ previous = SelectObject(memory, bitmap);
    SetMapMode(memory, GetMapMode(impl.dc));
    // Unscaled at the client origin, clipped to the client area.
    RECT client{};
    GetClientRect(impl.dialog.window, &client);
    BitBlt(impl.dc, 0, 0, std::min<int>(client.right, picture.width),
           std::min<int>(client.bottom, picture.height), memory, 0, 0, SRCCOPY);
    SelectObject(memory, previous);
    DeleteDC(memory);
    DeleteObject(bitmap);
    return true;
}

void Painter::DrawIconCentred() {
    RECT client{};
    GetClientRect(impl.dialog.window, &client);
    const int width = GetSystemMetrics(SM_CXICON);
    const int height = GetSystemMetrics(SM_CYICON);
    SendMessageW(impl.dialog.window, WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(impl.dc), 0);
    if (impl.dialog.bigIcon) {
        DrawIconEx(impl.dc, (client.right - width + 1) / 2, (client.bottom - height + 1) / 2,
                   impl.dialog.bigIcon, width, height, 0, nullptr, DI_NORMAL);
    }
}

bool GetBitmapSize(int resourceId, int& width, int& height) {
    const Picture picture = LoadPictureResource(resourceId, false);
    width = picture.width;
    height = picture.height;
    return picture.width > 0;
}

std::optional<Image> LoadBitmapImage(int resourceId) {
    const Picture picture = LoadPictureResource(resourceId, false);
    if (picture.width == 0) {
        return std::nullopt;
    }
    return ImageFromPicture(picture);
}

} // namespace fernwick::ui
