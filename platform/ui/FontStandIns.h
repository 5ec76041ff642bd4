#pragma once

// The faces of the dialog layer's fonts that may be missing on a system, and the
// installed faces with the same metrics that stand in for them there.

namespace fernwick::ui {

// The system's dialog font: an alias that every system resolves.
inline constexpr char16_t kDialogFontFace[] = u"MS Shell Dlg";

struct FontStandIn {
    const char16_t* face;
    const char16_t* standIn;
};

inline constexpr FontStandIn kFontStandIns[] = {
    {u"Arial", u"Liberation Sans"},
    {u"Verdana", u"DejaVu Sans"},
};

} // namespace fernwick::ui
