// Accessibility on Win32: the controls are standard windows, which the system's
// accessibility (Microsoft Active Accessibility, and UI Automation on top of it)
// gives their roles, names, values and actions; the layer names what has no text of
// its own (a list by its label) and announces changes.

#include "platform/ui/Accessibility.h"

#include "platform/ui/Dialog.h"
#include "platform/ui/DialogImplWindows.h"

#include <initguid.h> // before oleacc.h: the annotation ids are defined here

#include <commctrl.h>
#include <oleacc.h>

#include <algorithm>
#include <cwchar>

namespace fernwick::ui {
namespace {

// A screen reader asks the system for the client object of a control's window.
IAccessible* AccessibleOf(HWND window) {
    IAccessible* accessible = nullptr;
    if (FAILED(AccessibleObjectFromWindow(window, static_cast<DWORD>(OBJID_CLIENT), IID_IAccessible,
                                          reinterpret_cast<void**>(&accessible)))) {
        return nullptr;
    }
    return accessible;
}

VARIANT Self() {
    VARIANT self;
    VariantInit(&self);
    self.vt = VT_I4;
    self.lVal = CHILDID_SELF;
    return self;
}

WideString TakeText(BSTR text) {
    WideString result = text ? FromWide(text, SysStringLen(text)) : WideString();
    SysFreeString(text);
    return result;
}

bool IsWine() {
    static const bool wine =
        GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
    return wine;
}

// The role of a standard control whose accessibility reports only a generic client
// (as Wine's does): told by its window class and style, as screen readers tell it.
AccessibleRole RoleOfWindow(HWND window) {
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    const LONG_PTR style = GetWindowLongPtrW(window, GWL_STYLE);
    if (_wcsicmp(name, L"Static") == 0) {
        return AccessibleRole::Label;
    }
    if (_wcsicmp(name, L"Button") == 0) {
        switch (style & BS_TYPEMASK) {
        case BS_RADIOBUTTON:
        case BS_AUTORADIOBUTTON:
            return AccessibleRole::RadioButton;
        case BS_PUSHBUTTON:
        case BS_DEFPUSHBUTTON:
            return AccessibleRole::Button;
        default:
            return AccessibleRole::Other;
        }
    }
    if (_wcsicmp(name, L"ComboBox") == 0) {
        return AccessibleRole::ComboBox;
    }
    if (_wcsicmp(name, PROGRESS_CLASSW) == 0) {
        return AccessibleRole::ProgressBar;
    }
    return AccessibleRole::Other;
}

AccessibleRole RoleOf(long role, HWND window) {
    switch (role) {
    case ROLE_SYSTEM_PUSHBUTTON:
        return AccessibleRole::Button;
    case ROLE_SYSTEM_RADIOBUTTON:
        return AccessibleRole::RadioButton;
    case ROLE_SYSTEM_COMBOBOX:
        return AccessibleRole::ComboBox;
    case ROLE_SYSTEM_PROGRESSBAR:
        return AccessibleRole::ProgressBar;
    case ROLE_SYSTEM_STATICTEXT:
        return AccessibleRole::Label;
    case ROLE_SYSTEM_GRAPHIC:
        return AccessibleRole::Image;
    case ROLE_SYSTEM_CLIENT:
    case ROLE_SYSTEM_WINDOW:
        return RoleOfWindow(window);
    default:
        return AccessibleRole::Other;
    }
}

Control* ControlOfWindow(const Dialog::Impl& dialog, HWND window) {
    return dialog.ControlOf(window);
}

} // namespace

void AnnounceChange(HWND window, Control* control, const char* kind) {
    const std::string what = kind;
    const DWORD event = what == "value"  ? EVENT_OBJECT_VALUECHANGE
                        : what == "text" ? 0x8019 // the live region's content changed
                                         : EVENT_OBJECT_NAMECHANGE;
    NotifyWinEvent(event, window, OBJID_CLIENT, CHILDID_SELF);
    LogAccessibleChange(control ? control->GetId() : -1, what);
}

void SetAccessibleName(HWND control, const WideString& name) {
    // A progress bar is named by its window text, which it does not draw.
    wchar_t className[64] = {};
    GetClassNameW(control, className, 64);
    if (_wcsicmp(className, PROGRESS_CLASSW) == 0) {
        SetWindowTextW(control, WideOf(name));
    }
    // Where the system lets a program annotate a control, its name is set outright
    // (a list's own text is its current item).
    IAccPropServices* services = nullptr;
    if (SUCCEEDED(CoCreateInstance(CLSID_AccPropServices, nullptr, CLSCTX_INPROC_SERVER,
                                   IID_IAccPropServices, reinterpret_cast<void**>(&services)))) {
        services->SetHwndPropStr(control, static_cast<DWORD>(OBJID_CLIENT), CHILDID_SELF,
                                 PROPID_ACC_NAME, WideOf(name));
        services->Release();
    }
}

void InstallAccessibility() {}

bool AccessibilityReportsMoreThanNames() {
    return !IsWine();
}

std::vector<AccessibleItem> ReadAccessibleChildren(const Dialog& dialog) {
    std::vector<AccessibleItem> items;
    HWND window = dialog.impl->window;
    if (!window) {
        return items;
    }
    // The children a screen reader walks: the dialog's child windows in their
    // order, each through its own accessible object.
    for (HWND child = GetWindow(window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        IAccessible* accessible = AccessibleOf(child);
        if (!accessible) {
            continue;
        }
        VARIANT self = Self();
        AccessibleItem item;
        Control* control = ControlOfWindow(*dialog.impl, child);
        item.controlId = control ? control->GetId() : -1;
        BSTR text = nullptr;
        accessible->get_accName(self, &text);
        item.name = TakeText(text);
        text = nullptr;
        accessible->get_accValue(self, &text);
        item.valueText = TakeText(text);
        VARIANT role;
        VariantInit(&role);
        accessible->get_accRole(self, &role);
        item.role = RoleOf(role.vt == VT_I4 ? role.lVal : 0, child);
        VARIANT state;
        VariantInit(&state);
        accessible->get_accState(self, &state);
        const long flags = state.vt == VT_I4 ? state.lVal : 0;
        item.visible = (flags & STATE_SYSTEM_INVISIBLE) == 0 && IsWindowVisible(child);
        item.focusable = (flags & STATE_SYSTEM_FOCUSABLE) != 0;
        if (!item.valueText.empty()) {
            // A progress bar's value reads as a number (with a per cent sign).
            wchar_t* end = nullptr;
            const std::wstring value(item.valueText.begin(), item.valueText.end());
            const double number = std::wcstod(value.c_str(), &end);
            if (end != value.c_str()) {
                item.value = number;
            }
        }
        accessible->Release();
        // A label without text is passed over, as screen readers pass it over.
        if (item.role == AccessibleRole::Label && item.name.empty()) {
            continue;
        }
        items.push_back(std::move(item));
    }
    return items;
}

bool DoDefaultAccessibleAction(const Dialog& dialog, int controlId) {
    HWND window = dialog.impl->window;
    for (HWND child = window ? GetWindow(window, GW_CHILD) : nullptr; child;
         child = GetWindow(child, GW_HWNDNEXT)) {
        Control* control = ControlOfWindow(*dialog.impl, child);
        if (!control || control->GetId() != controlId) {
            continue;
        }
        IAccessible* accessible = AccessibleOf(child);
        if (!accessible) {
            return false;
        }
        const HRESULT done = accessible->accDoDefaultAction(Self());
        accessible->Release();
        return SUCCEEDED(done);
    }
    return false;
}

} // namespace fernwick::ui
