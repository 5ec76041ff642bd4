#pragma once

// Where the update package is when the program was started without one (as from
// the desktop menu): the folder the user picks in the desktop's folder chooser,
// which opens where they last picked a package. That folder is kept in the user's
// configuration folder, $XDG_CONFIG_HOME/fernwick/last-package-folder (by default
// ~/.config/fernwick/).

#include "platform/os/WideText.h"

#include <optional>
#include <string>

namespace fernwick {

class PackageFolderChoice {
public:
    // `memoryFile`: where the last pick is kept; empty keeps it nowhere.
    explicit PackageFolderChoice(std::string memoryFile = DefaultMemoryFile());

    // $XDG_CONFIG_HOME/fernwick/last-package-folder when XDG_CONFIG_HOME is an
    // absolute path, else under $HOME/.config; empty when neither is set.
    static std::string DefaultMemoryFile();

    // The folder picked last time, when it is still a folder; else empty.
    std::string LastFolder() const;

    // Asks with the chooser of the dialog layer, opening at the last folder; the
    // folder picked, or none when the user cancelled.
    std::optional<std::string> Choose(const WideString& title);

    // Keeps `folder` for next time (a folder that held a package).
    void Remember(const std::string& folder);

private:
    std::string memoryFile_;
};

} // namespace fernwick
