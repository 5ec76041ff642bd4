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

} // namespace fernwick
