#pragma once

// A small writer of one JSON object per line, for the tool's --json output.

#include <cstdint>
#include <string>
#include <string_view>

namespace fernwick {

class JsonWriter {
public:
    JsonWriter& BeginObject(std::string_view key = {}) { return Open(key, '{'); }
    JsonWriter& EndObject() { return Close('}'); }
    JsonWriter& BeginArray(std::string_view key = {}) { return Open(key, '['); }
    JsonWriter& EndArray() { return Close(']'); }

    JsonWriter& Value(std::string_view key, std::string_view text) {
        Key(key);
        Quote(text);
        return *this;
    }
    JsonWriter& Value(std::string_view key, const char* text) {
        return Value(key, std::string_view(text));
    }
    JsonWriter& Value(std::string_view key, bool flag) {
        Key(key);
        out_ += flag ? "true" : "false";
        return *this;
    }
    JsonWriter& Value(std::string_view key, int64_t number) {
        Key(key);
        out_ += std::to_string(number);
        return *this;
    }
    JsonWriter& Value(std::string_view key, int number) { return Value(key, int64_t{number}); }
    JsonWriter& Value(std::string_view key, uint32_t number) { return Value(key, int64_t{number}); }
    JsonWriter& Null(std::string_view key) {
        Key(key);
        out_ += "null";
        return *this;
    }

    const std::string& Text() const { return out_; }

private:
    JsonWriter& Open(std::string_view key, char bracket) {
        Key(key);
        out_ += bracket;
        first_ = true;
        return *this;
    }
    JsonWriter& Close(char bracket) {
        out_ += bracket;
        first_ = false;
        return *this;
    }
    // Writes the separator and, inside an object, the key.
    void Key(std::string_view key) {
        if (!first_) {
            out_ += ',';
        }
        first_ = false;
        if (!key.empty()) {
            Quote(key);
            out_ += ':';
        }
    }
    void Quote(std::string_view text) {
        static constexpr char kHex[] = "0123456789abcdef";
        out_ += '"';
        for (char c : text) {
            const auto byte = static_cast<unsigned char>(c);
            if (c == '"' || c == '\\') {
                out_ += '\\';
                out_ += c;
            } else if (byte < 0x20) {
                out_ += "\\u00";
                out_ += kHex[byte >> 4];
                out_ += kHex[byte & 15];
            } else {
                out_ += c;
            }
        }
        out_ += '"';
    }

    std::string out_;
    bool first_ = true;
};

} // namespace fernwick
