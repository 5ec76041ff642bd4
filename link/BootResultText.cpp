/*
 * Turns result codes, update phases and the place where a machine stopped into English.
 * BootResultText speaks of the machines together and MachineResultText of one, while
 * MachineStopText says what that machine was doing when it failed. The texts are fragments without
 * a capital or full stop, ready to be built into a sentence.
 */
#include "link/BootResultText.h"

#include "link/BootProtocol.h"
#include "package/LoadFile.h"

namespace fernwick {

// Returns string literals, which the caller must not free. Codes without a case of their own, such
// as kBootNotConnected, kBootBadArgument and kBootNoMemory, share the last text.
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

// Words a result for a sentence that has already named the machine. Codes not listed go on to
// BootResultText, so 0 gives "success".
const char* MachineResultText(int result) {
    switch (result) {
    case kBootRefused:
        return "it refused the command or did not come back after a restart";
    case kBootWriteFailed:
        return "it could not be written to";
    case kBootReadFailed:
        return "it did not answer";
    case kBootUnexpectedStatus:
        return "it answered with an unexpected status";
    case kBootModeNotAccepted:
        return "it refused the transfer mode";
    case kBootActivationRefused:
        return "it refused to activate the new firmware";
    case kBootUnexpectedMessage:
        return "it sent an unexpected message while storing";
    default:
        return BootResultText(result);
    }
}

// The names contain no blanks. There is no default case, so a compiler that checks enum switches
// can point out a phase added without a name; None gives an empty text.
const char* UpdatePhaseName(UpdatePhase phase) {
    switch (phase) {
    case UpdatePhase::Transfer:
        return "transfer";
    case UpdatePhase::Storing:
        return "storing";
    case UpdatePhase::Activation:
        return "activation";
    case UpdatePhase::Restart:
        return "restart";
    case UpdatePhase::TransferMode:
        return "transfer-mode";
    case UpdatePhase::VersionWords:
        return "version-words";
    case UpdatePhase::None:
        break;
    }
    return "";
}

namespace {

std::string SectionName(int section, bool bootFile) {
    switch (section) {
    case kCoProcessorSection:
        return "the co-processor firmware";
    case kAuxiliarySection:
        return "the auxiliary section";
    case kBootSection:
        return "the boot code";
    case kApplicationSection:
        // The same section number is worded differently for a boot update file, so the caller has
        // to say which file was being sent.
        return bootFile ? "the boot update's preparation" : "the application";
    case kUserDiskSection:
        return "the user disk";
    case kSystemDiskSection:
        return "the system disk";
    case kTctSection:
        return "the TCT";
    default:
        return "section " + std::to_string(section);
    }
}

} // namespace

// A stop with code 0 gives an empty text whatever its phase. A transfer of the main file's
// application stopped at 40 percent gives "while writing the application (40 % sent)".
std::string MachineStopText(const MachineStop& stop) {
    if (stop.code == kBootOk) {
        return "";
    }
    switch (stop.phase) {
    case UpdatePhase::Transfer:
        return "while writing " + SectionName(stop.section, stop.bootFile) + " (" +
               std::to_string(stop.percent) + " % sent)";
    case UpdatePhase::Storing:
        return "while storing " + SectionName(stop.section, stop.bootFile);
    case UpdatePhase::Activation:
        // A negative section stands for the final activation, which belongs to no single section.
        return stop.section >= 0 ? "while activating " + SectionName(stop.section, stop.bootFile)
                                 : std::string("at the final activation");
    case UpdatePhase::Restart:
        return "at a restart";
    case UpdatePhase::TransferMode:
        return "while setting the transfer mode";
    case UpdatePhase::VersionWords:
        return "while writing the version words";
    case UpdatePhase::None:
        break;
    }
    return "";
}

} // namespace fernwick
