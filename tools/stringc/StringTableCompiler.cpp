// Compiles the translator-friendly string sources (text/strings/*.strings)
// into the block format the program looks its texts up in, as a C++ source file,
// and the names the code uses for the ids, as a C++ header.
//
//   fernwick-stringc [--ids IDS.h] OUTPUT.cpp SOURCE.strings...
//
// A source file holds one "@language N" line and entries of the form
//   ID = "text"
// with \" for a quote, \\ for a backslash and \n for a line break inside the
// quotes; blank lines and lines starting with # are ignored. A comment line
//   # = kStrSomeName
// directly above an entry names its id: IDS.h gets "constexpr int kStrSomeName
// = ID;". Any other line, a repeated id, text that is not UTF-8, a name that is
// not an identifier, a name given twice or a name above no entry stops the build
// with file and line.

#include "platform/os/WideText.h"

#include <cctype>
#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using fernwick::WideString;

struct Table {
    unsigned language = 0;
    std::map<unsigned, WideString> strings;
};

// An id's name and the file and line that gave it.
struct IdName {
    std::string name;
    std::string where;
};

// The names by id, gathered from every table.
using IdNames = std::map<unsigned, IdName>;

[[noreturn]] void Fail(const std::string& where, const std::string& message) {
    std::fprintf(stderr, "%s: %s\n", where.c_str(), message.c_str());
    std::exit(1);
}

std::string Trim(const std::string& text) {
    const size_t begin = text.find_first_not_of(" \t\r");
    if (begin == std::string::npos) {
        return {};
    }
    return text.substr(begin, text.find_last_not_of(" \t\r") - begin + 1);
}

bool ParseNumber(const std::string& text, unsigned& value) {
    if (text.empty() || text.size() > 5 ||
        text.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    value = static_cast<unsigned>(std::stoul(text));
    return value <= 0xFFFF;
}

bool IsIdentifier(const std::string& text) {
    if (text.empty() || std::isdigit(static_cast<unsigned char>(text[0]))) {
        return false;
    }
    for (const char c : text) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') {
            return false;
        }
    }
    return true;
}

// The name of a "# = NAME" line, or nothing for any other comment.
std::optional<std::string> NameInComment(const std::string& line, const std::string& where) {
    const std::string rest = Trim(line.substr(1));
    if (rest.empty() || rest[0] != '=') {
        return std::nullopt;
    }
    std::string name = Trim(rest.substr(1));
    if (!IsIdentifier(name)) {
        Fail(where, "\"" + name + "\" is not a name for an id (letters, digits and _)");
    }
    return name;
}

Table ReadTable(const std::string& path, IdNames& names) {
    std::ifstream input(path, std::ios::binary);
    if (!input) {
        Fail(path, "cannot be read");
    }
    Table table;
    std::optional<IdName> pendingName; // for the next entry
    std::string raw;
    for (int lineNumber = 1; std::getline(input, raw); ++lineNumber) {
        const std::string where = path + ":" + std::to_string(lineNumber);
        const std::string line = Trim(raw);
        if (!line.empty() && line[0] == '#') {
            if (std::optional<std::string> name = NameInComment(line, where)) {
                if (pendingName) {
                    Fail(where, "a second name for the same entry");
                }
                for (const auto& [id, given] : names) {
                    if (given.name == *name) {
                        Fail(where, "the name " + *name + " is already given at " + given.where);
                    }
                }
                pendingName = IdName{std::move(*name), where};
            }
            continue;
        }
        if (line.empty()) {
            continue;
        }
        if (pendingName && line[0] == '@') {
            Fail(pendingName->where, "the name " + pendingName->name + " stands above no entry");
        }
        if (line.rfind("@language", 0) == 0) {
            if (table.language != 0 || !ParseNumber(Trim(line.substr(9)), table.language) ||
                table.language == 0) {
                Fail(where, "expected one \"@language N\" line with N from 1 to 65535");
            }
            continue;
        }
        const size_t equals = line.find('=');
        unsigned id = 0;
        if (equals == std::string::npos || !ParseNumber(Trim(line.substr(0, equals)), id)) {
            Fail(where, "expected ID = \"text\"");
        }
        const std::string quoted = Trim(line.substr(equals + 1));
        if (quoted.size() < 2 || quoted.front() != '"' || quoted.back() != '"') {
            Fail(where, "the text must stand in double quotes");
        }
        std::string text;
        for (size_t i = 1; i + 1 < quoted.size(); ++i) {
            if (quoted[i] == '"') {
                Fail(where, "a quote inside the text must be written \\\"");
            }
            if (quoted[i] != '\\') {
                text.push_back(quoted[i]);
                continue;
            }
            if (i + 2 >= quoted.size()) {
                Fail(where, "the text ends with a lone backslash");
            }
            const char escaped = quoted[++i];
            if (escaped == 'n') {
                text.push_back('\n');
            } else if (escaped == '"' || escaped == '\\') {
                text.push_back(escaped);
            } else {
                Fail(where, std::string("unknown escape \\") + escaped);
            }
        }
        const WideString wide = fernwick::WideFromUtf8(text);
        if (fernwick::Utf8FromWide(wide) != text) {
            Fail(where, "the text is not valid UTF-8");
        }
        if (wide.empty() || wide.size() > 0xFFFF) {
            Fail(where, "a text must hold 1 to 65535 code units");
        }
        if (!table.strings.emplace(id, wide).second) {
            Fail(where, "id " + std::to_string(id) + " appears twice");
        }
        if (pendingName) {
            if (const auto given = names.find(id); given != names.end()) {
                Fail(pendingName->where, "id " + std::to_string(id) + " already has the name " +
                                             given->second.name + " at " + given->second.where);
            }
            names.emplace(id, std::move(*pendingName));
            pendingName.reset();
        }
    }
    if (pendingName) {
        Fail(pendingName->where, "the name " + pendingName->name + " stands above no entry");
    }
    if (table.language == 0) {
        Fail(path, "has no \"@language N\" line");
    }
    return table;
}

void WriteIdNames(const std::string& path, const IdNames& names) {
    std::ostringstream header;
    header << "// Generated by fernwick-stringc from text/strings; do not edit.\n"
           << "// The ids of the texts the code asks for by name.\n"
           << "#pragma once\n\nnamespace fernwick {\n\n";
    for (const auto& [id, name] : names) {
        header << "constexpr int " << name.name << " = " << id << ";\n";
    }
    header << "\n} // namespace fernwick\n";
    std::ofstream output(path, std::ios::binary | std::ios::trunc);
    output << header.str();
    output.close();
    if (!output) {
        Fail(path, "cannot be written");
    }
}

} // namespace

int main(int argc, char** argv) {
    std::string idsPath;
    int first = 1;
    if (argc > 2 && std::string(argv[1]) == "--ids") {
        idsPath = argv[2];
        first = 3;
    }
    if (argc - first < 2) {
        std::fprintf(stderr,
                     "usage: fernwick-stringc [--ids IDS.h] OUTPUT.cpp SOURCE.strings...\n");
        return 2;
    }
    const char* outputPath = argv[first];
    std::vector<Table> tables;
    IdNames names;
    for (int i = first + 1; i < argc; ++i) {
        tables.push_back(ReadTable(argv[i], names));
        for (size_t j = 0; j + 1 < tables.size(); ++j) {
            if (tables[j].language == tables.back().language) {
                Fail(argv[i], "repeats language " + std::to_string(tables.back().language));
            }
        }
    }

    std::ostringstream data;
    std::ostringstream index;
    size_t blockCount = 0;
    for (const Table& table : tables) {
        std::map<unsigned, std::vector<uint16_t>> blocks;
        for (const auto& [id, text] : table.strings) {
            blocks.try_emplace(id / 16 + 1);
        }
        for (auto& [blockNumber, units] : blocks) {
            for (unsigned entry = 0; entry < 16; ++entry) {
                const auto found = table.strings.find((blockNumber - 1) * 16 + entry);
                if (found == table.strings.end()) {
                    units.push_back(0);
                    continue;
                }
                units.push_back(static_cast<uint16_t>(found->second.size()));
                units.insert(units.end(), found->second.begin(), found->second.end());
            }
            const std::string name =
                "kBlock_" + std::to_string(table.language) + "_" + std::to_string(blockNumber);
            data << "constexpr uint16_t " << name << "[] = {";
            for (size_t i = 0; i < units.size(); ++i) {
                data << (i % 16 == 0 ? "\n    " : " ") << units[i] << ",";
            }
            data << "\n};\n";
            index << "    {" << table.language << ", " << blockNumber << ", " << name << ", "
                  << units.size() << "},\n";
            ++blockCount;
        }
    }

    std::ofstream output(outputPath, std::ios::binary | std::ios::trunc);
    output << "// Generated by fernwick-stringc from text/strings; do not edit.\n"
           << "#include \"text/StringTable.h\"\n\n"
           << "namespace fernwick {\n\nnamespace {\n\n"
           << data.str() << "\nconstexpr StringBlock kBlocks[" << blockCount << "] = {\n"
           << index.str() << "};\n\n} // namespace\n\n"
           << "std::span<const StringBlock> BuiltInStringBlocks() { return kBlocks; }\n\n"
           << "} // namespace fernwick\n";
    output.close();
    if (!output) {
        Fail(outputPath, "cannot be written");
    }
    if (!idsPath.empty()) {
        WriteIdNames(idsPath, names);
    }
    return 0;
}
