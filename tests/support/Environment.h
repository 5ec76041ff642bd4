#pragma once

// Setting and clearing environment variables in tests, on every system.

#include <cstdlib>
#include <string>

namespace fernwick::test {

// The variable that says where the user's own state (the update history) is kept.
#ifdef _WIN32
inline constexpr const char* kStateFolderVariable = "LOCALAPPDATA";
#else
inline constexpr const char* kStateFolderVariable = "XDG_STATE_HOME";
#endif

inline void SetEnvironment(const char* name, const std::string& value) {
#ifdef _WIN32
    // An empty value would remove the variable there: a variable set to nothing is
    // what the tests mean, and for the program an empty one is as good as unset.
    ::_putenv_s(name, value.c_str());
#else
    ::setenv(name, value.c_str(), 1);
#endif
}

inline void UnsetEnvironment(const char* name) {
#ifdef _WIN32
    ::_putenv_s(name, "");
#else
    ::unsetenv(name);
#endif
}

} // namespace fernwick::test
