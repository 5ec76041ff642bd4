#pragma once

// Runs fernwick-tool (FERNWICK_TOOL_PATH), or another program, in a shell with
// its output in files, under a time-out (exit code 124), so that a run that
// blocks fails the test. On Windows there is no shell: the program is started
// directly (RunShell is not there).

#include "platform/os/BinaryFile.h"
#include "tests/support/TemporaryFolder.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#ifdef _WIN32
#include "tests/support/ChildProcess.h"

#include <sstream>
#include <vector>
#else
#include <sys/wait.h>
#endif

namespace fernwick::test {

struct ToolRun {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Runs the shell command line `command` with its standard output and error going
// through files in `folder`, which are removed again once read.
#ifndef _WIN32
inline ToolRun RunShell(const TemporaryFolder& folder, const std::string& command) {
    const std::string out = folder.File("stdout.txt");
    const std::string err = folder.File("stderr.txt");
    const int status = std::system((command + " >" + out + " 2>" + err).c_str());
    ToolRun run;
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    ReadWholeFile(out, run.out, 64 << 20);
    ReadWholeFile(err, run.err, 64 << 20);
    std::error_code error;
    std::filesystem::remove(out, error);
    std::filesystem::remove(err, error);
    return run;
}
#endif

// Runs fernwick-tool with arguments the tests write themselves (no quoting needed),
// in `workingFolder` when one is given, with `environment` settings before it;
// its output goes through files in `folder`.
#ifdef _WIN32
// The words of a line the tests write themselves, split at blanks.
inline std::vector<std::string> Words(const std::string& line) {
    std::vector<std::string> words;
    std::istringstream stream(line);
    for (std::string word; stream >> word;) {
        words.push_back(word);
    }
    return words;
}

// Runs `line` (the program first) directly, in `workingFolder` when one is given,
// with `settings` in its environment, under a time-out of `seconds`; its output
// goes through files in `folder`.
inline ToolRun RunProgram(const TemporaryFolder& folder, const std::vector<std::string>& line,
                          const std::string& workingFolder,
                          const std::vector<std::string>& settings, int seconds) {
    const std::string out = folder.File("stdout.txt");
    const std::string err = folder.File("stderr.txt");
    ToolRun run;
    run.exitCode = WaitForChild(StartChild(line, workingFolder, settings, out, err), seconds);
    ReadWholeFile(out, run.out, 64 << 20);
    ReadWholeFile(err, run.err, 64 << 20);
    // The program writes text lines as Windows does (CR LF); the tests read lines.
    for (std::string* text : {&run.out, &run.err}) {
        for (size_t at = text->find("\r\n"); at != std::string::npos; at = text->find("\r\n", at)) {
            text->erase(at, 1);
        }
    }
    std::error_code error;
    std::filesystem::remove(out, error);
    std::filesystem::remove(err, error);
    return run;
}

#ifdef FERNWICK_TOOL_PATH
inline ToolRun Tool(const TemporaryFolder& folder, const std::string& arguments,
                    const std::string& workingFolder = {}, const std::string& environment = {}) {
    std::vector<std::string> line = {BuiltProgram(FERNWICK_TOOL_PATH)};
    for (std::string& word : Words(arguments)) {
        line.push_back(std::move(word));
    }
    // The update history goes where the test says, else into the test's folder:
    // never into the user's own.
    std::vector<std::string> settings = {"LOCALAPPDATA=" + folder.File("appdata")};
    for (std::string& setting : Words(environment)) {
        settings.push_back(std::move(setting));
    }
    return RunProgram(folder, line, workingFolder, settings, 60);
}
#endif
#elif defined(FERNWICK_TOOL_PATH)
inline ToolRun Tool(const TemporaryFolder& folder, const std::string& arguments,
                    const std::string& workingFolder = {}, const std::string& environment = {}) {
    return RunShell(folder, (workingFolder.empty() ? "" : "cd " + workingFolder + " && ") +
                                environment + " timeout 60 " + std::string(FERNWICK_TOOL_PATH) +
                                " " + arguments);
}
#endif

// The number of lines in a program's output.
inline size_t LineCount(const std::string& text) {
    return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
}

} // namespace fernwick::test
