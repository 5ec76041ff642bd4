#pragma once

// Ids of the resources built into the wizard.

namespace fernwick {

constexpr int kWizardDialogTemplateId = 185;
constexpr int kApplicationIconGroupId = 187;

// Every model picture, in ascending order of id.
extern const int kModelBitmapIds[22];

} // namespace fernwick
