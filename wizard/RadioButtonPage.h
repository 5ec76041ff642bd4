#pragma once

// A page with a question and one radio button per option. The options are
// string ids with a key each; the page keeps the user's choice while hidden.

#include "platform/os/WideText.h"
#include "wizard/WizardPage.h"

#include <memory>
#include <vector>

namespace fernwick {

class RadioButtonPage : public WizardPage {
public:
    RadioButtonPage(int pageId, int titleTextId, int descriptionTextId, int questionTextId,
                    unsigned buttonFlags, int firstButtonId, int buttonWidth, int questionWidth,
                    int questionHeight, int x, int y);
    ~RadioButtonPage() override;

    void RefreshTexts(WizardFrame& frame) override;
    int GetKind() const override { return kPageRadioButton; }
    bool Show(WizardFrame& frame) override;
    bool Hide(WizardFrame& frame) override;
    // The checked option's button; none if no button is checked.
    ui::Control* GetFocusControl(WizardFrame& frame) override;

    // Index of the new option; -1 and nothing added while shown.
    int AddOption(int textId, const WideString& key);
    // False while shown.
    bool ClearOptions();
    // Shown: checks that option's button (and clears the others, as a click
    // would). Hidden: the option checked at the next Show.
    bool Select(int index);
    bool SelectByKey(const WideString& key);
    // The first checked button's index; -1 if none is checked or the page is hidden.
    int GetCheckedIndex() const;
    // The checked option's key; none if nothing is checked.
    const WideString* GetSelectedKey() const;
    void SetDefaultSelection(int index);
    void ClearDefaultSelection();

    int GetOptionCount() const { return static_cast<int>(optionTextIds.size()); }
    ui::Control* GetOptionButton(int index) const;
    ui::Control* GetQuestionControl() const { return questionControl.get(); }

private:
    void DestroyControls();

    int firstButtonId;
    int questionTextId;
    int questionWidth;
    int questionHeight;
    int buttonWidth;
    int x;
    int y;
    int defaultSelection = 0;
    bool useDefaultSelection = false;
    int selectedIndex = 0;
    std::vector<int> optionTextIds;
    std::vector<WideString> optionKeys;
    std::vector<std::unique_ptr<ui::Control>> buttons;
    std::unique_ptr<ui::Control> questionControl;
};

} // namespace fernwick
