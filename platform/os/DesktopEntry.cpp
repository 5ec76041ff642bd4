#include "platform/os/DesktopEntry.h"

#include "platform/os/BinaryFile.h"

namespace fernwick {

namespace {

std::string Trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// The escapes of a string value: \s \n \t \r \\.
std::string Unescaped(const std::string& value) {
    std::string text;
    for (size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '\\' || i + 1 == value.size()) {
            text += value[i];
            continue;
        }
        const char next = value[++i];
        switch (next) {
        case 's':
            text += ' ';
            break;
        case 'n':
            text += '\n';
            break;
        case 't':
            text += '\t';
            break;
        case 'r':
            text += '\r';
            break;
        default:
            text += next;
            break;
        }
    }
    return text;
}

// The file's first kMaxDesktopEntrySize bytes, when it is a regular file. The
// open never blocks and refuses anything but a regular file, so that neither a
// FIFO nor a device (a link to /dev/zero) can hold or flood the reader.
bool ReadSmallRegularFile(const std::string& path, std::string& content) {
    const auto file = BinaryFile::OpenForReading(path);
    if (!file) {
        return false;
    }
    content.resize(kMaxDesktopEntrySize);
    const int64_t got = file->ReadAt(0, content.data(), content.size());
    content.resize(got > 0 ? static_cast<size_t>(got) : 0);
    return true;
}

} // namespace

bool ReadDesktopEntry(const std::string& path, DesktopEntry& entry) {
    entry = DesktopEntry{};
    std::string content;
    if (!ReadSmallRegularFile(path, content)) {
        return false;
    }
    bool inEntry = false;
    bool haveExec = false;
    bool haveTryExec = false;
    for (size_t start = 0; start < content.size();) {
        size_t end = content.find('\n', start);
        if (end == std::string::npos) {
            end = content.size();
        }
        const std::string text = Trimmed(content.substr(start, end - start));
        start = end + 1;
        if (text.empty() || text[0] == '#') {
            continue;
        }
        if (text[0] == '[') {
            inEntry = text == "[Desktop Entry]";
            continue;
        }
        const size_t equals = text.find('=');
        if (!inEntry || equals == std::string::npos) {
            continue;
        }
        const std::string key = Trimmed(text.substr(0, equals));
        const std::string value = Unescaped(Trimmed(text.substr(equals + 1)));
        // The first of a key counts, as with Exec before.
        if (key == "Exec" && !haveExec) {
            entry.exec = value;
            haveExec = true;
        } else if (key == "TryExec" && !haveTryExec) {
            entry.tryExec = value;
            haveTryExec = true;
        } else if (key == "Hidden") {
            entry.hidden = value == "true";
        } else if (key == "X-GNOME-Autostart-enabled") {
            entry.autostartEnabled = value != "false";
        }
    }
    return true;
}

std::string ReadDesktopEntryExec(const std::string& path) {
    DesktopEntry entry;
    return ReadDesktopEntry(path, entry) ? entry.exec : std::string();
}

std::vector<std::string> SplitDesktopExec(const std::string& exec) {
    std::vector<std::string> arguments;
    std::string current;
    bool hadQuotes = false; // "" is an empty argument
    bool quoted = false;
    // A field code alone stands for nothing: no argument is left of it.
    const auto end = [&] {
        if (!current.empty() || hadQuotes) {
            arguments.push_back(current);
        }
        current.clear();
        hadQuotes = false;
    };
    for (size_t i = 0; i < exec.size(); ++i) {
        const char c = exec[i];
        if (quoted) {
            if (c == '"') {
                quoted = false;
            } else if (c == '\\' && i + 1 < exec.size() &&
                       std::string("\"`$\\").find(exec[i + 1]) != std::string::npos) {
                current += exec[++i];
            } else {
                current += c;
            }
        } else if (c == ' ' || c == '\t') {
            end();
        } else if (c == '"') {
            quoted = true;
            hadQuotes = true;
        } else if (c == '%' && i + 1 < exec.size()) {
            // "%%" is a percent sign; every other field code stands for what a
            // launcher would fill in, and nothing is filled in here.
            if (exec[++i] == '%') {
                current += '%';
            }
        } else {
            current += c;
        }
    }
    if (quoted) {
        return {};
    }
    end();
    return arguments;
}

} // namespace fernwick
