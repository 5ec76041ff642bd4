#pragma once

// The insides of the dialog layer, shared by its sources only: what a control and
// a dialog keep of their Qt widgets, and the loading of bitmap resources.

#include "platform/ui/Dialog.h"

#include <QFont>
#include <QIcon>
#include <QImage>
#include <QPalette>
#include <QPointer>
#include <QRect>
#include <QWidget>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

class QDialog;
class QLabel;
class QPainter;

namespace fernwick::ui {

// The property of a control's widget that points back to its Control.
inline constexpr const char* kControlProperty = "fernwickControl";

// Callers of the dialog layer place and measure in the pixels of a 96-dpi screen;
// on a screen whose logical dpi is higher the layer scales every rectangle, every
// font given in pixels and the pictures by the same factor, so that the dialog is
// the 96-dpi dialog enlarged. (A device pixel ratio above 1 is applied by Qt on top
// of that.) Edges are scaled, not sizes, so that neighbours stay neighbours.
inline QRect ScaleRect(const Rect& rect, double scale) {
    const auto at = [scale](int value) { return static_cast<int>(std::lround(value * scale)); };
    return QRect(QPoint(at(rect.left), at(rect.top)),
                 QPoint(at(rect.right) - 1, at(rect.bottom) - 1));
}
inline Rect UnscaleRect(const QRect& rect, double scale) {
    const auto at = [scale](int value) { return static_cast<int>(std::lround(value / scale)); };
    return Rect{at(rect.left()), at(rect.top()), at(rect.left() + rect.width()),
                at(rect.top() + rect.height())};
}
// A font in pixels grows with the layout; a point font already has (the logical
// dpi makes its pixels).
QFont ScaledFont(const QFont& font, double scale);

struct Control::Impl : QObject {
    Dialog* dialog = nullptr;
    Control* control = nullptr;
    QPointer<QWidget> widget;
    QPointer<QWidget> dialogWidget;
    QPointer<QWidget> named; // the control this label names for assistive technologies
    QPalette defaultPalette;
    bool defaultAutoFill = false;
    QPalette::ColorRole defaultBackgroundRole = QPalette::Window;
    int rangeMin = 0;
    int rangeMax = 100;
    double scale = 1.0; // the dialog's layout scale

    bool eventFilter(QObject* watched, QEvent* event) override;
    void ApplyColors();
};

// A message sent from another thread, waiting for the dialog's thread to answer.
struct SyncRequest {
    unsigned message = 0;
    std::intptr_t result = 0;
    bool answered = false;
};

struct Dialog::Impl : QObject {
    Dialog* owner = nullptr;
    QPointer<QDialog> widget;
    std::vector<std::unique_ptr<Control>> templateControls;
    QIcon icon;
    double dpi = 96.0;
    double scale = 1.0;               // logical dpi / 96
    std::atomic<bool> running{false}; // read from workers too

    // Messages from other threads are handed over under this mutex (not through
    // data Qt carries between threads): the sender waits for `answered`.
    std::mutex handOver;
    std::condition_variable answered;
    std::deque<SyncRequest*> requests;
    bool accepting = false; // the window exists and messages are answered
    std::atomic<int> busy{0};

    void customEvent(QEvent* event) override;
    // On the dialog's thread: answers every waiting message.
    void AnswerRequests();
    // Answers every waiting message with 0, without handling it, and takes no more.
    void DropRequests();
    void ApplyBusy();

    void Command(int id, Notification notification) { owner->OnCommand(id, notification); }
    ControlColors Colors(const Control& control) { return owner->OnControlColor(control); }
    bool eventFilter(QObject* watched, QEvent* event) override;
    // `rect` in 96-dpi pixels.
    std::unique_ptr<Control> Make(ControlKind kind, const WideString& text, std::uint32_t style,
                                  const Rect& rect, int id);
};

struct Painter::Impl {
    QPainter& painter;
    QWidget& widget;
    const QIcon& icon;
    double scale;
};

// A bitmap resource (":/bitmaps/bitmap-ID.png", or its twice-as-large drawing
// "bitmap-ID@2x.png" when `large`); a null image when there is none.
QImage LoadBitmapResource(int resourceId, bool large = false);

// Marks a dialog's window for the dialog layer's accessibility rules (see
// Accessibility.h).
void MarkAccessibleDialog(QWidget* dialog);
// A label's text changed: assistive technologies hear it as a change of the
// label's name and text.
void AnnounceTextChange(QLabel* label);
// Notes a change the toolkit announces itself ("name" after setAccessibleName,
// "value" after a progress bar's setValue) in the accessibility event log.
void NoteAccessibleChange(QObject* object, const char* kind);
Image ImageFromQImage(const QImage& source);

} // namespace fernwick::ui
