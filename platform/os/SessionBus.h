#pragma once

// One signal on the user's D-Bus session bus, sent and forgotten; and a check,
// before anything else in the process talks to the bus, that the bus answers at
// all.

#include <cstdint>
#include <string>

namespace fernwick {

// The session bus's address: DBUS_SESSION_BUS_ADDRESS, else the bus socket in
// XDG_RUNTIME_DIR when there is one; empty when there is no session bus. (No bus
// is ever started for this.)
std::string SessionBusAddress();

// The bus address that stands for no bus: the bus library refuses it at once,
// so nothing in the process waits for a bus that does not answer.
constexpr const char* kNoSessionBus = "disabled:";

// Whether the session bus lets a connection on (authentication and the bus's
// greeting) within `timeoutMilliseconds`.
bool SessionBusAnswers(int timeoutMilliseconds);

// When there is a session bus that does not answer within `timeoutMilliseconds`
// (a stopped bus daemon), sets DBUS_SESSION_BUS_ADDRESS to kNoSessionBus for this
// process, so that the toolkit's own bus connection (accessibility) is refused at
// once instead of holding the window back for good; true when it did. Call it
// before any thread starts.
bool SkipSessionBusUnlessItAnswers(int timeoutMilliseconds);
// The DBUS_SESSION_BUS_ADDRESS that SkipSessionBusUnlessItAnswers replaced; empty
// when it replaced none (or the bus was found in XDG_RUNTIME_DIR). Programs this
// one starts get it back.
std::string SetAsideSessionBusAddress();
// How long the wizard gives the bus at start: a bus that answers at all does so
// in milliseconds, and the window must not wait long for one that does not.
constexpr int kSessionBusProbeMilliseconds = 750;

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
