#pragma once

// Runs fernwick-tool (FERNWICK_TOOL_PATH), or another program, in a shell with
// its output in files, under a time-out (exit code 124), so that a run that
// blocks fails the test.

#include "platform/os/BinaryFile.h"
#include "tests/support/TemporaryFolder.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/wait.h>

namespace fernwick::test {

struct ToolRun {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Runs the shell command line `command` with its standard output and error going
// through files in `folder`, which are removed again once read.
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

// Runs fernwick-tool with arguments the tests write themselves (no quoting needed),
// in `workingFolder` when one is given, with `environment` settings before it;
// its output goes through files in `folder`.
inline ToolRun Tool(const TemporaryFolder& folder, const std::string& arguments,
                    const std::string& workingFolder = {}, const std::string& environment = {}) {
    return RunShell(folder, (workingFolder.empty() ? "" : "cd " + workingFolder + " && ") +
                                environment + " timeout 60 " + std::string(FERNWICK_TOOL_PATH) +
                                " " + arguments);
}

// The number of lines in a program's output.
inline size_t LineCount(const std::string& text) {
    return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
}

} // namespace fernwick::test
