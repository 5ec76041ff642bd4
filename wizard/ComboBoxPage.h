#pragma once

// A page with a label and a drop-down list. Items are string ids (translated
// whenever they are put into the list) or literal texts, each with a key. Items
// changed while the page is shown make it stale until ApplyItems: the list on
// screen no longer matches them, so selections are refused meanwhile.

#include "platform/os/WideText.h"
#include "wizard/WizardPage.h"

#include <memory>
#include <vector>

namespace fernwick {

class ComboBoxPage : public WizardPage {
public:
    ComboBoxPage(int pageId, int titleTextId, int descriptionTextId, unsigned buttonFlags,
                 int comboId, int labelTextId, int labelWidth, int comboWidth, int x, int y);
    ~ComboBoxPage() override;

    void RefreshTexts(WizardFrame& frame) override;
    int GetKind() const override { return kPageComboBox; }
    bool Show(WizardFrame& frame) override;
    bool Hide(WizardFrame& frame) override;
    ui::Control* GetFocusControl(WizardFrame& frame) override;

    int AddItem(int textId, const WideString& key);
    int AddTextItem(const WideString& text, const WideString& key);
    bool ClearItems();
    // Refills the shown list from the items; false unless shown and stale.
    bool ApplyItems();
    bool Select(int index);
    bool SelectByKey(const WideString& key);
    int GetSelectedIndex() const;
    const WideString* GetSelectedKey() const;
    // The selected item's text as the list shows it; empty when none is selected.
    WideString GetSelectedText() const;
    int GetItemCount() const { return static_cast<int>(itemKeys.size()); }

    bool IsStale() const { return itemsStale; }
    ui::Control* GetComboControl() const { return comboControl.get(); }
    ui::Control* GetLabelControl() const { return labelControl.get(); }

private:
    void FillList();
    void DestroyControls();

    int comboId;
    int labelTextId;
    int labelWidth;
    int comboWidth;
    int x;
    int y;
    std::unique_ptr<ui::Control> labelControl;
    std::unique_ptr<ui::Control> comboControl;
    bool itemsStale = false;
    int selectedIndex = -1;
    std::vector<int> itemTextIds;
    std::vector<WideString> itemTexts;
    std::vector<WideString> itemKeys;
};

} // namespace fernwick
