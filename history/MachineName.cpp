/*
 * Turns a device path into a short name for people. The place is cut out of the path, shown as a
 * USB port when it has that form and otherwise as cleaned text, and a positive version is added at
 * the end.
 */
#include "history/MachineName.h"

#include <algorithm>
#include <cstddef>

namespace fernwick {

namespace {

constexpr std::size_t kLongestPlace = 40;

// A USB port path: the bus, a dash and port numbers separated by dots ("1-2.3").
bool IsPortPath(const std::string& text) {
    const std::size_t dash = text.find('-');
    if (dash == 0 || dash == std::string::npos || dash + 1 == text.size()) {
        return false;
    }
    // Refuses an empty part, so "1-2." and "1-2..3" are no port paths.
    const auto digits = [](const std::string& part) {
        return !part.empty() &&
               std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    if (!digits(text.substr(0, dash))) {
        return false;
    }
    std::size_t start = dash + 1;
    for (;;) {
        const std::size_t dot = text.find('.', start);
        if (!digits(text.substr(start, dot == std::string::npos ? dot : dot - start))) {
            return false;
        }
        if (dot == std::string::npos) {
            return true;
        }
        start = dot + 1;
    }
}

std::string Printable(const std::string& text) {
    std::string shown = text.substr(0, kLongestPlace);
    for (char& c : shown) {
        if (c < 0x20 || c > 0x7E) {
            c = '?';
        }
    }
    return shown;
}

} // namespace

std::string MachineName(const std::string& devicePath, std::optional<int> applicationVersion) {
    // The third '#'-separated field is the place: the port path or the instance.
    std::string place = devicePath;
    const std::size_t first = devicePath.find('#');
    const std::size_t second =
        first == std::string::npos ? std::string::npos : devicePath.find('#', first + 1);
    const std::size_t third =
        second == std::string::npos ? std::string::npos : devicePath.find('#', second + 1);
    // In "usb#vid_1234&pid_5678#1-2.3#{class}" the separators are at 3, 21 and 27, so the five
    // characters from 22 are taken. With an empty field or fewer separators, the whole path stays
    // the place.
    if (third != std::string::npos && third > second + 1) {
        place = devicePath.substr(second + 1, third - second - 1);
    }
    std::string name = IsPortPath(place) ? "USB " + place : Printable(place);
    if (name.empty()) {
        name = "?";
    }
    if (applicationVersion && *applicationVersion > 0) {
        name += ", v" + std::to_string(*applicationVersion);
    }
    return name;
}

} // namespace fernwick
