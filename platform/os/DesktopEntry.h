#pragma once

// What the guard of the companion programs needs of desktop entry files (the
// freedesktop.org format of the XDG autostart entries): the values of the
// [Desktop Entry] group that decide whether and what an autostart entry starts,
// and the split of its Exec value into a program and its arguments.

#include <cstddef>
#include <string>
#include <vector>

namespace fernwick {

// An entry file is read only when it is a regular file (opened without waiting,
// so a FIFO in its place is refused), and only its first kMaxDesktopEntrySize
// bytes.
constexpr size_t kMaxDesktopEntrySize = 64 * 1024;

struct DesktopEntry {
    std::string exec;             // with the format's escapes of string values undone
    std::string tryExec;          // a program that must be found for the entry to count
    bool hidden = false;          // Hidden=true: the user removed the entry
    bool autostartEnabled = true; // X-GNOME-Autostart-enabled=false turns it off
};

// The values of the file's [Desktop Entry] group; false when the file is missing
// or no regular file.
bool ReadDesktopEntry(const std::string& path, DesktopEntry& entry);

// The Exec value of the file's [Desktop Entry] group; empty when the file or the
// key is missing.
std::string ReadDesktopEntryExec(const std::string& path);

// Splits an Exec value into arguments as desktop entries define it: blanks
// separate arguments, double quotes group them (inside, backslash escapes '"',
// '`', '$' and '\'), "%%" is a '%', and the field codes (%f, %u, %i, ...) are
// dropped. Empty when the value is empty or its quotes do not close.
std::vector<std::string> SplitDesktopExec(const std::string& exec);

} // namespace fernwick
