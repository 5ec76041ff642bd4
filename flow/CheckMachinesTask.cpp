#include "flow/FernwickControl.h"
#include "flow/MachineCheck.h"
#include "flow/Tasks.h"

namespace fernwick {

unsigned CheckMachines(TaskController* task, int64_t pageShownTime) {
    FernwickControl* wizard = FernwickControl::Current();
    auto* protocol = static_cast<BootProtocol*>(task->GetData());
    wizard->SetBusy(true);
    MachineCheck check(*protocol, *wizard->GetConfiguration(), *wizard);
    const bool connected = check.Run(*task, pageShownTime);
    wizard->SetBusy(false);
    // After a successful Finish the wizard owns the connection again (the update
    // may already use it); only a check that had already ended closes it.
    if (!task->Finish(connected) && protocol->IsConnected()) {
        protocol->Disconnect();
    }
    return 0;
}

} // namespace fernwick
