#pragma once

// A small update package written by a test: a signed config.ini and two load
// files whose identification values the test chooses. The load files are tiny
// (an application section of a few KiB, disks of a few KiB), so a package costs
// next to nothing; the demo package's 12 MB is for the tests that move real data.

#include "package/ByteOrder.h"
#include "package/Configuration.h"
#include "package/LoadFile.h"
#include "platform/os/BinaryFile.h"
#include "tools/demo/DemoPackage.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace fernwick::test {

struct TestPackage {
    std::array<uint16_t, 4> version{4, 12, 0, 0}; // the main file's version words
    int32_t applicationVersion = 412;
    uint32_t bootVersion = 7;         // of the boot update file
    uint32_t systemDiskLength = 8192; // 0: no system disk section
    uint32_t userDiskLength = 4096;   // 0: no user disk section
    std::string product = "K61";
    // Lines added to [UpdateInformation], each ended by CR LF
    // ("SetMajorRevision=3\r\n", "UserDiskUpdate=required\r\n", ...).
    std::string configLines;
    // config.ini names the load files by absolute path (so that the test needs no
    // working directory), or by bare name as real packages do.
    bool absolutePaths = true;
};

// Boot code with the boot version where load files keep it (offset 512).
inline std::string TestBootSection(uint32_t bootVersion) {
    std::string boot(1024, '\x5a');
    WriteBigEndian32(reinterpret_cast<uint8_t*>(boot.data()) + 512, bootVersion);
    return boot;
}

// Writes config.ini, main.ldf and boot.ldf into `folder` (created when missing).
inline bool WriteTestPackage(const std::string& folder, const TestPackage& package) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    DemoApplication application;
    application.size = 4096;
    application.version = package.version;
    application.applicationVersion = package.applicationVersion;
    std::array<std::optional<std::string>, 8> mainSections;
    mainSections[kApplicationSection] = BuildDemoApplicationSection(application);
    mainSections[kBootSection] = TestBootSection(package.bootVersion);
    mainSections[kCoProcessorSection] = std::string(512, '\x11');
    mainSections[kTctSection] = std::string(256, '\x22');
    if (package.systemDiskLength > 0) {
        mainSections[kSystemDiskSection] = std::string(package.systemDiskLength, '\x33');
    }
    if (package.userDiskLength > 0) {
        mainSections[kUserDiskSection] = std::string(package.userDiskLength, '\x44');
    }
    DemoApplication preparation;
    preparation.size = 4096;
    preparation.version = package.version;
    preparation.applicationVersion = 9000;
    std::array<std::optional<std::string>, 8> bootSections;
    bootSections[kApplicationSection] = BuildDemoApplicationSection(preparation);
    bootSections[kBootSection] = TestBootSection(package.bootVersion);

    const std::string prefix = package.absolutePaths ? folder + "/" : "";
    const std::string config = "[UpdateInformation]\r\nProduct=" + package.product +
                               "\r\nFile=" + prefix + "main.ldf\r\nBootUpdateFile=" + prefix +
                               "boot.ldf\r\n" + package.configLines;
    std::string signedConfig;
    return SignConfigurationText(config, signedConfig) &&
           WriteWholeFile(folder + "/main.ldf", BuildPlainLoadFile(2, mainSections)) &&
           WriteWholeFile(folder + "/boot.ldf", BuildPlainLoadFile(2, bootSections)) &&
           WriteWholeFile(folder + "/config.ini", signedConfig);
}

} // namespace fernwick::test
