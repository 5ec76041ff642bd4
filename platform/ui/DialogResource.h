#pragma once

// Dialog templates in the binary form the resource compiler gives them in a Windows
// program (an extended dialog template), and the numbers of the window classes and
// styles that form uses. The Windows build keeps dialog template 185 that way; its
// text form (DialogTemplate.h) is what the sources hold. Plain C++, so that the
// reading is tested on every system.

#include "platform/ui/DialogTemplate.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace fernwick::ui {

// The numbers of the window styles, window classes and control styles a dialog
// template of this program uses, as the system defines them.
namespace resource {
constexpr std::uint32_t kVisible = 0x10000000;
constexpr std::uint32_t kDisabled = 0x08000000;
constexpr std::uint32_t kVerticalScroll = 0x00200000;
constexpr std::uint32_t kGroup = 0x00020000;
constexpr std::uint32_t kTabStop = 0x00010000;
constexpr std::uint32_t kSetFont = 0x40;   // the dialog's own: a font follows
constexpr std::uint32_t kShellFont = 0x48; // the shell dialog font (set font included)

constexpr std::uint16_t kButtonClass = 0x0080;
constexpr std::uint16_t kStaticClass = 0x0082;
constexpr std::uint16_t kComboBoxClass = 0x0085;
constexpr const char16_t* kProgressClass = u"msctls_progress32";

constexpr std::uint32_t kButtonTypeMask = 0x0F;
constexpr std::uint32_t kPushButton = 0x00;
constexpr std::uint32_t kDefaultPushButton = 0x01;
constexpr std::uint32_t kRadioButton = 0x04;
constexpr std::uint32_t kAutoRadioButton = 0x09;
constexpr std::uint32_t kButtonMultiline = 0x2000;
constexpr std::uint32_t kStaticTypeMask = 0x1F;
constexpr std::uint32_t kStaticRight = 0x02;
constexpr std::uint32_t kComboTypeMask = 0x03;
constexpr std::uint32_t kComboDropDownList = 0x03;
constexpr std::uint32_t kProgressSmooth = 0x01;
} // namespace resource

// Reads the extended dialog template `bytes` (the resource with id `id`) into the
// layer's template: the controls it can make, in dialog units. On failure gives
// none and says why.
std::optional<DialogTemplate> ParseDialogResource(std::span<const std::uint8_t> bytes, int id,
                                                  std::string* problem);

} // namespace fernwick::ui
