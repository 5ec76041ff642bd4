#pragma once

// Reads values from a profile (INI) file with the rules of the Windows profile
// functions that update packages are written for:
// - section and key names match without regard to case; the first match counts;
// - blanks around names and values are dropped, and one pair of matching quotes
//   ('...' or "...") around a value is removed;
// - a value keeps at most 254 characters; a missing key reads as the empty text;
// - a section counts as present only when it holds at least one key;
// - a line without "=" is a key without value; lines starting with ";" are comments.
// The file is decoded as UTF-8, falling back to Latin-1 for bytes that are not.

#include "platform/os/WideText.h"

#include <string>
#include <vector>

namespace fernwick {

class IniFile {
public:
    static constexpr size_t kValueCapacity = 255; // characters, with the terminator

    void SetFileName(const std::string& path);
    bool HasSection(const WideString& section);
    WideString GetString(const WideString& section, const WideString& key);

    // Parses text directly; used by SetFileName's reader and by tests.
    void SetContents(std::string_view contents);

private:
    struct Entry {
        WideString key;
        WideString value;
    };
    struct Section {
        WideString name;
        std::vector<Entry> entries;
    };
    const Section* FindSection(const WideString& name) const;

    std::string path_;
    bool loaded_ = false;
    std::vector<Section> sections_;
    void EnsureLoaded();
};

} // namespace fernwick
