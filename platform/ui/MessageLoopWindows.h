#pragma once

// The dialog layer's message loop on Win32: the dialogs that live on this thread,
// the handling of one message (keys go to the dialog's own key handling before the
// dialog manager and the controls see them), the modal loop and the handling of
// what is pending, and the grabbing of a dialog's picture.

#include "platform/ui/DialogImplWindows.h"

#include <functional>

namespace fernwick::ui {

void RememberDialog(Dialog::Impl* dialog);
void ForgetDialog(Dialog::Impl* dialog);
// The dialog a window belongs to (its own window or a control's), or none.
Dialog::Impl* DialogOfWindow(HWND window);

// Runs the loop until the dialog ends (or the thread is asked to quit, which is
// passed on).
void RunUntilEnded(Dialog::Impl* dialog);
// Handles every message waiting now, without waiting for more.
void HandlePendingMessages();

// Prints the window's visible children into MEMORY, which holds the window's own
// client picture, each at its place, bottom of the z-order first.
void PrintChildren(HWND window, HDC memory);

// A picture of the given size drawn by DRAW into a memory device context that
// holds it (32 bits a pixel, top row first); empty when the size is empty or the
// system has no room for the picture.
Image DrawIntoImage(int width, int height, const std::function<void(HDC)>& draw);

// The window's client area as it is painted now: the dialog, then its visible
// controls from the bottom up, each printed into one picture.
Image GrabWindow(HWND window);

} // namespace fernwick::ui
