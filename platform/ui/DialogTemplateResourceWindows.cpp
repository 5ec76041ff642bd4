// The dialog templates of the Windows build: dialog resources of the program (as
// the resource compiler made them from the text templates), read into the layer's
// template.

#include "platform/ui/DialogResource.h"
#include "platform/ui/DialogTemplate.h"

#include <windows.h>

namespace fernwick::ui {

std::optional<DialogTemplate> LoadDialogTemplate(int id, std::string* problem) {
    HMODULE module = GetModuleHandleW(nullptr);
    HRSRC found = id > 0 && id <= 0xFFFF
                      ? FindResourceW(module, MAKEINTRESOURCEW(id), MAKEINTRESOURCEW(5))
                      : nullptr; // 5: dialog templates
    HGLOBAL loaded = found ? LoadResource(module, found) : nullptr;
    const void* bytes = loaded ? LockResource(loaded) : nullptr;
    if (!bytes) {
        if (problem) {
            *problem = "there is no dialog template " + std::to_string(id);
        }
        return std::nullopt;
    }
    return ParseDialogResource(
        std::span(static_cast<const std::uint8_t*>(bytes), SizeofResource(module, found)), id,
        problem);
}

} // namespace fernwick::ui
