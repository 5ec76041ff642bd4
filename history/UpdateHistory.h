#pragma once

// The update history: one JSON object per line in
// $XDG_STATE_HOME/fernwick/history.jsonl (default ~/.local/state/fernwick/), one
// line per machine updated over the cable and one per stick file prepared. A line
// is appended with one write and synced; the file is created readable by its
// owner only. Reading skips a damaged line, and a line of a newer format, so that
// nothing in the file can stop a later run.
//
// Every entry has "format" (1), "kind" ("cable" or "stick"), "mode" ("wizard",
// "production" or "tool"), and "started" and "ended" as UTC times
// ("2026-12-15T09:30:00.000Z").

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace fernwick {

constexpr int kHistoryFormat = 1;

// The history file: $XDG_STATE_HOME when set to an absolute path, else
// $HOME/.local/state; empty when neither is known.
std::string HistoryFilePath();

// Appends one entry as one line; false with the reason when the folder or the
// file cannot be made or written. The entry is a JSON object.
bool AppendHistoryEntry(const std::string& path, const nlohmann::json& entry, std::string& problem);

// The entries of the history file in file order. Lines that are not a JSON object
// of a known kind and format are skipped; `skipped` (optional) counts them. A
// missing file is an empty history; false only when it exists and cannot be read.
bool ReadHistory(const std::string& path, std::vector<nlohmann::json>& entries,
                 int* skipped = nullptr, std::string* problem = nullptr);

// A UTC time as the history writes it, from milliseconds since 1970.
std::string HistoryTime(int64_t unixMilliseconds);
// The current time since 1970 in milliseconds (the wall clock: the history tells
// when something happened, the platform clock only how long to wait).
int64_t HistoryNow();

// One line of text for an entry, for `fernwick-tool history`.
std::string HistoryLine(const nlohmann::json& entry);

} // namespace fernwick
