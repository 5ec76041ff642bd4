#include "history/UpdateHistory.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace fernwick {

namespace {

std::string Reason(const std::string& what, const std::string& path, int error) {
    return "cannot " + what + " " + path + ": " + std::strerror(error);
}

// Makes each missing folder of `folder` (absolute), the new ones private.
bool MakeFolders(const std::string& folder, std::string& problem) {
    for (size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
        const std::string prefix = folder.substr(0, slash);
        if (!prefix.empty() && ::mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) {
            problem = Reason("create the folder", prefix, errno);
            return false;
        }
        if (slash == std::string::npos) {
            return true;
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
    std::string line = Text(machineSide, "path") + "  " + Versions(machineSide) + " -> " +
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

bool AppendHistoryEntry(const std::string& path, const nlohmann::json& entry,
                        std::string& problem) {
    if (path.empty() || path[0] != '/') {
        problem = "no place for the update history (neither XDG_STATE_HOME nor HOME is set)";
        return false;
    }
    if (!MakeFolders(path.substr(0, path.rfind('/')), problem)) {
        return false;
    }
    // The dump escapes every control character: the entry is exactly one line.
    const std::string line =
        entry.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    const int descriptor =
        ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (descriptor < 0) {
        problem = Reason("open", path, errno);
        return false;
    }
    // One write, so that two programs appending at once never mix their lines.
    const ssize_t written = ::write(descriptor, line.data(), line.size());
    const int writeError = errno;
    const bool synced = written == static_cast<ssize_t>(line.size()) && ::fsync(descriptor) == 0;
    const int syncError = errno;
    ::close(descriptor);
    if (written != static_cast<ssize_t>(line.size())) {
        problem = written < 0 ? Reason("write", path, writeError)
                              : "cannot write " + path + ": the line was cut short";
        return false;
    }
    if (!synced) {
        problem = Reason("flush", path, syncError);
        return false;
    }
    return true;
}

bool ReadHistory(const std::string& path, std::vector<nlohmann::json>& entries, int* skipped,
                 std::string* problem) {
    entries.clear();
    if (skipped != nullptr) {
        *skipped = 0;
    }
    struct stat status {};
    if (path.empty() || ::stat(path.c_str(), &status) != 0) {
        if (path.empty() || errno == ENOENT) {
            return true;
        }
        if (problem != nullptr) {
            *problem = Reason("read", path, errno);
        }
        return false;
    }
    if (!S_ISREG(status.st_mode)) {
        if (problem != nullptr) {
            *problem = "cannot read " + path + ": not a regular file";
        }
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        if (problem != nullptr) {
            *problem = Reason("read", path, errno);
        }
        return false;
    }
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty()) {
            continue;
        }
        nlohmann::json entry = nlohmann::json::parse(line, nullptr, false);
        const nlohmann::json* format = entry.is_object() ? Member(entry, "format") : nullptr;
        const std::string kind = entry.is_object() ? Text(entry, "kind") : std::string();
        const bool known = format != nullptr && format->is_number_integer() &&
                           format->get<int64_t>() == kHistoryFormat &&
                           (kind == "cable" || kind == "stick") && !Text(entry, "started").empty();
        if (!known) {
            if (skipped != nullptr) {
                ++*skipped;
            }
            continue;
        }
        entries.push_back(std::move(entry));
    }
    return true;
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
