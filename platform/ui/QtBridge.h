/*
 * Converts text, rectangles and colours by value between the dialog layer's plain types and Qt's.
 */
#pragma once

// Internal to the dialog layer: conversions between its plain types and Qt's.

#include "platform/os/WideText.h"
#include "platform/ui/Font.h"
#include "platform/ui/UiTypes.h"

#include <QColor>
#include <QFont>
#include <QRect>
#include <QString>

namespace fernwick::ui {

struct Font::Impl {
    QFont font;
};

inline QString ToQString(const WideString& text) {
    // The length is passed explicitly, so the text does not end at an embedded null character.
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

inline WideString FromQString(const QString& text) {
    return WideString(reinterpret_cast<const char16_t*>(text.utf16()),
                      static_cast<std::size_t>(text.size()));
}

inline QRect ToQRect(const Rect& rect) {
    return QRect(rect.left, rect.top, rect.Width(), rect.Height());
}

inline Rect FromQRect(const QRect& rect) {
    // QRect::right() is left + width - 1, while Rect's right is exclusive, so the edge is computed
    // from the width: left 10 and width 5 give 15, not 14.
    return Rect{rect.left(), rect.top(), rect.left() + rect.width(), rect.top() + rect.height()};
}

inline QColor ToQColor(ColorRef color) {
    return QColor(static_cast<int>(RedOf(color)), static_cast<int>(GreenOf(color)),
                  static_cast<int>(BlueOf(color)));
}

inline ColorRef FromQColor(const QColor& color) {
    // Alpha is dropped: a translucent colour comes back opaque through ToQColor.
    return Rgb(static_cast<unsigned>(color.red()), static_cast<unsigned>(color.green()),
               static_cast<unsigned>(color.blue()));
}

} // namespace fernwick::ui
