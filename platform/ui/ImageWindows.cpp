// Pictures on Win32 through the Windows Imaging Component: PNG files and resources
// decoded into 32-bit pixels, pictures written as PNG, and smooth scaling.

#include "platform/ui/DialogImplWindows.h"
#include "platform/ui/Image.h"

#include <wincodec.h>

namespace fernwick::ui {
namespace {

// A COM pointer released when it goes.
template <typename Interface>
class ComPointer {
public:
    ComPointer() = default;
    ~ComPointer() {
        if (pointer) {
            pointer->Release();
        }
    }
    // A copy would release the same reference twice.
    ComPointer(const ComPointer&) = delete;
    ComPointer& operator=(const ComPointer&) = delete;
    // For calls that return an interface through an out parameter. A pointer already held is
    // overwritten without being released, so use this only while empty.
    Interface** Receive() { return &pointer; }
    Interface* operator->() const { return pointer; }
    Interface* Get() const { return pointer; }
    explicit operator bool() const { return pointer != nullptr; }

private:
    Interface* pointer = nullptr;
};

// The imaging component works in any apartment; a thread that has none yet gets
// one. Each thread keeps its factory (making one costs more than a decode).
bool Factory(ComPointer<IWICImagingFactory>& factory) {
    // Holds one reference of its own for the thread, separate from those handed to callers.
    thread_local IWICImagingFactory* kept = nullptr;
    if (!kept) {
        const HRESULT joined = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        (void)joined; // S_FALSE or RPC_E_CHANGED_MODE: the thread already has its apartment
        if (FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                    IID_IWICImagingFactory, reinterpret_cast<void**>(&kept)))) {
            // Left null, so the next call on this thread tries again.
            kept = nullptr;
            return false;
        }
    }
    // The caller's ComPointer releases its reference when it goes. Without this extra one, the
    // first caller would destroy the kept factory and leave a dangling pointer for the next.
    kept->AddRef();
    *factory.Receive() = kept;
    return true;
}

// Converts any source to 32-bit BGR and copies the pixels out. The source may be a decoded frame
// or a scaler, and its work may only happen during CopyPixels, so everything it reads from must
// still be alive here. On failure the picture is returned as it was constructed.
Picture PictureFromSource(IWICImagingFactory* factory, IWICBitmapSource* source) {
    Picture picture;
    ComPointer<IWICFormatConverter> converter;
    UINT width = 0;
    UINT height = 0;
    // The calls depend on one another from left to right, and the first failure stops the chain.
    // The limit of 16384 a side keeps the buffer at 16384 * 16384 * 4 = 1073741824 bytes or less,
    // which still fits the UINT that CopyPixels takes.
    if (FAILED(factory->CreateFormatConverter(converter.Receive())) ||
        FAILED(converter->Initialize(source, GUID_WICPixelFormat32bppBGR, WICBitmapDitherTypeNone,
                                     nullptr, 0, WICBitmapPaletteTypeCustom)) ||
        FAILED(converter->GetSize(&width, &height)) || width == 0 || height == 0 || width > 16384 ||
        height > 16384) {
        return picture;
    }
    // Rows are packed without padding: a 3 x 2 picture has a stride of 12 bytes and takes 24 in
    // all.
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * 4);
    if (FAILED(converter->CopyPixels(nullptr, width * 4, static_cast<UINT>(pixels.size()),
                                     pixels.data()))) {
        return picture;
    }
    // The size is set only once the pixels are in, so a failed copy does not leave a picture with
    // a size but no data.
    picture.width = static_cast<int>(width);
    picture.height = static_cast<int>(height);
    picture.bgra = std::move(pixels);
    return picture;
}

Picture DecodeFrom(IWICImagingFactory* factory, IWICBitmapDecoder* decoder) {
    ComPointer<IWICBitmapFrameDecode> frame;
    // Only the first frame is read; further frames of a multi-frame file are ignored.
    if (FAILED(decoder->GetFrame(0, frame.Receive()))) {
        return {};
    }
    return PictureFromSource(factory, frame.Get());
}

// A bitmap of the imaging component over a copy of the picture's pixels.
bool BitmapOf(IWICImagingFactory* factory, const Picture& picture, ComPointer<IWICBitmap>& bitmap) {
    // The cast only satisfies the parameter type, as the call copies from the buffer and does not
    // write to it.
    return SUCCEEDED(factory->CreateBitmapFromMemory(
        static_cast<UINT>(picture.width), static_cast<UINT>(picture.height),
        GUID_WICPixelFormat32bppBGR, static_cast<UINT>(picture.width) * 4,
        static_cast<UINT>(picture.bgra.size()), const_cast<BYTE*>(picture.bgra.data()),
        bitmap.Receive()));
}

} // namespace

Picture LoadPictureResource(int resourceId, bool large) {
    // Null means the module of the running executable, so the pictures have to be linked into that
    // and not into a library.
    HMODULE module = GetModuleHandleW(nullptr);
    // The same id can exist in both sizes, told apart by the resource type.
    HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(resourceId),
                                large ? kLargePictureResourceType : kPictureResourceType);
    HGLOBAL loaded = found ? LoadResource(module, found) : nullptr;
    // Resource memory belongs to the module and stays mapped with it, so nothing is freed here.
    const void* bytes = loaded ? LockResource(loaded) : nullptr;
    const DWORD size = found ? SizeofResource(module, found) : 0;
    // Declared in order of dependence. Destruction runs in reverse, so the decoder goes before the
    // stream it reads and the factory goes last.
    ComPointer<IWICImagingFactory> factory;
    ComPointer<IWICStream> stream;
    ComPointer<IWICBitmapDecoder> decoder;
    // The resource is checked before any COM object is made. The memory stream reads the resource
    // bytes in place, without copying them.
    if (!bytes || size == 0 || !Factory(factory) ||
        FAILED(factory->CreateStream(stream.Receive())) ||
        FAILED(stream->InitializeFromMemory(static_cast<BYTE*>(const_cast<void*>(bytes)), size)) ||
        FAILED(factory->CreateDecoderFromStream(
            stream.Get(), nullptr, WICDecodeMetadataCacheOnDemand, decoder.Receive()))) {
        return {};
    }
    return DecodeFrom(factory.Get(), decoder.Get());
}

Picture ScalePicture(const Picture& picture, int width, int height) {
    ComPointer<IWICImagingFactory> factory;
    ComPointer<IWICBitmap> bitmap;
    ComPointer<IWICBitmapScaler> scaler;
    // Rejects an empty picture and target sizes that are not positive before the casts to UINT,
    // where a negative size would turn into a huge one.
    if (picture.width == 0 || width <= 0 || height <= 0 || !Factory(factory) ||
        !BitmapOf(factory.Get(), picture, bitmap) ||
        FAILED(factory->CreateBitmapScaler(scaler.Receive())) ||
        FAILED(scaler->Initialize(bitmap.Get(), static_cast<UINT>(width), static_cast<UINT>(height),
                                  WICBitmapInterpolationModeFant))) {
        return {};
    }
    // The scaler computes its pixels when they are copied out here, while `bitmap` is still held.
    return PictureFromSource(factory.Get(), scaler.Get());
}

Image ImageFromPicture(const Picture& picture) {
    Image image;
    image.width = picture.width;
    image.height = picture.height;
    image.pixels.resize(static_cast<std::size_t>(picture.width) * picture.height);
    // Bytes lie in the order blue, green, red, unused, so red is at offset 2 of each group of
    // four. The unused byte is dropped. The buffer must hold four bytes for each pixel of the
    // stated size.
    for (std::size_t i = 0; i < image.pixels.size(); ++i) {
        image.pixels[i] =
            Rgb(picture.bgra[4 * i + 2], picture.bgra[4 * i + 1], picture.bgra[4 * i]);
    }
    return image;
}

Picture PictureFromImage(const Image& image) {
    Picture picture;
    picture.width = image.width;
    picture.height = image.height;
    picture.bgra.resize(image.pixels.size() * 4);
    // The reverse of ImageFromPicture, so red, green and blue survive a round trip unchanged.
    for (std::size_t i = 0; i < image.pixels.size(); ++i) {
        const ColorRef color = image.pixels[i];
        picture.bgra[4 * i] = static_cast<std::uint8_t>(BlueOf(color));
        picture.bgra[4 * i + 1] = static_cast<std::uint8_t>(GreenOf(color));
        picture.bgra[4 * i + 2] = static_cast<std::uint8_t>(RedOf(color));
        picture.bgra[4 * i + 3] = 0xFF;
    }
    return picture;
}

bool SaveImagePng(const Image& image, const std::string& path) {
    const Picture picture = PictureFromImage(image);
    ComPointer<IWICImagingFactory> factory;
    ComPointer<IWICBitmap> bitmap;
    ComPointer<IWICStream> stream;
    ComPointer<IWICBitmapEncoder> encoder;
    ComPointer<IWICBitmapFrameEncode> frame;
    const std::wstring file = WindowsPath(path);
    // A local copy because SetPixelFormat writes back the nearest format that the encoder
    // supports.
    WICPixelFormatGUID format = GUID_WICPixelFormat32bppBGR;
    // The order is the one the encoder demands: stream, encoder, frame, then size and format
    // before the pixels. The frame has to be committed before the encoder, and the file is
    // complete only after both. The && chain stops at the first failure and returns false.
    return picture.width > 0 && Factory(factory) && BitmapOf(factory.Get(), picture, bitmap) &&
           SUCCEEDED(factory->CreateStream(stream.Receive())) &&
           SUCCEEDED(stream->InitializeFromFilename(file.c_str(), GENERIC_WRITE)) &&
           SUCCEEDED(factory->CreateEncoder(GUID_ContainerFormatPng, nullptr, encoder.Receive())) &&
           SUCCEEDED(encoder->Initialize(stream.Get(), WICBitmapEncoderNoCache)) &&
           SUCCEEDED(encoder->CreateNewFrame(frame.Receive(), nullptr)) &&
           SUCCEEDED(frame->Initialize(nullptr)) &&
           SUCCEEDED(frame->SetSize(static_cast<UINT>(picture.width),
                                    static_cast<UINT>(picture.height))) &&
           SUCCEEDED(frame->SetPixelFormat(&format)) &&
           SUCCEEDED(frame->WriteSource(bitmap.Get(), nullptr)) && SUCCEEDED(frame->Commit()) &&
           SUCCEEDED(encoder->Commit());
}

std::optional<Image> LoadImagePng(const std::string& path) {
    ComPointer<IWICImagingFactory> factory;
    ComPointer<IWICBitmapDecoder> decoder;
    const std::wstring file = WindowsPath(path);
    if (!Factory(factory) || FAILED(factory->CreateDecoderFromFilename(
                                 file.c_str(), nullptr, GENERIC_READ,
                                 WICDecodeMetadataCacheOnDemand, decoder.Receive()))) {
        return std::nullopt;
    }
    const Picture picture = DecodeFrom(factory.Get(), decoder.Get());
    // A file that opened but whose frame could not be decoded shows up as a picture of zero width.
    if (picture.width == 0) {
        return std::nullopt;
    }
    return ImageFromPicture(picture);
}

Image ScaleImage(const Image& image, int width, int height) {
    // Goes through the Picture form because the imaging component works on its byte layout, not on
    // ColorRef values.
    return ImageFromPicture(ScalePicture(PictureFromImage(image), width, height));
}

} // namespace fernwick::ui
