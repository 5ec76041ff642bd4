// The user's folders on Windows, from the environment the system sets up for
// every user: read as the system's wide text, so that any name comes through.

#include "platform/os/UserFolders.h"

#include "platform/os/EnvironmentText.h"
#include "platform/os/PathText.h"

namespace fernwick {

namespace {

std::string AbsoluteSetting(const char* name) {
    const std::string text = EnvironmentValue(name).value_or(std::string());
    return IsAbsolutePath(text) ? text : std::string();
}

} // namespace

std::string HomeFolder() {
    return AbsoluteSetting("USERPROFILE");
}

std::string UserConfigFolder() {
    return AbsoluteSetting("APPDATA");
}

std::string UserStateFolder() {
    return AbsoluteSetting("LOCALAPPDATA");
}

} // namespace fernwick
