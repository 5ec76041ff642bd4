#pragma once

// What the guard of the companion programs needs of desktop entry files (the
// freedesktop.org format of the XDG autostart entries): the Exec value of the
// [Desktop Entry] group, and its split into a program and its arguments.

#include <string>
#include <vector>

namespace fernwick {

// The Exec value of the file's [Desktop Entry] group, with the format's escapes
// of string values undone; empty when the file or the key is missing.
std::string ReadDesktopEntryExec(const std::string& path);

// Splits an Exec value into arguments as desktop entries define it: blanks
// separate arguments, double quotes group them (inside, backslash escapes '"',
// '`', '$' and '\'), "%%" is a '%', and the field codes (%f, %u, %i, ...) are
// dropped. Empty when the value is empty or its quotes do not close.
std::vector<std::string> SplitDesktopExec(const std::string& exec);

} // namespace fernwick
