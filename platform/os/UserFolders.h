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

} // namespace fernwick
