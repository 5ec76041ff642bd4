/*
 * Keeps the counts of a production run and turns them into text and a history entry. The two Add
 * calls replace the last pass's result, and a batch also raises the totals, while Lines,
 * ClosingLine and Run only read that state. StartRun comes before ClosingLine and Run, because
 * both work from the start times it stores.
 */
#include "flow/ProductionTally.h"

#include "text/LocalizedStrings.h"
#include "text/StringIds.h"
#include "text/TextArguments.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace fernwick {

namespace {

WideString Number(int value) {
    return WideFromUtf8(std::to_string(value));
}

} // namespace

void ProductionTally::AddBatch(int updated, int failed) {
    // A negative count becomes 0, so the totals never shrink. After AddBatch(2, 0) and AddBatch(3,
    // 1) the last result is Failed, with 2 batches, 5 machines updated and 1 failed.
    lastUpdated = std::max(updated, 0);
    lastFailed = std::max(failed, 0);
    last = lastFailed == 0 ? Last::Updated : Last::Failed;
    ++batches;
    machinesUpdated += lastUpdated;
    machinesFailed += lastFailed;
}

void ProductionTally::AddPassWithoutMachines() {
    // The totals stay as they are, so Lines still reports earlier batches below the message that
    // no machine was found.
    last = Last::NoMachine;
    lastUpdated = 0;
    lastFailed = 0;
}

std::vector<WideString> ProductionTally::Lines() const {
    std::vector<WideString> lines;
    switch (last) {
    case Last::None:
        return lines;
    case Last::Updated:
    case Last::Failed:
        lines.push_back(FillArguments(
            LoadLocalizedString(last == Last::Updated ? kStrLastBatchUpdated : kStrLastBatchFailed),
            {Number(lastUpdated), Number(lastFailed)}));
        break;
    case Last::NoMachine:
        lines.push_back(LoadLocalizedString(kStrLastPassWithoutMachines));
        break;
    }
    // Tests the batch count, not the last result: a first pass without machines gives one line,
    // the same pass after a batch gives two.
    if (batches > 0) {
        lines.push_back(
            FillArguments(LoadLocalizedString(kStrSinceStart),
                          {Number(batches), Number(machinesUpdated), Number(machinesFailed)}));
    }
    return lines;
}

void ProductionTally::StartRun(int64_t clockMilliseconds, int64_t wallMilliseconds) {
    if (!runStarted) {
        runStarted = true;
        runStartClock = clockMilliseconds;
        runStartWall = wallMilliseconds;
    }
}

WideString ProductionTally::ClosingLine(int64_t clockMilliseconds) const {
    // The time as h:mm:ss, read alike in every language.
    const int64_t seconds = std::max<int64_t>(clockMilliseconds - runStartClock, 0) / 1000;
    char time[32];
    // Parts of a second are dropped: 3725999 ms is 3725 s and gives 1:02:05. Hours are not wrapped
    // into days.
    std::snprintf(time, sizeof time, "%lld:%02d:%02d", static_cast<long long>(seconds / 3600),
                  static_cast<int>(seconds / 60 % 60), static_cast<int>(seconds % 60));
    return FillArguments(
        LoadLocalizedString(kStrProductionClosing),
        {Number(batches), Number(machinesUpdated), Number(machinesFailed), WideFromUtf8(time)});
}

ProductionRun ProductionTally::Run(int64_t wallMilliseconds) const {
    // The wall clock can be set back during a run, so the end is never put before the start.
    return ProductionRun{runStartWall, std::max(wallMilliseconds, runStartWall), batches,
                         machinesUpdated, machinesFailed};
}

} // namespace fernwick
