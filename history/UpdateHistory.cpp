/*
 * Writes the update history as lines of JSON, reads it back and turns entries into text. An append
 * makes the folders, dumps the entry to one line and hands it to the file layer, which does the
 * locking. A read takes chunks, joins them into lines, checks each line's nesting before parsing
 * it, and keeps the newest entries within a limit. The text side trusts no member's presence or
 * type: what is missing or of the wrong type becomes a dash, a question mark, an empty text or the
 * less favourable result.
 */
#include "history/UpdateHistory.h"

#include "history/HistoryFile.h"
#include "platform/os/PathText.h"
#include "platform/os/UserFolders.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <deque>
#include <string_view>

namespace fernwick {

namespace {

// Null when the member is missing, and also when `object` is no JSON object, since find then gives
// end. The pointer refers into `object` and is good only while that lives unchanged.
const nlohmann::json* Member(const nlohmann::json& object, const char* name) {
    const auto found = object.find(name);
    return found == object.end() ? nullptr : &*found;
}

// A missing member, one of another type and an empty string look the same to the caller.
std::string Text(const nlohmann::json& object, const char* name) {
    const nlohmann::json* value = Member(object, name);
    return value != nullptr && value->is_string() ? value->get<std::string>() : std::string();
}

std::string Words(const nlohmann::json* words) {
    if (words == nullptr || !words->is_array() || words->size() != 4) {
        return "-";
    }
    std::string text;
    for (const auto& word : *words) {
        text += (text.empty() ? "" : ".") +
                (word.is_number_integer() ? std::to_string(word.get<int64_t>()) : "-");
    }
    return text;
}

std::string Number(const nlohmann::json* value) {
    return value != nullptr && value->is_number_integer() ? std::to_string(value->get<int64_t>())
                                                          : "-";
}

// "what version words, application, boot": what a machine had or a package brings.
std::string Versions(const nlohmann::json& side) {
    if (!side.is_object()) {
        return "-";
    }
    return Words(Member(side, "versionWords")) + " app " +
           Number(Member(side, "applicationVersion")) + " boot " +
           Number(Member(side, "bootVersion"));
}

// The package's product code, "-" when it is not known.
std::string ProductOf(const nlohmann::json* package) {
    const std::string product =
        package != nullptr && package->is_object() ? Text(*package, "product") : std::string();
    return product.empty() ? "-" : product;
}

// "2026-12-15 09:30:00" from the history's time text.
std::string ShortTime(const std::string& time) {
    std::string shown = time.substr(0, 19);
    if (shown.size() > 10 && shown[10] == 'T') {
        shown[10] = ' ';
    }
    return shown;
}

std::string CableLine(const nlohmann::json& entry) {
    const nlohmann::json empty = nlohmann::json::object();
    const nlohmann::json* machine = Member(entry, "machine");
    const nlohmann::json* package = Member(entry, "package");
    const nlohmann::json* result = Member(entry, "result");
    const nlohmann::json& machineSide = machine != nullptr ? *machine : empty;
    // The machine by the name the wizard showed it by; older entries have only the path.
    const std::string name = Text(machineSide, "name");
    std::string line = (name.empty() ? Text(machineSide, "path") : name) + "  " +
                       Versions(machineSide) + " -> " +
                       Versions(package != nullptr ? *package : empty);
    line += "  " + ProductOf(package);
    // A result of the wrong type is treated as a missing one, which ends below as "failed: ? (-)".
    if (result != nullptr && !result->is_object()) {
        result = nullptr;
    }
    const nlohmann::json* code = result != nullptr ? Member(*result, "code") : nullptr;
    const nlohmann::json* here = result != nullptr ? Member(*result, "failedHere") : nullptr;
    // Only an integer 0 counts as success; an entry with no code is shown as failed, not as ok.
    if (code != nullptr && code->is_number_integer() && code->get<int64_t>() == 0) {
        line += "  ok";
    } else {
        // A machine the update ended for without a failure of its own: the update
        // itself failed (in entries before each machine had its own result, the
        // batch failed on another machine).
        const bool stopped = here != nullptr && here->is_boolean() && !here->get<bool>();
        // "stopped" needs an explicit false in "failedHere"; when that member is missing the
        // machine counts as failed. Code 12 with the meaning "no answer" reads "failed: no answer
        // (12)".
        line += std::string(stopped ? "  stopped: " : "  failed: ") +
                (result != nullptr ? Text(*result, "meaning") : std::string("?")) + " (" +
                Number(code) + ")";
    }
    return line;
}

// A production run's totals.
std::string RunLine(const nlohmann::json& entry) {
    // Unlike Number, a missing total is shown as "?", so it cannot be taken for a count of 0.
    const auto number = [&](const char* name) {
        const nlohmann::json* value = Member(entry, name);
        return value != nullptr && value->is_number_integer()
                   ? std::to_string(value->get<int64_t>())
                   : std::string("?");
    };
    return "batches " + number("batches") + ", machines updated " + number("machinesUpdated") +
           ", failed " + number("machinesFailed");
}

std::string StickLine(const nlohmann::json& entry) {
    const nlohmann::json empty = nlohmann::json::object();
    const nlohmann::json* drive = Member(entry, "drive");
    const nlohmann::json* file = Member(entry, "file");
    const nlohmann::json& fileSide = file != nullptr && file->is_object() ? *file : empty;
    std::string line = (drive != nullptr && drive->is_object() ? Text(*drive, "mountPoint") : "") +
                       Text(fileSide, "name") + "  " + Number(Member(fileSide, "size")) + " bytes";
    if (const nlohmann::json* sections = Member(entry, "sections");
        sections != nullptr && sections->is_array()) {
        std::string list;
        for (const auto& section : *sections) {
            // [1,3] becomes "1,3"; the comma goes in once the list has text, and Number never
            // returns an empty one.
            list += (list.empty() ? "" : ",") + Number(&section);
        }
        line += "  sections " + list;
    }
    const nlohmann::json* passed = Member(entry, "readBackPassed");
    // Claims a read back only for a boolean true; a missing or odd value is shown as not read
    // back.
    line += passed != nullptr && passed->is_boolean() && passed->get<bool>() ? "  read back ok"
                                                                             : "  not read back";
    if (const nlohmann::json* removed = Member(entry, "removed");
        removed != nullptr && removed->is_array() && !removed->empty()) {
        line += "  removed " + std::to_string(removed->size()) + " older";
    }
    line += "  " + ProductOf(Member(entry, "package"));
    const nlohmann::json* result = Member(entry, "result");
    const nlohmann::json* ok =
        result != nullptr && result->is_object() ? Member(*result, "ok") : nullptr;
    // The same strictness as for the read back: without a boolean true the line says "failed",
    // with "?" as the problem when there is no result object.
    if (ok != nullptr && ok->is_boolean() && ok->get<bool>()) {
        line += "  ok";
    } else {
        line += "  failed: " + (result != nullptr && result->is_object() ? Text(*result, "problem")
                                                                         : std::string("?"));
    }
    return line;
}

// Nesting deeper than this is refused: no entry comes near it, and printing a
// deeper one could exhaust the stack.
constexpr int kDeepestNesting = 32;

// Whether the brackets of a JSON text nest no deeper than kDeepestNesting (a
// cheap look before parsing; strings are stepped over).
bool ShallowEnough(std::string_view text) {
    // Counts both kinds of bracket together and does not check that they match; the parser rejects
    // those that don't.
    int depth = 0;
    bool inString = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\') {
                // Steps over the escaped character, so that the quote in \" does not end the
                // string and brackets after it are not counted.
                ++i;
            } else if (c == '"') {
                inString = false;
            }
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            // The 32nd open bracket still passes and the 33rd refuses the line, before the parser
            // builds anything from it.
            if (++depth > kDeepestNesting) {
                return false;
            }
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return true;
}

// The entry of one line; a discarded value when the line is no entry this
// version knows.
nlohmann::json ParseEntry(std::string_view line) {
    if (!ShallowEnough(line)) {
        return nlohmann::json(nlohmann::json::value_t::discarded);
    }
    // The last argument turns exceptions off: bad JSON gives a discarded value, which is no
    // object, so `format` stays null and the line is refused like an unknown one.
    nlohmann::json entry = nlohmann::json::parse(line, nullptr, false);
    const nlohmann::json* format = entry.is_object() ? Member(entry, "format") : nullptr;
    const std::string kind = entry.is_object() ? Text(entry, "kind") : std::string();
    // The format must match exactly, so a line of a newer format is skipped, not half understood.
    // A start time is required because HistoryLine begins with it.
    const bool known = format != nullptr && format->is_number_integer() &&
                       format->get<int64_t>() == kHistoryFormat &&
                       (kind == "cable" || kind == "stick" || kind == "run") &&
                       !Text(entry, "started").empty();
    return known ? entry : nlohmann::json(nlohmann::json::value_t::discarded);
}

// Reads the entries of the history file, a line at a time; a line longer than
// kLongestHistoryLine is skipped without being held whole, and counted as damaged.
// Only the newest entries within `limit` are kept; the older ones are counted.
bool ReadEntries(const std::string& path, std::vector<nlohmann::json>& entries, int& damaged,
                 int& omitted, const HistoryReadLimit& limit, std::string& problem) {
    // HistoryFilePath gives an empty path when there is no state folder; that reads as an empty
    // history, not as a failure.
    if (path.empty()) {
        return true;
    }
    // These live outside the chunk callback because a line can begin in one chunk and end in a
    // later one.
    std::string line;
    bool tooLong = false;
    std::deque<std::pair<nlohmann::json, size_t>> kept; // each entry with its line's size
    size_t keptBytes = 0;
    // Closes the current line. An overlong line counts once as damaged however many chunks it
    // spanned, and an empty line counts as nothing.
    const auto endLine = [&] {
        if (tooLong) {
            ++damaged;
        } else if (!line.empty()) {
            nlohmann::json entry = ParseEntry(line);
            if (entry.is_discarded()) {
                ++damaged;
            } else {
                kept.emplace_back(std::move(entry), line.size());
                keptBytes += line.size();
                // Drops from the front, where the oldest entries are: with a limit of 3, the
                // fourth entry pushes out the first and `omitted` becomes 1. An entry larger than
                // the byte limit pushes out everything including itself, hence the test for an
                // empty queue. The bytes are those of the line's text, not of the parsed value.
                while (!kept.empty() && (kept.size() > limit.entries || keptBytes > limit.bytes)) {
                    keptBytes -= kept.front().second;
                    kept.pop_front();
                    ++omitted;
                }
            }
        }
        line.clear();
        tooLong = false;
    };
    const bool read = ReadHistoryChunks(path, problem, [&](std::string_view chunk) {
        while (!chunk.empty()) {
            const size_t end = chunk.find('\n');
            const std::string_view piece = chunk.substr(0, end);
            // Tested before appending, so the held line never grows past the limit: 60000 bytes
            // held and a piece of 6000 make 66000, over 65536, and the line is given up. A line of
            // exactly 65536 bytes is still read.
            if (!tooLong && line.size() + piece.size() > kLongestHistoryLine) {
                tooLong = true;
                line.clear();
                line.shrink_to_fit();
            }
            if (!tooLong) {
                line.append(piece);
            }
            // No line end in the rest of this chunk: the piece waits in `line` for the next one.
            if (end == std::string_view::npos) {
                break;
            }
            endLine();
            chunk.remove_prefix(end + 1);
        }
    });
    if (!read) {
        return false;
    }
    // Takes in a last line without a line end. After a file that ends properly `line` is empty and
    // this adds nothing.
    endLine();
    // Reached only after a complete read, so a failure part way leaves `entries` empty, though the
    // counts may already have grown.
    for (auto& [entry, size] : kept) {
        entries.push_back(std::move(entry));
    }
    return true;
}

} // namespace

std::string HistoryFilePath() {
    std::string folder = UserStateFolder();
    if (folder.empty()) {
        return {};
    }
    // Trailing separators go so that the joined path has none doubled; the size test keeps a
    // folder that is just "/" from becoming empty.
    while (folder.size() > 1 && IsPathSeparator(folder.back())) {
        folder.pop_back();
    }
    return folder + kPathSeparator + "fernwick" + kPathSeparator + "history.jsonl";
}

// Bytes that are not valid UTF-8, which a file name can bring into an entry, are replaced in the
// dump; the default handler would throw and the entry would be lost.
Outcome AppendHistoryEntry(const std::string& path, const nlohmann::json& entry) {
    // Also catches the empty path that HistoryFilePath gives. A relative path would make the
    // history depend on the current folder.
    if (!IsAbsolutePath(path)) {
        return Outcome::Failure("no place for the update history (" + std::string(kNoStateFolder) +
                                ")");
    }
    // Walks back to just after the last separator. For "/home/a/history.jsonl" that is 8, and the
    // folder passed on is the first 7 characters, "/home/a". For a file directly under "/" it is
    // 1, and the separator is kept as the folder.
    size_t folderEnd = path.size();
    while (folderEnd > 0 && !IsPathSeparator(path[folderEnd - 1])) {
        --folderEnd;
    }
    std::string problem;
    if (!MakePrivateFolders(path.substr(0, folderEnd > 1 ? folderEnd - 1 : folderEnd), problem)) {
        return Outcome::Failure(problem);
    }
    // The dump escapes every control character: the entry is exactly one line.
    std::string line = entry.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    if (!AppendWholeLine(path, line, problem)) {
        return Outcome::Failure(problem);
    }
    return {};
}

Outcome ReadHistory(const std::string& path, std::vector<nlohmann::json>& entries, int* skipped,
                    int* omitted, HistoryReadLimit limit) {
    // Emptied first, so a failed read does not leave the caller's earlier entries looking like
    // history.
    entries.clear();
    int damaged = 0;
    int older = 0;
    std::string reason;
    const bool read = ReadEntries(path, entries, damaged, older, limit, reason);
    // The counts are handed out before the failure is reported, so after a failed read they cover
    // the part that was read.
    if (skipped != nullptr) {
        *skipped = damaged;
    }
    if (omitted != nullptr) {
        *omitted = older;
    }
    if (!read) {
        return Outcome::Failure(reason);
    }
    return {};
}

std::string HistoryTime(int64_t unixMilliseconds) {
    // Whole seconds go through the calendar conversion and the remainder is printed as three
    // digits: 1500 becomes "1970-01-01T00:00:01.500Z". For times since 1970 the text has a fixed
    // layout, and ShortTime relies on it when it cuts at 19 characters.
    const time_t seconds = static_cast<time_t>(unixMilliseconds / 1000);
    std::tm parts{};
#ifdef _WIN32
    ::gmtime_s(&parts, &seconds);
#else
    ::gmtime_r(&seconds, &parts);
#endif
    char text[96];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", parts.tm_year + 1900,
                  parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec,
                  static_cast<int>(unixMilliseconds % 1000));
    return text;
}

int64_t HistoryNow() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Any kind other than "cable" and "run" is laid out as a stick entry. ReadHistory lets through
// only the three known kinds, so for its entries that case means "stick".
std::string HistoryLine(const nlohmann::json& entry) {
    const std::string kind = Text(entry, "kind");
    return ShortTime(Text(entry, "started")) + "  " + kind + "  " + Text(entry, "mode") + "  " +
           (kind == "cable" ? CableLine(entry)
            : kind == "run" ? RunLine(entry)
                            : StickLine(entry));
}

} // namespace fernwick
