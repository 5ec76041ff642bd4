// Drawing in the dialog's paint handler on Win32: the pictures are PNG resources,
// decoded into a DIB section at every paint and released after it.

#include "platform/ui/DialogImplWindows.h"
#include "platform/ui/Painter.h"

namespace fernwick::ui {

bool Painter::DrawBitmap(int resourceId) {
    Picture picture = LoadPictureResource(resourceId, false);
    if (picture.width == 0) {
        return false;
    }
    // Pixel for pixel on a 96-dpi screen; elsewhere the picture covers what it
    // covers there, drawn from the twice-as-large drawing when there is one.
    const double scale = impl.dialog.scale;
    if (scale != 1.0) {
        const int width = ScaleValue(picture.width, scale);
        const int height = ScaleValue(picture.height, scale);
        if (scale > 1.0) {
            if (Picture large = LoadPictureResource(resourceId, true); large.width > 0) {
                picture = std::move(large);
            }
        }
        picture = ScalePicture(picture, width, height);
        if (picture.width == 0) {
            return false;
        }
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
