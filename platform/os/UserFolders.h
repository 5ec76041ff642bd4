#pragma once

// The folders of the user running the program, as the desktop's conventions
// place them. Only absolute settings count: a relative one would depend on the
// folder the program happens to start in.

#include <string>

namespace fernwick {

// $HOME when it is an absolute path, else empty.
std::string HomeFolder();

// $XDG_CONFIG_HOME when it is an absolute path, else $HOME/.config, else empty.
std::string UserConfigFolder();

// Where programs keep state that is the user's own and stays on this computer:
// $XDG_STATE_HOME when it is an absolute path, else $HOME/.local/state, else empty.
// On Windows %LOCALAPPDATA% (and %USERPROFILE% and %APPDATA% for the two above).
std::string UserStateFolder();

// Why UserStateFolder is empty, for messages.
#ifdef _WIN32
constexpr const char* kNoStateFolder = "LOCALAPPDATA is not set";
#else
constexpr const char* kNoStateFolder = "neither XDG_STATE_HOME nor HOME is set";
#endif

} // namespace fernwick
