#pragma once

// A dialog template: the dialog's caption, size and font and its controls, all
// in dialog units. Templates ship as text resources ("dialog-<id>.dialog"):
//
//   DIALOG 185 0 0 306 210
//   CAPTION "Fernwick"
//   FONT 8 "MS Shell Dlg"
//   PUSHBUTTON 1001 "< Back" 127 187 54 16 VISIBLE TABSTOP
//
// one statement per line, "#" starts a comment line, a quote inside a quoted
// text is written twice. Controls: STATIC, PUSHBUTTON, RADIOBUTTON, COMBOBOX,
// PROGRESSBAR, each with id, text, x, y, width, height and style words.

#include "platform/os/WideText.h"
#include "platform/ui/UiTypes.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fernwick::ui {

enum class ControlKind { Static, PushButton, RadioButton, ComboBox, ProgressBar };

// Style words of controls (beyond "child", which every control is).
enum ControlStyle : std::uint32_t {
    kStyleVisible = 1u << 0,
    kStyleTabStop = 1u << 1,
    kStyleGroup = 1u << 2,
    kStyleDisabled = 1u << 3,
    kStyleMultiline = 1u << 4,    // buttons: the text wraps at word breaks
    kStyleAutoRadio = 1u << 5,    // radio buttons: a click checks it and clears its siblings
    kStyleRightAligned = 1u << 6, // statics
    kStyleDropDownList = 1u << 7, // combo boxes: a list without an edit field
    kStyleVerticalScroll = 1u << 8,
    kStyleSmooth = 1u << 9, // progress bars: one continuous bar
};

struct ControlTemplate {
    ControlKind kind = ControlKind::Static;
    int id = 0;
    WideString text;
    Rect rect; // dialog units
    std::uint32_t style = 0;
};

struct DialogTemplate {
    int id = 0;
    Rect rect; // dialog units
    WideString caption;
    int fontPoints = 8;
    WideString fontFace;
    std::vector<ControlTemplate> controls;
};

// Reads a template; on failure gives none and says which line is wrong and why.
std::optional<DialogTemplate> ParseDialogTemplate(std::string_view text, std::string* problem);

// The template resource with that id.
std::optional<DialogTemplate> LoadDialogTemplate(int id, std::string* problem);

// Dialog units to pixels: base units of 6 x 13 pixels at 96 dpi (an 8-pt dialog
// font), scaled by `dpi`, rounded to the nearest pixel.
Rect DialogUnitsToPixels(const Rect& units, double dpi);

} // namespace fernwick::ui
