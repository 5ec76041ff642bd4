// history: the update history, newest first.

#include "history/UpdateHistory.h"
#include "platform/os/WideText.h"
#include "tools/fernwick-tool/Arguments.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace fernwick::tool {

namespace {

// "YYYY-MM-DD", optionally followed by "THH:MM" or "THH:MM:SS" (a blank for the
// T too), as the start of the history's UTC times: "YYYY-MM-DDTHH:MM:SS".
bool ParseSince(const std::string& text, std::string& since) {
    // True when `count` digits stand at `from`. The length is tested for each position, so a text
    // that is too short gives false. The cast is needed because isdigit is undefined for negative
    // char values.
    const auto digits = [&](size_t from, size_t count) {
        for (size_t i = from; i < from + count; ++i) {
            if (i >= text.size() || !std::isdigit(static_cast<unsigned char>(text[i]))) {
                return false;
            }
        }
        return true;
    };
    // The length test stands before the single characters are read. Only the shape matters here,
    // since the later comparison works on the text and needs no calendar.
    if (!(digits(0, 4) && text.size() >= 10 && text[4] == '-' && digits(5, 2) && text[7] == '-' &&
          digits(8, 2))) {
        return false;
    }
    // The result is always built with a T and with seconds: "2024-05-06 07:08" becomes
    // "2024-05-06T07:08:00", and "2024-05-06" becomes "2024-05-06T00:00:00".
    since = text.substr(0, 10) + "T";
    if (text.size() == 10) {
        since += "00:00:00";
        return true;
    }
    if ((text[10] != 'T' && text[10] != ' ') || !digits(11, 2) || text.size() < 16 ||
        text[13] != ':' || !digits(14, 2)) {
        return false;
    }
    since += text.substr(11, 5);
    if (text.size() == 16) {
        since += ":00";
        return true;
    }
    if (text.size() != 19 || text[16] != ':' || !digits(17, 2)) {
        return false;
    }
    since += text.substr(16, 3);
    return true;
}

// An entry without "started" gives the empty text, which sorts behind all dated entries and is
// left out whenever --since is given.
std::string StartedOf(const nlohmann::json& entry) {
    return entry.value("started", std::string());
}

} // namespace

void HistoryWarning(const std::string& problem) {
    std::fprintf(stderr, "fernwick-tool: warning: the update history was not written: %s\n",
                 Printable(problem).c_str());
}

// history [--json] [--since DATE] [--machine TEXT]
int History(ParsedArguments& parsed) {
    if (!parsed.positional.empty()) {
        return UsageError("history", "expected no positional arguments");
    }
    std::string since;
    if (parsed.values.count("--since") && !ParseSince(parsed.values["--since"], since)) {
        return UsageError("history", "--since takes YYYY-MM-DD or YYYY-MM-DDTHH:MM[:SS]");
    }
    const bool byMachine = parsed.values.count("--machine") > 0;
    // Lowered once here and compared with the lowered path below, which makes the search ignore
    // ASCII case.
    const std::string machine = LowerAscii(byMachine ? parsed.values["--machine"] : "");

    const std::string path = HistoryFilePath();
    std::vector<nlohmann::json> entries;
    int skipped = 0;
    int omitted = 0;
    if (const Outcome read = ReadHistory(path, entries, &skipped, &omitted); !read) {
        return Refuse(Printable(read.Message()));
    }
    std::vector<nlohmann::json> shown;
    // Newest first; of entries that started together, the one written last.
    for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry) {
        // With fixed-width fields the order of the texts is the order of the times. Cutting to 19
        // characters drops anything after the seconds, so an entry that started exactly at the
        // given time is equal and stays.
        if (!since.empty() && StartedOf(*entry).substr(0, 19) < since) {
            continue;
        }
        if (byMachine) {
            const auto found = entry->find("machine");
            // With --machine only cable entries can match, so stick entries drop out. The type
            // tests come before get<std::string>(), which throws on a value that is not a string.
            const bool matches =
                (*entry)["kind"] == "cable" && found != entry->end() && found->is_object() &&
                found->contains("path") && (*found)["path"].is_string() &&
                LowerAscii((*found)["path"].get<std::string>()).find(machine) != std::string::npos;
            if (!matches) {
                continue;
            }
        }
        // Moves the entry out of `entries`, which is not read again.
        shown.push_back(std::move(*entry));
    }
    // The sort has to be stable: it keeps the reversed file order among equal times, which puts
    // the last written entry first.
    std::stable_sort(shown.begin(), shown.end(),
                     [](const auto& a, const auto& b) { return StartedOf(a) > StartedOf(b); });
    if (HasFlag(parsed, "--json")) {
        // Bytes that are not UTF-8 are replaced; the library's default handler would throw on
        // them.
        std::printf("%s\n", nlohmann::json(shown)
                                .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)
                                .c_str());
    } else {
        for (const nlohmann::json& entry : shown) {
            std::printf("%s\n", Printable(HistoryLine(entry)).c_str());
        }
    }
    // These notes go to standard error, so that --json output stays one JSON text.
    if (skipped > 0) {
        std::fprintf(stderr,
                     "fernwick-tool: skipped %d line(s) of %s that are no entries of this "
                     "version\n",
                     skipped, Printable(path).c_str());
    }
    if (omitted > 0) {
        std::fprintf(stderr,
                     "fernwick-tool: left out the %d oldest entries of %s: only the newest are "
                     "read\n",
                     omitted, Printable(path).c_str());
    }
    return 0;
}

} // namespace fernwick::tool
