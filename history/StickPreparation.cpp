/*
 * Builds the history entry of one stick preparation from its settings, the write report and the
 * result. Facts that are not known or not confirmed are written as null, so a reader can tell them
 * from real values.
 */
#include "history/StickPreparation.h"

#include "history/UpdateHistory.h"

namespace fernwick {

namespace {

// Keeps an empty text from being stored as if it were a known value.
nlohmann::json TextOrNull(const std::string& text) {
    return text.empty() ? nlohmann::json(nullptr) : nlohmann::json(text);
}

} // namespace

nlohmann::json StickPreparationEntry(const StickPreparation& preparation) {
    const StickWriteReport& report = preparation.report;
    // This flag governs three members: without a passed read back, the size and checksum are null
    // even if the report holds values for them.
    const bool readBack = report.readBackPassed;
    return {{"format", kHistoryFormat},
            {"kind", "stick"},
            {"mode", preparation.mode},
            {"started", HistoryTime(preparation.started)},
            {"ended", HistoryTime(preparation.ended)},
            {"drive",
             {{"mountPoint", TextOrNull(preparation.mountPoint)},
              {"device", TextOrNull(preparation.device)}}},
            {"file",
             {{"name", preparation.fileName},
              {"size", readBack ? nlohmann::json(report.size) : nlohmann::json(nullptr)},
              {"sha256", readBack ? TextOrNull(report.sha256) : nlohmann::json(nullptr)}}},
            {"sections", report.sections},
            {"readBackPassed", readBack},
            {"removed", preparation.removed},
            {"package", preparation.package},
            {"result",
             {{"ok", preparation.ok},
              {"problem",
               preparation.ok ? nlohmann::json(nullptr) : nlohmann::json(preparation.problem)}}}};
}

} // namespace fernwick
