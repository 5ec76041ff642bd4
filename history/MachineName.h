#pragma once

// The name a person finds a machine by, shared by the wizard's pages and the
// update history: where the machine is plugged in (the USB port path such as
// "USB 1-2.3", or on the emulated link its instance such as "SIM0001"), followed
// by the application version it reported when that is known ("SIM0001, v400").

#include <optional>
#include <string>

namespace fernwick {

// `devicePath` is the device path the link opened the machine by
// ("usb#vid_VVVV&pid_PPPP#<place>#{class}"); a path of another shape is shown
// whole. Versions of 0 or below (no application) are left out. Characters that
// are not printable ASCII become '?' and the place is cut to 40 characters: the
// emulated link's instance is a file name, outside input.
std::string MachineName(const std::string& devicePath, std::optional<int> applicationVersion);

} // namespace fernwick
