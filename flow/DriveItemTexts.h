#pragma once

// The texts of the drive page's items: each drive as a person knows it, by its
// volume label (else the last part of its mount point) and its size, as in
// "FWSTICK (7.5 GB)". Drives that would read alike get their mount point added,
// so that no two items look the same. The unit and decimal separator come from
// the current string language.

#include "platform/os/Drives.h"
#include "platform/os/WideText.h"

#include <vector>

namespace fernwick {

// One text per drive, in the drives' order.
std::vector<WideString> DriveItemTexts(const std::vector<Drive>& drives);

} // namespace fernwick
