// Three pages of the wizard's kinds, for tests that look at how pages are drawn: a
// language list (page 0), a question with two options (page 1) and a step with its
// bar (page 2), each on the model's pictures.
#pragma once

#include "tests/wizard/WizardHarness.h"
#include "wizard/ComboBoxPage.h"
#include "wizard/ProgressBarPage.h"
#include "wizard/RadioButtonPage.h"

#include <algorithm>
#include <cstdlib>

namespace fernwick::testing {

// The largest difference between two colours in any one channel.
inline int ChannelDifference(ui::ColorRef a, ui::ColorRef b) {
    int most = 0;
    for (int shift : {0, 8, 16}) {
        most = std::max(most, std::abs(static_cast<int>((a >> shift) & 0xFF) -
                                       static_cast<int>((b >> shift) & 0xFF)));
    }
    return most;
}

class SamplePagesHarness : public WizardHarness {
protected:
    static constexpr unsigned kAll = ShowBack | ShowNext | ShowCancel | ShowTitle;

    void AddSamplePages() {
        const ModelProfile* profile = frame->GetProfile();
        auto* combo = Add(
            std::make_unique<ComboBoxPage>(0, 130, 131, kAll, kIdComboBox, 132, 80, 100, 130, 155));
        combo->AddItem(133, u"en");
        combo->AddItem(135, u"de");
        combo->Select(0);
        combo->SetBitmapId(profile->BitmapIds[1]);
        auto* radio = Add(std::make_unique<RadioButtonPage>(1, 156, 157, 158, kAll, kIdFirstRadio,
                                                            210, 210, 42, 120, 144));
        radio->AddOption(167, u"yes");
        radio->AddOption(168, u"no");
        radio->SetBitmapId(profile->BitmapIds[0]);
        auto* progress = Add(
            std::make_unique<ProgressBarPage>(2, 130, 131, kAll, kIdProgress, 212, 90, 112, 30));
        progress->SetRange(0, 100);
        progress->SetBitmapId(profile->BitmapIds[0]);
    }
};

} // namespace fernwick::testing
