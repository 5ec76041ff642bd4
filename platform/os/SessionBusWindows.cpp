// A stand-in for the session bus on Windows, which has none: nothing is sent and
// nothing is probed. Every call says so in what it returns (no address, no
// answer, no signal sent), so callers take the path they take without a bus.

#include "platform/os/SessionBus.h"

namespace fernwick {

std::string SessionBusAddress() {
    return {};
}

bool SessionBusAnswers(int /*timeoutMilliseconds*/) {
    return false;
}

bool SkipSessionBusUnlessItAnswers(int /*timeoutMilliseconds*/) {
    return false;
}

std::string SetAsideSessionBusAddress() {
    return {};
}

bool SendSessionSignal(const std::string& /*path*/, const std::string& /*interface*/,
                       const std::string& /*member*/, uint32_t /*first*/, uint32_t /*second*/,
                       int /*timeoutMilliseconds*/) {
    return false;
}

} // namespace fernwick
