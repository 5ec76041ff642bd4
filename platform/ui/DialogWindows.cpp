// The dialog on Win32: a dialog window made from an in-memory template with no
// controls, and the template's controls made as child windows at their places in
// 96-dpi pixels scaled to the dialog's dpi (fixed base units rather than the dialog
// manager's font-dependent ones, so that the dialog fits its 459 x 342 pictures on
// every font set-up). The dialog procedure turns the system's messages into the
// layer's calls: commands, painting, control colours, the worker's sends.

#include "platform/ui/Dialog.h"
#include "platform/ui/DialogImplWindows.h"
#include "platform/ui/MessageLoopWindows.h"

#include "platform/ui/Accessibility.h"

#include <commctrl.h>

#include <algorithm>
#include <cstring>

namespace fernwick::ui {
namespace {

// Resolved once: these exist from Windows 10 on, and the program still starts
// without them.
UINT DpiOfWindow(HWND window) {
    using GetDpiForWindowFunction = UINT(WINAPI*)(HWND);
    static const auto getDpiForWindow =
        reinterpret_cast<GetDpiForWindowFunction>(reinterpret_cast<void*>(
            GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
    if (getDpiForWindow) {
        if (const UINT dpi = getDpiForWindow(window); dpi > 0) {
            return dpi;
        }
    }
    HDC screen = GetDC(nullptr);
    const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    return dpi > 0 ? static_cast<UINT>(dpi) : 96;
}

void AdjustFrame(RECT& rect, DWORD style, DWORD exStyle, UINT dpi) {
    using AdjustFunction = BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT);
    static const auto adjustForDpi = reinterpret_cast<AdjustFunction>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"user32.dll"), "AdjustWindowRectExForDpi")));
    if (!adjustForDpi || !adjustForDpi(&rect, style, FALSE, exStyle, dpi)) {
        AdjustWindowRectEx(&rect, style, FALSE, exStyle);
    }
}

constexpr DWORD kDialogStyle = WS_POPUP | WS_CAPTION | DS_MODALFRAME;
constexpr DWORD kDialogExStyle = WS_EX_APPWINDOW | WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT;

// An extended dialog template without controls, font or menu: the window only.
// Its size is set in pixels once the dialog knows its dpi.
std::vector<WORD> EmptyDialogTemplate() {
    std::vector<WORD> words;
    const auto put32 = [&words](DWORD value) {
        words.push_back(LOWORD(value));
        words.push_back(HIWORD(value));
    };
    words.push_back(1);      // version
    words.push_back(0xFFFF); // extended template
    put32(0);                // help id
    put32(kDialogExStyle);
    put32(kDialogStyle);
    words.push_back(0);                   // controls
    words.insert(words.end(), 4, 0);      // x, y, width, height
    words.insert(words.end(), {0, 0, 0}); // no menu, the dialog class, no title
    return words;
}

std::string SystemMessage(DWORD error) {
    wchar_t* text = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string message = length > 0 ? Utf8FromWide(FromWide(text, length)) : std::string();
    LocalFree(text);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                                message.back() == '.' || message.back() == ' ')) {
        message.pop_back();
    }
    return message.empty() ? "error " + std::to_string(error) : message;
}

} // namespace

INT_PTR CALLBACK Dialog::Impl::DialogProcedure(HWND window, UINT message, WPARAM wParam,
                                               LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        SetWindowLongPtrW(window, DWLP_USER, lParam);
        reinterpret_cast<Impl*>(lParam)->window = window;
        return FALSE; // the focus is given once the controls exist
    }
    auto* impl = reinterpret_cast<Impl*>(GetWindowLongPtrW(window, DWLP_USER));
    return impl && impl->window == window ? impl->Handle(message, wParam, lParam) : FALSE;
}

INT_PTR Dialog::Impl::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
    const auto answer = [this](LONG_PTR value) {
        SetWindowLongPtrW(window, DWLP_MSGRESULT, value);
        return TRUE;
    };
    switch (message) {
    case WM_COMMAND: {
        const auto child = reinterpret_cast<HWND>(lParam);
        if (!child) {
            // The system's cancel (Escape reaches the layer's key handling first).
            if (LOWORD(wParam) == IDCANCEL) {
                owner->OnCommand(kIdCancel, Notification::Clicked);
            }
            return TRUE;
        }
        Control* control = ControlOf(child);
        if (!control) {
            return FALSE;
        }
        const WORD code = HIWORD(wParam);
        switch (control->GetKind()) {
        case ControlKind::PushButton:
        case ControlKind::RadioButton:
            if (code == BN_CLICKED) {
                KeepOptionsTabStops();
                owner->OnCommand(control->GetId(), Notification::Clicked);
            }
            break;
        case ControlKind::ComboBox:
            if (code == CBN_SELENDOK) {
                owner->OnCommand(control->GetId(), Notification::SelectionEndOk);
            }
            break;
        default:
            break;
        }
        return TRUE;
    }
    case WM_CLOSE:
        // Closing the window is the cancel command; whether the dialog ends is the
        // command handler's decision.
        owner->OnCommand(kIdCancel, Notification::Clicked);
        return TRUE;
    case WM_ERASEBKGND:
        // The paint below covers the whole client area itself; erasing first would
        // show the bare background for as long as the page's picture takes to decode.
        return answer(TRUE);
    case WM_PAINT: {
        HRGN painted = CreateRectRgn(0, 0, 0, 0);
        const bool known = painted && GetUpdateRgn(window, painted, FALSE) != ERROR;
        PAINTSTRUCT paint;
        HDC dc = BeginPaint(window, &paint);
        const bool withControls = PaintBuffered(dc);
        EndPaint(window, &paint);
        if (withControls && known) {
            // What the controls would paint there is on the screen already; painted
            // twice, a transparent text's edges would darken.
            ValidateControlsIn(painted);
        }
        if (painted) {
            DeleteObject(painted);
        }
        return TRUE;
    }
    case WM_PRINTCLIENT:
        PaintInto(reinterpret_cast<HDC>(wParam));
        return TRUE;
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN: {
        Control* control = ControlOf(reinterpret_cast<HWND>(lParam));
        if (!control) {
            return FALSE;
        }
        const ControlColors colors = owner->OnControlColor(*control);
        if (colors.useDefault) {
            return FALSE;
        }
        auto* dc = reinterpret_cast<HDC>(wParam);
        if (colors.textColor) {
            if (control->GetKind() == ControlKind::RadioButton) {
                control->impl->UseTextColor();
            }
            SetTextColor(dc, *colors.textColor);
        }
        SetBkMode(dc, TRANSPARENT);
        if (colors.background.IsHollow()) {
            return reinterpret_cast<INT_PTR>(GetStockObject(NULL_BRUSH));
        }
        SetBkColor(dc, colors.background.GetColor());
        return reinterpret_cast<INT_PTR>(BrushOf(colors.background.GetColor()));
    }
    case WM_SETCURSOR:
        if (busyShown) {
            SetCursor(LoadCursorW(nullptr, IDC_WAIT));
            return answer(TRUE);
        }
        return FALSE;
    case kSyncMessage:
        return answer(owner->OnUserMessage(static_cast<unsigned>(wParam)));
    case WM_USER: // the dialog manager's default-button query
        return answer(owner->OnUserMessage(WM_USER));
    case kBusyMessage:
        ApplyBusy();
        return TRUE;
    case WM_DPICHANGED:
        ApplyDpi(HIWORD(wParam), reinterpret_cast<const RECT*>(lParam));
        return TRUE;
    case WM_QUERYDRAGICON:
        return reinterpret_cast<INT_PTR>(bigIcon);
    case WM_HELP:
        return TRUE;
    default:
        return FALSE;
    }
}

void Dialog::Impl::ValidateControlsIn(HRGN region) {
    for (HWND child = GetWindow(window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        if (!IsWindowVisible(child)) {
            continue;
        }
        RECT place{};
        GetWindowRect(child, &place);
        MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&place), 2);
        HRGN own = CreateRectRgn(0, 0, 0, 0);
        if (!own) {
            continue;
        }
        CombineRgn(own, region, nullptr, RGN_COPY);
        OffsetRgn(own, -place.left, -place.top);
        ValidateRgn(child, own);
        DeleteObject(own);
    }
}

bool Dialog::Impl::PaintBuffered(HDC dc) {
    // Painted off screen with the controls on it and put on the screen in one piece,
    // so that the screen never shows a page half drawn: the dialog's paint covers its
    // controls, and while a worker keeps the thread busy with its messages the
    // controls' own paints may come much later.
    RECT client{};
    GetClientRect(window, &client);
    HDC memory = CreateCompatibleDC(dc);
    HBITMAP buffer = memory ? CreateCompatibleBitmap(dc, client.right, client.bottom) : nullptr;
    if (!buffer) {
        if (memory) {
            DeleteDC(memory);
        }
        PaintInto(dc);
        return false;
    }
    HGDIOBJ before = SelectObject(memory, buffer);
    PaintInto(memory);
    PrintChildren(window, memory);
    BitBlt(dc, 0, 0, client.right, client.bottom, memory, 0, 0, SRCCOPY);
    SelectObject(memory, before);
    DeleteObject(buffer);
    DeleteDC(memory);
    return true;
}

void Dialog::Impl::PaintInto(HDC dc) {
    // The dialog's own background first, where no picture covers it.
    RECT client{};
    GetClientRect(window, &client);
    FillRect(dc, &client, GetSysColorBrush(COLOR_3DFACE));
    Painter::Impl paintImpl{dc, *this};
    Painter painter(paintImpl);
    owner->OnPaint(painter);
}

Control* Dialog::Impl::ControlOf(HWND child) const {
    if (!child || GetParent(child) != window) {
        return nullptr;
    }
    auto* control = reinterpret_cast<Control*>(GetWindowLongPtrW(child, GWLP_USERDATA));
    return std::find(controls.begin(), controls.end(), control) != controls.end() ? control
                                                                                  : nullptr;
}

HBRUSH Dialog::Impl::BrushOf(ColorRef color) {
    auto [place, added] = brushes.try_emplace(color, nullptr);
    if (added) {
        place->second = CreateSolidBrush(color);
    }
    return place->second;
}

void Dialog::Impl::Forget(Control* control) {
    controls.erase(std::remove(controls.begin(), controls.end(), control), controls.end());
}

void Dialog::Impl::KeepOptionsTabStops() {
    // Every option made a Tab stop stays one, so that a person using only Tab, Space
    // and Enter reaches each one: the system keeps only the checked option of a
    // group in the Tab order whenever a check changes.
    for (Control* control : controls) {
        if (control->GetKind() == ControlKind::RadioButton &&
            (control->impl->style & kStyleTabStop) && control->impl->Alive()) {
            const LONG_PTR style = GetWindowLongPtrW(control->impl->window, GWL_STYLE);
            if (!(style & WS_TABSTOP)) {
                SetWindowLongPtrW(control->impl->window, GWL_STYLE, style | WS_TABSTOP);
            }
        }
    }
}

void Dialog::Impl::ApplyDpi(unsigned newDpi, const RECT* suggested) {
    if (newDpi == 0) {
        return;
    }
    dpi = newDpi;
    scale = dpi / 96.0;
    HFONT old = dialogFont;
    dialogFont = nullptr;
    if (auto font = CreatePointFont(fontPoints * 10, fontFace)) {
        dialogFont = font->GetImpl().Create(dpi);
    }
    if (!dialogFont) {
        dialogFont = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
    }
    SendMessageW(window, WM_SETFONT, reinterpret_cast<WPARAM>(dialogFont), FALSE);
    for (Control* control : controls) {
        control->impl->ApplyFont(false);
        control->impl->Place(false);
    }
    if (old && old != GetStockObject(DEFAULT_GUI_FONT)) {
        DeleteObject(old);
    }
    LoadIcons();

    RECT frame = ScaleRect(clientLayout, scale);
    AdjustFrame(frame, kDialogStyle, kDialogExStyle, dpi);
    const int width = frame.right - frame.left;
    const int height = frame.bottom - frame.top;
    int x = 0;
    int y = 0;
    if (suggested) {
        x = suggested->left;
        y = suggested->top;
    } else {
        // Centred in the work area of the screen it is on.
        MONITORINFO monitor{};
        monitor.cbSize = sizeof(monitor);
        GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTOPRIMARY), &monitor);
        const RECT& work = monitor.rcWork;
        x = work.left + std::max(0L, (work.right - work.left - width) / 2);
        y = work.top + std::max(0L, (work.bottom - work.top - height) / 2);
    }
    SetWindowPos(window, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
    // The frame's size at the new dpi is the system's to tell; where it differs from
    // the estimate, the window is corrected so that the client area is exact.
    RECT client{};
    GetClientRect(window, &client);
    const RECT wanted = ScaleRect(clientLayout, scale);
    const int missingWidth = (wanted.right - wanted.left) - client.right;
    const int missingHeight = (wanted.bottom - wanted.top) - client.bottom;
    if (missingWidth != 0 || missingHeight != 0) {
        SetWindowPos(window, nullptr, 0, 0, width + missingWidth, height + missingHeight,
                     SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOMOVE);
    }
    RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

void Dialog::Impl::LoadIcons() {
    if (iconGroupId < 0) {
        return;
    }
    for (HICON icon : {bigIcon, smallIcon}) {
        if (icon) {
            DestroyIcon(icon);
        }
    }
    using MetricsFunction = int(WINAPI*)(int, UINT);
    static const auto metricsForDpi = reinterpret_cast<MetricsFunction>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetSystemMetricsForDpi")));
    const auto metric = [this](int index) {
        return metricsForDpi ? metricsForDpi(index, dpi) : GetSystemMetrics(index);
    };
    HINSTANCE module = GetModuleHandleW(nullptr);
    const auto load = [&](int width, int height) {
        return static_cast<HICON>(LoadImageW(module, MAKEINTRESOURCEW(iconGroupId), IMAGE_ICON,
                                             width, height, LR_DEFAULTCOLOR));
    };
    bigIcon = load(metric(SM_CXICON), metric(SM_CYICON));
    smallIcon = load(metric(SM_CXSMICON), metric(SM_CYSMICON));
    if (window) {
        SendMessageW(window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(bigIcon));
        SendMessageW(window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(smallIcon));
    }
}

void Dialog::Impl::ApplyBusy() {
    busyShown = busy != 0;
    if (!window) {
        return;
    }
    // The cursor changes at once where it is over the dialog; elsewhere the next
    // WM_SETCURSOR over the dialog shows it.
    POINT cursor;
    if (GetCursorPos(&cursor)) {
        HWND under = WindowFromPoint(cursor);
        if (under && (under == window || IsChild(window, under))) {
            SetCursor(LoadCursorW(nullptr, busyShown ? IDC_WAIT : IDC_ARROW));
        }
    }
}

bool Dialog::Impl::PreTranslate(const MSG& message) {
    if (message.message != WM_KEYDOWN) {
        return false;
    }
    const int key = static_cast<int>(message.wParam);
    if (key == VK_TAB) {
        KeepOptionsTabStops();
        return false;
    }
    if (key != kKeyEscape && key != kKeyReturn && key != kKeyF1) {
        return false;
    }
    if (owner->PreTranslateKeyDown(key)) {
        return true;
    }
    if (key == kKeyEscape) {
        owner->OnCommand(kIdCancel, Notification::Clicked);
        return true;
    }
    if (key == kKeyReturn) {
        // No button is the default one: Enter presses a push button only when it
        // has the focus.
        Control* focused = ControlOf(GetFocus());
        if (focused && focused->GetKind() == ControlKind::PushButton) {
            focused->Click();
        }
        return true;
    }
    return false;
}

std::unique_ptr<Control> Dialog::Impl::Make(ControlKind kind, const WideString& text,
                                            std::uint32_t style, const Rect& layout, int id) {
    if (!window) {
        return nullptr;
    }
    DWORD windowStyle = WS_CHILD;
    windowStyle |= (style & kStyleVisible) ? WS_VISIBLE : 0;
    windowStyle |= (style & kStyleTabStop) ? WS_TABSTOP : 0;
    windowStyle |= (style & kStyleGroup) ? WS_GROUP : 0;
    windowStyle |= (style & kStyleDisabled) ? WS_DISABLED : 0;
    windowStyle |= (style & kStyleVerticalScroll) ? WS_VSCROLL : 0;
    const wchar_t* windowClass = WC_STATICW;
    switch (kind) {
    case ControlKind::Static:
        // The texts are plain: an ampersand is a character, not a mnemonic.
        windowStyle |= SS_NOPREFIX | ((style & kStyleRightAligned) ? SS_RIGHT : SS_LEFT);
        break;
    case ControlKind::PushButton:
        windowClass = WC_BUTTONW;
        windowStyle |= BS_PUSHBUTTON | ((style & kStyleMultiline) ? BS_MULTILINE : 0);
        break;
    case ControlKind::RadioButton:
        windowClass = WC_BUTTONW;
        windowStyle |= ((style & kStyleAutoRadio) ? BS_AUTORADIOBUTTON : BS_RADIOBUTTON) |
                       ((style & kStyleMultiline) ? BS_MULTILINE : 0);
        break;
    case ControlKind::ComboBox:
        windowClass = WC_COMBOBOXW;
        windowStyle |= CBS_DROPDOWNLIST;
        break;
    case ControlKind::ProgressBar:
        windowClass = PROGRESS_CLASSW;
        windowStyle |= (style & kStyleSmooth) ? PBS_SMOOTH : 0;
        break;
    }
    const RECT place = ScaleRect(layout, scale);
    HWND child = CreateWindowExW(0, windowClass, WideOf(text), windowStyle, place.left, place.top,
                                 place.right - place.left, place.bottom - place.top, window,
                                 reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                                 GetModuleHandleW(nullptr), nullptr);
    if (!child) {
        return nullptr;
    }
    auto controlImpl = std::make_unique<Control::Impl>();
    controlImpl->dialog = owner;
    controlImpl->window = child;
    controlImpl->layout = layout;
    controlImpl->style = style;
    std::unique_ptr<Control> control(new Control(kind, id, std::move(controlImpl)));
    SetWindowLongPtrW(child, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(control.get()));
    controls.push_back(control.get());
    control->impl->ApplyFont(false);
    if (kind == ControlKind::ProgressBar) {
        SendMessageW(child, PBM_SETRANGE32, 0, 100);
    }
    return control;
}

Dialog::Dialog(int templateId_) : templateId(templateId_), impl(std::make_unique<Impl>()) {
    impl->owner = this;
}

Dialog::~Dialog() {
    {
        std::lock_guard guard(impl->handOver);
        impl->accepting = false;
    }
    impl->templateControls.clear();
    // Controls that outlive the dialog (their windows go with it) no longer tell it
    // they go.
    for (Control* control : impl->controls) {
        control->impl->dialog = nullptr;
    }
    impl->controls.clear();
    if (impl->window) {
        HWND window = impl->window;
        ForgetDialog(impl.get());
        DestroyWindow(window);
        impl->window = nullptr;
    }
    if (impl->dialogFont && impl->dialogFont != GetStockObject(DEFAULT_GUI_FONT)) {
        DeleteObject(impl->dialogFont);
    }
    for (auto& [color, brush] : impl->brushes) {
        DeleteObject(brush);
    }
    for (HICON icon : {impl->bigIcon, impl->smallIcon}) {
        if (icon) {
            DestroyIcon(icon);
        }
    }
}

bool Dialog::Create() {
    if (impl->window) {
        return true;
    }
    const auto dialogTemplate = LoadDialogTemplate(templateId, &createProblem);
    if (!dialogTemplate) {
        return false;
    }
    const std::vector<WORD> empty = EmptyDialogTemplate();
    HWND window = CreateDialogIndirectParamW(
        GetModuleHandleW(nullptr), reinterpret_cast<const DLGTEMPLATE*>(empty.data()), nullptr,
        &Impl::DialogProcedure, reinterpret_cast<LPARAM>(impl.get()));
    if (!window) {
        createProblem = "the dialog window could not be made: " + SystemMessage(GetLastError());
        return false;
    }
    impl->window = window;
    impl->threadId = GetCurrentThreadId();
    RememberDialog(impl.get());
    impl->clientLayout = DialogUnitsToPixels(
        Rect{0, 0, dialogTemplate->rect.Width(), dialogTemplate->rect.Height()}, 96.0);
    impl->fontPoints = dialogTemplate->fontPoints;
    impl->fontFace = dialogTemplate->fontFace;
    SetWindowTextW(window, WideOf(dialogTemplate->caption));
    impl->ApplyDpi(DpiOfWindow(window), nullptr);
    for (const ControlTemplate& control : dialogTemplate->controls) {
        impl->templateControls.push_back(impl->Make(control.kind, control.text, control.style,
                                                    DialogUnitsToPixels(control.rect, 96.0),
                                                    control.id));
    }
    {
        std::lock_guard guard(impl->handOver);
        impl->accepting = true;
    }
    OnInitDialog();
    return true;
}

int Dialog::DoModal() {
    if (!Create()) {
        return -1;
    }
    impl->running = true;
    impl->result = 0;
    ShowModeless();
    RunUntilEnded(impl.get());
    impl->running = false;
    return impl->result;
}

void Dialog::ShowModeless() {
    if (!impl->window) {
        return;
    }
    impl->running = true;
    ShowWindow(impl->window, SW_SHOW);
    SetForegroundWindow(impl->window);
    HWND focus = GetFocus();
    if (!focus || (focus != impl->window && !IsChild(impl->window, focus))) {
        if (HWND first = GetNextDlgTabItem(impl->window, nullptr, FALSE)) {
            SetFocus(first);
        }
    }
}

void Dialog::EndDialog(int result) {
    if (!impl->window) {
        return;
    }
    impl->result = result;
    impl->running = false;
    ShowWindow(impl->window, SW_HIDE);
    // The modal loop may be waiting for the next message (the end came from a
    // message sent by another thread): it wakes and sees the end.
    PostMessageW(impl->window, WM_NULL, 0, 0);
}

bool Dialog::IsRunning() const {
    return impl->running;
}

Control* Dialog::FindControl(int id) const {
    for (Control* control : impl->controls) {
        if (control->GetId() == id && control->Exists()) {
            return control;
        }
    }
    return nullptr;
}

std::unique_ptr<Control> Dialog::CreateControl(ControlKind kind, const WideString& text,
                                               std::uint32_t style, const Rect& rect, int id) {
    return impl->Make(kind, text, style, rect, id);
}

void Dialog::SetCaption(const WideString& text) {
    if (impl->window) {
        SetWindowTextW(impl->window, WideOf(text));
    }
}

WideString Dialog::GetCaption() const {
    if (!impl->window) {
        return {};
    }
    const int length = GetWindowTextLengthW(impl->window);
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    const int got = GetWindowTextW(impl->window, text.data(), length + 1);
    return FromWide(text.data(), static_cast<std::size_t>(std::max(got, 0)));
}

void Dialog::SetIcon(int iconGroupId) {
    impl->iconGroupId = iconGroupId;
    impl->LoadIcons();
}

int Dialog::GetClientWidth() const {
    RECT client{};
    return impl->window && GetClientRect(impl->window, &client)
               ? ScaleValue(client.right, 1 / impl->scale)
               : 0;
}

int Dialog::GetClientHeight() const {
    RECT client{};
    return impl->window && GetClientRect(impl->window, &client)
               ? ScaleValue(client.bottom, 1 / impl->scale)
               : 0;
}

bool Dialog::IsMinimized() const {
    return impl->window && IsIconic(impl->window);
}

void Dialog::Invalidate() {
    if (impl->window) {
        RedrawWindow(impl->window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
    }
}

void Dialog::RedrawNow() {
    if (impl->window) {
        RedrawWindow(impl->window, nullptr, nullptr,
                     RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW | RDW_ERASENOW);
    }
}

std::optional<int> Dialog::MeasureWrappedText(const WideString& text, const Font* font,
                                              int width) const {
    if (!impl->window || width <= 0) {
        return std::nullopt;
    }
    // Measured as drawn (the font at the dialog's dpi in the scaled width) with the
    // rules a static text control breaks its lines by, told in 96-dpi pixels.
    HFONT measured = font ? font->GetImpl().Create(impl->dpi) : nullptr;
    HDC dc = GetDC(impl->window);
    HGDIOBJ previous = SelectObject(dc, measured ? measured : impl->dialogFont);
    RECT box{0, 0, ScaleValue(width, impl->scale), 0};
    const int height = DrawTextW(dc, WideOf(text), static_cast<int>(text.size()), &box,
                                 DT_CALCRECT | DT_WORDBREAK | DT_EXPANDTABS | DT_NOPREFIX);
    SelectObject(dc, previous);
    ReleaseDC(impl->window, dc);
    if (measured) {
        DeleteObject(measured);
    }
    if (height <= 0 && !text.empty()) {
        return std::nullopt;
    }
    return static_cast<int>(std::ceil((text.empty() ? 0 : box.bottom - box.top) / impl->scale));
}

std::intptr_t Dialog::SendMessageSync(unsigned message) {
    if (GetCurrentThreadId() == impl->threadId || impl->threadId == 0) {
        return impl->window ? OnUserMessage(message) : 0;
    }
    HWND target = nullptr;
    {
        std::lock_guard guard(impl->handOver);
        if (!impl->accepting) {
            return 0;
        }
        target = impl->window;
    }
    // Blocks until the dialog's thread has handled it; a window destroyed meanwhile
    // releases the sender with 0.
    return static_cast<std::intptr_t>(SendMessageW(target, kSyncMessage, message, 0));
}

void Dialog::SetBusy(bool busy) {
    impl->busy = busy ? 1 : 0;
    if (impl->threadId == 0 || GetCurrentThreadId() == impl->threadId) {
        impl->ApplyBusy();
        return;
    }
    std::lock_guard guard(impl->handOver);
    if (impl->accepting) {
        PostMessageW(impl->window, kBusyMessage, 0, 0);
    }
}

bool Dialog::IsBusy() const {
    return impl->window && impl->busyShown;
}

void Dialog::ProcessEvents() {
    HandlePendingMessages();
}

Image Dialog::Grab() {
    return impl->window ? GrabWindow(impl->window) : Image{};
}

void Dialog::PressKey(int virtualKey) {
    if (!impl->window) {
        return;
    }
    HWND target = GetFocus();
    if (!target || (target != impl->window && !IsChild(impl->window, target))) {
        target = impl->window;
    }
    // As the keyboard delivers them: through the message queue, so that the
    // dialog's key handling sees them before the control does.
    const UINT scan = MapVirtualKeyW(static_cast<UINT>(virtualKey), MAPVK_VK_TO_VSC);
    PostMessageW(target, WM_KEYDOWN, static_cast<WPARAM>(virtualKey),
                 static_cast<LPARAM>(1 | (scan << 16)));
    PostMessageW(target, WM_KEYUP, static_cast<WPARAM>(virtualKey),
                 static_cast<LPARAM>(1 | (scan << 16) | (1u << 30) | (1u << 31)));
    HandlePendingMessages();
}

void Dialog::RequestClose() {
    if (impl->window) {
        SendMessageW(impl->window, WM_CLOSE, 0, 0);
    }
}

} // namespace fernwick::ui
