// bare-dialog: the least a Win32 program does to show a dialog: a dialog from an
// in-memory template with a text, three buttons and a progress bar, shown, painted
// once and ended. The floor fernwick-bench-wine measures the wizard's start against.

#include <windows.h>

#include <commctrl.h>

#include <vector>

namespace {

// Appends one control entry of an extended dialog template as 16-bit words, with 32-bit values
// stored low word first. The order of the fields is fixed by that format; positions and sizes are
// in dialog units.
void Add(std::vector<WORD>& words, DWORD style, short x, short y, short width, short height,
         WORD id, const wchar_t* windowClass, const wchar_t* text) {
    // Control entries must start on a 32-bit boundary, that is, at an even word count. The header
    // built in main takes 43 words, so the first control is preceded by one zero word.
    while (words.size() % 2 != 0) {
        words.push_back(0);
    }
    const auto put32 = [&words](DWORD value) {
        words.push_back(LOWORD(value));
        words.push_back(HIWORD(value));
    };
    put32(0); // help id
    put32(0); // extended style
    put32(WS_CHILD | WS_VISIBLE | style);
    for (short value : {x, y, width, height}) {
        words.push_back(static_cast<WORD>(value));
    }
    // The extended format stores the control id in 32 bits, hence put32 for a WORD.
    put32(id);
    for (const wchar_t* c = windowClass; *c; ++c) {
        words.push_back(static_cast<WORD>(*c));
    }
    words.push_back(0);
    for (const wchar_t* c = text; *c; ++c) {
        words.push_back(static_cast<WORD>(*c));
    }
    words.push_back(0);
    words.push_back(0); // no creation data
}

INT_PTR CALLBACK Procedure(HWND window, UINT message, WPARAM, LPARAM) {
    if (message == WM_INITDIALOG) {
        return TRUE;
    }
    if (message == WM_CLOSE) {
        DestroyWindow(window);
        return TRUE;
    }
    return FALSE;
}

} // namespace

int main() {
    // Registers the common control classes; without the progress bar's class, creating the dialog
    // would fail.
    INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_WIN95_CLASSES};
    InitCommonControlsEx(&controls);
    // Version 1 and the 0xFFFF signature mark the template as extended; help id and extended style
    // follow, two zero words each.
    std::vector<WORD> words = {1, 0xFFFF, 0, 0, 0, 0};
    const DWORD style = WS_POPUP | WS_CAPTION | DS_MODALFRAME | DS_SETFONT | DS_FIXEDSYS;
    words.push_back(LOWORD(style));
    words.push_back(HIWORD(style));
    // Must equal the number of Add calls below.
    words.push_back(5); // controls
    for (int value : {0, 0, 306, 210}) {
        words.push_back(static_cast<WORD>(value));
    }
    // No menu, and the standard dialog window class.
    words.insert(words.end(), {0, 0});
    for (const wchar_t* c = L"Bare dialog"; *c; ++c) {
        words.push_back(static_cast<WORD>(*c));
    }
    words.push_back(0);
    // Point size, weight, then italic and character set sharing one word. These fields are
    // expected because the style includes DS_SETFONT.
    words.insert(words.end(), {8, 400, 0});
    for (const wchar_t* c = L"MS Shell Dlg"; *c; ++c) {
        words.push_back(static_cast<WORD>(*c));
    }
    words.push_back(0);
    Add(words, SS_LEFT, 126, 29, 173, 40, 1007, L"Static", L"A text of the page.");
    Add(words, BS_PUSHBUTTON | WS_TABSTOP, 127, 187, 54, 16, 1001, L"Button", L"< Back");
    Add(words, BS_PUSHBUTTON | WS_TABSTOP, 183, 187, 54, 16, 1002, L"Button", L"Next >");
    Add(words, BS_PUSHBUTTON | WS_TABSTOP, 245, 187, 54, 16, 1003, L"Button", L"Cancel");
    Add(words, 0, 140, 112, 150, 10, 1021, L"msctls_progress32", L"");
    HWND dialog = CreateDialogIndirectParamW(GetModuleHandleW(nullptr),
                                             reinterpret_cast<DLGTEMPLATE*>(words.data()), nullptr,
                                             Procedure, 0);
    if (!dialog) {
        return 1;
    }
    ShowWindow(dialog, SW_SHOW);
    // RDW_UPDATENOW paints the dialog and its children before the call returns, without waiting
    // for the message loop.
    RedrawWindow(dialog, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    MSG message;
    // PeekMessageW returns at once when the queue is empty, so this handles what is pending and
    // does not wait for the user.
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (!IsDialogMessageW(dialog, &message)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
    DestroyWindow(dialog);
    return 0;
}
