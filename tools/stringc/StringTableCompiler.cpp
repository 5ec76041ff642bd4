// Compiles the translator-friendly string sources (text/strings/*.strings)
// into the block format the program looks its texts up in, as a C++ source file.
//
//   fernwick-stringc OUTPUT.cpp SOURCE.strings...
//
// A source file holds one "@language N" line and entries of the form
//   ID = "text"
// with \" for a quote, \\ for a backslash and \n for a line break inside the
// quotes; blank lines and lines starting with # are ignored. Any other line, a
// repeated id or text that is not UTF-8 stops the build with file and line.

#include "platform/os/WideText.h"

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using fernwick::WideString;

struct Table {
    unsigned language = 0;
    std::map<unsigned, WideString> strings;
};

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

Table ReadTable(const std::string& path) {
    std::ifstream input(path, std::ios::binary);
    if (!input) {
        Fail(path, "cannot be read");
    }
    Table table;
    std::string raw;
    for (int lineNumber = 1; std::getline(input, raw); ++lineNumber) {
        const std::string where = path + ":" + std::to_string(lineNumber);
        const std::string line = Trim(raw);
        if (line.empty() || line[0] == '#') {
            continue;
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
    }
    if (table.language == 0) {
        Fail(path, "has no \"@language N\" line");
    }
    return table;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: fernwick-stringc OUTPUT.cpp SOURCE.strings...\n");
        return 2;
    }
    std::vector<Table> tables;
    for (int i = 2; i < argc; ++i) {
        tables.push_back(ReadTable(argv[i]));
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

    std::ofstream output(argv[1], std::ios::binary | std::ios::trunc);
    output << "// Generated by fernwick-stringc from text/strings; do not edit.\n"
           << "#include \"text/StringTable.h\"\n\n"
           << "namespace fernwick {\n\nnamespace {\n\n"
           << data.str() << "\nconstexpr StringBlock kBlocks[" << blockCount << "] = {\n"
           << index.str() << "};\n\n} // namespace\n\n"
           << "std::span<const StringBlock> BuiltInStringBlocks() { return kBlocks; }\n\n"
           << "} // namespace fernwick\n";
    output.close();
    if (!output) {
        Fail(argv[1], "cannot be written");
    }
    return 0;
}
