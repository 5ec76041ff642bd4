#include "platform/ui/DialogImpl.h"
#include "platform/ui/QtBridge.h"

#include <QPainter>
#include <QStyle>

namespace fernwick::ui {

QImage LoadBitmapResource(int resourceId) {
    return QImage(QStringLiteral(":/bitmaps/bitmap-%1.png").arg(resourceId));
}

bool Painter::DrawBitmap(int resourceId) {
    QImage image = LoadBitmapResource(resourceId);
    if (image.isNull()) {
        return false;
    }
    const qreal ratio = impl.widget.devicePixelRatioF();
    image.setDevicePixelRatio(ratio);
    const QRect source =
        QRect(0, 0, qRound(impl.widget.width() * ratio), qRound(impl.widget.height() * ratio))
            .intersected(image.rect());
    impl.painter.drawImage(QPointF(0, 0), image, source);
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

bool SaveImagePng(const Image& image, const std::string& path) {
    QImage out(image.width, image.height, QImage::Format_RGB32);
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            const ColorRef color = image.PixelAt(x, y);
            out.setPixel(x, y,
                         qRgb(static_cast<int>(RedOf(color)), static_cast<int>(GreenOf(color)),
                              static_cast<int>(BlueOf(color))));
        }
    }
    return out.save(QString::fromStdString(path), "PNG");
}

} // namespace fernwick::ui
