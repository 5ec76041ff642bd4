#pragma once

// Setting and clearing environment variables in tests, on every system.

#include <cstdlib>
#include <optional>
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

// Sets a variable (or with no value, removes it) for as long as the object
// lives, and then puts back what was there.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const std::optional<std::string>& value) : name_(name) {
        if (const char* previous = std::getenv(name)) {
            previous_ = previous;
        }
        if (value) {
            SetEnvironment(name, *value);
        } else {
            UnsetEnvironment(name);
        }
    }
    ~ScopedEnvironment() {
        if (previous_) {
            SetEnvironment(name_, *previous_);
        } else {
            UnsetEnvironment(name_);
        }
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    const char* name_;
    std::optional<std::string> previous_;
};

} // namespace fernwick::test
