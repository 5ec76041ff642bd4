#pragma once

// What both systems' NamedMutex share: the objects of one name in this process
// share one state (its std::mutex and the system's lock), kept here by name for as
// long as an object of that name lives; and the name made safe for the system's
// lock name.

#include "platform/os/NamedMutex.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace fernwick {

// The state of the objects named `name`: the one that lives, else a new one from
// `make` (called under the registry's lock).
std::shared_ptr<NamedMutex::Shared>
ShareNamedMutexState(const std::string& name,
                     const std::function<std::shared_ptr<NamedMutex::Shared>()>& make);

// Lets go of an object's state, and forgets the name once no object holds it.
void ReleaseNamedMutexState(const std::string& name, std::shared_ptr<NamedMutex::Shared>& state);

// `name` with every character other than ASCII letters, digits, '-' and '_' made '_'.
std::string SafeMutexStem(std::string_view name);

// How a wait for the system's lock of a named mutex ended.
enum class SystemLockWait { Taken, HeldTooLong, Failed };

// Calls `attempt` (true: the lock is taken; false with `held` set when another
// process holds it, or clear when the lock failed for good) again and again, a
// little apart, until NamedMutex::kWaitMilliseconds passed on the current clock;
// the first tenth of a second, in which any program that is not stuck lets go
// (its holds last microseconds), in real time without moving the clock. So the
// clock a test replaces moves only for a hold that outlasts it, never for the
// short holds of other programs (other tests) running beside it.
SystemLockWait WaitForSystemLock(const std::function<bool(bool& held)>& attempt);

// What WaitProblem tells once another process's hold on `lock` was given up on.
std::string HeldTooLongProblem(const std::string& lock);

} // namespace fernwick
