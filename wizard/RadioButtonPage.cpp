/*
 * Lays out a question with a column of radio buttons whose heights follow their measured texts,
 * and turns the checked button back into an index or a key. Options are added while the page is
 * hidden; Show then makes one button for each. While the page is shown the buttons hold the
 * choice, and while it is hidden selectedIndex does, so Hide copies it over before the buttons go.
 * Text ids, keys and buttons run in parallel, so an index means the same option in all three.
 */
#include "wizard/RadioButtonPage.h"

#include "text/LocalizedStrings.h"
#include "wizard/WizardFrame.h"

namespace fernwick {

namespace {
constexpr int kMeasureInset = 12; // the measuring box leaves room for the check mark
constexpr int kOptionHeight = 20;
constexpr int kOptionPadding = 5;
} // namespace

RadioButtonPage::RadioButtonPage(int pageId_, int titleTextId_, int descriptionTextId_,
                                 int questionTextId_, unsigned buttonFlags_, int firstButtonId_,
                                 int buttonWidth_, int questionWidth_, int questionHeight_, int x_,
                                 int y_)
    : WizardPage(pageId_, titleTextId_, descriptionTextId_, buttonFlags_),
      firstButtonId(firstButtonId_), questionTextId(questionTextId_), questionWidth(questionWidth_),
      questionHeight(questionHeight_), buttonWidth(buttonWidth_), x(x_), y(y_) {}

RadioButtonPage::~RadioButtonPage() = default;

bool RadioButtonPage::Show(WizardFrame& frame) {
    ui::Dialog* dialog = frame.GetDialog();
    const ModelProfile* profile = frame.GetProfile();
    bool ok = true;
    const WideString question = LoadLocalizedString(static_cast<unsigned>(questionTextId));

    const ui::Rect box{profile->ContentOrigin.x + x, profile->ContentOrigin.y + y,
                       profile->ContentOrigin.x + x + questionWidth,
                       profile->ContentOrigin.y + y + questionHeight};
    questionControl = dialog->CreateControl(ui::ControlKind::Static, question, ui::kStyleVisible,
                                            box, kPageStaticId);
    if (questionControl) {
        questionControl->SetFont(profile->QuestionFont.get(), true);
        // The control stays empty while it is moved and gets its text back below. Measuring uses
        // the string, not the control, so this does not affect the height.
        questionControl->SetText(WideString());
        const std::optional<int> height = dialog->MeasureWrappedText(
            question, profile->QuestionFont.get(), box.Width() - kMeasureInset);
        // With a box from 100 to 140 and a measured height of 30, the control moves to 110 and
        // reaches down to 170. The box variable itself is unchanged, so the options still start at
        // 140. If measuring fails, the control stays where it is.
        if (height && *height < questionHeight) {
            // A short question sits on the bottom edge of its box.
            questionControl->Move({box.left, box.bottom - *height, box.right, box.bottom + 30},
                                  true);
        }
        questionControl->SetText(question);
    }

    ui::Rect option{box.left, box.bottom, box.left + buttonWidth, box.bottom + kOptionHeight};
    // An enabled default wins at every Show, over both the choice kept by Hide and a Select made
    // while hidden.
    if (useDefaultSelection) {
        selectedIndex = defaultSelection;
    }
    for (std::size_t i = 0; i < optionTextIds.size(); ++i) {
        const WideString text = LoadLocalizedString(static_cast<unsigned>(optionTextIds[i]));
        // A text measured at 26 gives a button 31 high, so after an option at 140 the next starts
        // at 171. If measuring fails, the height stays 20.
        int height = kOptionHeight;
        if (const auto measured = dialog->MeasureWrappedText(text, profile->BodyFont.get(),
                                                             option.Width() - kMeasureInset)) {
            height = *measured + kOptionPadding;
        }
        option.bottom = option.top + height;
        // Control ids count up from firstButtonId, so the page needs as many consecutive ids as it
        // has options.
        auto button = dialog->CreateControl(ui::ControlKind::RadioButton, text,
                                            ui::kStyleVisible | ui::kStyleTabStop |
                                                ui::kStyleMultiline | ui::kStyleAutoRadio,
                                            option, firstButtonId + static_cast<int>(i));
        if (button) {
            button->SetFont(profile->BodyFont.get(), true);
            // An index that matches no option, such as the -1 kept when nothing was checked,
            // leaves all buttons unchecked.
            if (static_cast<int>(i) == selectedIndex) {
                button->SetCheck(true);
            }
            buttons.push_back(std::move(button));
        } else {
            // One missing button fails the whole page: the base Show is skipped and the buttons
            // already made are destroyed below.
            ok = false;
        }
        option.top += height;
        option.bottom = option.top + kOptionHeight;
    }

    if (ok) {
        ok = WizardPage::Show(frame);
    }
    if (ok) {
        return true;
    }
    DestroyControls();
    shown = false;
    return false;
}

bool RadioButtonPage::Hide(WizardFrame& frame) {
    // Must run before the buttons are destroyed. Without the test, hiding a page that is already
    // hidden would find no buttons and overwrite the kept choice with -1.
    if (shown) {
        selectedIndex = GetCheckedIndex();
    }
    DestroyControls();
    return WizardPage::Hide(frame);
}

void RadioButtonPage::DestroyControls() {
    buttons.clear();
    questionControl.reset();
}

void RadioButtonPage::RefreshTexts(WizardFrame& frame) {
    if (shown) {
        // Only the texts are replaced. The buttons keep the heights measured in Show, even if a
        // new text needs more lines.
        for (std::size_t i = 0; i < buttons.size() && i < optionTextIds.size(); ++i) {
            buttons[i]->SetText(LoadLocalizedString(static_cast<unsigned>(optionTextIds[i])));
        }
        if (questionControl) {
            questionControl->SetText(LoadLocalizedString(static_cast<unsigned>(questionTextId)));
        }
    }
    WizardPage::RefreshTexts(frame);
}

ui::Control* RadioButtonPage::GetFocusControl(WizardFrame&) {
    const int checked = GetCheckedIndex();
    return checked < 0 ? nullptr : buttons[static_cast<std::size_t>(checked)].get();
}

// Refused while shown because the buttons are made only in Show, and a later option would have
// none. Both lists grow together to stay parallel.
int RadioButtonPage::AddOption(int textId, const WideString& key) {
    if (shown) {
        return -1;
    }
    optionTextIds.push_back(textId);
    optionKeys.push_back(key);
    return static_cast<int>(optionTextIds.size()) - 1;
}

bool RadioButtonPage::ClearOptions() {
    if (shown) {
        return false;
    }
    // selectedIndex and the default stay as they are, so an index kept from the old options
    // applies to the ones added next.
    optionTextIds.clear();
    optionKeys.clear();
    return true;
}

bool RadioButtonPage::Select(int index) {
    if (shown) {
        if (index < 0 || index >= static_cast<int>(buttons.size())) {
            return false;
        }
        // selectedIndex is not touched here; Hide picks the choice up from the buttons.
        buttons[static_cast<std::size_t>(index)]->SetCheck(true);
        return true;
    }
    if (index < 0 || index >= static_cast<int>(optionTextIds.size())) {
        return false;
    }
    selectedIndex = index;
    return true;
}

// With duplicate keys the first one wins. The range and shown rules are those of Select.
bool RadioButtonPage::SelectByKey(const WideString& key) {
    for (std::size_t i = 0; i < optionKeys.size(); ++i) {
        if (optionKeys[i] == key) {
            return Select(static_cast<int>(i));
        }
    }
    return false;
}

int RadioButtonPage::GetCheckedIndex() const {
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        if (buttons[i]->GetCheck()) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// The pointer leads into optionKeys, so it must not be kept across AddOption or ClearOptions. It
// is null while the page is hidden, even though a choice is remembered.
const WideString* RadioButtonPage::GetSelectedKey() const {
    const int index = GetCheckedIndex();
    return index < 0 || index >= static_cast<int>(optionKeys.size())
               ? nullptr
               : &optionKeys[static_cast<std::size_t>(index)];
}

// The index is not checked, and it takes effect at the next Show, not on buttons already on
// screen.
void RadioButtonPage::SetDefaultSelection(int index) {
    defaultSelection = index;
    useDefaultSelection = true;
}

// The choice last copied into selectedIndex stays, so the next Show starts from that.
void RadioButtonPage::ClearDefaultSelection() {
    useDefaultSelection = false;
}

ui::Control* RadioButtonPage::GetOptionButton(int index) const {
    return index >= 0 && index < static_cast<int>(buttons.size())
               ? buttons[static_cast<std::size_t>(index)].get()
               : nullptr;
}

} // namespace fernwick
