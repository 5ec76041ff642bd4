#pragma once

// Tells the dialogs of this thread that their screen's dpi changed, as Windows does
// when a window moves to a screen of another scale or the user changes the scale
// (Windows only; the message is the system's own).

namespace fernwick::test {

// Sends the dpi change to every top-level window of this thread; false when there
// is none.
bool SendDpiChange(unsigned dpi);

} // namespace fernwick::test
