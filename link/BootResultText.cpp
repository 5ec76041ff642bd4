#include "link/BootResultText.h"

#include "link/BootProtocol.h"

namespace fernwick {

const char* BootResultText(int result) {
    switch (result) {
    case kBootOk:
        return "success";
    case kBootRefused:
        return "the machines refused the command or did not come back after a restart";
    case kBootWriteFailed:
        return "a machine could not be written to";
    case kBootReadFailed:
        return "a machine did not answer";
    case kBootUnexpectedStatus:
        return "a machine answered with an unexpected status";
    case kBootNoMachine:
        return "no machine in firmware update mode was found";
    case kBootVersionNotAccepted:
        return "the machines are of another kind than the load file";
    case kBootModeNotAccepted:
        return "the machines refused the transfer mode";
    case kBootLoadFileFailed:
        return "a load file could not be read";
    case kBootSectionsMissing:
        return "the load files lack sections the update needs";
    case kBootActivationRefused:
        return "the machines refused to activate the new firmware";
    case kBootUnexpectedMessage:
        return "a machine sent an unexpected message while storing";
    default:
        return "the machine link failed";
    }
}

} // namespace fernwick
