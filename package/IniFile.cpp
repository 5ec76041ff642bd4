/*
 * Turns profile text into sections of key and value entries and answers lookups by searching them
 * in file order. Loading is lazy: SetFileName stores the path and drops the old sections, and the
 * first HasSection or GetString reads the file through EnsureLoaded, which passes the text to
 * SetContents. After that, answers come from memory until SetFileName is called again. A failed
 * read acts like an empty file.
 */
#include "package/IniFile.h"

#include "platform/os/BinaryFile.h"

namespace fernwick {

namespace {

// Profile files are small; a larger file is not one we read.
constexpr size_t kMaximumProfileSize = 1 << 20;

bool IsBlank(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\v' || c == u'\f';
}

WideString Trim(const WideString& text) {
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && IsBlank(text[begin])) {
        ++begin;
    }
    while (end > begin && IsBlank(text[end - 1])) {
        --end;
    }
    return text.substr(begin, end - begin);
}

// Folds ASCII and Latin-1 capitals, so 0xC4 becomes 0xE4; 0xD7 is the multiplication sign and has
// no small form. Other characters must match exactly.
char16_t FoldCase(char16_t c) {
    if (c >= u'A' && c <= u'Z') {
        return static_cast<char16_t>(c - u'A' + u'a');
    }
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) {
        return static_cast<char16_t>(c + 0x20);
    }
    return c;
}

bool EqualNoCase(const WideString& a, const WideString& b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (FoldCase(a[i]) != FoldCase(b[i])) {
            return false;
        }
    }
    return true;
}

} // namespace

void IniFile::SetFileName(const std::string& path) {
    path_ = path;
    loaded_ = false;
    sections_.clear();
}

void IniFile::SetContents(std::string_view contents) {
    sections_.clear();
    loaded_ = true;
    if (contents.substr(0, 3) == "\xEF\xBB\xBF") {
        contents.remove_prefix(3);
    }
    const WideString text = WideFromUtf8(contents);
    Section* current = nullptr;
    size_t position = 0;
    while (position < text.size()) {
        size_t end = text.find(u'\n', position);
        if (end == WideString::npos) {
            end = text.size();
        }
        const WideString line = Trim(text.substr(position, end - position));
        // For a last line without a newline this goes one past the size, which ends the loop.
        position = end + 1;
        if (line.empty() || line[0] == u';') {
            continue;
        }
        if (line[0] == u'[') {
            const size_t close = line.find(u']');
            // Without a closing bracket the name runs to the end of the line; text after a bracket
            // is ignored.
            const WideString name =
                Trim(line.substr(1, close == WideString::npos ? WideString::npos : close - 1));
            sections_.push_back(Section{name, {}});
            // push_back may move the sections, so the pointer is taken anew after it.
            current = &sections_.back();
            continue;
        }
        if (current == nullptr) {
            continue; // lines before the first section belong to no section
        }
        // The first "=" splits the line: "a=b=c" gives key "a" and value "b=c".
        const size_t equals = line.find(u'=');
        Entry entry;
        if (equals == WideString::npos) {
            entry.key = line;
        } else {
            entry.key = Trim(line.substr(0, equals));
            entry.value = Trim(line.substr(equals + 1));
            // The size check keeps a lone quote from counting as a pair. Blanks inside the quotes
            // survive, as no trim follows.
            if (entry.value.size() >= 2 &&
                (entry.value.front() == u'"' || entry.value.front() == u'\'') &&
                entry.value.back() == entry.value.front()) {
                entry.value = entry.value.substr(1, entry.value.size() - 2);
            }
        }
        if (!entry.key.empty()) {
            current->entries.push_back(std::move(entry));
        }
    }
}

void IniFile::EnsureLoaded() {
    if (loaded_) {
        return;
    }
    std::string contents;
    if (!ReadWholeFile(path_, contents, kMaximumProfileSize)) {
        contents.clear();
    }
    // Sets loaded_ even after a failed read, so the file is not tried again on each lookup.
    SetContents(contents);
}

const IniFile::Section* IniFile::FindSection(const WideString& name) const {
    for (const Section& section : sections_) {
        if (EqualNoCase(section.name, name)) {
            return &section;
        }
    }
    return nullptr;
}

bool IniFile::HasSection(const WideString& section) {
    EnsureLoaded();
    // With a repeated name the first section decides, even if it is empty and a later one has
    // keys.
    const Section* found = FindSection(section);
    return found != nullptr && !found->entries.empty();
}

WideString IniFile::GetString(const WideString& section, const WideString& key) {
    EnsureLoaded();
    const Section* found = FindSection(section);
    if (found == nullptr) {
        return {};
    }
    for (const Entry& entry : found->entries) {
        if (EqualNoCase(entry.key, key)) {
            return entry.value.substr(0, kValueCapacity - 1);
        }
    }
    return {};
}

} // namespace fernwick
