#pragma once

// Waiting for the dialog thread's next message (Windows only).

namespace fernwick::test {

// Returns when a message (posted, sent or input) arrives for this thread, or after
// `milliseconds`; it handles nothing itself. Under Wine every look at the message
// queue is a call into the Wine server, so a loop that waits for a page to change
// waits here rather than looking every few milliseconds.
void WaitForThreadMessage(int milliseconds);

} // namespace fernwick::test
