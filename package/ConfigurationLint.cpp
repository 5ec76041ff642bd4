/*
 * Looks through the text of config.ini for places where it would be read differently from how it
 * looks, and returns one English sentence per finding. The encoding is judged first, over the
 * whole text; then a single pass over the lines keeps track of the current section and of the
 * names already seen. The order of the tests inside the loop matters, since a line that is skipped
 * early is left out of the later ones. The signature is not checked here, and an empty result
 * means there was nothing to report.
 */
#include "package/ConfigurationLint.h"

#include "platform/os/WideText.h"

#include <algorithm>
#include <map>
#include <set>

namespace fernwick {

namespace {

// Lines are cut at LF, so removing CR here is what makes CR LF text work.
std::string Trim(std::string_view text) {
    const auto blank = [](char c) {
        return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
    };
    while (!text.empty() && blank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && blank(text.back())) {
        text.remove_suffix(1);
    }
    return std::string(text);
}

bool IsUtf8(std::string_view text) {
    for (size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        // The lead byte tells how many continuation bytes must follow; 0x80 to 0xC1 and anything
        // above 0xF4 cannot start a character. The bytes C3 A9 pass as one character, while E9
        // followed by "a" fails because "a" is not a continuation byte.
        const int follow = byte < 0x80                    ? 0
                           : byte >= 0xC2 && byte <= 0xDF ? 1
                           : byte >= 0xE0 && byte <= 0xEF ? 2
                           : byte >= 0xF0 && byte <= 0xF4 ? 3
                                                          : -1;
        if (follow < 0 || i + static_cast<size_t>(follow) >= text.size()) {
            return false;
        }
        for (int k = 1; k <= follow; ++k) {
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) {
                return false;
            }
        }
        i += static_cast<size_t>(follow) + 1;
    }
    return true;
}

// Keys and values are in lower case because they are compared with lowered text. A value that is
// neither `on` nor listed in `off` is reported: for bootupdate, "no" passes silently but "yes"
// gives a finding.
struct Switch {
    const char* key;
    const char* on;
    std::set<std::string> off;
};

const Switch kSwitches[] = {
    {"userdiskupdate", "required", {"", "no", "not required", "notrequired", "optional"}},
    {"bootupdate", "required", {"", "no", "not required", "notrequired", "optional"}},
    {"productionmode", "yes", {"", "no"}},
};

} // namespace

std::vector<std::string> LintConfiguration(std::string_view contents) {
    std::vector<std::string> findings;
    // The byte order mark is dropped first, or it would become part of the first line and hide a
    // section header there.
    if (contents.substr(0, 3) == "\xEF\xBB\xBF") {
        contents.remove_prefix(3);
    }
    if (!IsUtf8(contents)) {
        const bool c1 = std::any_of(contents.begin(), contents.end(), [](char c) {
            return static_cast<unsigned char>(c) >= 0x80 && static_cast<unsigned char>(c) <= 0x9F;
        });
        findings.push_back(c1 ? "config.ini is neither UTF-8 nor Latin-1 text; its odd bytes are "
                                "read as Latin-1 control characters"
                              : "config.ini is not UTF-8 text; it is read as Latin-1");
    }
    std::map<std::string, int> sections; // lower-case name -> line of its first appearance
    // Neither part can contain a line feed, so the joined name cannot be confused with that of
    // another pair.
    std::map<std::string, int> keys;     // "section\nkey" -> line
    std::string section;
    bool inSection = false;
    bool sectionRepeated = false;
    int lineNumber = 0;
    size_t position = 0;
    while (position < contents.size()) {
        size_t end = contents.find('\n', position);
        if (end == std::string_view::npos) {
            end = contents.size();
        }
        const std::string line = Trim(contents.substr(position, end - position));
        // After a last line without a line feed this is one past the end, which still ends the
        // loop.
        position = end + 1;
        // Counted before the skips below, so that blank lines and comments keep the reported
        // numbers right.
        ++lineNumber;
        const std::string where = "line " + std::to_string(lineNumber) + ": ";
        if (line.empty() || line[0] == ';' || line.rfind("Sign=", 0) == 0) {
            continue;
        }
        if (line[0] == '[') {
            const size_t close = line.find(']');
            // Without a closing bracket the rest of the line is the name. "[ BootUpdate ] x" gives
            // "bootupdate".
            section = LowerAscii(
                Trim(line.substr(1, close == std::string::npos ? std::string::npos : close - 1)));
            inSection = true;
            // emplace keeps the first entry, so a third appearance also refers back to the line of
            // the first.
            const auto [first, added] = sections.emplace(section, lineNumber);
            sectionRepeated = !added;
            if (sectionRepeated) {
                findings.push_back(where + "section [" + Trim(line.substr(1, close - 1)) +
                                   "] appeared on line " + std::to_string(first->second) +
                                   "; only the first one is read");
            }
            continue;
        }
        if (!inSection) {
            findings.push_back(where + "a line before the first section is not read");
            continue;
        }
        const size_t equals = line.find('=');
        // A line without "=" is taken whole as a key with an empty value, which the switches
        // accept as off.
        const std::string key = Trim(line.substr(0, equals));
        std::string value =
            equals == std::string::npos ? std::string() : Trim(line.substr(equals + 1));
        // The length test keeps a lone quote from counting as both the opening and the closing
        // one. Blanks inside the quotes are kept.
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
            value.back() == value.front()) {
            value = value.substr(1, value.size() - 2);
        }
        if (std::any_of(value.begin(), value.end(), [](char c) {
                return (static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7F;
            })) {
            findings.push_back(where + "the value of " + key +
                               " holds a control character (a NUL ends it for the reader)");
        }
        // Leaving before the key is recorded avoids a second finding for the same cause. The
        // control character test above still covers repeated sections.
        if (sectionRepeated) {
            continue; // already reported: nothing in this section is read
        }
        // A repeated key is reported once here and its value is not held against the switches,
        // since the first one counts.
        const auto [first, added] = keys.emplace(section + "\n" + LowerAscii(key), lineNumber);
        if (!added) {
            findings.push_back(where + key + " appeared on line " + std::to_string(first->second) +
                               "; only the first one is read");
            continue;
        }
        if (section != "updateinformation") {
            continue;
        }
        for (const Switch& entry : kSwitches) {
            const std::string lowered = LowerAscii(value);
            if (LowerAscii(key) == entry.key && lowered != entry.on &&
                !entry.off.contains(lowered)) {
                findings.push_back(where + key + "=" + value + " is not \"" + entry.on +
                                   "\": it reads as switched off");
            }
        }
    }
    return findings;
}

} // namespace fernwick
