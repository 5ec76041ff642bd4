#pragma once

// What Windows shows of a dialog, for comparing with the dialog layer's own picture
// of it (Windows only): the client area of this thread's visible top-level window as
// its window's surface holds it, read back from the system.

#include "platform/ui/Image.h"

namespace fernwick::test {

// Whether this program runs under Wine rather than on Windows.
bool RunningUnderWine();

// The client area of this thread's first visible top-level window; empty when there
// is none.
ui::Image ScreenPictureOfThreadsWindow();

} // namespace fernwick::test
