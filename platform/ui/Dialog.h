#pragma once

// The small dialog framework the wizard is built on: a modal dialog made from a
// template, its controls found by id among all descendants, controls created at
// run time, painting, per-control colouring, text measuring and a synchronous
// send from a worker thread. Plain C++ on the outside; Qt Widgets inside on Linux,
// Win32 and common controls on Windows.

#include "platform/os/WideText.h"
#include "platform/ui/Control.h"
#include "platform/ui/DialogTemplate.h"
#include "platform/ui/Font.h"
#include "platform/ui/Image.h"
#include "platform/ui/Painter.h"
#include "platform/ui/UiTypes.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace fernwick::ui {

class Dialog;
struct AccessibleItem;

constexpr int kNoControlId = 65535;
constexpr int kIdCancel = 2; // the command of Escape and of closing the window

enum class Notification { Clicked, SelectionEndOk, EditChanged };

class Dialog {
public:
    explicit Dialog(int templateId);
    virtual ~Dialog();
    Dialog(const Dialog&) = delete;
    Dialog& operator=(const Dialog&) = delete;

    // Builds the window and its template controls and runs OnInitDialog,
    // without showing it. False if the template is missing or wrong.
    bool Create();
    // Creates the dialog if needed, shows it and runs it until EndDialog;
    // -1 if it could not be created.
    int DoModal();
    // Shows a created dialog without a modal loop (for tests and previews).
    void ShowModeless();
    void EndDialog(int result);
    bool IsRunning() const;

    const std::string& GetCreateProblem() const { return createProblem; }

    Control* FindControl(int id) const;
    // A control created at run time as a child of the dialog; none on failure.
    std::unique_ptr<Control> CreateControl(ControlKind kind, const WideString& text,
                                           std::uint32_t style, const Rect& rect, int id);

    void SetCaption(const WideString& text);
    WideString GetCaption() const;
    void SetIcon(int iconGroupId);
    int GetClientWidth() const;
    int GetClientHeight() const;
    bool IsMinimized() const;

    // Marks the whole client area for repainting (background included).
    void Invalidate();
    // Repaints the whole client area now, background first.
    void RedrawNow();

    // The height of `text` wrapped at word breaks into `width` pixels in
    // `font` (the dialog's font when none); none if it cannot be measured.
    std::optional<int> MeasureWrappedText(const WideString& text, const Font* font,
                                          int width) const;

    // Handles `message` on the dialog's thread through OnUserMessage and
    // returns its result; from another thread it blocks until then.
    std::intptr_t SendMessageSync(unsigned message);

    // Shows the wait cursor over the dialog, or puts the previous cursor back.
    // Callable from any thread; takes effect on the dialog's thread.
    void SetBusy(bool busy);
    bool IsBusy() const;

    // For tests and previews: process pending window events; render the
    // dialog as it looks now; press a key where the focus is (or on the
    // dialog); ask the window to close as the window manager would.
    static void ProcessEvents();
    Image Grab();
    void PressKey(int virtualKey);
    void RequestClose();

    struct Impl;

protected:
    virtual bool OnInitDialog() { return true; }
    virtual void OnCommand(int id, Notification notification);
    virtual std::intptr_t OnUserMessage(unsigned message);
    virtual void OnPaint(Painter& painter);
    virtual ControlColors OnControlColor(const Control& control);
    // A key press before the dialog handles it; true swallows it. Unswallowed,
    // Escape sends the cancel command and Enter presses the focused push
    // button (the dialog has no default button).
    virtual bool PreTranslateKeyDown(int key);

private:
    friend struct Impl;
    friend struct Control::Impl;
    friend class Control;
    friend std::vector<AccessibleItem> ReadAccessibleChildren(const Dialog& dialog);
    friend bool DoDefaultAccessibleAction(const Dialog& dialog, int controlId);

    int templateId;
    std::string createProblem;
    std::unique_ptr<Impl> impl;
};

// A modal message box with one OK button and the exclamation icon; returns when
// the user has closed it. `details`, when not empty, is shown on request below
// the text (the technical reason behind it).
void ShowExclamationBox(const WideString& text, const WideString& caption,
                        const std::string& details = {});

constexpr int kKeyEscape = 27;
constexpr int kKeyReturn = 13;
constexpr int kKeyF1 = 112;
constexpr int kKeyTab = 9;
constexpr int kKeySpace = 32;

// The toolkit's application object; one must exist before any dialog, on the
// thread the dialogs live on. `programName` names the program to the desktop.
class Application {
public:
    explicit Application(const std::string& programName);
    ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    // The toolkit's own texts (such as a message box's buttons) in `language`, a
    // language code ("de", "de_DE.UTF-8") of German, Spanish, French, Italian or
    // Dutch; any other, English. The application takes the user's language (the
    // first of LC_ALL, LC_MESSAGES and LANG that is set) when it is made. False
    // when the toolkit's translation of that language is not there. On Windows the
    // system's dialogs speak the system's language by themselves.
    static bool UseToolkitLanguage(const std::string& language);

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};

} // namespace fernwick::ui
