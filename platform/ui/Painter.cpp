#include "platform/ui/DialogImpl.h"
#include "platform/ui/QtBridge.h"

#include <QPainter>
#include <QStyle>

namespace fernwick::ui {

QImage LoadBitmapResource(int resourceId, bool large) {
    return QImage(large ? QStringLiteral(":/bitmaps/bitmap-%1@2x.png").arg(resourceId)
                        : QStringLiteral(":/bitmaps/bitmap-%1.png").arg(resourceId));
}

bool Painter::DrawBitmap(int resourceId) {
    QImage image = LoadBitmapResource(resourceId);
    if (image.isNull()) {
        return false;
    }
    // Pixel for pixel on a 96-dpi screen; elsewhere the picture covers what it
    // covers there, drawn from the twice-as-large drawing when there is one.
    const qreal pixels = impl.scale * impl.widget.devicePixelRatioF();
    if (pixels == 1.0) {
        impl.painter.drawImage(QPointF(0, 0), image);
        return true;
    }
    const QRectF target(0, 0, image.width() * impl.scale, image.height() * impl.scale);
    if (pixels > 1.0) {
        if (QImage large = LoadBitmapResource(resourceId, true); !large.isNull()) {
            image = std::move(large);
        }
    }
    impl.painter.save();
    impl.painter.setRenderHint(QPainter::SmoothPixmapTransform);
    impl.painter.drawImage(target, image);
    impl.painter.restore();
    return true;
}

void Painter::DrawIconCentred() {
    const int size = impl.widget.style()->pixelMetric(QStyle::PM_LargeIconSize);
    const int x = (impl.widget.width() - size + 1) / 2;
    const int y = (impl.widget.height() - size + 1) / 2;
    impl.icon.paint(&impl.painter, QRect(x, y, size, size));
}

bool GetBitmapSize(int resourceId, int& width, int& height) {
    const QImage image = LoadBitmapResource(resourceId);
    width = image.width();
    height = image.height();
    return !image.isNull();
}

Image ImageFromQImage(const QImage& source) {
    const QImage converted = source.convertToFormat(QImage::Format_RGB32);
    Image image;
    image.width = converted.width();
    image.height = converted.height();
    image.pixels.reserve(static_cast<std::size_t>(image.width) * image.height);
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            image.pixels.push_back(FromQColor(QColor(converted.pixel(x, y))));
        }
    }
    return image;
}

std::optional<Image> LoadBitmapImage(int resourceId) {
    const QImage image = LoadBitmapResource(resourceId);
    if (image.isNull()) {
        return std::nullopt;
    }
    return ImageFromQImage(image);
}

namespace {

QImage QImageFromImage(const Image& image) {
    QImage out(image.width, image.height, QImage::Format_RGB32);
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            const ColorRef color = image.PixelAt(x, y);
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
    if (image.isNull()) {
        return std::nullopt;
    }
    return ImageFromQImage(image);
}

Image ScaleImage(const Image& image, int width, int height) {
    return ImageFromQImage(QImageFromImage(image).scaled(width, height, Qt::IgnoreAspectRatio,
                                                         Qt::SmoothTransformation));
}

} // namespace fernwick::ui
