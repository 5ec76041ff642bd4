#pragma once

// The desktop's folder chooser, behind a small interface so that tests (and
// previews) answer it instead of a person. The desktop's own chooser is used
// unless one is set.

#include "platform/os/WideText.h"

#include <optional>
#include <string>

namespace fernwick::ui {

class FolderChooser {
public:
    virtual ~FolderChooser() = default;
    // Asks for a folder under the window title `title`, opening at `startFolder`
    // when that is not empty; the folder chosen (an absolute path), or none when
    // the choice was cancelled.
    virtual std::optional<std::string> ChooseFolder(const WideString& title,
                                                    const std::string& startFolder) = 0;
};

// The chooser in use: the one set, else the desktop's.
FolderChooser& CurrentFolderChooser();
// Sets the chooser used from now on; null puts the desktop's back. Not owned.
void SetFolderChooser(FolderChooser* chooser);

} // namespace fernwick::ui
