#pragma once

// The update history: one JSON object per line in
// $XDG_STATE_HOME/fernwick/history.jsonl (default ~/.local/state/fernwick/), one
// line per machine updated over the cable, one per stick file prepared and one
// per production run. A line
// is appended whole or not at all and synced; the file is created readable by its
// owner only, and anything but a regular file in its place is refused (without
// waiting on it). Reading skips a damaged line, a line of a newer format, a line
// over kLongestHistoryLine bytes and one nested deeper than an entry ever is, so
// that nothing in the file can stop a later run.
//
// Every entry has "format" (1), "kind" ("cable", "stick" or "run"), "mode" ("wizard",
// "production" or "tool"), and "started" and "ended" as UTC times
// ("2026-12-15T09:30:00.000Z").

#include "platform/os/Outcome.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace fernwick {

constexpr int kHistoryFormat = 1;
// Longer lines are skipped as damaged without being read into memory whole.
constexpr size_t kLongestHistoryLine = 64 * 1024;

// The history file: $XDG_STATE_HOME when set to an absolute path, else
// $HOME/.local/state; empty when neither is known.
std::string HistoryFilePath();

// Appends one entry as one line; a failure says which folder or file could not
// be made or written, and why (then the file is as it was). The entry is a JSON
// object.
Outcome AppendHistoryEntry(const std::string& path, const nlohmann::json& entry);

// How much of the history a read keeps in memory, whatever the file's size: the
// newest entries, no more than `entries` of them and no more than `bytes` of
// their lines.
struct HistoryReadLimit {
    size_t entries = 100000;
    size_t bytes = 32 << 20;
};

// The newest entries of the history file, within `limit`, in file order. Lines
// that are not a JSON object of a known kind and format are skipped; `skipped`
// (optional) counts them, `omitted` (optional) the older entries left out for the
// limit. A missing file is an empty history; a failure only when it exists and
// cannot be read (not a regular file, or a read error part way).
Outcome ReadHistory(const std::string& path, std::vector<nlohmann::json>& entries,
                    int* skipped = nullptr, int* omitted = nullptr, HistoryReadLimit limit = {});

// A UTC time as the history writes it, from milliseconds since 1970.
std::string HistoryTime(int64_t unixMilliseconds);
// The current time since 1970 in milliseconds (the wall clock: the history tells
// when something happened, the platform clock only how long to wait).
int64_t HistoryNow();

// One line of text for an entry, for `fernwick-tool history`.
std::string HistoryLine(const nlohmann::json& entry);

} // namespace fernwick
