/*
 * Converts between the plain pixel Image and Qt's QImage so that Qt can read, write and scale
 * pictures. Saving and scaling first build a QImage from the pixels; loading and scaling end by
 * turning a QImage back into an Image. Both directions go through 32-bit RGB without alpha.
 */
#include "platform/ui/DialogImpl.h"
#include "platform/ui/QtBridge.h"

#include <QImage>

namespace fernwick::ui {

Image ImageFromQImage(const QImage& source) {
    const QImage converted = source.convertToFormat(QImage::Format_RGB32);
    Image image;
    image.width = converted.width();
    image.height = converted.height();
    image.pixels.reserve(static_cast<std::size_t>(image.width) * image.height);
    // Row by row from the top, the order in which PixelAt computes its index.
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            image.pixels.push_back(FromQColor(QColor(converted.pixel(x, y))));
        }
    }
    return image;
}

namespace {

QImage QImageFromImage(const Image& image) {
    QImage out(image.width, image.height, QImage::Format_RGB32);
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            const ColorRef color = image.PixelAt(x, y);
            // QRgb holds red and blue in the opposite order to ColorRef, so the channels are taken
            // apart and packed again.
            out.setPixel(x, y,
                         qRgb(static_cast<int>(RedOf(color)), static_cast<int>(GreenOf(color)),
                              static_cast<int>(BlueOf(color))));
        }
    }
    return out;
}

} // namespace

bool SaveImagePng(const Image& image, const std::string& path) {
    return QImageFromImage(image).save(QString::fromStdString(path), "PNG");
}

std::optional<Image> LoadImagePng(const std::string& path) {
    const QImage image(QString::fromStdString(path));
    // A file that cannot be opened and one that cannot be decoded both end up here.
    if (image.isNull()) {
        return std::nullopt;
    }
    return ImageFromQImage(image);
}

Image ScaleImage(const Image& image, int width, int height) {
    // The aspect ratio is ignored so that the result has exactly the size asked for.
    return ImageFromQImage(QImageFromImage(image).scaled(width, height, Qt::IgnoreAspectRatio,
                                                         Qt::SmoothTransformation));
}

} // namespace fernwick::ui
