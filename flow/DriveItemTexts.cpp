/*
 * Builds the texts in two passes: the first joins a name and, if above zero, a size for each
 * drive; the second compares the finished texts pairwise and adds mount points to those that
 * coincide. Position i of the result belongs to drive i.
 */
#include "flow/DriveItemTexts.h"

#include "text/LocalizedStrings.h"
#include "text/StringIds.h"

#include <cstdio>

namespace fernwick {

namespace {

// 7.5 GB, 15 GB, 950 MB: one decimal below ten units, none above.
WideString SizeText(uint64_t bytes) {
    constexpr double kMegabyte = 1024.0 * 1024.0;
    constexpr double kGigabyte = 1024.0 * kMegabyte;
    const bool gigabytes = bytes >= static_cast<uint64_t>(kGigabyte);
    const double value = static_cast<double>(bytes) / (gigabytes ? kGigabyte : kMegabyte);
    char number[32];
    // The limit is 9.95, not 10, because one decimal would turn 9.96 into "10.0"; this way it
    // prints as "10".
    if (value < 9.95) {
        std::snprintf(number, sizeof number, "%.1f", value);
    } else {
        std::snprintf(number, sizeof number, "%.0f", value);
    }
    WideString text = WideFromUtf8(number);
    const WideString separator = LoadLocalizedString(kStrDecimalSeparator);
    if (const size_t dot = text.find(u'.'); dot != WideString::npos) {
        text.replace(dot, 1, separator);
    }
    return text + u" " + LoadLocalizedString(gigabytes ? kStrGigabytes : kStrMegabytes);
}

WideString NameOf(const Drive& drive) {
    if (!drive.label.empty()) {
        return WideFromUtf8(drive.label);
    }
    std::string mountPoint = drive.mountPoint;
    // A trailing slash would leave the last part empty; the size check keeps a bare "/", which
    // then serves as the name itself.
    while (mountPoint.size() > 1 && mountPoint.back() == '/') {
        mountPoint.pop_back();
    }
    const size_t slash = mountPoint.rfind('/');
    const std::string last = slash == std::string::npos ? mountPoint : mountPoint.substr(slash + 1);
    return WideFromUtf8(last.empty() ? mountPoint : last);
}

} // namespace

std::vector<WideString> DriveItemTexts(const std::vector<Drive>& drives) {
    std::vector<WideString> texts;
    for (const Drive& drive : drives) {
        WideString text = NameOf(drive);
        if (drive.size > 0) {
            text += u" (" + SizeText(drive.size) + u")";
        }
        texts.push_back(std::move(text));
    }
    // Suffixes go into a copy: were the compared texts changed, the second of two equal items
    // would no longer find its twin and would stay without a mount point.
    std::vector<WideString> result = texts;
    for (size_t i = 0; i < texts.size(); ++i) {
        for (size_t j = 0; j < texts.size(); ++j) {
            if (i != j && texts[i] == texts[j]) {
                result[i] += u" \u2013 " + WideFromUtf8(drives[i].mountPoint);
                break;
            }
        }
    }
    return result;
}

} // namespace fernwick
