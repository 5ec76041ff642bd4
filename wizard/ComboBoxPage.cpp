/*
 * Builds a wizard page out of a label and a drop-down list, and keeps the items separately from
 * the on-screen controls, which exist only between Show and Hide. While the page is hidden the
 * selection lives in selectedIndex; while it is shown the combo box holds it, and Hide copies it
 * back before the controls go. Changing items on a shown page sets itemsStale, and from then on
 * selection calls are refused until ApplyItems refills the list.
 */
#include "wizard/ComboBoxPage.h"

#include "text/LocalizedStrings.h"
#include "wizard/WizardFrame.h"

namespace fernwick {

ComboBoxPage::ComboBoxPage(int pageId_, int titleTextId_, int descriptionTextId_,
                           unsigned buttonFlags_, int comboId_, int labelTextId_, int labelWidth_,
                           int comboWidth_, int x_, int y_)
    : WizardPage(pageId_, titleTextId_, descriptionTextId_, buttonFlags_), comboId(comboId_),
      labelTextId(labelTextId_), labelWidth(labelWidth_), comboWidth(comboWidth_), x(x_), y(y_) {}

ComboBoxPage::~ComboBoxPage() = default;

bool ComboBoxPage::Show(WizardFrame& frame) {
    ui::Dialog* dialog = frame.GetDialog();
    const ModelProfile* profile = frame.GetProfile();
    bool ok = true;

    // With left 100, top 50, labelWidth 80 and comboWidth 200, the label spans 100 to 180 across
    // and 55 to 75 down, and the combo box 185 to 385 across and 50 to 80 down.
    const int left = profile->ContentOrigin.x + x;
    const int top = profile->ContentOrigin.y + y;
    const ui::Rect labelBox{left, top + 5, left + labelWidth, top + 25};
    labelControl = dialog->CreateControl(
        ui::ControlKind::Static, LoadLocalizedString(static_cast<unsigned>(labelTextId)),
        ui::kStyleVisible | ui::kStyleRightAligned, labelBox, kPageStaticId);
    if (labelControl) {
        labelControl->SetFont(profile->BodyFont.get(), true);
    }

    const ui::Rect listBox{labelBox.right + 5, top, labelBox.right + 5 + comboWidth, top + 30};
    comboControl = dialog->CreateControl(ui::ControlKind::ComboBox, WideString(),
                                         ui::kStyleVisible | ui::kStyleVerticalScroll |
                                             ui::kStyleTabStop | ui::kStyleDropDownList,
                                         listBox, comboId);
    if (comboControl) {
        comboControl->SetFont(profile->BodyFont.get(), true);
    }

    if (labelControl && comboControl) {
        // Read as "Language: combo box, English", not as a list without a name.
        comboControl->SetAccessibleLabel(*labelControl);
        FillList();
        // Must follow FillList, which empties the list first; -1 stands for no selection.
        comboControl->SetCurSel(selectedIndex);
        ok = WizardPage::Show(frame);
    } else {
        ok = false;
    }
    if (ok) {
        return true;
    }
    // Whichever step failed, no half-built page remains: both controls are released and the
    // selection is again taken from selectedIndex.
    DestroyControls();
    shown = false;
    return false;
}

void ComboBoxPage::FillList() {
    comboControl->ResetContent();
    for (std::size_t i = 0; i < itemKeys.size(); ++i) {
        // A text id of -1 marks a literal text; any other id is loaded afresh on each fill, so a
        // refill picks up a changed language.
        comboControl->AddString(itemTextIds[i] == -1
                                    ? itemTexts[i]
                                    : LoadLocalizedString(static_cast<unsigned>(itemTextIds[i])));
    }
}

void ComboBoxPage::DestroyControls() {
    labelControl.reset();
    comboControl.reset();
}

bool ComboBoxPage::Hide(WizardFrame& frame) {
    if (shown) {
        // Read before DestroyControls, because the combo box holds the current choice. Without the
        // check on shown, hiding a page that has no controls would overwrite the remembered index
        // with -1.
        selectedIndex = comboControl ? comboControl->GetCurSel() : -1;
        DestroyControls();
    }
    return WizardPage::Hide(frame);
}

ui::Control* ComboBoxPage::GetFocusControl(WizardFrame&) {
    return comboControl.get();
}

int ComboBoxPage::AddItem(int textId, const WideString& key) {
    if (shown) {
        itemsStale = true;
    }
    itemTextIds.push_back(textId);
    // The empty text keeps the three item vectors equally long, so that one index addresses the
    // id, text and key of the same item.
    itemTexts.emplace_back();
    itemKeys.push_back(key);
    return static_cast<int>(itemKeys.size()) - 1;
}

int ComboBoxPage::AddTextItem(const WideString& text, const WideString& key) {
    if (shown) {
        itemsStale = true;
    }
    itemTextIds.push_back(-1);
    itemTexts.push_back(text);
    itemKeys.push_back(key);
    return static_cast<int>(itemKeys.size()) - 1;
}

bool ComboBoxPage::ClearItems() {
    if (shown) {
        itemsStale = true;
    }
    itemTextIds.clear();
    itemTexts.clear();
    itemKeys.clear();
    return true;
}

// Restores no selection after the refill. A caller that wants one must select after this call,
// since Select returns false while the items are stale.
bool ComboBoxPage::ApplyItems() {
    if (!itemsStale || !shown || !comboControl) {
        return false;
    }
    if (labelControl) {
        labelControl->SetText(LoadLocalizedString(static_cast<unsigned>(labelTextId)));
    }
    FillList();
    itemsStale = false;
    return true;
}

void ComboBoxPage::RefreshTexts(WizardFrame& frame) {
    // A stale list is left alone here, as its selected index may no longer fit the items;
    // ApplyItems renews the label and list later.
    if (!itemsStale && shown && comboControl) {
        // Saved first because FillList resets the list. The order of items is unchanged, so the
        // same index still means the same item.
        const int selected = GetSelectedIndex();
        if (labelControl) {
            labelControl->SetText(LoadLocalizedString(static_cast<unsigned>(labelTextId)));
        }
        FillList();
        comboControl->SetCurSel(selected);
    }
    WizardPage::RefreshTexts(frame);
}

bool ComboBoxPage::Select(int index) {
    if (itemsStale) {
        return false;
    }
    if (shown) {
        if (!comboControl) {
            return false;
        }
        if (index == -1) {
            comboControl->SetCurSel(-1);
            return false;
        }
        // On a shown page the control judges the range: the call succeeds only if it reports the
        // requested index back.
        return comboControl->SetCurSel(index) == index;
    }
    if (index == -1 || (index >= 0 && index < GetItemCount())) {
        selectedIndex = index;
        return true;
    }
    return false;
}

// If several items share a key, the first one is selected.
bool ComboBoxPage::SelectByKey(const WideString& key) {
    if (itemsStale) {
        return false;
    }
    for (std::size_t i = 0; i < itemKeys.size(); ++i) {
        if (itemKeys[i] == key) {
            return Select(static_cast<int>(i));
        }
    }
    return false;
}

int ComboBoxPage::GetSelectedIndex() const {
    if (itemsStale) {
        return -1;
    }
    if (!shown) {
        return selectedIndex;
    }
    return comboControl ? comboControl->GetCurSel() : -1;
}

const WideString* ComboBoxPage::GetSelectedKey() const {
    const int index = GetSelectedIndex();
    // The range check matters because ClearItems leaves selectedIndex as it was: with index 2
    // remembered and no items left, the result is null. The returned pointer refers into itemKeys,
    // so adding or clearing items can invalidate it.
    return index < 0 || index >= GetItemCount() ? nullptr
                                                : &itemKeys[static_cast<std::size_t>(index)];
}

WideString ComboBoxPage::GetSelectedText() const {
    const int index = GetSelectedIndex();
    if (index < 0 || index >= GetItemCount()) {
        return WideString();
    }
    const auto i = static_cast<std::size_t>(index);
    return itemTextIds[i] == -1 ? itemTexts[i]
                                : LoadLocalizedString(static_cast<unsigned>(itemTextIds[i]));
}

} // namespace fernwick
