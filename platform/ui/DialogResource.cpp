/*
 * Turns the bytes of an extended dialog template into a DialogTemplate in one forward pass:
 * header, optional font, then the controls one after another. ParseDialogResource drives a Reader,
 * whose position and failure flag are the only parsing state, so the order of the read calls is
 * the layout of the format. Each control's class and style bits are then translated into the
 * layer's own kind and style words. Any failure gives up the whole template, with a reason for the
 * caller, and no partial result is returned.
 */
#include "platform/ui/DialogResource.h"

#include <string_view>
#include <utility>

namespace fernwick::ui {
namespace {

// Little-endian reading with bounds: once a read runs past the end, every later
// read fails too.
class Reader {
public:
    // Keeps a view, not a copy: the bytes must outlive the reader.
    explicit Reader(std::span<const std::uint8_t> bytes_) : bytes(bytes_) {}

    bool Word(std::uint16_t& value) {
        if (!Need(2)) {
            return false;
        }
        // Low byte first, whatever the machine's own order: the bytes 34 12 give 0x1234.
        value = static_cast<std::uint16_t>(bytes[at] | (bytes[at + 1] << 8));
        at += 2;
        return true;
    }
    bool Short(int& value) {
        std::uint16_t word = 0;
        if (!Word(word)) {
            return false;
        }
        // The detour through a signed 16-bit type restores the sign: the word 0xFFFE becomes -2,
        // not 65534.
        value = static_cast<std::int16_t>(word);
        return true;
    }
    bool Dword(std::uint32_t& value) {
        std::uint16_t low = 0;
        std::uint16_t high = 0;
        if (!Word(low) || !Word(high)) {
            return false;
        }
        value = low | (static_cast<std::uint32_t>(high) << 16);
        return true;
    }
    bool Byte(std::uint8_t& value) {
        if (!Need(1)) {
            return false;
        }
        value = bytes[at++];
        return true;
    }
    // A text ended by a zero word.
    bool Text(WideString& text) {
        text.clear();
        for (;;) {
            std::uint16_t unit = 0;
            if (!Word(unit)) {
                return false;
            }
            if (unit == 0) {
                return true;
            }
            text.push_back(static_cast<char16_t>(unit));
        }
    }
    // A text, or an ordinal (0xFFFF and a number), or nothing (a zero word).
    bool TextOrOrdinal(WideString& text, std::uint16_t& ordinal) {
        // Both outputs are reset first, so a caller may reuse its variables. An absent entry and
        // an ordinal of 0 look the same afterwards: empty text and 0.
        ordinal = 0;
        text.clear();
        std::uint16_t first = 0;
        if (!Word(first)) {
            return false;
        }
        if (first == 0) {
            return true;
        }
        if (first == 0xFFFF) {
            return Word(ordinal);
        }
        // The first word is already consumed and belongs to the text. The remainder goes into a
        // separate string because Text clears the one it is given.
        text.push_back(static_cast<char16_t>(first));
        WideString rest;
        if (!Text(rest)) {
            return false;
        }
        text += rest;
        return true;
    }
    bool Skip(std::size_t count) {
        if (!Need(count)) {
            return false;
        }
        at += count;
        return true;
    }
    // Offsets count from the start of the span: 30 becomes 32, and 32 stays. The clamp to the size
    // keeps the position inside the bytes when the padding after the last entry is absent; Need
    // relies on that.
    void AlignTo4() { at = std::min(bytes.size(), (at + 3) & ~std::size_t{3}); }

private:
    // Compares with what is left instead of adding to the position, so a large count cannot
    // overflow. The subtraction cannot wrap because the position never passes the size.
    bool Need(std::size_t count) {
        if (failed || bytes.size() - at < count) {
            failed = true;
            return false;
        }
        return true;
    }

    std::span<const std::uint8_t> bytes;
    std::size_t at = 0;
    bool failed = false;
};

// Translates window style bits into the layer's style words. Bits without a row in the table are
// dropped; those that depend on the class are handled by KindOf.
std::uint32_t LayerStyleOf(std::uint32_t style) {
    const std::pair<std::uint32_t, std::uint32_t> flags[] = {
        {resource::kVisible, kStyleVisible},
        {resource::kTabStop, kStyleTabStop},
        {resource::kGroup, kStyleGroup},
        {resource::kDisabled, kStyleDisabled},
        {resource::kVerticalScroll, kStyleVerticalScroll},
    };
    std::uint32_t words = 0;
    for (const auto& [windowStyle, word] : flags) {
        if (style & windowStyle) {
            words |= word;
        }
    }
    return words;
}

// Ignores case for the letters A to Z only, so the result does not depend on the locale.
bool SameClassName(const WideString& name, std::u16string_view wanted) {
    if (name.size() != wanted.size()) {
        return false;
    }
    for (std::size_t i = 0; i < name.size(); ++i) {
        const auto lower = [](char16_t c) {
            return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c;
        };
        if (lower(name[i]) != lower(wanted[i])) {
            return false;
        }
    }
    return true;
}

// The system's own classes may be named by their atoms or by their names.
std::uint16_t AtomOf(const WideString& className, std::uint16_t classAtom) {
    if (classAtom != 0) {
        return classAtom;
    }
    if (SameClassName(className, u"button")) {
        return resource::kButtonClass;
    }
    if (SameClassName(className, u"static")) {
        return resource::kStaticClass;
    }
    if (SameClassName(className, u"combobox")) {
        return resource::kComboBoxClass;
    }
    // Zero means a name that is none of the three; KindOf then tries the progress bar, which is
    // known by name only.
    return 0;
}

// The control a class and style make; none for one this layer cannot make.
std::optional<ControlKind> KindOf(const WideString& className, std::uint16_t classAtom,
                                  std::uint32_t style, std::uint32_t& words) {
    switch (AtomOf(className, classAtom)) {
    case resource::kStaticClass:
        // The type is a number within the masked bits, not a set of flags, so it is masked and
        // compared as a whole. Words are added with |=, which keeps what the caller has already
        // put there.
        words |=
            (style & resource::kStaticTypeMask) == resource::kStaticRight ? kStyleRightAligned : 0u;
        return ControlKind::Static;
    case resource::kButtonClass:
        words |= (style & resource::kButtonMultiline) ? kStyleMultiline : 0u;
        switch (style & resource::kButtonTypeMask) {
        // Both push button types give the same kind, so being the default button is not carried
        // over.
        case resource::kPushButton:
        case resource::kDefaultPushButton:
            return ControlKind::PushButton;
        case resource::kAutoRadioButton:
            words |= kStyleAutoRadio;
            return ControlKind::RadioButton;
        case resource::kRadioButton:
            return ControlKind::RadioButton;
        default:
            return std::nullopt;
        }
    case resource::kComboBoxClass:
        words |= (style & resource::kComboTypeMask) == resource::kComboDropDownList
                     ? kStyleDropDownList
                     : 0u;
        return ControlKind::ComboBox;
    case 0:
        if (SameClassName(className, resource::kProgressClass)) {
            words |= (style & resource::kProgressSmooth) ? kStyleSmooth : 0u;
            return ControlKind::ProgressBar;
        }
        return std::nullopt;
    default:
        return std::nullopt;
    }
}

} // namespace

std::optional<DialogTemplate> ParseDialogResource(std::span<const std::uint8_t> bytes, int id,
                                                  std::string* problem) {
    // Writes the reason only if the caller asked for one, and returns the empty result so that a
    // failing step can return it directly.
    const auto fail = [problem, id](const std::string& why) -> std::optional<DialogTemplate> {
        if (problem) {
            *problem = "dialog template " + std::to_string(id) + ": " + why;
        }
        return std::nullopt;
    };
    Reader reader(bytes);
    std::uint16_t version = 0;
    std::uint16_t signature = 0;
    std::uint32_t helpId = 0;
    std::uint32_t exStyle = 0;
    std::uint32_t style = 0;
    std::uint16_t count = 0;
    DialogTemplate result;
    result.id = id;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    if (!reader.Word(version) || !reader.Word(signature)) {
        return fail("shorter than its header");
    }
    // This pair marks the extended layout; a template in the older layout has its style in these
    // four bytes and would be misread from here on.
    if (version != 1 || signature != 0xFFFF) {
        return fail("not an extended dialog template");
    }
    WideString menu;
    WideString className;
    std::uint16_t ordinal = 0;
    // The || chain reads from left to right and stops at the first failure, so its order must
    // match the format. Help id, extended style, menu and class are read only to get past them.
    if (!reader.Dword(helpId) || !reader.Dword(exStyle) || !reader.Dword(style) ||
        !reader.Word(count) || !reader.Short(x) || !reader.Short(y) || !reader.Short(width) ||
        !reader.Short(height) || !reader.TextOrOrdinal(menu, ordinal) ||
        !reader.TextOrOrdinal(className, ordinal) || !reader.Text(result.caption)) {
        return fail("shorter than its header");
    }
    // The format stores a position and a size, Rect the edges: x 10 and width 50 give a right edge
    // of 60. The numbers stay in the template's units.
    result.rect = Rect{x, y, x + width, y + height};
    // The font fields exist only when this style bit is set; reading them without it would eat
    // into the first control. Weight, italic and charset are read but not kept.
    if ((style & resource::kSetFont) != 0) {
        std::uint16_t points = 0;
        std::uint16_t weight = 0;
        std::uint8_t italic = 0;
        std::uint8_t charset = 0;
        if (!reader.Word(points) || !reader.Word(weight) || !reader.Byte(italic) ||
            !reader.Byte(charset) || !reader.Text(result.fontFace)) {
            return fail("its font is cut off");
        }
        result.fontPoints = points;
    }
    for (std::uint16_t index = 0; index < count; ++index) {
        // Each control starts on a 4-byte boundary, while the texts and extra data before it can
        // end anywhere.
        reader.AlignTo4();
        std::uint32_t controlHelpId = 0;
        std::uint32_t controlExStyle = 0;
        std::uint32_t controlStyle = 0;
        std::uint32_t controlId = 0;
        int cx = 0;
        int cy = 0;
        int cw = 0;
        int ch = 0;
        WideString controlClass;
        std::uint16_t classAtom = 0;
        WideString text;
        std::uint16_t textOrdinal = 0;
        std::uint16_t extra = 0;
        // The last word counts the bytes of creation data that follow; they are skipped. A text
        // given as an ordinal is not kept, so such a control ends up with empty text.
        if (!reader.Dword(controlHelpId) || !reader.Dword(controlExStyle) ||
            !reader.Dword(controlStyle) || !reader.Short(cx) || !reader.Short(cy) ||
            !reader.Short(cw) || !reader.Short(ch) || !reader.Dword(controlId) ||
            !reader.TextOrOrdinal(controlClass, classAtom) ||
            !reader.TextOrOrdinal(text, textOrdinal) || !reader.Word(extra) ||
            !reader.Skip(extra)) {
            // Names the control by its position, counted from 1, since its id may not have been
            // read.
            return fail("control " + std::to_string(index + 1) + " of " + std::to_string(count) +
                        " is cut off");
        }
        ControlTemplate control;
        // Must come before KindOf, which adds its class-dependent words to this value.
        control.style = LayerStyleOf(controlStyle);
        const auto kind = KindOf(controlClass, classAtom, controlStyle, control.style);
        if (!kind) {
            return fail("control " + std::to_string(controlId) +
                        " is of a kind the dialog cannot make");
        }
        if (cw < 0 || ch < 0) {
            return fail("control " + std::to_string(controlId) + " has a negative size");
        }
        control.kind = *kind;
        // An id of 0xFFFFFFFF becomes -1 here, though the messages above print it unsigned.
        control.id = static_cast<int>(controlId);
        control.text = std::move(text);
        control.rect = Rect{cx, cy, cx + cw, cy + ch};
        result.controls.push_back(std::move(control));
    }
    // Bytes after the last control are ignored, and a count of zero gives a valid template without
    // controls.
    return result;
}

} // namespace fernwick::ui
