#pragma once

// The process's working folder, and folders by their UTF-8 paths, the same way on
// every system (on Windows through the wide calls, so that any user name works).

#include "platform/os/Outcome.h"

#include <string>

namespace fernwick {

// Makes `folder` the working folder; a failure reads "cannot open the WHAT FOLDER: why".
Outcome ChangeWorkingFolder(const std::string& folder, const std::string& what = "folder");

// The working folder's full path; "." when it cannot be told.
std::string CurrentWorkingFolder();

// Whether `path` names a folder (a link to one counts).
bool IsFolder(const std::string& path);

// Makes `folder` and the folders above it that are missing.
Outcome MakeFolders(const std::string& folder);

} // namespace fernwick
