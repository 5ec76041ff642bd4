/*
 * Stacks one label per line under a page's description. Show drops the earlier labels, measures
 * the description's text to find where to start, and places each line below the one before. The
 * note owns the labels, so clearing the list in Hide destroys them.
 */
#include "wizard/PageNote.h"

#include "wizard/WizardFrame.h"

#include <algorithm>

namespace fernwick {

namespace {
constexpr int kLineSpacing = 4; // between two lines of the note
constexpr int kFallbackLineHeight = 14;
} // namespace

void PageNote::Show(WizardFrame& frame, const std::vector<WideString>& lines, bool emphasizeFirst) {
    Hide();
    ui::Control* description = frame.GetDescriptionControl();
    if (lines.empty() || description == nullptr) {
        return;
    }
    ui::Dialog* dialog = frame.GetDialog();
    const ModelProfile* profile = frame.GetProfile();
    const ui::Font* body = profile != nullptr ? profile->BodyFont.get() : nullptr;
    const ui::Rect box = description->GetRect();
    const int width = box.Width();

    // One blank line of the description's font below its text.
    const int lineHeight =
        dialog->MeasureWrappedText(u"X", body, width).value_or(kFallbackLineHeight);
    // With a box from 100 to 160, a text height of 28 and a line height of 14, the first label
    // starts at 142. If measuring fails, the fallback of 46 puts it at 160, the bottom edge of the
    // box.
    const int textHeight = dialog->MeasureWrappedText(description->GetText(), body, width)
                               .value_or(box.Height() - lineHeight);
    int top = box.top + std::max(textHeight, 0) + lineHeight;

    for (size_t i = 0; i < lines.size(); ++i) {
        const ui::Font* font =
            emphasizeFirst && i == 0 && profile != nullptr ? profile->QuestionFont.get() : body;
        const int height = dialog->MeasureWrappedText(lines[i], font, width).value_or(lineHeight);
        const ui::Rect rect{box.left, top, box.right, top + height};
        auto label = dialog->CreateControl(ui::ControlKind::Static, WideString(), ui::kStyleVisible,
                                           rect, ui::kNoControlId);
        if (!label) {
            // A label that could not be created takes no space: top stays put and the next line
            // moves up into its place.
            continue;
        }
        label->SetFont(font, true);
        label->SetText(lines[i]);
        labels.push_back(std::move(label));
        top += height + kLineSpacing;
    }
    // Statics are drawn over the picture without a background of their own.
    dialog->Invalidate();
}

void PageNote::Hide() {
    labels.clear();
}

} // namespace fernwick
