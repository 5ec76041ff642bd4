#pragma once

// One firmware update of the connected machines, as BootProtocol::UpdateFirmware
// runs it: the section plan, the transfers in 4096-byte chunks to every machine in
// turn, the storing wait, the restarts around a boot update, and the activation
// with its completion time. The commands themselves are BootProtocol's; this
// class decides their order and keeps the update going for the machines that are
// still in it (UpdateRun): a machine that fails leaves the update with its own
// result and gets nothing more, while a failure of the update itself (the load
// files, the buffer, an absent section) ends it for all.

#include "link/BootProtocol.h"

#include <array>
#include <cstdint>
#include <string>

namespace fernwick {

class LoadFile;
class ProgressHandler;

class UpdateSequence {
public:
    // A machine that is storing and sends nothing for this long has failed.
    static constexpr int64_t kStoringSilenceLimitMilliseconds = 60000;
    // Storing a section may take two minutes plus a millisecond for every 16
    // bytes (16 KB/s, far below what the machines do); a machine still storing
    // after that has failed with the storing code, even when it keeps talking.
    static constexpr int64_t kStoringBaseLimitMilliseconds = 120000;
    static constexpr uint32_t kStoringMinimumBytesPerMillisecond = 16;
    static int64_t StoringLimitMilliseconds(uint32_t sectionLength);

    UpdateSequence(BootProtocol& protocol, ProgressHandler& handler);
    UpdateSequence(const UpdateSequence&) = delete;
    UpdateSequence& operator=(const UpdateSequence&) = delete;

    // The whole update; the result is the first failure, 0 when every machine
    // took the update.
    int Run(LoadFile* bootFile, LoadFile* mainFile, bool includeUserDisk,
            const MachineVersion* version);

    // The steps of the update. Each returns a failure of the update itself (0 when
    // there was none); the machines' own failures are in the protocol's run.
    int WriteSection(int section, LoadFile& file, float weight, bool preparing, bool bootFile);
    int TransferSection(int section, uint32_t address, LoadFile& file);
    int AwaitSectionStored(int section, LoadFile& file);
    // Waits until every machine still in the update is back, found again by its
    // identity, with `capability`; a machine that is not back in time leaves with
    // code 1.
    int WaitForRestart(int capability);
    int Activate(LoadFile& file, std::array<bool, 8> selection, int section, bool bootFile);

private:
    // The update goes on: no failure of its own, and a machine still in it.
    bool GoesOn(int result) const;
    // The machines still in the update have not all stored the section: those not
    // done leave it with the storing code.
    void TakeOutUnfinished(const std::array<bool, kMaxMachines>& done, int code);

    BootProtocol& protocol;
    ProgressHandler& handler;
    // The device path each machine was opened by when the update began.
    std::array<std::string, kMaxMachines> identities;
};

} // namespace fernwick
