#pragma once

// Runs fernwick-tool (FERNWICK_TOOL_PATH) in a shell with its output in files,
// under a time-out (exit code 124), so that a run that blocks fails the test.

#include "platform/os/BinaryFile.h"
#include "tests/support/TemporaryFolder.h"

#include <cstdlib>
#include <string>
#include <sys/wait.h>

namespace fernwick::test {

struct ToolRun {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Runs fernwick-tool with arguments the tests write themselves (no quoting needed),
// in `workingFolder` when one is given, with `environment` settings before it;
// its output goes through files in `folder`.
inline ToolRun Tool(const TemporaryFolder& folder, const std::string& arguments,
                    const std::string& workingFolder = {}, const std::string& environment = {}) {
    const std::string out = folder.File("stdout.txt");
    const std::string err = folder.File("stderr.txt");
    const std::string command = (workingFolder.empty() ? "" : "cd " + workingFolder + " && ") +
                                environment + " timeout 60 " + std::string(FERNWICK_TOOL_PATH) +
                                " " + arguments + " >" + out + " 2>" + err;
    const int status = std::system(command.c_str());
    ToolRun run;
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    ReadWholeFile(out, run.out, 1 << 20);
    ReadWholeFile(err, run.err, 1 << 20);
    return run;
}

} // namespace fernwick::test
