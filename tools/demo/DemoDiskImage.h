#pragma once

// The demo package's disk images: FAT file systems holding the small files a
// machine keeps (settings, languages, logs, embroidery designs, fonts).

#include <cstdint>
#include <string>

namespace fernwick {

// A disk image that looks like a FAT file system holding small files; `size` is
// rounded up to a whole number of 512 KiB blocks.
std::string BuildDemoDiskImage(uint32_t size, uint64_t seed);

} // namespace fernwick
