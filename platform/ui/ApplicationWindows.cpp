// The application object and the start-up message box on Windows.

#include "platform/ui/Dialog.h"
#include "platform/ui/DialogImplWindows.h"

#include <commctrl.h>
#include <objbase.h>

namespace fernwick::ui {

struct Application::Impl {
    bool apartment = false;
};

Application::Application(const std::string&) : impl(std::make_unique<Impl>()) {
    // The folder chooser and the accessibility objects are COM objects of this
    // thread's apartment.
    impl->apartment =
        SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE));
    // The manifest makes the program aware of each screen's dpi; without it (a
    // program built without the resources) it is asked for here.
    using AwarenessFunction = BOOL(WINAPI*)(HANDLE);
    if (const auto setAwareness = reinterpret_cast<AwarenessFunction>(reinterpret_cast<void*>(
            GetProcAddress(GetModuleHandleW(L"user32.dll"), "SetProcessDpiAwarenessContext")))) {
        setAwareness(reinterpret_cast<HANDLE>(-4)); // per monitor, version 2
    }
    INITCOMMONCONTROLSEX controls{};
    controls.dwSize = sizeof(controls);
    controls.dwICC = 0xFF; // the standard window classes, the progress bar among them
    InitCommonControlsEx(&controls);
}

Application::~Application() {
    if (impl->apartment) {
        CoUninitialize();
    }
}

// The system's dialogs (the task dialog, the folder chooser) speak the system's
// language by themselves.
bool Application::UseToolkitLanguage(const std::string&) {
    return true;
}

void ShowExclamationBox(const WideString& text, const WideString& caption,
                        const std::string& details) {
    // The task dialog shows the details on request; it needs common controls 6,
    // which the manifest asks for, so it is looked up rather than linked.
    using TaskDialogFunction = HRESULT(WINAPI*)(const TASKDIALOGCONFIG*, int*, int*, BOOL*);
    const auto taskDialog = reinterpret_cast<TaskDialogFunction>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"comctl32.dll"), "TaskDialogIndirect")));
    const WideString wideDetails = WideFromUtf8(details);
    if (taskDialog) {
        TASKDIALOGCONFIG config{};
        config.cbSize = sizeof(config);
        config.dwFlags = TDF_ALLOW_DIALOG_CANCELLATION;
        config.dwCommonButtons = TDCBF_OK_BUTTON;
        config.pszWindowTitle = WideOf(caption);
        config.pszMainIcon = TD_WARNING_ICON;
        config.pszContent = WideOf(text);
        if (!details.empty()) {
            config.pszExpandedInformation = WideOf(wideDetails);
        }
        if (SUCCEEDED(taskDialog(&config, nullptr, nullptr, nullptr))) {
            return;
        }
    }
    const WideString whole = details.empty() ? text : text + u"\n\n" + wideDetails;
    MessageBoxW(nullptr, WideOf(whole), WideOf(caption), MB_OK | MB_ICONEXCLAMATION);
}

} // namespace fernwick::ui
