/*
 * Draws bitmap resources and the dialog's icon through Qt. Each call loads its picture afresh by
 * number, and a missing one arrives as a null QImage, which the callers turn into false or
 * nullopt. Scaled drawing keeps the normal picture's extent and only swaps in finer pixels.
 */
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
    // The extent is fixed before any swap: at scale 1.5 a 100x40 picture covers 150x60, whichever
    // drawing supplies the pixels.
    const QRectF target(0, 0, image.width() * impl.scale, image.height() * impl.scale);
    if (pixels > 1.0) {
        if (QImage large = LoadBitmapResource(resourceId, true); !large.isNull()) {
            image = std::move(large);
        }
    }
    // Save and restore keep the smoothing hint from reaching later drawing with the same painter.
    impl.painter.save();
    impl.painter.setRenderHint(QPainter::SmoothPixmapTransform);
    impl.painter.drawImage(target, image);
    impl.painter.restore();
    return true;
}

void Painter::DrawIconCentred() {
    const int size = impl.widget.style()->pixelMetric(QStyle::PM_LargeIconSize);
    // The + 1 puts an odd spare pixel on the left: width 101 and size 32 give 35, leaving 34 on
    // the right.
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

std::optional<Image> LoadBitmapImage(int resourceId) {
    const QImage image = LoadBitmapResource(resourceId);
    if (image.isNull()) {
        return std::nullopt;
    }
    return ImageFromQImage(image);
}

} // namespace fernwick::ui
