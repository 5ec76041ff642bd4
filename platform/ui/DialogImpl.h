#pragma once

// The insides of the dialog layer, shared by its sources only: what a control and
// a dialog keep of their Qt widgets, and the loading of bitmap resources.

#include "platform/ui/Dialog.h"

#include <QIcon>
#include <QImage>
#include <QPalette>
#include <QPointer>
#include <QRect>
#include <QWidget>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

class QDialog;
class QPainter;

namespace fernwick::ui {

// The property of a control's widget that points back to its Control.
inline constexpr const char* kControlProperty = "fernwickControl";

struct Control::Impl : QObject {
    Dialog* dialog = nullptr;
    Control* control = nullptr;
    QPointer<QWidget> widget;
    QPointer<QWidget> dialogWidget;
    QPalette defaultPalette;
    bool defaultAutoFill = false;
    QPalette::ColorRole defaultBackgroundRole = QPalette::Window;
    int rangeMin = 0;
    int rangeMax = 100;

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
    std::unique_ptr<Control> Make(ControlKind kind, const WideString& text, std::uint32_t style,
                                  const QRect& rect, int id);
};

struct Painter::Impl {
    QPainter& painter;
    QWidget& widget;
    const QIcon& icon;
};

// A bitmap resource (":/bitmaps/bitmap-ID.png"); a null image when there is none.
QImage LoadBitmapResource(int resourceId);
Image ImageFromQImage(const QImage& source);

} // namespace fernwick::ui
