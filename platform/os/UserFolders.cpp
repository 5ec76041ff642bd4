/*
 * Looks each folder up in the environment on every call, keeping nothing between calls.
 */
#include "platform/os/UserFolders.h"

#include <cstdlib>

namespace fernwick {

namespace {

std::string AbsoluteSetting(const char* name) {
    const char* value = std::getenv(name);
    // An unset, empty or relative value gives the same empty result, so callers have one case to
    // test.
    return value != nullptr && value[0] == '/' ? std::string(value) : std::string();
}

} // namespace

std::string HomeFolder() {
    return AbsoluteSetting("HOME");
}

std::string UserConfigFolder() {
    if (std::string config = AbsoluteSetting("XDG_CONFIG_HOME"); !config.empty()) {
        return config;
    }
    const std::string home = HomeFolder();
    // Without this check an empty home would give "/.config", a folder at the root.
    return home.empty() ? std::string() : home + "/.config";
}

std::string UserStateFolder() {
    if (std::string state = AbsoluteSetting("XDG_STATE_HOME"); !state.empty()) {
        return state;
    }
    const std::string home = HomeFolder();
    return home.empty() ? std::string() : home + "/.local/state";
}

} // namespace fernwick
