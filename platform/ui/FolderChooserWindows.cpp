// The folder chooser on Windows: the system's file dialog, picking folders.

#include "platform/ui/FolderChooser.h"

#include "platform/ui/DialogImplWindows.h"

#include <shobjidl.h>

namespace fernwick::ui {
namespace {

class SystemFolderChooser : public FolderChooser {
public:
    std::optional<std::string> ChooseFolder(const WideString& title,
                                            const std::string& startFolder) override {
        (void)CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
        // This stays null unless creation succeeds. On failure the caller gets none, the same
        // answer as for a cancelled choice.
        IFileOpenDialog* dialog = nullptr;
        if (FAILED(CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER,
                                    IID_IFileOpenDialog, reinterpret_cast<void**>(&dialog)))) {
            return std::nullopt;
        }
        // The current options are read first so that the flags below are added to the dialog's
        // defaults instead of replacing them.
        FILEOPENDIALOGOPTIONS options = 0;
        dialog->GetOptions(&options);
        // FOS_FORCEFILESYSTEM keeps out virtual folders, which have no path for SIGDN_FILESYSPATH
        // to return below.
        dialog->SetOptions(options | FOS_PICKFOLDERS | FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST |
                           FOS_NOCHANGEDIR);
        dialog->SetTitle(WideOf(title));
        if (!startFolder.empty()) {
            IShellItem* start = nullptr;
            const std::wstring path = WindowsPath(startFolder);
            // A start folder that cannot be resolved is skipped, and the dialog still opens, at a
            // place of its own choosing.
            if (SUCCEEDED(SHCreateItemFromParsingName(path.c_str(), nullptr, IID_IShellItem,
                                                      reinterpret_cast<void**>(&start)))) {
                dialog->SetFolder(start);
                start->Release();
            }
        }
        std::optional<std::string> chosen;
        IShellItem* result = nullptr;
        // Show also returns a failure code when the user cancels, so `chosen` then stays empty and
        // GetResult is not called.
        if (SUCCEEDED(dialog->Show(GetActiveWindow())) && SUCCEEDED(dialog->GetResult(&result))) {
            wchar_t* path = nullptr;
            if (SUCCEEDED(result->GetDisplayName(SIGDN_FILESYSPATH, &path)) && path) {
                chosen = Utf8FromWide(FromWide(path));
                // The shell allocates the path with the COM task allocator and leaves it to the
                // caller to free.
                CoTaskMemFree(path);
            }
            result->Release();
        }
        dialog->Release();
        return chosen;
    }
};

// Null selects the system's chooser. A chooser set here is not owned, so it must outlive its use.
FolderChooser* g_folderChooser = nullptr;

} // namespace

FolderChooser& CurrentFolderChooser() {
    static SystemFolderChooser system;
    return g_folderChooser != nullptr ? *g_folderChooser : system;
}

void SetFolderChooser(FolderChooser* chooser) {
    g_folderChooser = chooser;
}

} // namespace fernwick::ui
