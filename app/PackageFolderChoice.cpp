/*
 * Keeps one folder path in a small text file and offers it as the chooser's starting point. Choose
 * reads that file through LastFolder but does not write it; the caller passes a pick to Remember
 * once it proves good, so a cancelled or unsuitable pick leaves the stored one alone. An empty
 * memoryFile_ turns off both reading and writing.
 */
#include "app/PackageFolderChoice.h"

#include "platform/os/BinaryFile.h"
#include "platform/os/PathText.h"
#include "platform/os/UserFolders.h"
#include "platform/os/WorkingFolder.h"
#include "platform/ui/FolderChooser.h"

namespace fernwick {

namespace {

constexpr size_t kMemoryLimit = 4096;

} // namespace

PackageFolderChoice::PackageFolderChoice(std::string memoryFile)
    : memoryFile_(std::move(memoryFile)) {}

std::string PackageFolderChoice::DefaultMemoryFile() {
    const std::string config = UserConfigFolder();
    return config.empty()
               ? std::string()
               : config + kPathSeparator + "fernwick" + kPathSeparator + "last-package-folder";
}

std::string PackageFolderChoice::LastFolder() const {
    std::string text;
    if (memoryFile_.empty() || !ReadWholeFile(memoryFile_, text, kMemoryLimit)) {
        return {};
    }
    // One line: an absolute path. Anything else is not ours and is passed over.
    if (!text.empty() && text.back() == '\n') {
        text.pop_back();
    }
    // The explicit length 2 puts the NUL character into the search set. A file holding "/a\n/b\n"
    // loses its final newline, still contains one, and is refused.
    if (!IsAbsolutePath(text) || text.find_first_of(std::string("\n\0", 2)) != std::string::npos) {
        return {};
    }
    return IsFolder(text) ? text : std::string();
}

std::optional<std::string> PackageFolderChoice::Choose(const WideString& title) {
    std::optional<std::string> chosen =
        ui::CurrentFolderChooser().ChooseFolder(title, LastFolder());
    // An empty path counts as a cancel, so callers get either nullopt or a non-empty folder.
    if (!chosen || chosen->empty()) {
        return std::nullopt;
    }
    return chosen;
}

void PackageFolderChoice::Remember(const std::string& folder) {
    if (!memoryFile_.empty() && !folder.empty() && folder.find('\n') == std::string::npos) {
        // Keeping the pick is a convenience: a folder that cannot be written costs
        // the start nothing.
        if (MakeFolders(FolderOfPath(memoryFile_))) {
            (void)WriteWholeFile(memoryFile_, folder + "\n");
        }
    }
}

} // namespace fernwick
