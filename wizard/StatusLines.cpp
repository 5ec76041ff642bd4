#include "wizard/StatusLines.h"

namespace fernwick {

StatusLines::StatusLines(ui::Dialog& dialog_, const ui::Font* font_, const ui::Rect& area_)
    : dialog(dialog_), font(font_), area(area_) {}

StatusLines::~StatusLines() = default;

void StatusLines::SetLines(const std::vector<WideString>& lines) {
    if (lines == texts) {
        return;
    }
    // A new number of lines, or lines cut short before: laid out afresh.
    const bool sameCount = lines.size() == texts.size() && labels.size() == texts.size();
    texts = lines;
    if (!sameCount) {
        Layout();
        return;
    }
    // The same lines with new texts: a text that needs another height moves the
    // lines below it, so it is laid out again; otherwise only the changed labels change.
    for (size_t i = 0; i < labels.size(); ++i) {
        const WideString& text = texts[i];
        if (labels[i]->GetText() == text) {
            continue;
        }
        const std::optional<int> height = dialog.MeasureWrappedText(text, font, area.Width());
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
        WideString text = texts[i];
        int height = dialog.MeasureWrappedText(text, font, area.Width()).value_or(12);
        const int nextHeight =
            i + 1 < texts.size()
                ? dialog.MeasureWrappedText(texts[i + 1], font, area.Width()).value_or(12)
                : 0;
        if (top + height > area.bottom) {
            break;
        }
        if (i + 1 < texts.size() && top + height + nextHeight > area.bottom) {
            // The lines after this one do not fit: say so on this one.
            text = WideString(1, u'\u2026');
            height = dialog.MeasureWrappedText(text, font, area.Width()).value_or(12);
        }
        auto label =
            dialog.CreateControl(ui::ControlKind::Static, text, ui::kStyleVisible,
                                 {area.left, top, area.right, top + height}, ui::kNoControlId);
        if (!label) {
            break;
        }
        label->SetFont(font, true);
        labels.push_back(std::move(label));
        top += height;
    }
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
