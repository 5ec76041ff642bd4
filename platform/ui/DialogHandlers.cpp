// A dialog's handlers where the program's own dialog does not override them: Cancel
// ends it, nothing else happens. The same on every system.

#include "platform/ui/Dialog.h"

namespace fernwick::ui {

void Dialog::OnCommand(int id, Notification) {
    if (id == kIdCancel) {
        EndDialog(kIdCancel);
    }
}

std::intptr_t Dialog::OnUserMessage(unsigned) {
    return 0;
}
void Dialog::OnPaint(Painter&) {}
ControlColors Dialog::OnControlColor(const Control&) {
    return ControlColors{};
}
bool Dialog::PreTranslateKeyDown(int) {
    return false;
}

} // namespace fernwick::ui
