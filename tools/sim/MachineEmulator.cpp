/*
 * Plays the boot loader's side of an update: takes one message at a time from the host, answers
 * with status messages, and notes what happened in a record the tests read. A message is a command
 * or, between a begin-transfer and the section's last byte, a raw chunk; receiving_ alone decides
 * which. A received section is only remembered: a later activation restarts the machine or adopts
 * the application, depending on the last section's area and on whether the boot updater is active.
 * Delayed messages wait in each connection's schedule, and record_ is shared with readers on other
 * threads through mutex_.
 */
#include "tools/sim/MachineEmulator.h"

#include "package/ByteOrder.h"
#include "package/Crc16.h"
#include "tools/fernwick-tool/Json.h"

#include "tools/sim/EmulatorConnection.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace fernwick {

namespace {

// Last part of the name SocketName builds; the same for every emulated machine, so vendor, product
// and serial must tell machines apart.
constexpr const char* kInterfaceClass = "{9d2e4c61-7a38-4b05-8e1f-c4a6b3d25f70}";
constexpr size_t kChunkSize = 4096;
// Area codes as they arrive in byte 1 of a begin-transfer block. Only these two have an effect on
// activation; sections of other areas are stored and recorded.
constexpr int kAreaApplication = 1;
constexpr int kAreaBoot = 7;

// FNV-1a with its standard 64-bit start value and prime. The XOR has to come before the
// multiplication, or the hashes no longer match those computed elsewhere. The product wraps modulo
// 2^64 by design, and empty input gives the start value.
uint64_t Fnv1a(const uint8_t* data, size_t length) {
    uint64_t hash = 0xcbf29ce484222325ULL;
    for (size_t i = 0; i < length; ++i) {
        hash = (hash ^ data[i]) * 0x100000001b3ULL;
    }
    return hash;
}

std::string Hex(const std::string& bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    for (char c : bytes) {
        // The cast to uint8_t matters where char is signed: byte 0xA5 would otherwise be negative
        // and index outside the digits. With it, the byte gives "a5".
        text.push_back(kDigits[static_cast<uint8_t>(c) >> 4]);
        text.push_back(kDigits[static_cast<uint8_t>(c) & 15]);
    }
    return text;
}

// Four bytes, highest first: 400 (0x190) becomes 00 00 01 90.
std::string Be32(uint32_t value) {
    std::string bytes(4, '\0');
    WriteBigEndian32(reinterpret_cast<uint8_t*>(bytes.data()), value);
    return bytes;
}

} // namespace

// The body reads settings_, not the parameter, which has been moved from by then.
MachineEmulator::MachineEmulator(std::string folder, MachineSettings settings)
    : folder_(std::move(folder)), settings_(std::move(settings)) {
    bootUpdaterActive_ = settings_.bootUpdaterActive;
    // The one-byte form can only express version 1 here, so it overrides whatever bootVersion the
    // settings carry.
    bootVersion_ = settings_.oneByteBootVersion ? 1 : settings_.bootVersion;
    record_.bootVersion = bootVersion_;
    record_.bootUpdaterActive = bootUpdaterActive_;
    // The AtStart values stay as set here; version and applicationVersion follow what the host
    // stores and activates, so a test can compare the two.
    record_.versionAtStart = record_.version = settings_.version;
    record_.applicationVersionAtStart = record_.applicationVersion =
        static_cast<int32_t>(settings_.applicationVersion);
}

// Stops before the members are destroyed: a std::thread that is still joinable when destroyed ends
// the program.
MachineEmulator::~MachineEmulator() {
    Stop();
}

// With the default settings this gives "usb#vid_1a2b&pid_0e18#SIM0001#" and then the interface
// class. productId brings its own "pid_" prefix, while the vendor's "vid_" is added here.
std::string MachineEmulator::SocketName() const {
    return "usb#vid_" + settings_.vendor + "&" + settings_.productId + "#" + settings_.serial +
           "#" + kInterfaceClass;
}

// Returns a copy made under the lock, so a test can look at it while the machine goes on changing
// its own.
MachineRecord MachineEmulator::Record() const {
    std::lock_guard guard(mutex_);
    return record_;
}

// How long the loop may wait: until the next scheduled message, "storing"
// message or restart; -1 when nothing is due.
int MachineEmulator::NextDueTimeout() const {
    // Any negative value means "nothing yet", so the first due time found replaces it and later
    // ones compete by min. A restart due at 5000 and a message due at 4200 give 4200; at time 4150
    // the result is 50.
    int64_t nextDue = restartAt_;
    for (const Connection* connection : connections_) {
        for (const auto& [due, message] : connection->scheduled) {
            nextDue = nextDue < 0 ? due : std::min(nextDue, due);
        }
        if (connection->storingForeverAt >= 0) {
            nextDue = nextDue < 0 ? connection->storingForeverAt
                                  : std::min(nextDue, connection->storingForeverAt);
        }
    }
    const int64_t now = NowMilliseconds();
    // A due time already past gives 0, not a negative number, which would read as "nothing is
    // due".
    return nextDue < 0 ? -1 : static_cast<int>(std::max<int64_t>(0, nextDue - now));
}

// Sends the scheduled messages that are due, and the endless "storing" message
// of a machine that never finishes storing.
void MachineEmulator::SendDueMessages() {
    for (Connection* connection : connections_) {
        auto& scheduled = connection->scheduled;
        // Looks only at the front, so entries must be queued in time order; SectionReceived adds a
        // section's messages with rising times. The clock is read again for each entry, so one
        // that falls due during the loop still goes out.
        while (!scheduled.empty() && scheduled.front().first <= NowMilliseconds()) {
            Send(*connection, scheduled.front().second);
            scheduled.erase(scheduled.begin());
        }
        if (connection->storingForeverAt >= 0 &&
            connection->storingForeverAt <= NowMilliseconds()) {
            std::string storing(kMessageSize, '\0');
            storing[0] = 7;
            WriteBigEndian32(reinterpret_cast<uint8_t*>(storing.data()) + 1, 0xFFFFFFFFu);
            Send(*connection, storing);
            // Counted from now, not from the missed due time, so a loop that was held up does not
            // send a burst to catch up.
            connection->storingForeverAt = NowMilliseconds() + 20;
        }
    }
}

// Builds the fixed 64-byte message: the status in byte 0, then up to 63 bytes of data, the rest
// zero. Longer data is cut; replacing exactly as many bytes as are copied keeps the length at 64.
void MachineEmulator::Reply(Connection& connection, uint8_t status, const std::string& data) {
    std::string message(kMessageSize, '\0');
    message[0] = static_cast<char>(status);
    message.replace(1, std::min(data.size(), kMessageSize - 1), data.substr(0, kMessageSize - 1));
    Send(connection, message);
}

// Builds the info data in the order the host reads it: version words, marker, boot version and
// state, two extra values, then the optional part. The longest form is 44 bytes (8 + 8 + 6 + 8 + 6
// + 8), so Reply cuts nothing. reportBusy only changes the answer, not bootUpdaterActive_.
std::string MachineEmulator::InfoReply(bool reportBusy) const {
    std::string data(8, '\0');
    for (int word = 0; word < 4; ++word) {
        WriteBigEndian16(reinterpret_cast<uint8_t*>(data.data()) + 2 * word,
                         settings_.version[word]);
    }
    if (!settings_.extendedInfo) {
        return data;
    }
    data += "EXTENDED";
    // The short form takes 3 bytes (1, state, 0) where the other takes 6, so everything after it
    // moves by 3. New boot code switches the short form off in Restart.
    if (bootVersion_ == 1 && settings_.oneByteBootVersion) {
        data.push_back(1);
        data.push_back(bootUpdaterActive_ || reportBusy ? 1 : 0);
        data.push_back(0); // the layout byte; the one-byte form needs it to be 0
    } else {
        data += Be32(bootVersion_);
        data.push_back(bootUpdaterActive_ || reportBusy ? 1 : 0);
        data.push_back(static_cast<char>(settings_.diskLayout == 2 ? 2 : 1));
    }
    data += Be32(settings_.extra1) + Be32(settings_.extra2);
    if (settings_.moreInfo) {
        data += "MORE-";
        data.push_back(settings_.infoRevision);
        // Only revision 'a' and later carry the two disk lengths; an earlier character ends the
        // data right after itself.
        if (settings_.infoRevision >= 'a') {
            data += Be32(settings_.systemDiskLength) + Be32(settings_.userDiskLength);
        }
    }
    return data;
}

// The announced length has arrived: the section is stored, with status 2, the
// storing messages and status 3 as the machine's boot loader sends them.
void MachineEmulator::SectionReceived(Connection& connection) {
    // Cleared before anything else, so that the host's next message is read as a command, even
    // while storing messages are still waiting to be sent.
    receiving_ = false;
    current_.crc = Crc16Update(currentBytes_.data(), currentBytes_.size(), 0);
    current_.hash = Fnv1a(currentBytes_.data(), currentBytes_.size());
    // Activate decides by this area what the activation means, so the order in which sections
    // arrive matters.
    lastArea_ = current_.area;
    // The boot version is the 4 bytes at offset 512, hence at least 516 bytes. It takes effect
    // only when Restart runs after the activation.
    if (current_.area == kAreaBoot && currentBytes_.size() >= 516) {
        newBootVersion_ = ReadBigEndian32(currentBytes_.data() + 512);
    }
    // An application carries its version at offset 16; the machine runs it (and
    // reports it) once an activation names this section.
    if (current_.area == kAreaApplication) {
        applicationReceived_ = currentBytes_.size() >= 20;
        // Kept to compare with the activation table: AdoptApplication accepts the section only
        // when both CRC and length agree.
        applicationCrc_ = current_.crc;
        applicationLength_ = current_.length;
        newApplicationVersion_ =
            applicationReceived_ ? ReadBigEndian32(currentBytes_.data() + 16) : 0;
    }
    {
        std::lock_guard guard(mutex_);
        record_.sections.push_back(current_);
    }
    Reply(connection, 2);
    const MachineSettings::FailAt& failAt = settings_.failAt;
    if (failAt.point == MachineSettings::FailAt::Point::Storing &&
        (failAt.area < 0 || failAt.area == current_.area)) {
        FailHere(connection, "storing of area " + std::to_string(current_.area));
        return;
    }
    if (settings_.storingForever) {
        connection.storingForeverAt = NowMilliseconds();
        return;
    }
    // A negative setting counts as 0: no progress messages, just the final status 3.
    const int count = std::max(settings_.storingMessages, 0);
    const int64_t start = NowMilliseconds();
    for (int i = 0; i < count; ++i) {
        std::string progress(kMessageSize, '\0');
        progress[0] = static_cast<char>(settings_.status5WhileStoring ? 5 : 7);
        // Each message carries an equal share, not a running total: a section of 40960 bytes and 4
        // messages give 10240 each. The division drops any remainder.
        WriteBigEndian32(reinterpret_cast<uint8_t*>(progress.data()) + 1,
                         count > 0 ? current_.length / static_cast<uint32_t>(count) : 0);
        // Spreads the messages evenly inside the storing time: 4 messages over 1000 ms are due at
        // 200, 400, 600 and 800 ms, and status 3 at 1000. Dividing by count + 1 keeps them ahead
        // of status 3; with a storing time of 0 all are due at once and the queue order alone
        // keeps them apart.
        connection.scheduled.emplace_back(
            start + settings_.storingMilliseconds * (i + 1) / (count + 1), progress);
    }
    std::string doneMessage(kMessageSize, '\0');
    doneMessage[0] = 3;
    connection.scheduled.emplace_back(start + settings_.storingMilliseconds, doneMessage);
}

// Chunks carry no mark of their own, so while a section is being received even a message that
// looks like a command is taken as its data. A silent machine drops everything, unrecorded.
void MachineEmulator::Handle(Connection& connection, const std::string& message) {
    if (silent_) {
        return;
    }
    if (receiving_) {
        HandleChunk(connection, message);
    } else {
        HandleCommand(connection, message);
    }
}

// A chunk of the section being received, or the moment a fault setting makes the
// machine fall silent or go away.
void MachineEmulator::HandleChunk(Connection& connection, const std::string& message) {
    // Counts this chunk before the limits are tested, so a limit of 2 lets two chunks be answered
    // and strikes on the third. BeginSection sets the count back to 0, so the limits apply to each
    // section separately.
    ++chunksSeen_;
    if (settings_.disconnectAfterChunks >= 0 && chunksSeen_ > settings_.disconnectAfterChunks) {
        // Gone for good: no socket, no connection.
        Unlisten();
        for (Connection* open : connections_) {
            Disconnect(*open);
        }
        silent_ = true;
        return;
    }
    if (settings_.silentAfterChunks >= 0 && chunksSeen_ > settings_.silentAfterChunks) {
        silent_ = true;
        return;
    }
    const MachineSettings::FailAt& failAt = settings_.failAt;
    if (failAt.point == MachineSettings::FailAt::Point::Transfer &&
        (failAt.area < 0 || failAt.area == current_.area) && chunksSeen_ > failAt.afterChunks) {
        FailHere(connection, "transfer of area " + std::to_string(current_.area) + " after " +
                                 std::to_string(failAt.afterChunks) + " chunks");
        return;
    }
    ++current_.chunks;
    // A boot loader takes whole 4096-byte chunks; only a section's last may be
    // shorter.
    if (message.size() < kChunkSize && current_.bytesReceived + message.size() < current_.length) {
        {
            std::lock_guard guard(mutex_);
            record_.faults.push_back("chunk " + std::to_string(current_.chunks) + " of area " +
                                     std::to_string(current_.area) + " has " +
                                     std::to_string(message.size()) + " bytes");
        }
        receiving_ = false;
        Reply(connection, 0xFF);
        return;
    }
    // A last chunk may be padded to full size. For a length of 10000 the third 4096-byte chunk
    // adds only 1808 bytes here, while bytesReceived goes to 12288; CRC and hash thus cover the
    // announced length only.
    const size_t wanted =
        current_.length > currentBytes_.size() ? current_.length - currentBytes_.size() : 0;
    currentBytes_.insert(currentBytes_.end(), message.begin(),
                         message.begin() + std::min(wanted, message.size()));
    current_.bytesReceived += message.size();
    // The last chunk is acknowledged like the others; SectionReceived then sends its status 2 as a
    // separate message.
    Reply(connection, 6);
    if (current_.bytesReceived < current_.length) {
        return;
    }
    SectionReceived(connection);
}

// A command block: recorded, then answered with the status a fault setting
// forces, with 0xFF when it is short or unknown, or by its opcode.
void MachineEmulator::HandleCommand(Connection& connection, const std::string& message) {
    const auto opcode = static_cast<uint8_t>(message[0]);
    const auto* bytes = reinterpret_cast<const uint8_t*>(message.data());
    // RecordCommand reads parameters behind the opcode, so only full blocks get there. It comes
    // before the forced status, so a command answered wrongly on purpose is still in the record.
    if (message.size() >= kMessageSize) {
        RecordCommand(bytes);
    }
    // Returns before the command acts: a forced status leaves the machine's state as it was, and a
    // forced info reply does not use up a busy attempt. It applies to short messages too.
    if (const auto wrong = settings_.wrongStatus.find(opcode);
        wrong != settings_.wrongStatus.end()) {
        Reply(connection, static_cast<uint8_t>(wrong->second));
        return;
    }
    if (message.size() < kMessageSize) {
        Reply(connection, 0xFF);
        return;
    }
    switch (opcode) {
    case 0xBB: {
        // With busyAttempts 2, the first two replies claim an active boot updater and the third
        // tells the real state. The count runs on across restarts.
        const bool busy = infoReplies_ < settings_.busyAttempts;
        ++infoReplies_;
        Reply(connection, 8, InfoReply(busy));
        break;
    }
    case 0xEE:
        Reply(connection, 11, Be32(settings_.applicationVersion));
        break;
    case 0x99:
        SetTransferMode(connection, bytes);
        break;
    case 0xCC:
        StoreVersionWords(connection, bytes);
        break;
    case 0xDD:
        // The setting alone decides the answer; the words the host sent are recorded but not
        // compared with the machine's version.
        if (settings_.checkVersion == "fail") {
            Reply(connection, 0xFF);
        } else {
            Reply(connection, 10, std::string(1, settings_.checkVersion == "refuse" ? 0 : 1));
        }
        break;
    case 0x55:
        BeginSection(connection, bytes);
        break;
    case 0x77:
        Activate(connection, message);
        break;
    default:
        Reply(connection, 0xFF);
        break;
    }
}

// Only noted, for the tests: chunks are handled alike in both modes. Any byte other than 2 counts
// as mode 1, and a restart puts the mode back to 1.
void MachineEmulator::SetTransferMode(Connection& connection, const uint8_t* block) {
    const bool accepted = !settings_.refuseTransferMode;
    if (accepted) {
        std::lock_guard guard(mutex_);
        record_.transferMode = block[1] == 2 ? 2 : 1;
    }
    Reply(connection, 12, std::string(1, accepted ? 1 : 0));
}

void MachineEmulator::StoreVersionWords(Connection& connection, const uint8_t* block) {
    const bool accepted = !settings_.refuseVersionWords;
    if (accepted) {
        const std::array<uint16_t, 4> words = WordsOf(block + 1);
        // Info replies are built from settings_.version, so the new words show in the next one;
        // record_ gets its own copy for the tests.
        settings_.version = words;
        std::lock_guard guard(mutex_);
        record_.versionWordsStored.push_back(words);
        record_.version = words;
    }
    Reply(connection, 9, std::string(1, accepted ? 1 : 0));
}

// Block layout: opcode, area in byte 1, address in bytes 2 to 5, length in bytes 6 to 9, both
// big-endian. From here on, messages are chunks until the length is reached or the transfer is
// refused.
void MachineEmulator::BeginSection(Connection& connection, const uint8_t* block) {
    receiving_ = true;
    chunksSeen_ = 0;
    current_ = ReceivedSection{};
    current_.area = block[1];
    current_.address = ReadBigEndian32(block + 2);
    current_.length = ReadBigEndian32(block + 6);
    currentBytes_.clear();
    currentBytes_.reserve(current_.length);
    Reply(connection, 1);
    // No chunk would ever come to complete it, and the next command would be taken for one.
    if (current_.length == 0) {
        // Nothing to come: the empty section is stored at once.
        SectionReceived(connection);
    }
}

void MachineEmulator::Activate(Connection& connection, const std::string& message) {
    {
        std::lock_guard guard(mutex_);
        // The 60 bytes after the opcode, as 120 digits; noted first, so that an activation made to
        // fail is in the record as well.
        record_.activations.push_back(Hex(message.substr(1, 60)));
    }
    ++activations_;
    const MachineSettings::FailAt& failAt = settings_.failAt;
    if (failAt.point == MachineSettings::FailAt::Point::Activation &&
        activations_ == failAt.count) {
        FailHere(connection, "activation " + std::to_string(activations_));
        return;
    }
    // Has to go out before Restart, which ends the connection.
    Reply(connection, 4);
    const auto* block = reinterpret_cast<const uint8_t*>(message.data());
    // The same area code means two things: outside the boot updater an application section is the
    // preparation image, inside it the real application. Clearing applicationReceived_ keeps a
    // later activation from adopting the preparation image.
    if (lastArea_ == kAreaApplication && !bootUpdaterActive_) {
        // The preparation image: it runs as the boot updater and is never the
        // machine's application.
        applicationReceived_ = false;
        Restart(true, false);
    } else if (lastArea_ == kAreaBoot && bootUpdaterActive_) {
        Restart(false, true);
    } else {
        // Skips the opcode; the table starts at byte 1. This case involves no restart, so the
        // connection stays open.
        AdoptApplication(block + 1);
    }
}

// Reads 8 bytes as four big-endian words: 00 04 00 0C 00 00 00 00 is 4.12.0.0. The caller must
// have checked that they are there.
std::array<uint16_t, 4> MachineEmulator::WordsOf(const uint8_t* parameters) {
    std::array<uint16_t, 4> words{};
    for (int word = 0; word < 4; ++word) {
        words[word] = ReadBigEndian16(parameters + 2 * word);
    }
    return words;
}

// Keeps a command block in the record, in words.
void MachineEmulator::RecordCommand(const uint8_t* block) {
    const auto wordsText = [](const std::array<uint16_t, 4>& words) {
        return std::to_string(words[0]) + "." + std::to_string(words[1]) + "." +
               std::to_string(words[2]) + "." + std::to_string(words[3]);
    };
    std::string command;
    switch (block[0]) {
    case 0xBB:
        command = "info";
        break;
    case 0xEE:
        command = "application-version";
        break;
    case 0x99:
        command = "transfer-mode " + std::to_string(block[1] == 2 ? 2 : 1);
        break;
    case 0xCC:
        command = "write-version " + wordsText(WordsOf(block + 1));
        break;
    case 0xDD:
        command = "check-version " + wordsText(WordsOf(block + 1));
        break;
    case 0x55:
        command = "begin-transfer " + std::to_string(block[1]);
        break;
    case 0x77:
        command = "activate";
        break;
    default:
        command = "unknown " + std::to_string(block[0]);
        break;
    }
    // One lock for both lists, so a reader never sees a version check among the commands without
    // its words.
    std::lock_guard guard(mutex_);
    record_.commands.push_back(std::move(command));
    if (block[0] == 0xDD) {
        record_.versionWordsChecked.push_back(WordsOf(block + 1));
    }
}

// The activation table's first entry is the application's (CRC, address, length):
// when it names the application section received, that application is the
// machine's from now on and its version is what the machine reports.
void MachineEmulator::AdoptApplication(const uint8_t* activationTable) {
    // The CRC is at offset 0 and the length at offset 6; the address between them is not compared.
    // On a mismatch nothing changes, though the host has already had its status 4.
    if (!applicationReceived_ || ReadBigEndian16(activationTable) != applicationCrc_ ||
        ReadBigEndian32(activationTable + 6) != applicationLength_) {
        return;
    }
    // A section is adopted once; repeating the same activation changes nothing more.
    applicationReceived_ = false;
    settings_.applicationVersion = newApplicationVersion_;
    std::lock_guard guard(mutex_);
    record_.applicationVersion = static_cast<int32_t>(newApplicationVersion_);
}

// After the preparation image the machine comes back in its boot updater; after
// new boot code it leaves the boot updater with the boot version it received.
void MachineEmulator::Restart(bool intoBootUpdater, bool fromBootCode) {
    // The listener goes first, so a host that sees its connection end finds nothing to reopen
    // until the restart time has passed.
    Unlisten();
    for (Connection* connection : connections_) {
        Disconnect(*connection);
        // Storing messages still waiting belong to the time before the restart, and would keep
        // waking the loop through NextDueTimeout.
        connection->scheduled.clear();
        connection->storingForeverAt = -1;
    }
    if (intoBootUpdater) {
        bootUpdaterActive_ = true;
    }
    if (fromBootCode) {
        bootUpdaterActive_ = false;
        bootVersion_ = newBootVersion_;
        settings_.oneByteBootVersion = false;
    }
    // Without this, an activation sent after the restart would be judged by the old section and
    // could restart the machine again.
    lastArea_ = 0;
    {
        std::lock_guard guard(mutex_);
        ++record_.restarts;
        record_.transferMode = 1;
        record_.bootVersion = bootVersion_;
        record_.bootUpdaterActive = bootUpdaterActive_;
    }
    // Compared after the count went up, so a count of 1 means the first restart.
    const MachineSettings::FailAt& failAt = settings_.failAt;
    const bool staysAway =
        failAt.point == MachineSettings::FailAt::Point::Restart && record_.restarts == failAt.count;
    if (staysAway) {
        std::lock_guard guard(mutex_);
        record_.failedAt = "restart " + std::to_string(failAt.count);
    }
    if (!settings_.neverReturnAfterRestart && !staysAway) {
        // Only this due time brings the machine back; when it is not set, restartAt_ keeps its
        // value and no return is scheduled.
        restartAt_ = NowMilliseconds() + settings_.restartMilliseconds;
    }
}

// Notes the place, then fails as the setting says. Callers return right after it, so the normal
// answer to that step is not sent.
void MachineEmulator::FailHere(Connection& connection, const std::string& where) {
    {
        std::lock_guard guard(mutex_);
        record_.failedAt = where;
    }
    switch (settings_.failAt.how) {
    case MachineSettings::FailAt::How::Refuse:
        // Answers, but not with what was asked for; it keeps answering afterwards.
        Reply(connection, 5);
        // Ends the transfer, so the host's next message is read as a command and the update can be
        // tried again.
        receiving_ = false;
        return;
    case MachineSettings::FailAt::How::Disconnect:
        // Gone for good: no socket, no connection.
        Unlisten();
        for (Connection* open : connections_) {
            Disconnect(*open);
        }
        break;
    case MachineSettings::FailAt::How::Silent:
        break;
    }
    silent_ = true;
}

// Takes one copy of each machine's record, so all the values of a machine come from the same
// moment even while it runs.
std::string RecordsToJson(const std::vector<const MachineEmulator*>& machines) {
    JsonWriter json;
    json.BeginObject().BeginArray("machines");
    for (const MachineEmulator* machine : machines) {
        const MachineRecord record = machine->Record();
        json.BeginObject().Value("socket", machine->SocketName()).BeginArray("commands");
        for (const std::string& command : record.commands) {
            json.Value("", command);
        }
        json.EndArray().BeginArray("sections");
        for (const ReceivedSection& section : record.sections) {
            char hash[24];
            // Written as text of 16 digits, leading zeros kept: many JSON readers hold numbers as
            // doubles, which are exact only up to 2^53.
            std::snprintf(hash, sizeof hash, "%016llx",
                          static_cast<unsigned long long>(section.hash));
            json.BeginObject()
                .Value("area", section.area)
                .Value("address", section.address)
                .Value("length", section.length)
                .Value("bytesReceived", static_cast<int64_t>(section.bytesReceived))
                .Value("chunks", section.chunks)
                .Value("crc", static_cast<uint32_t>(section.crc))
                .Value("hash", hash)
                .EndObject();
        }
        json.EndArray();
        const auto words = [&json](const char* key, const std::array<uint16_t, 4>& list) {
            json.BeginArray(key);
            for (uint16_t word : list) {
                json.Value("", static_cast<int>(word));
            }
            json.EndArray();
        };
        // Writes an array of arrays, one inner array of four numbers for each version the host
        // sent.
        const auto wordLists = [&json, &words](const char* key, const auto& lists) {
            json.BeginArray(key);
            for (const auto& list : lists) {
                words("", list);
            }
            json.EndArray();
        };
        wordLists("versionWordsStored", record.versionWordsStored);
        words("versionAtStart", record.versionAtStart);
        words("version", record.version);
        wordLists("versionWordsChecked", record.versionWordsChecked);
        json.BeginArray("faults");
        for (const std::string& fault : record.faults) {
            json.Value("", fault);
        }
        json.EndArray().Value("failedAt", record.failedAt).BeginArray("activations");
        for (const std::string& table : record.activations) {
            json.Value("", table);
        }
        json.EndArray()
            .Value("transferMode", record.transferMode)
            .Value("restarts", record.restarts)
            .Value("bootVersion", record.bootVersion)
            .Value("bootUpdaterActive", record.bootUpdaterActive)
            .Value("applicationVersionAtStart",
                   static_cast<int64_t>(record.applicationVersionAtStart))
            .Value("applicationVersion", static_cast<int64_t>(record.applicationVersion))
            .EndObject();
    }
    json.EndArray().EndObject();
    return json.Text();
}

} // namespace fernwick
