#include "tests/support/MessageWait.h"

#include <windows.h>

namespace fernwick::test {

void WaitForThreadMessage(int milliseconds) {
    // MWMO_INPUTAVAILABLE: a message already waiting (one the last look left there)
    // also ends the wait.
    MsgWaitForMultipleObjectsEx(0, nullptr, static_cast<DWORD>(milliseconds), QS_ALLINPUT,
                                MWMO_INPUTAVAILABLE);
}

} // namespace fernwick::test
