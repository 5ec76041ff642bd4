#include "wizard/StatusLines.h"

namespace fernwick {

namespace {
constexpr int kFallbackLineHeight = 12;
}

StatusLines::StatusLines(ui::Dialog& dialog_, const Style& style_, const ui::Rect& area_)
    : dialog(dialog_), style(style_), area(area_) {}

StatusLines::~StatusLines() = default;

const ui::Font* StatusLines::FontOf(size_t line) const {
    return line < texts.size() && texts[line].emphasized && style.emphasisFont != nullptr
               ? style.emphasisFont
               : style.font;
}

int StatusLines::GapAbove(size_t line) const {
    if (line == 0) {
        return 0;
    }
    return style.spacing +
           (line < texts.size() && texts[line].startsGroup ? style.groupSpacing : 0);
}

int StatusLines::HeightOf(const WideString& text, size_t line) const {
    return dialog.MeasureWrappedText(text, FontOf(line), area.Width())
        .value_or(kFallbackLineHeight);
}

void StatusLines::SetLines(const std::vector<WideString>& lines) {
    std::vector<Line> plain;
    for (const WideString& text : lines) {
        plain.push_back(Line{text, plain.empty(), false});
    }
    SetLines(plain);
}

void StatusLines::SetLines(const std::vector<Line>& lines) {
    if (lines == texts) {
        return;
    }
    // A new number of lines, lines cut short before, or lines that changed font or
    // group: laid out afresh.
    bool sameShape = lines.size() == texts.size() && labels.size() == texts.size();
    for (size_t i = 0; sameShape && i < lines.size(); ++i) {
        sameShape = lines[i].emphasized == texts[i].emphasized &&
                    lines[i].startsGroup == texts[i].startsGroup;
    }
    texts = lines;
    if (!sameShape) {
        Layout();
        return;
    }
    // The same lines with new texts: a text that needs another height moves the
    // lines below it, so it is laid out again; otherwise only the changed labels change.
    for (size_t i = 0; i < labels.size(); ++i) {
        const WideString& text = texts[i].text;
        if (labels[i]->GetText() == text) {
            continue;
        }
        const std::optional<int> height = dialog.MeasureWrappedText(text, FontOf(i), area.Width());
        if (!height || *height != labels[i]->GetRect().Height()) {
            Layout();
            return;
        }
        labels[i]->SetText(text);
        labels[i]->RedrawParentNow();
    }
}

void StatusLines::Layout() {
    labels.clear();
    int top = area.top;
    for (size_t i = 0; i < texts.size(); ++i) {
        top += GapAbove(i);
        WideString text = texts[i].text;
        int height = HeightOf(text, i);
        if (top + height > area.bottom) {
            break;
        }
        if (i + 1 < texts.size() &&
            top + height + GapAbove(i + 1) + HeightOf(texts[i + 1].text, i + 1) > area.bottom) {
            // The lines after this one do not fit: say so on this one.
            text = WideString(1, u'\u2026');
            height = HeightOf(text, i);
        }
        // Created empty and then given its text, so the line is announced.
        auto label =
            dialog.CreateControl(ui::ControlKind::Static, WideString(), ui::kStyleVisible,
                                 {area.left, top, area.right, top + height}, ui::kNoControlId);
        if (!label) {
            break;
        }
        label->SetFont(FontOf(i), true);
        label->SetText(text);
        labels.push_back(std::move(label));
        top += height;
    }
    // Statics are drawn over the picture without a background of their own.
    dialog.Invalidate();
}

std::vector<WideString> StatusLines::GetLines() const {
    std::vector<WideString> shown;
    for (const auto& label : labels) {
        shown.push_back(label->GetText());
    }
    return shown;
}

} // namespace fernwick
