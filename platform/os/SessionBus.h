#pragma once

// One signal on the user's D-Bus session bus, sent and forgotten.

#include <cstdint>
#include <string>

namespace fernwick {

// The session bus's address: DBUS_SESSION_BUS_ADDRESS, else the bus socket in
// XDG_RUNTIME_DIR when there is one; empty when there is no session bus. (No bus
// is ever started for this.)
std::string SessionBusAddress();

// Sends the signal `interface`.`member` from object `path` with two 32-bit
// unsigned parameters to every listener on the session bus. False when there is
// no session bus, it cannot be reached, or it does not let us on within
// `timeoutMilliseconds` (a bus that accepts the connection and never answers is
// given up on).
constexpr int kSessionBusTimeoutMilliseconds = 2000;
bool SendSessionSignal(const std::string& path, const std::string& interface,
                       const std::string& member, uint32_t first, uint32_t second,
                       int timeoutMilliseconds = kSessionBusTimeoutMilliseconds);

} // namespace fernwick
