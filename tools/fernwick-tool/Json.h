#pragma once

// The builder of the tools' --json output, one JSON text per call of Text(). The
// values are kept in the project's JSON library and written by it, so the text
// is always valid UTF-8 JSON: bytes that are not UTF-8 (a file name can hold
// any) come out as U+FFFD. Keys keep the order they were given in.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace fernwick {

class JsonWriter {
public:
    // Inside an array the key is left empty.
    JsonWriter& BeginObject(std::string_view key = {}) { return Open(key, Node::object()); }
    JsonWriter& EndObject() { return Close(); }
    JsonWriter& BeginArray(std::string_view key = {}) { return Open(key, Node::array()); }
    JsonWriter& EndArray() { return Close(); }

    JsonWriter& Value(std::string_view key, std::string_view text) {
        return Add(key, std::string(text));
    }
    JsonWriter& Value(std::string_view key, const char* text) {
        return Value(key, std::string_view(text));
    }
    JsonWriter& Value(std::string_view key, bool flag) { return Add(key, flag); }
    JsonWriter& Value(std::string_view key, int64_t number) { return Add(key, number); }
    JsonWriter& Value(std::string_view key, int number) { return Add(key, int64_t{number}); }
    JsonWriter& Value(std::string_view key, uint32_t number) { return Add(key, int64_t{number}); }
    JsonWriter& Null(std::string_view key) { return Add(key, nullptr); }

    // A file's path: as text (bytes that are not UTF-8 replaced), and when it is
    // not UTF-8, also as it was under KEY + "Escaped": each such byte as \xNN and
    // a backslash as "\\".
    JsonWriter& Path(std::string_view key, std::string_view path) {
        Value(key, path);
        if (!IsUtf8(path)) {
            Value(std::string(key) + "Escaped", EscapedBytes(path));
        }
        return *this;
    }

    // The JSON text of what was built (compact, on one line).
    std::string Text() const { return root_.dump(-1, ' ', false, Node::error_handler_t::replace); }

    static bool IsUtf8(std::string_view text) { return EscapedBytes(text, true).empty(); }

    // `text` with each byte that is not part of a UTF-8 character as \xNN and each
    // backslash doubled; with `firstOnly`, the empty text when it is valid UTF-8
    // and "!" when it is not.
    static std::string EscapedBytes(std::string_view text, bool firstOnly = false) {
        static constexpr char kHex[] = "0123456789ABCDEF";
        std::string escaped;
        for (size_t i = 0; i < text.size();) {
            const size_t length = CharacterLength(text, i);
            if (length == 0) {
                if (firstOnly) {
                    return "!";
                }
                const auto byte = static_cast<unsigned char>(text[i++]);
                escaped += "\\x";
                escaped += kHex[byte >> 4];
                escaped += kHex[byte & 15];
                continue;
            }
            if (!firstOnly) {
                escaped += text[i] == '\\' ? std::string_view("\\\\") : text.substr(i, length);
            }
            i += length;
        }
        return escaped;
    }

private:
    using Node = nlohmann::ordered_json;

    // The length of the well-formed UTF-8 character at `at`; 0 when there is none
    // (a stray or missing continuation byte, an overlong form, a surrogate, or a
    // code point past U+10FFFF).
    static size_t CharacterLength(std::string_view text, size_t at) {
        const auto byte = [&](size_t i) {
            return i < text.size() ? static_cast<unsigned char>(text[i]) : 0u;
        };
        const unsigned lead = byte(at);
        const auto follows = [&](size_t i, unsigned low = 0x80, unsigned high = 0xBF) {
            return byte(i) >= low && byte(i) <= high;
        };
        if (lead < 0x80) {
            return 1;
        }
        if (lead >= 0xC2 && lead <= 0xDF) {
            return follows(at + 1) ? 2 : 0;
        }
        if (lead >= 0xE0 && lead <= 0xEF) {
            const unsigned low = lead == 0xE0 ? 0xA0 : 0x80;
            const unsigned high = lead == 0xED ? 0x9F : 0xBF;
            return follows(at + 1, low, high) && follows(at + 2) ? 3 : 0;
        }
        if (lead >= 0xF0 && lead <= 0xF4) {
            const unsigned low = lead == 0xF0 ? 0x90 : 0x80;
            const unsigned high = lead == 0xF4 ? 0x8F : 0xBF;
            return follows(at + 1, low, high) && follows(at + 2) && follows(at + 3) ? 4 : 0;
        }
        return 0;
    }

    JsonWriter& Open(std::string_view key, Node node) {
        open_.emplace_back(std::string(key), std::move(node));
        return *this;
    }
    JsonWriter& Close() {
        if (open_.empty()) {
            return *this;
        }
        auto [key, node] = std::move(open_.back());
        open_.pop_back();
        return Add(key, std::move(node));
    }
    JsonWriter& Add(std::string_view key, Node value) {
        if (open_.empty()) {
            root_ = std::move(value);
        } else if (Node& parent = open_.back().second; parent.is_array()) {
            parent.push_back(std::move(value));
        } else {
            parent[std::string(key)] = std::move(value);
        }
        return *this;
    }

    std::vector<std::pair<std::string, Node>> open_; // what is open, innermost last
    Node root_;
};

} // namespace fernwick
