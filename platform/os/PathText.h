#pragma once

// Paths as text, the way the system at hand reads them: Linux separates with '/'
// only; Windows with '\' and '/' alike, and starts an absolute path with a drive
// ("C:\") or a share ("\\server\share").

#include <cstddef>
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

} // namespace fernwick
