#pragma once

// One emulated machine in firmware update mode on the emulated link: a listening
// Unix SEQPACKET socket in a folder (on Windows a message-mode named pipe and a
// marker file in the folder), answering the boot loader's commands, storing
// what it receives, restarting after activations the way the update sequence
// expects, and recording everything for the tests. Faults can be switched on per
// machine. The machine's state belongs to the machine, not to a connection: the
// host may close and reopen its handle at any time.

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
struct pollfd;
#endif

namespace fernwick {

struct MachineSettings {
    std::string vendor = "1a2b";
    std::string productId = "pid_0e18";
    std::string serial = "SIM0001";
    std::array<uint16_t, 4> version{4, 12, 0, 0}; // the demo package's kind of machine
    uint32_t applicationVersion = 400;
    bool extendedInfo = true;
    uint32_t bootVersion = 6;
    bool oneByteBootVersion = false; // reports boot version 1 in its one-byte form
    bool bootUpdaterActive = false;
    int diskLayout = 1;
    uint32_t extra1 = 0;
    uint32_t extra2 = 0;
    bool moreInfo = true;
    char infoRevision = 'a';
    uint32_t systemDiskLength = 5767168;
    uint32_t userDiskLength = 4194304;
    int restartMilliseconds = 0;
    int storingMilliseconds = 0;
    int storingMessages = 4;         // status-7 messages per stored section
    int appearAfterMilliseconds = 0; // the socket appears this long after the start
    int busyAttempts = 0; // the first this many info replies say the boot updater is active
    // How the version check (0xDD) is answered: "accept", "refuse" (a wrong kind of
    // machine) or "fail" (an unexpected status).
    std::string checkVersion = "accept";

    // Faults.
    std::map<int, int> wrongStatus;   // opcode -> status to answer instead
    int silentAfterChunks = -1;       // stops answering after this many data chunks
    int disconnectAfterChunks = -1;   // goes away after this many data chunks
    bool status5WhileStoring = false; // sends status 5 instead of 7 while storing
    // Never ends storing: sends status 7 every 20 ms, each claiming 0xFFFFFFFF
    // bytes stored, and never status 3.
    bool storingForever = false;
    bool neverReturnAfterRestart = false;
    bool refuseVersionWords = false;
    bool refuseTransferMode = false;
    // Fails once at a chosen point of the update: during the transfer of a section
    // (after some of its chunks), while storing a section, at its n-th restart (it
    // does not come back), or at its n-th activation.
    struct FailAt {
        enum class Point { None, Transfer, Storing, Restart, Activation };
        enum class How { Disconnect, Silent, Refuse };
        Point point = Point::None;
        int area = -1;       // transfer, storing: the section's area code (-1: any section)
        int afterChunks = 0; // transfer: the chunks of that section it takes first
        int count = 1;       // restart, activation: which one (1: the first)
        // Goes away for good, stops answering, or (activation) answers status 5.
        How how = How::Disconnect;
    } failAt;
};

struct ReceivedSection {
    int area = 0;
    uint32_t address = 0;
    uint32_t length = 0;
    uint64_t bytesReceived = 0; // whole chunks, may pass the length
    uint32_t chunks = 0;        // data messages received
    uint16_t crc = 0;           // CRC-16 of the first `length` bytes
    uint64_t hash = 0;          // FNV-1a of the first `length` bytes
};

struct MachineRecord {
    // Every command block received, in order, in words: "info", "application-version",
    // "transfer-mode 2", "write-version 4.12.0.0", "check-version 4.12.0.0",
    // "begin-transfer 1", "activate" (data chunks are not listed).
    std::vector<std::string> commands;
    std::vector<ReceivedSection> sections;
    std::vector<std::array<uint16_t, 4>> versionWordsStored;
    std::vector<std::array<uint16_t, 4>> versionWordsChecked;
    std::vector<std::string> activations; // the 60-byte tables, in hexadecimal
    // What the machine refused as against its boot loader's rules (a chunk shorter
    // than 4096 bytes that is not a section's last).
    std::vector<std::string> faults;
    // Where its failAt setting made it fail ("" while it has not).
    std::string failedAt;
    int transferMode = 1;
    int restarts = 0;
    // The versions the machine started with and those it reports now: the version
    // words it stored and, once an application section is activated, that
    // application's version.
    std::array<uint16_t, 4> versionAtStart{};
    std::array<uint16_t, 4> version{};
    int32_t applicationVersionAtStart = 0;
    int32_t applicationVersion = 0;
    uint32_t bootVersion = 0;
    bool bootUpdaterActive = false;
};

class MachineEmulator {
public:
    MachineEmulator(std::string folder, MachineSettings settings);
    ~MachineEmulator();
    MachineEmulator(const MachineEmulator&) = delete;
    MachineEmulator& operator=(const MachineEmulator&) = delete;

    bool Start();
    void Stop();

    std::string SocketName() const;
    MachineRecord Record() const;
    const MachineSettings& Settings() const { return settings_; }

private:
    struct Connection;
    // The system's side of the link: MachineEmulatorSockets.cpp on Linux,
    // MachineEmulatorPipes.cpp on Windows.
    void Run();
    bool Listen();
    void Unlisten();
    bool Listening() const;
    // One message to the host; a connection that is gone takes nothing.
    void Send(Connection& connection, const std::string& message);
    // Ends a connection for the host (it reads what was sent, then sees it gone);
    // the loop then closes it.
    void Disconnect(Connection& connection);
    void CloseConnections(const std::vector<Connection*>& closed);
#ifdef _WIN32
    struct Pipes;
    bool StartPipe();
    void CancelConnect();
    void AcceptPipe();
    std::vector<Connection*> ReadPipes(const std::vector<Connection*>& signalled);
#else
    int PollEntries(std::vector<pollfd>& entries) const;
    void Accept();
    std::vector<Connection*> ReadConnections(const std::vector<pollfd>& entries, size_t index);
#endif
    // The machine's side, the same on every system.
    int NextDueTimeout() const;
    void SendDueMessages();
    void Handle(Connection& connection, const std::string& message);
    void HandleChunk(Connection& connection, const std::string& message);
    void HandleCommand(Connection& connection, const std::string& message);
    // The commands that change the machine's state, one each.
    void SetTransferMode(Connection& connection, const uint8_t* block);
    void StoreVersionWords(Connection& connection, const uint8_t* block);
    void BeginSection(Connection& connection, const uint8_t* block);
    void Activate(Connection& connection, const std::string& message);
    void SectionReceived(Connection& connection);
    void Reply(Connection& connection, uint8_t status, const std::string& data = {});
    std::string InfoReply(bool reportBusy) const;
    void RecordCommand(const uint8_t* block);
    static std::array<uint16_t, 4> WordsOf(const uint8_t* parameters);
    void Restart(bool intoBootUpdater, bool fromBootCode);
    // The failAt setting's failure, noted in the record as `where`.
    void FailHere(Connection& connection, const std::string& where);
    void AdoptApplication(const uint8_t* activationTable);

    const std::string folder_;
    MachineSettings settings_;
    mutable std::mutex mutex_;
    MachineRecord record_;
    std::thread thread_;
    std::atomic<bool> stopping_{false};
#ifdef _WIN32
    Pipes* pipes_ = nullptr; // the waiting pipe instance and the loop's wake-up event
#else
    int listener_ = -1;
    int wakePipe_[2] = {-1, -1};
#endif

    // Transfer state.
    bool receiving_ = false;
    ReceivedSection current_;
    std::vector<uint8_t> currentBytes_;
    int chunksSeen_ = 0;
    bool silent_ = false;
    int lastArea_ = 0;
    uint32_t newBootVersion_ = 0;
    // The last application section received, until an activation names it.
    bool applicationReceived_ = false;
    uint16_t applicationCrc_ = 0;
    uint32_t applicationLength_ = 0;
    uint32_t newApplicationVersion_ = 0;
    std::vector<Connection*> connections_;
    int64_t restartAt_ = -1; // real milliseconds; -1 = not restarting
    bool bootUpdaterActive_ = false;
    uint32_t bootVersion_ = 0;
    int infoReplies_ = 0;
    int activations_ = 0;
};

// Writes the records of several machines as one JSON object:
// {"machines":[{"socket":..., "sections":[...], ...}]}
std::string RecordsToJson(const std::vector<const MachineEmulator*>& machines);

} // namespace fernwick
