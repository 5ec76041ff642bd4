#pragma once

// Builds update packages and load files from code: the demo package that
// `fernwick-tool demo-package` writes, and small load files for tests and
// benchmarks. Everything here is deterministic: the same arguments give the same
// bytes on every machine.

#include "tools/demo/DemoDiskImage.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace fernwick {

// The bytes of a plain load file: the 68-byte header (magic of `format` 1 or 2,
// each present section's absolute offset and CRC-16) followed by the present
// sections in index order. An absent section (nullopt) gets offset 0 and CRC 0.
// In format 1 a section 7 is written after the others but named nowhere.
std::string BuildPlainLoadFile(int format,
                               const std::array<std::optional<std::string>, 8>& sections);

// The identification values a demo application section carries.
struct DemoApplication {
    int32_t applicationVersion = 412;
    std::array<uint16_t, 4> version{4, 12, 0, 0};
    std::string text1 = "FERNWICK DEMO APPLICATION";
    std::string text2 = "2026-11-30";
    std::string text3 = "DEMO BUILD";
    uint32_t size = 2 * 1024 * 1024;
    uint64_t seed = 1;
};

// An application section that looks like machine code with tables and texts,
// with the header values at offsets 16..35 and the version block and texts at the
// machine addresses (section offset + 0x80000) the header names.
std::string BuildDemoApplicationSection(const DemoApplication& application);

// The demo package's two load files.
std::string BuildDemoMainLoadFile();       // format 2, all eight sections, about 12 MB
std::string BuildDemoBootUpdateLoadFile(); // format 2, application and boot sections

constexpr int32_t kDemoBootVersion = 7;
constexpr uint16_t kDemoCoProcessorVersion = 37;

// Writes config.ini (signed, naming the two load files), main.ldf and
// bootupdate.ldf into `folder`, creating it when missing. False with a reason in
// `problem` when a file cannot be written.
bool WriteDemoPackage(const std::string& folder, const std::string& productCode,
                      std::string& problem);

} // namespace fernwick
