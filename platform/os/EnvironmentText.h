#pragma once

// The program's environment variables as UTF-8 text. On Windows the C runtime's
// environment is in the ANSI code page, which garbles names outside it (a folder
// under C:\Users\Jürgen); there the variables are read and set as the wide text
// the system keeps for the process, which programs started from this one inherit.
// (Set there, a variable is not seen by the C runtime's getenv.)

#include <optional>
#include <string>

namespace fernwick {

// The value of the variable `name`; none when it is not set.
std::optional<std::string> EnvironmentValue(const char* name);

// Sets the variable `name` to `value` for this process and the programs it starts.
void SetEnvironmentValue(const char* name, const std::string& value);

} // namespace fernwick
