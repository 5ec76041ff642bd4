#pragma once

// The checks of the wizard's start-up on a package folder, for the tool: load
// config.ini and its signature, open both load files it names (relative to the
// folder) and check every section's CRC. Says why a package is refused.

#include "package/Configuration.h"
#include "package/LoadFile.h"

#include <string>
#include <vector>

namespace fernwick::tool {

struct PackageCheck {
    Configuration configuration;
    bool configLoaded = false; // config.ini was read and its signature holds
    bool starts = false;
    std::string reason; // why the wizard would not start; empty when it does
    bool mainOpens = false;
    bool bootOpens = false;
    LoadFileInfo mainInfo;
    LoadFileInfo bootInfo;
    // What the configuration's reader silently ignores in config.ini.
    std::vector<std::string> warnings;
};

// True when the wizard would start on the package in `folder`.
bool CheckPackage(const std::string& folder, PackageCheck& check);

} // namespace fernwick::tool
