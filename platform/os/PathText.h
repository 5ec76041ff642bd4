#pragma once

// Paths as text, the way the system at hand reads them: Linux separates with '/'
// only; Windows with '\' and '/' alike, and starts an absolute path with a drive
// ("C:\") or a share ("\\server\share").

#include "platform/os/WideText.h"

#include <cstddef>
#include <filesystem>
#include <string>

namespace fernwick {

#ifdef _WIN32
constexpr char kPathSeparator = '\\';
#else
constexpr char kPathSeparator = '/';
#endif

inline bool IsPathSeparator(char c) {
#ifdef _WIN32
    return c == '\\' || c == '/';
#else
    return c == '/';
#endif
}

// How many leading characters of `path` name its root ("/", "C:\",
// "\\server\share\"); 0 for a relative path.
inline size_t RootLength(const std::string& path) {
#ifdef _WIN32
    const bool letter = path.size() >= 3 &&
                        ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
    if (letter && path[1] == ':' && IsPathSeparator(path[2])) {
        return 3;
    }
    if (path.size() > 2 && IsPathSeparator(path[0]) && IsPathSeparator(path[1])) {
        // The server and the share are part of the root.
        size_t end = 2;
        for (int part = 0; part < 2 && end < path.size(); ++part) {
            while (end < path.size() && !IsPathSeparator(path[end])) {
                ++end;
            }
            if (end < path.size()) {
                ++end;
            }
        }
        return end;
    }
    return 0;
#else
    return !path.empty() && path[0] == '/' ? 1 : 0;
#endif
}

inline bool IsAbsolutePath(const std::string& path) {
    return RootLength(path) > 0;
}

// The position of the last separator in `path`, npos when it has none.
inline size_t LastSeparator(const std::string& path) {
#ifdef _WIN32
    return path.find_last_of("\\/");
#else
    return path.rfind('/');
#endif
}

// The folder part of `path`: "." when it has none, the root when the file sits in
// the root ("/", "C:\").
inline std::string FolderOfPath(const std::string& path) {
    const size_t separator = LastSeparator(path);
    if (separator == std::string::npos) {
        return ".";
    }
    // A file in the root keeps the root's separator ("/x" on Windows too, where
    // it means the root of the current drive).
    const size_t root = RootLength(path);
    return separator < (root > 0 ? root : 1) ? path.substr(0, separator + 1)
                                             : path.substr(0, separator);
}

// `folder` and `name` joined with the separator the folder's own path uses last
// (on Windows '\' when it has none), so messages read as the user wrote the path.
inline std::string JoinPath(const std::string& folder, const std::string& name) {
    if (folder.empty()) {
        return name;
    }
    if (IsPathSeparator(folder.back())) {
        return folder + name;
    }
#ifdef _WIN32
    const size_t last = LastSeparator(folder);
    return folder + (last != std::string::npos ? folder[last] : '\\') + name;
#else
    return folder + '/' + name;
#endif
}

// A path of UTF-8 text for the file system library, and back: on Windows its
// narrow strings are in the system's code page, which would garble other names.
// Neither ever throws (the library's own conversions do on text they cannot
// convert): on Windows, bytes that are not UTF-8 become the Latin-1 characters
// of the same values, and a lone surrogate of a name becomes U+FFFD.
inline std::filesystem::path PathFromUtf8(const std::string& path) {
#ifdef _WIN32
    const WideString wide = WideFromUtf8(path);
    return std::filesystem::path(std::wstring(wide.begin(), wide.end()));
#else
    return std::filesystem::path(path);
#endif
}

inline std::string Utf8FromPath(const std::filesystem::path& path) {
#ifdef _WIN32
    const std::wstring& native = path.native();
    return Utf8FromWide(std::u16string(native.begin(), native.end()));
#else
    return path.native();
#endif
}

} // namespace fernwick
