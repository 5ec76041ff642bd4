#include "platform/os/DesktopEntry.h"

#include <fstream>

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

} // namespace

std::string ReadDesktopEntryExec(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    bool inEntry = false;
    while (std::getline(in, line)) {
        const std::string text = Trimmed(line);
        if (text.empty() || text[0] == '#') {
            continue;
        }
        if (text[0] == '[') {
            inEntry = text == "[Desktop Entry]";
            continue;
        }
        const size_t equals = text.find('=');
        if (inEntry && equals != std::string::npos && Trimmed(text.substr(0, equals)) == "Exec") {
            return Unescaped(Trimmed(text.substr(equals + 1)));
        }
    }
    return {};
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
