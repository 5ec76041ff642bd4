#include "history/UpdateHistory.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fernwick {

namespace {

std::string Reason(const std::string& what, const std::string& path, int error) {
    return "cannot " + what + " " + path + ": " + std::strerror(error);
}

// Makes each missing folder of `folder` (absolute), the new ones private.
Outcome MakeFolders(const std::string& folder) {
    for (size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
        const std::string prefix = folder.substr(0, slash);
        if (!prefix.empty() && ::mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) {
            return Outcome::Failure(Reason("create the folder", prefix, errno));
        }
        if (slash == std::string::npos) {
            return {};
        }
    }
}

const nlohmann::json* Member(const nlohmann::json& object, const char* name) {
    const auto found = object.find(name);
    return found == object.end() ? nullptr : &*found;
}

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
    if (result != nullptr && !result->is_object()) {
        result = nullptr;
    }
    const nlohmann::json* code = result != nullptr ? Member(*result, "code") : nullptr;
    const nlohmann::json* here = result != nullptr ? Member(*result, "failedHere") : nullptr;
    if (code != nullptr && code->is_number_integer() && code->get<int64_t>() == 0) {
        line += "  ok";
    } else {
        // A machine stopped because the batch failed on another one.
        const bool stopped = here != nullptr && here->is_boolean() && !here->get<bool>();
        line += std::string(stopped ? "  stopped: " : "  failed: ") +
                (result != nullptr ? Text(*result, "meaning") : std::string("?")) + " (" +
                Number(code) + ")";
    }
    return line;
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
            list += (list.empty() ? "" : ",") + Number(&section);
        }
        line += "  sections " + list;
    }
    const nlohmann::json* passed = Member(entry, "readBackPassed");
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
    int depth = 0;
    bool inString = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\') {
                ++i;
            } else if (c == '"') {
                inString = false;
            }
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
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
    nlohmann::json entry = nlohmann::json::parse(line, nullptr, false);
    const nlohmann::json* format = entry.is_object() ? Member(entry, "format") : nullptr;
    const std::string kind = entry.is_object() ? Text(entry, "kind") : std::string();
    const bool known = format != nullptr && format->is_number_integer() &&
                       format->get<int64_t>() == kHistoryFormat &&
                       (kind == "cable" || kind == "stick") && !Text(entry, "started").empty();
    return known ? entry : nlohmann::json(nlohmann::json::value_t::discarded);
}

// Appends `line` to the open history file whole or not at all. Under an
// exclusive lock, so that the size taken before the write is the one to cut back
// to when the write comes up short (a full disk): no fragment is left for the
// next line to be glued to. A file whose last line has no end (written by
// something else, or before a crash) gets one first.
Outcome AppendLine(int descriptor, const std::string& path, std::string& line) {
    struct stat status {};
    if (::fstat(descriptor, &status) != 0) {
        return Outcome::Failure(Reason("open", path, errno));
    }
    if (!S_ISREG(status.st_mode)) {
        return Outcome::Failure("cannot write " + path + ": not a regular file");
    }
    while (::flock(descriptor, LOCK_EX) != 0) {
        if (errno != EINTR) {
            return Outcome::Failure(Reason("lock", path, errno));
        }
    }
    if (::fstat(descriptor, &status) != 0) {
        return Outcome::Failure(Reason("open", path, errno));
    }
    const off_t size = status.st_size;
    char last = '\n';
    if (size > 0 && ::pread(descriptor, &last, 1, size - 1) != 1) {
        return Outcome::Failure(Reason("read", path, errno));
    }
    if (last != '\n') {
        line.insert(line.begin(), '\n');
    }
    ssize_t written;
    while ((written = ::write(descriptor, line.data(), line.size())) < 0 && errno == EINTR) {
    }
    const int writeError = errno;
    if (written != static_cast<ssize_t>(line.size())) {
        if (written > 0 && ::ftruncate(descriptor, size) != 0) {
            return Outcome::Failure(Reason("cut back", path, errno) + " (after a short write)");
        }
        return Outcome::Failure(written < 0 ? Reason("write", path, writeError)
                                            : "cannot write " + path +
                                                  ": the disk took only part of the line");
    }
    if (::fsync(descriptor) != 0) {
        return Outcome::Failure(Reason("flush", path, errno));
    }
    return {};
}

// Reads the entries of the history file, a line at a time; a line longer than
// kLongestHistoryLine is skipped without being held whole, and counted as damaged.
Outcome ReadEntries(const std::string& path, std::vector<nlohmann::json>& entries, int& damaged) {
    if (path.empty()) {
        return {};
    }
    // Non-blocking and checked on the descriptor: what is read is what was checked.
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (descriptor < 0) {
        if (errno == ENOENT) {
            return {};
        }
        return Outcome::Failure(Reason("read", path, errno));
    }
    struct stat status {};
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(descriptor);
        return Outcome::Failure("cannot read " + path + ": not a regular file");
    }
    std::string line;
    bool tooLong = false;
    const auto endLine = [&] {
        if (tooLong) {
            ++damaged;
        } else if (!line.empty()) {
            nlohmann::json entry = ParseEntry(line);
            if (entry.is_discarded()) {
                ++damaged;
            } else {
                entries.push_back(std::move(entry));
            }
        }
        line.clear();
        tooLong = false;
    };
    std::vector<char> buffer(64 * 1024);
    for (;;) {
        const ssize_t got = ::read(descriptor, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            const Outcome failed = Outcome::Failure(Reason("read", path, errno));
            ::close(descriptor);
            return failed;
        }
        if (got == 0) {
            break;
        }
        std::string_view chunk(buffer.data(), static_cast<size_t>(got));
        while (!chunk.empty()) {
            const size_t end = chunk.find('\n');
            const std::string_view piece = chunk.substr(0, end);
            if (!tooLong && line.size() + piece.size() > kLongestHistoryLine) {
                tooLong = true;
                line.clear();
                line.shrink_to_fit();
            }
            if (!tooLong) {
                line.append(piece);
            }
            if (end == std::string_view::npos) {
                break;
            }
            endLine();
            chunk.remove_prefix(end + 1);
        }
    }
    ::close(descriptor);
    endLine();
    return {};
}

} // namespace

std::string HistoryFilePath() {
    const char* state = std::getenv("XDG_STATE_HOME");
    std::string folder;
    if (state != nullptr && state[0] == '/') {
        folder = state;
    } else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
        folder = std::string(home) + "/.local/state";
    } else {
        return {};
    }
    while (folder.size() > 1 && folder.back() == '/') {
        folder.pop_back();
    }
    return folder + "/fernwick/history.jsonl";
}

Outcome AppendHistoryEntry(const std::string& path, const nlohmann::json& entry) {
    if (path.empty() || path[0] != '/') {
        return Outcome::Failure(
            "no place for the update history (neither XDG_STATE_HOME nor HOME is set)");
    }
    if (Outcome made = MakeFolders(path.substr(0, path.rfind('/'))); !made) {
        return made;
    }
    // The dump escapes every control character: the entry is exactly one line.
    std::string line = entry.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    // Non-blocking, so that a FIFO in its place cannot hold the update's end.
    const int descriptor = ::open(
        path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (descriptor < 0) {
        return Outcome::Failure(Reason("open", path, errno));
    }
    Outcome appended = AppendLine(descriptor, path, line);
    ::close(descriptor);
    return appended;
}

Outcome ReadHistory(const std::string& path, std::vector<nlohmann::json>& entries, int* skipped) {
    entries.clear();
    int damaged = 0;
    Outcome read = ReadEntries(path, entries, damaged);
    if (skipped != nullptr) {
        *skipped = damaged;
    }
    return read;
}

std::string HistoryTime(int64_t unixMilliseconds) {
    const time_t seconds = static_cast<time_t>(unixMilliseconds / 1000);
    std::tm parts{};
    ::gmtime_r(&seconds, &parts);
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

std::string HistoryLine(const nlohmann::json& entry) {
    const std::string kind = Text(entry, "kind");
    return ShortTime(Text(entry, "started")) + "  " + kind + "  " + Text(entry, "mode") + "  " +
           (kind == "cable" ? CableLine(entry) : StickLine(entry));
}

} // namespace fernwick
