/*
 * Passes environment text through the C library's getenv and setenv unconverted.
 */
#include "platform/os/EnvironmentText.h"

#include <cstdlib>

namespace fernwick {

std::optional<std::string> EnvironmentValue(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) {
        return std::nullopt;
    }
    // Copied, since a later setenv may invalidate getenv's pointer.
    return std::string(value);
}

void SetEnvironmentValue(const char* name, const std::string& value) {
    ::setenv(name, value.c_str(), 1);
}

} // namespace fernwick
