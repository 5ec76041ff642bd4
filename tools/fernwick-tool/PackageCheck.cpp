/*
 * Decides whether a package folder is accepted and gathers, on the way, what a report about it
 * needs. A config.ini that does not load ends the work at once; otherwise both load files are
 * tried, even when the main one fails. The results collect in the caller's PackageCheck, where the
 * first failure supplies the reason.
 */
#include "tools/fernwick-tool/PackageCheck.h"

#include "package/ConfigurationLint.h"
#include "platform/os/BinaryFile.h"

#include <memory>

namespace fernwick::tool {

bool CheckPackage(const std::string& folder, PackageCheck& check) {
    Configuration& configuration = check.configuration;
    check.starts = configuration.Load(folder + "/config.ini", &check.reason);
    if (!check.starts) {
        return false;
    }
    check.configLoaded = true;
    std::string contents;
    // A failed read here only leaves the warnings empty; it does not change the verdict.
    if (ReadWholeFile(folder + "/config.ini", contents, 64 * 1024)) {
        check.warnings = LintConfiguration(contents);
    }
    std::string problem;
    std::unique_ptr<LoadFile> mainFile =
        OpenLoadFile(ConfigPathToNative(configuration.GetFile(), folder), &problem);
    if (!mainFile) {
        check.starts = false;
        check.reason = configuration.GetFile().empty() ? "config.ini names no main load file"
                                                       : "main load file: " + problem;
    } else {
        check.mainOpens = true;
        check.mainInfo = mainFile->GetInfo();
        mainFile->Close();
    }
    std::unique_ptr<LoadFile> bootFile =
        OpenLoadFile(ConfigPathToNative(configuration.GetBootUpdateFile(), folder), &problem);
    if (!bootFile) {
        // A reason set by the main load file stands: the boot file's problem is stored only if
        // nothing failed before.
        if (check.starts) {
            check.starts = false;
            check.reason = configuration.GetBootUpdateFile().empty()
                               ? "config.ini names no boot update load file"
                               : "boot update load file: " + problem;
        }
    } else {
        check.bootOpens = true;
        check.bootInfo = bootFile->GetInfo();
        bootFile->Close();
    }
    return check.starts;
}

} // namespace fernwick::tool
