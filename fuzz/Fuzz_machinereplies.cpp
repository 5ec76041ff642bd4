// Feeds arbitrary replies of up to ten machines to the machine link and the
// machine check: a machine is outside input, so a malformed or hostile device must
// end in a failure code, never in a crash or a read past a reply.
//
// Input: the first byte picks the number of machines (1 to 10) and the package
// (version words overridden or not; the 2,1,2,1 kind or not); the rest is the
// stream of replies, 64 bytes per read, shared by all machines in the order the
// link reads them. A short last reply and an exhausted stream are failed reads.

#include "flow/MachineCheck.h"
#include "flow/PersonalFilesRemoval.h"
#include "link/BootProtocol.h"
#include "package/Configuration.h"
#include "package/LoadFile.h"
#include "platform/os/BinaryFile.h"
#include "platform/os/Clock.h"
#include "platform/usb/UsbLink.h"
#include "tools/demo/DemoPackage.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

namespace {

using namespace fernwick;

struct ReplyStream {
    const uint8_t* data = nullptr;
    size_t size = 0;
    size_t position = 0;
};

class ScriptedChannel : public UsbChannel {
public:
    explicit ScriptedChannel(ReplyStream& stream) : stream_(stream) {}
    bool Write(const uint8_t*, size_t length, size_t& done, int64_t) override {
        done = length;
        return true;
    }
    bool Read(uint8_t* data, size_t length, size_t& done, int64_t) override {
        done = 0;
        if (stream_.position >= stream_.size) {
            return false;
        }
        const size_t count = std::min({length, kBlockBytes, stream_.size - stream_.position});
        std::memcpy(data, stream_.data + stream_.position, count);
        stream_.position += count;
        done = count;
        return true;
    }
    bool WriteTries(const uint8_t* data, size_t length, size_t& done, int) override {
        return Write(data, length, done, 0);
    }
    bool ReadTries(uint8_t* data, size_t length, size_t& done, int) override {
        return Read(data, length, done, 0) && done == length;
    }
    bool IsReadable() override { return stream_.position < stream_.size; }

private:
    ReplyStream& stream_;
};

class ScriptedBackend : public UsbBackend {
public:
    std::vector<std::string> EnumeratePaths() override {
        std::vector<std::string> paths;
        for (int machine = 0; machine < machines; ++machine) {
            paths.push_back("usb#vid_1a2b&pid_0e18#FUZZ" + std::to_string(machine) + "#" +
                            kMachineInterfaceClass);
        }
        return paths;
    }
    std::unique_ptr<UsbChannel> Open(const std::string&, UsbOpenStatus& status) override {
        status = UsbOpenStatus::Opened;
        return std::make_unique<ScriptedChannel>(stream);
    }
    const char* Name() const override { return "scripted"; }

    int machines = 1;
    ReplyStream stream;
};

// Time that passes only when someone waits, and devices that are always ready.
class NoWaitClock : public Clock {
public:
    int64_t NowMilliseconds() override { return now_; }
    void Sleep(int64_t milliseconds) override { now_ += milliseconds; }
    bool WaitReady(int, bool, int64_t) override { return true; }

private:
    int64_t now_ = 0;
};

class Results : public MachineCheckResults {
public:
    void SetOutcomePage(int pageId) override { outcomePageId = pageId; }
    void SetBootUpdateNeeded(bool) override {}
    void SetNewMachineVersion(const MachineVersion& version) override {
        if (version != MachineVersion{2, 1, 2, 1}) {
            __builtin_trap();
        }
    }
    int outcomePageId = kPageUpdateAvailable;
};

ScriptedBackend g_backend;
NoWaitClock g_clock;
// [overridden][2,1,2,1 kind]
Configuration g_configurations[2][2];
std::string g_folder;

void RemovePackages() {
    std::error_code error;
    std::filesystem::remove_all(g_folder, error);
}

// Writes a small package into a fresh temporary folder: two main load files (the
// demo kind and the 2,1,2,1 kind) and a boot update file, and four configurations
// naming them by absolute path.
bool MakePackages() {
    char pattern[] = "/tmp/fernwick-fuzz-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) {
        return false;
    }
    const std::string folder = pattern;
    g_folder = folder;
    std::atexit(RemovePackages);
    std::string boot(528, '\0');
    boot[515] = 7; // boot version 7 at offset 512, big-endian
    for (int kind = 0; kind < 2; ++kind) {
        DemoApplication application;
        application.size = 512;
        if (kind == 1) {
            application.version = {2, 1, 2, 1};
        }
        std::array<std::optional<std::string>, 8> sections;
        sections[kApplicationSection] = BuildDemoApplicationSection(application);
        sections[kBootSection] = boot;
        sections[kUserDiskSection] = std::string(4096, 'u');
        sections[kSystemDiskSection] = std::string(8192, 's');
        if (!WriteWholeFile(folder + "/main" + std::to_string(kind) + ".ldf",
                            BuildPlainLoadFile(2, sections))) {
            return false;
        }
    }
    std::array<std::optional<std::string>, 8> bootSections;
    bootSections[kBootSection] = boot;
    DemoApplication preparation;
    preparation.size = 512;
    bootSections[kApplicationSection] = BuildDemoApplicationSection(preparation);
    if (!WriteWholeFile(folder + "/boot.ldf", BuildPlainLoadFile(2, bootSections))) {
        return false;
    }
    for (int overridden = 0; overridden < 2; ++overridden) {
        for (int kind = 0; kind < 2; ++kind) {
            std::string text = "[UpdateInformation]\r\nProduct=K61\r\nFile=" + folder + "/main" +
                               std::to_string(kind) + ".ldf\r\nBootUpdateFile=" + folder +
                               "/boot.ldf\r\n";
            if (overridden == 1) {
                text += "SetMajorRevision=3\r\nSetMinorRevision=70000\r\n";
            }
            std::string signedText;
            if (!SignConfigurationText(text, signedText) ||
                !g_configurations[overridden][kind].LoadFromContents(signedText)) {
                return false;
            }
        }
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (!MakePackages()) {
        std::abort();
    }
    SetCurrentUsbBackend(&g_backend);
    SetCurrentClock(&g_clock);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    // Every whole reply decoded from a buffer of exactly its size.
    for (size_t offset = 1; offset + kBlockBytes <= size; offset += kBlockBytes) {
        const auto reply = std::make_unique<uint8_t[]>(kBlockBytes);
        std::memcpy(reply.get(), data + offset, kBlockBytes);
        DeviceInfo info;
        DecodeDeviceInfo(reply.get(), info);
        for (int capability = 0; capability <= kCapabilityCount; ++capability) {
            (void)CapabilityOf(info, capability);
        }
    }

    g_backend.machines = (data[0] & 15) % kMaxMachines + 1;
    g_backend.stream = ReplyStream{data + 1, size - 1, 0};
    const Configuration& configuration = g_configurations[(data[0] >> 4) & 1][(data[0] >> 5) & 1];
    BootProtocol protocol(u"pid_0e18");
    Results results;
    TaskController task(nullptr, &protocol);
    MachineCheck check(protocol, configuration, results);
    const bool connected = check.Run(task, g_clock.NowMilliseconds());
    PersonalFilesRemoval removal(configuration);
    (void)removal.IsRequired(false, protocol);
    const int page = MachineCheck::OutcomePage(results.outcomePageId, protocol);
    const bool known = page == kPageUpdateAvailable || page == kPageOlderFirmware ||
                       page == kPageUpToDate || page == kPageWrongMachine || page == kPageNoMachine;
    // A check that leaves the machines connected offers an update.
    if (!known || (connected && page != kPageUpdateAvailable && page != kPageOlderFirmware &&
                   page != kPageUpToDate)) {
        __builtin_trap();
    }
    return 0;
}
