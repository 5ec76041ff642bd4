// Feeds arbitrary replies of up to ten machines to the machine link, the machine
// check and the firmware update sequence (connect, info, versions, transfers,
// storing replies, restarts, activation): a machine is outside input, so a
// malformed or hostile device must end in a failure code, never in a crash, a
// hang or a read past a reply. Everything runs in this process on this thread:
// the machines are a scripted in-memory link and time passes only when someone
// waits.
//
// Input: the first byte picks the number of machines (1 to 10) and the package
// (version words overridden or not; the 2,1,2,1 kind or not; with the boot update
// file or not; with the user disk or not). The second byte's lowest bit lets the
// machines take every whole 4096-byte chunk without a reply from the stream, so
// that short inputs reach the storing, the restarts and the activation past a
// disk image; its next bit has the update start in transfer mode 2 (the machines
// accept it without a reply from the stream), in which disk images go as they are
// stored, as after a boot update. The rest is the stream of replies, 64 bytes per
// read, shared by all machines in the order the link reads them. A short last
// reply and an exhausted stream are failed reads.

#include "flow/MachineCheck.h"
#include "flow/PersonalFilesRemoval.h"
#include "link/BootProtocol.h"
#include "link/ProgressHandler.h"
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
    bool chunksTaken = false;  // whole chunks are answered with status 6
    bool modeAccepted = false; // a transfer mode selection is answered: accepted
};

constexpr size_t kChunkBytes = 4096;
constexpr uint8_t kStatusChunkTaken = 6;
constexpr uint8_t kSelectTransferMode = 0x99;
constexpr uint8_t kStatusTransferMode = 12;

class ScriptedChannel : public UsbChannel {
public:
    explicit ScriptedChannel(ReplyStream& stream) : stream_(stream) {}
    bool Write(const uint8_t* data, size_t length, size_t& done, int64_t) override {
        done = length;
        wholeChunkWritten_ = length == kChunkBytes;
        modeSelected_ = length == kBlockBytes && data[0] == kSelectTransferMode;
        return true;
    }
    bool Read(uint8_t* data, size_t length, size_t& done, int64_t) override {
        done = 0;
        if (stream_.chunksTaken && wholeChunkWritten_ && length >= kBlockBytes) {
            wholeChunkWritten_ = false;
            std::memset(data, 0, kBlockBytes);
            data[0] = kStatusChunkTaken;
            done = kBlockBytes;
            return true;
        }
        if (stream_.modeAccepted && modeSelected_ && length >= kBlockBytes) {
            modeSelected_ = false;
            std::memset(data, 0, kBlockBytes);
            data[0] = kStatusTransferMode;
            data[1] = 1;
            done = kBlockBytes;
            return true;
        }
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
    bool wholeChunkWritten_ = false;
    bool modeSelected_ = false;
};

class ScriptedBackend : public UsbBackend {
public:
    // The paths are made once: every connection asks for them once per machine.
    // They are short enough to be copied without a heap allocation (the link
    // looks only for the product id text in them): a connection of ten machines
    // copies the list ten times.
    std::vector<std::string> EnumeratePaths() override {
        if (paths_.empty()) {
            for (int machine = 0; machine < kMaxMachines; ++machine) {
                paths_.push_back("pid_0e18#F" + std::to_string(machine));
            }
        }
        return {paths_.begin(), paths_.begin() + machines};
    }
    std::unique_ptr<UsbChannel> Open(const std::string&, UsbOpenStatus& status) override {
        status = UsbOpenStatus::Opened;
        return std::make_unique<ScriptedChannel>(stream);
    }
    const char* Name() const override { return "scripted"; }

    int machines = 1;
    ReplyStream stream;

private:
    std::vector<std::string> paths_;
};

// Time that passes only when someone waits, and devices that are always ready.
class NoWaitClock : public Clock {
public:
    int64_t NowMilliseconds() override { return now_; }
    void Sleep(int64_t milliseconds) override { now_ += milliseconds; }
    bool WaitReady(Waitable&, bool, int64_t) override { return true; }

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

// A load file opened from disk once, then read from memory. A disk image is read
// in whole 512 KiB blocks; what lies past the file's end is left in the buffer as
// it is and the read counts as whole, so a small image stands for a block without
// copying half a megabyte for every input that gets that far (those bytes only
// reach the activation's CRC, which the scripted machines do not look at).
class MemoryLoadFile : public LoadFile {
public:
    MemoryLoadFile(const LoadFile& opened, std::string bytes) : bytes_(std::move(bytes)) {
        for (int index = 0; index < kSectionCount; ++index) {
            sections[index] = opened.GetSection(index);
        }
        info = opened.GetInfo();
        format = opened.GetFormat();
        isOpen = true;
    }
    bool Open(const std::string&, uint32_t, std::unique_ptr<BinaryFile>) override { return false; }
    int64_t Read(uint32_t offset, uint32_t length, uint8_t* buffer) override {
        if (offset < bytes_.size()) {
            const size_t count = std::min<size_t>(length, bytes_.size() - offset);
            std::memcpy(buffer, bytes_.data() + offset, count);
        }
        return length;
    }

private:
    std::string bytes_;
};

// Opens `path` as a verified load file and keeps its bytes in memory.
std::unique_ptr<LoadFile> OpenInMemory(const std::string& path, const std::string& bytes) {
    const std::unique_ptr<LoadFile> opened = OpenLoadFile(path);
    if (!opened) {
        return nullptr;
    }
    auto file = std::make_unique<MemoryLoadFile>(*opened, bytes);
    opened->Close();
    return file;
}

// The update's progress: every percentage it works out must be one.
class CheckedProgress : public ProgressHandler {
public:
    bool IsCancelRequested() override { return false; }
    void ShowPercent(int percent) override {
        if (percent < 0 || percent > 100) {
            __builtin_trap();
        }
    }
};

ScriptedBackend g_backend;
NoWaitClock g_clock;
// [overridden][2,1,2,1 kind]; they name the small load files below (the
// personal files check opens the main one).
Configuration g_configurations[2][2];
// The load files the update sends, opened once and read from memory: [2,1,2,1
// kind], and the boot file.
std::unique_ptr<LoadFile> g_mainFiles[2];
std::unique_ptr<LoadFile> g_bootFile;
// What the check reads from the load files the configurations name, read once.
LoadFileInfo g_mainInfos[2];
LoadFileInfo g_bootInfo;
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
        sections[kAuxiliarySection] = std::string(16, 'a');
        sections[kCoProcessorSection] = std::string(300, 'c');
        const std::string main = folder + "/main" + std::to_string(kind) + ".ldf";
        const std::string bytes = BuildPlainLoadFile(2, sections);
        if (!WriteWholeFile(main, bytes) || !(g_mainFiles[kind] = OpenInMemory(main, bytes))) {
            return false;
        }
        g_mainInfos[kind] = g_mainFiles[kind]->GetInfo();
    }
    std::array<std::optional<std::string>, 8> bootSections;
    bootSections[kBootSection] = boot;
    DemoApplication preparation;
    preparation.size = 512;
    bootSections[kApplicationSection] = BuildDemoApplicationSection(preparation);
    const std::string bootBytes = BuildPlainLoadFile(2, bootSections);
    if (!WriteWholeFile(folder + "/boot.ldf", bootBytes) ||
        !(g_bootFile = OpenInMemory(folder + "/boot.ldf", bootBytes))) {
        return false;
    }
    g_bootInfo = g_bootFile->GetInfo();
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
    if (size < 2) {
        return 0;
    }
    // Every whole reply decoded from a buffer of exactly its size (one, made once:
    // a read past it is caught all the same).
    static const auto reply = std::make_unique<uint8_t[]>(kBlockBytes);
    for (size_t offset = 2; offset + kBlockBytes <= size; offset += kBlockBytes) {
        std::memcpy(reply.get(), data + offset, kBlockBytes);
        DeviceInfo info;
        DecodeDeviceInfo(reply.get(), info);
        for (int capability = 0; capability <= kCapabilityCount; ++capability) {
            (void)CapabilityOf(info, capability);
        }
    }

    g_backend.machines = (data[0] & 15) % kMaxMachines + 1;
    g_backend.stream = ReplyStream{data + 2, size - 2, 0, (data[1] & 1) != 0, (data[1] & 2) != 0};
    const int kind = (data[0] >> 5) & 1;
    const Configuration& configuration = g_configurations[(data[0] >> 4) & 1][kind];
    const bool withBoot = (data[0] & 0x40) != 0;
    const bool userDisk = (data[0] & 0x80) != 0;
    // One protocol for every input, reset to new: its 512 KiB transfer buffer is
    // made once, not mapped and faulted in again for each input that sends a disk.
    static BootProtocol protocol(u"pid_0e18");
    protocol.Reset();
    Results results;
    // The check looks only at its stop request; a controller opens a named mutex,
    // so one serves every input (nothing asks it to stop).
    static TaskController task(nullptr, nullptr);

    // The check: one connection attempt (the minute of attempts only repeats
    // it), then the decision.
    MachineCheck check(protocol, configuration, results);
    check.UseLoadFileInfos(g_mainInfos[kind], g_bootInfo);
    if (protocol.Connect() == kBootOk && !task.IsCancelRequested()) {
        check.Decide();
    }
    const bool connected = protocol.IsConnected();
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

    // The update of whatever stayed connected, on the rest of the replies.
    if (connected && g_backend.stream.modeAccepted) {
        (void)protocol.SetTransferMode(2);
    }
    if (connected) {
        CheckedProgress handler;
        const MachineVersion converted{2, 1, 2, 1};
        const int result =
            protocol.UpdateFirmware(withBoot ? g_bootFile.get() : nullptr, g_mainFiles[kind].get(),
                                    handler, userDisk, kind == 1 ? &converted : nullptr);
        if (result < 0) {
            __builtin_trap();
        }
        for (int machine = 0; machine < kMaxMachines; ++machine) {
            (void)protocol.MachineFailure(machine);
        }
    }
    return 0;
}
