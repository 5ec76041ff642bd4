/*
 * Turns the line-based text form of a dialog into a DialogTemplate and converts dialog units to
 * pixels. A line is split into tokens first, then its first token picks the statement, and the
 * helpers turn the remaining tokens into numbers, rectangles and style bits. DIALOG has to come
 * before the other statements, because the reader keeps just one flag of state between lines. The
 * first error ends the reading with no template, so callers never see a half-filled one.
 */
#include "platform/ui/DialogTemplate.h"

#include <charconv>
#include <cmath>

namespace fernwick::ui {
namespace {

// The quoted flag keeps a text such as "12" apart from the bare word 12, which the number and
// style checks rely on.
struct Token {
    std::string text;
    bool quoted = false;
};

// Splits a line into words and quoted texts; false on an unterminated quote.
bool Tokenize(std::string_view line, std::vector<Token>& tokens) {
    std::size_t i = 0;
    while (i < line.size()) {
        const char c = line[i];
        // Carriage return counts as a blank, so files with CRLF line ends read the same.
        if (c == ' ' || c == '\t' || c == '\r') {
            ++i;
            continue;
        }
        Token token;
        if (c == '"') {
            token.quoted = true;
            ++i;
            for (;;) {
                if (i >= line.size()) {
                    return false;
                }
                if (line[i] == '"') {
                    // A doubled quote stands for one character and the text goes on: "a ""b"""
                    // becomes a "b".
                    if (i + 1 < line.size() && line[i + 1] == '"') {
                        token.text += '"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                token.text += line[i++];
            }
        } else {
            while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') {
                token.text += line[i++];
            }
        }
        tokens.push_back(std::move(token));
    }
    return true;
}

// The whole word must be a decimal number that fits an int: 12x, +5 and an out-of-range value are
// refused.
bool ToInt(const Token& token, int& value) {
    if (token.quoted) {
        return false;
    }
    const char* end = token.text.data() + token.text.size();
    const auto result = std::from_chars(token.text.data(), end, value);
    return result.ec == std::errc() && result.ptr == end;
}

// Takes four tokens from index `first` and turns the size into edges: 127 187 54 16 gives left
// 127, top 187, right 181, bottom 203. On failure `rect` is left unchanged.
bool ReadRect(const std::vector<Token>& tokens, std::size_t first, Rect& rect) {
    int x = 0, y = 0, width = 0, height = 0;
    if (tokens.size() < first + 4 || !ToInt(tokens[first], x) || !ToInt(tokens[first + 1], y) ||
        !ToInt(tokens[first + 2], width) || !ToInt(tokens[first + 3], height) || width < 0 ||
        height < 0) {
        return false;
    }
    rect = Rect{x, y, x + width, y + height};
    return true;
}

std::optional<ControlKind> KindOf(std::string_view word) {
    if (word == "STATIC")
        return ControlKind::Static;
    if (word == "PUSHBUTTON")
        return ControlKind::PushButton;
    if (word == "RADIOBUTTON")
        return ControlKind::RadioButton;
    if (word == "COMBOBOX")
        return ControlKind::ComboBox;
    if (word == "PROGRESSBAR")
        return ControlKind::ProgressBar;
    return std::nullopt;
}

// Matching is exact and case-sensitive, and does not look at which kind of control the word is
// used on.
std::optional<std::uint32_t> StyleOf(std::string_view word) {
    static const std::pair<const char*, std::uint32_t> kStyles[] = {
        {"VISIBLE", kStyleVisible},
        {"TABSTOP", kStyleTabStop},
        {"GROUP", kStyleGroup},
        {"DISABLED", kStyleDisabled},
        {"MULTILINE", kStyleMultiline},
        {"AUTORADIO", kStyleAutoRadio},
        {"RIGHT", kStyleRightAligned},
        {"DROPDOWNLIST", kStyleDropDownList},
        {"VSCROLL", kStyleVerticalScroll},
        {"SMOOTH", kStyleSmooth},
    };
    for (const auto& [name, style] : kStyles) {
        if (word == name) {
            return style;
        }
    }
    return std::nullopt;
}

} // namespace

std::optional<DialogTemplate> ParseDialogTemplate(std::string_view text, std::string* problem) {
    DialogTemplate result;
    bool haveDialog = false;
    int lineNumber = 0;
    // Captures lineNumber by reference, so the message names the line being read at the time of
    // the call; `problem` may be null.
    auto fail = [&](const std::string& why) -> std::optional<DialogTemplate> {
        if (problem) {
            *problem = "line " + std::to_string(lineNumber) + ": " + why;
        }
        return std::nullopt;
    };
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        // The last line may lack a newline; npos + 1 would wrap to 0, remove nothing and loop
        // forever.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        ++lineNumber;

        std::vector<Token> tokens;
        if (!Tokenize(line, tokens)) {
            return fail("a quoted text is not closed");
        }
        if (tokens.empty() || (!tokens[0].quoted && tokens[0].text.starts_with('#'))) {
            continue;
        }
        const std::string& keyword = tokens[0].text;
        if (keyword == "DIALOG") {
            if (haveDialog || tokens.size() != 6 || !ToInt(tokens[1], result.id) ||
                !ReadRect(tokens, 2, result.rect)) {
                return fail("expected DIALOG id x y width height, once");
            }
            haveDialog = true;
            continue;
        }
        if (!haveDialog) {
            return fail("the template must start with DIALOG");
        }
        if (keyword == "CAPTION") {
            if (tokens.size() != 2 || !tokens[1].quoted) {
                return fail("expected CAPTION \"text\"");
            }
            result.caption = WideFromUtf8(tokens[1].text);
        } else if (keyword == "FONT") {
            if (tokens.size() != 3 || !ToInt(tokens[1], result.fontPoints) ||
                result.fontPoints <= 0 || !tokens[2].quoted) {
                return fail("expected FONT points \"face\"");
            }
            result.fontFace = WideFromUtf8(tokens[2].text);
        } else if (const auto kind = KindOf(keyword)) {
            ControlTemplate control;
            control.kind = *kind;
            // Seven tokens are the minimum: keyword, id, text and four numbers. Style words are
            // optional and start at index 7.
            if (tokens.size() < 7 || !ToInt(tokens[1], control.id) || !tokens[2].quoted ||
                !ReadRect(tokens, 3, control.rect)) {
                return fail("expected " + keyword + " id \"text\" x y width height styles");
            }
            control.text = WideFromUtf8(tokens[2].text);
            for (std::size_t i = 7; i < tokens.size(); ++i) {
                const auto style = tokens[i].quoted ? std::nullopt : StyleOf(tokens[i].text);
                if (!style) {
                    return fail("unknown style " + tokens[i].text);
                }
                control.style |= *style;
            }
            // Statement order is kept, and Dialog::Create makes the controls in the order of this
            // list.
            result.controls.push_back(std::move(control));
        } else {
            return fail("unknown statement " + keyword);
        }
    }
    if (!haveDialog) {
        return fail("no DIALOG statement");
    }
    return result;
}

// Edges are rounded separately, so rectangles that touch in units also touch in pixels, while a
// width may differ by a pixel from its own rounded value. At 96 dpi, left 127 gives 190.5, rounded
// to 191, and top 187 gives 303.875, rounded to 304.
Rect DialogUnitsToPixels(const Rect& units, double dpi) {
    const double scale = dpi / 96.0;
    auto x = [&](int value) { return static_cast<int>(std::lround(value * 6 / 4.0 * scale)); };
    auto y = [&](int value) { return static_cast<int>(std::lround(value * 13 / 8.0 * scale)); };
    return Rect{x(units.left), y(units.top), x(units.right), y(units.bottom)};
}

} // namespace fernwick::ui
