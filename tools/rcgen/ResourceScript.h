#pragma once

// The resource script of the Windows build: the dialog templates (from their text
// form), the pictures, the icon group, the version and the manifest, in the form the
// resource compiler reads; and the icon file the icon group is made from.

#include "platform/ui/DialogTemplate.h"

#include <string>
#include <vector>

namespace fernwick {

struct ResourceScriptInput {
    std::vector<ui::DialogTemplate> dialogs;
    // Picture files named bitmap-ID.png, or bitmap-ID@2x.png for the twice-as-large
    // drawing of the same picture.
    std::vector<std::string> pictures;
    int iconGroupId = 0;
    std::string iconFile; // the icon file written beside the script
    std::string manifestFile;
    std::string version; // MAJOR.MINOR.PATCH
    std::string productName;
    std::string description;
};

// The script; false (and why) when a picture's name carries no id.
bool WriteResourceScript(const ResourceScriptInput& input, std::string& script,
                         std::string& problem);

// The DIALOGEX statement of one template.
std::string DialogStatement(const ui::DialogTemplate& dialog);

// An icon file holding the PNG images `images` (each square, 1 to 256 pixels wide);
// false (and why) when one is not such a PNG.
bool WriteIconFile(const std::vector<std::string>& pngContents, std::string& icon,
                   std::string& problem);

} // namespace fernwick
