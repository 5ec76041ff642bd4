/*
 * Runs modal and modeless dialogs on Qt: builds a widget from a dialog template, wraps its child
 * widgets in Control objects, and turns clicks, choices, keys and close requests into commands.
 * Create() comes first, since the other operations need its widget and otherwise do nothing or
 * give empty results. Each wrapped widget carries its Control's address in a property, through
 * which painting and lookup find it. Messages from other threads wait in a queue guarded by one
 * mutex until a posted event makes the dialog's thread answer them. The application object and the
 * language of Qt's own texts are handled at the end.
 */
#include "platform/ui/Dialog.h"
#include "platform/ui/DialogImpl.h"

#include "platform/ui/Accessibility.h"
#include "platform/ui/QtBridge.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <QThread>
#include <QTranslator>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace fernwick::ui {
namespace {

// The property of a control's widget that says it was made a Tab stop.
constexpr const char* kTabStopProperty = "fernwickTabStop";

// A radio button whose text wraps at word breaks (the multi-line style).
class WrappingRadioButton : public QRadioButton {
public:
    using QRadioButton::QRadioButton;

protected:
    // QRadioButton draws its text on a single line, so the indicator, the wrapped text and the
    // focus frame are all drawn here, in the current style.
    void paintEvent(QPaintEvent*) override {
        QStylePainter painter(this);
        QStyleOptionButton option;
        initStyleOption(&option);
        QRect indicator = style()->subElementRect(QStyle::SE_RadioButtonIndicator, &option, this);
        // Centred on the height of the whole button: an indicator of 16 in a button of 40 starts
        // at 12.
        indicator.moveTop((height() - indicator.height()) / 2);
        QStyleOptionButton indicatorOption = option;
        indicatorOption.rect = indicator;
        painter.drawPrimitive(QStyle::PE_IndicatorRadioButton, indicatorOption);

        const int spacing = style()->pixelMetric(QStyle::PM_RadioButtonLabelSpacing, &option, this);
        // QRect::right() is the last pixel inside the rectangle, hence the extra 1: an indicator
        // 16 wide at 0 ends at 15, and with a spacing of 6 the text starts at 22.
        const QRect textArea = rect().adjusted(indicator.right() + 1 + spacing, 0, 0, 0);
        const int flags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap;
        painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled,
                                       QPalette::WindowText));
        painter.drawText(textArea, flags, text());
        if (hasFocus()) {
            QStyleOptionFocusRect focus;
            focus.initFrom(this);
            // The frame follows the text as wrapped, not the whole button, with one pixel to spare
            // on the left and right.
            focus.rect = painter.boundingRect(textArea, flags, text()).adjusted(-1, 0, 1, 0);
            painter.drawPrimitive(QStyle::PE_FrameFocusRect, focus);
        }
    }
};

// Gives 0 for a key without a meaning of its own to the dialog, which tells the event filter to
// let it pass. The keypad's Enter counts as Return.
int VirtualKeyOf(int qtKey) {
    switch (qtKey) {
    case Qt::Key_Escape:
        return kKeyEscape;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return kKeyReturn;
    case Qt::Key_F1:
        return kKeyF1;
    default:
        return 0;
    }
}

} // namespace

// ---- Dialog ----

namespace {

// The dialog's window. Painting and closing go out through the two callbacks, which must be set
// before the window is shown, since calling an empty std::function throws.
class DialogWidget : public QDialog {
public:
    std::function<void(QPainter&)> paint;
    std::function<void()> closeRequested;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        paint(painter);
    }
    void closeEvent(QCloseEvent* event) override {
        // Closing from the window manager is the cancel command; whether the
        // dialog ends is the command handler's decision.
        event->ignore();
        closeRequested();
    }
    // Escape and Enter are handled before they reach the dialog (see
    // Dialog::Impl::eventFilter); nothing else has a meaning here.
    void keyPressEvent(QKeyEvent* event) override { QWidget::keyPressEvent(event); }
};

} // namespace

// Installed on the application, so it sees events for other windows too; returning true stops an
// event. isAncestorOf() does not look past a window's border, so keys pressed in the open list of
// a drop-down, a popup window, are left to that list.
bool Dialog::Impl::eventFilter(QObject* watched, QEvent* event) {
    // The receiver first: the events other threads post to this object are not
    // looked into here.
    auto* target = qobject_cast<QWidget*>(watched);
    if (!widget || !target || (target != widget && !widget->isAncestorOf(target)) ||
        event->type() != QEvent::KeyPress) {
        return false;
    }
    const int qtKey = static_cast<QKeyEvent*>(event)->key();
    if (qtKey == Qt::Key_Tab || qtKey == Qt::Key_Backtab) {
        // Every option is a Tab stop of its own, so that a person using only Tab,
        // Space and Enter reaches each one; the toolkit keeps only the focused
        // option of a group in the Tab chain (arrows move within the group).
        for (QRadioButton* option : widget->findChildren<QRadioButton*>()) {
            // Only options made with the tab stop style are opened again. The filter runs before
            // Qt moves the focus, so the change already counts for this key press.
            if (option->property(kTabStopProperty).toBool()) {
                option->setFocusPolicy(Qt::StrongFocus);
            }
        }
    }
    const int key = VirtualKeyOf(qtKey);
    // Tab leaves here as well, and Qt then moves the focus.
    if (key == 0) {
        return false;
    }
    // The dialog's own hook comes first and can swallow the key, in which case Escape does not
    // cancel and Enter presses nothing. F1 has no other meaning below.
    if (owner->PreTranslateKeyDown(key)) {
        return true;
    }
    if (key == kKeyEscape) {
        Command(kIdCancel, Notification::Clicked);
        return true;
    }
    if (key == kKeyReturn) {
        // No button is the default one: Enter presses a push button only when
        // it has the focus.
        if (auto* button = qobject_cast<QPushButton*>(QApplication::focusWidget());
            button && widget->isAncestorOf(button)) {
            // click() emits the button's signal, so the command takes the same way as for the
            // mouse, and a disabled button stays silent.
            button->click();
        }
        // Enter is used up even when no push button has the focus, so it does nothing on an option
        // or a list.
        return true;
    }
    return false;
}

// A font whose size was set in points has a pixel size of -1 and is returned as it is. Otherwise
// the size is rounded: 13 pixels at a scale of 1.5 give 19.5 and so 20, and never less than 1, as
// Qt refuses a size of 0.
QFont ScaledFont(const QFont& font, double scale) {
    if (font.pixelSize() <= 0 || scale == 1.0) {
        return font;
    }
    QFont scaled = font;
    scaled.setPixelSize(std::max(1, static_cast<int>(std::lround(font.pixelSize() * scale))));
    return scaled;
}

// Makes the controls of the template as well as those added later. The rectangle is in layout
// pixels, those of 96 dpi, and is scaled here. The widget becomes a child of the dialog's widget,
// while the Control goes to the caller; without a window the result is null.
std::unique_ptr<Control> Dialog::Impl::Make(ControlKind kind, const WideString& text,
                                            std::uint32_t style, const Rect& layoutRect, int id) {
    const QRect rect = ScaleRect(layoutRect, scale);
    if (!widget) {
        return nullptr;
    }
    QWidget* created = nullptr;
    const QString qtext = ToQString(text);
    switch (kind) {
    case ControlKind::Static: {
        auto* label = new QLabel(widget);
        // Qt would otherwise guess the format, and a text that looks like markup would be shown as
        // rich text.
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        label->setAlignment(Qt::AlignTop |
                            ((style & kStyleRightAligned) ? Qt::AlignRight : Qt::AlignLeft));
        label->setText(qtext);
        created = label;
        break;
    }
    case ControlKind::PushButton: {
        auto* button = new QPushButton(qtext, widget);
        // Buttons in a QDialog are automatic default buttons unless told otherwise.
        button->setAutoDefault(false);
        button->setDefault(false);
        QObject::connect(button, &QPushButton::clicked, this,
                         [this, id] { Command(id, Notification::Clicked); });
        created = button;
        break;
    }
    case ControlKind::RadioButton: {
        QRadioButton* button = (style & kStyleMultiline) ? new WrappingRadioButton(qtext, widget)
                                                         : new QRadioButton(qtext, widget);
        // Qt then clears the other exclusive options of the same parent by itself.
        button->setAutoExclusive((style & kStyleAutoRadio) != 0);
        QObject::connect(button, &QRadioButton::clicked, this,
                         [this, id] { Command(id, Notification::Clicked); });
        // A screen reader's toggle action checks an option without a click: it
        // is told as one. A click (mouse, Space, Control::Click) checks the
        // option between pressed and released and is told by `clicked`; the
        // program's own SetCheck is not told at all.
        auto pressing = std::make_shared<bool>(false);
        QObject::connect(button, &QRadioButton::pressed, this, [pressing] { *pressing = true; });
        QObject::connect(button, &QRadioButton::released, this, [pressing] { *pressing = false; });
        // The three handlers share one flag. A mouse click sets it, toggles the option in silence,
        // clears it and then emits `clicked`, so one command results; a toggle without a press
        // finds it false and sends the command from here.
        QObject::connect(button, &QRadioButton::toggled, this, [this, id, pressing](bool checked) {
            if (checked && !*pressing) {
                Command(id, Notification::Clicked);
            }
        });
        created = button;
        break;
    }
    case ControlKind::ComboBox: {
        auto* combo = new QComboBox(widget);
        combo->setEditable(false);
        // `activated` follows a user's choice only, even of the item already selected, and not a
        // selection made by the program.
        QObject::connect(combo, &QComboBox::activated, this,
                         [this, id] { Command(id, Notification::SelectionEndOk); });
        created = combo;
        break;
    }
    case ControlKind::ProgressBar: {
        auto* bar = new QProgressBar(widget);
        bar->setTextVisible(false);
        bar->setRange(0, 100);
        // A new QProgressBar stands below its minimum until it is given a value.
        bar->setValue(0);
        created = bar;
        break;
    }
    }
    QRect geometry = rect;
    if (kind == ControlKind::ComboBox) {
        // The creation height of a drop-down list includes its open list; the
        // closed control takes the height its font needs.
        geometry.setHeight(std::min(rect.height(), created->sizeHint().height()));
    }
    created->setGeometry(geometry);
    if (kind != ControlKind::Static) {
        // Without the tab stop style a control can still take the focus by mouse. The property
        // next to it remembers the style, because the event filter must know later which options
        // to open to Tab.
        created->setFocusPolicy((style & kStyleTabStop) ? Qt::StrongFocus : Qt::ClickFocus);
        created->setProperty(kTabStopProperty, (style & kStyleTabStop) != 0);
    }
    created->setEnabled((style & kStyleDisabled) == 0);
    // A child added to a window that is already on screen stays hidden until it is shown
    // explicitly.
    created->setVisible((style & kStyleVisible) != 0);

    auto controlImpl = std::make_unique<Control::Impl>();
    controlImpl->dialog = owner;
    controlImpl->widget = created;
    controlImpl->dialogWidget = widget.data();
    controlImpl->scale = scale;
    // The look the widget was made with is noted here, before any colours are applied to it.
    controlImpl->defaultPalette = created->palette();
    controlImpl->defaultAutoFill = created->autoFillBackground();
    controlImpl->defaultBackgroundRole = created->backgroundRole();
    // The filter's address stays valid when the pointer is moved into the Control below, since
    // only the ownership moves.
    created->installEventFilter(controlImpl.get());
    std::unique_ptr<Control> control(new Control(kind, id, std::move(controlImpl)));
    // The address is kept as a plain number, with no ownership. It holds because a Control can be
    // neither copied nor moved.
    created->setProperty(kControlProperty,
                         QVariant::fromValue(reinterpret_cast<quintptr>(control.get())));
    return control;
}

Dialog::Dialog(int templateId_) : templateId(templateId_), impl(std::make_unique<Impl>()) {
    impl->owner = this;
}

Dialog::~Dialog() {
    // Threads still waiting for an answer are released first. Then the template's controls go
    // while their widgets exist, then the application's filter, so that the widget's own teardown
    // no longer passes through it, and last the widget with its children.
    impl->DropRequests();
    impl->templateControls.clear();
    if (impl->widget) {
        qApp->removeEventFilter(impl.get());
        delete impl->widget.data();
    }
}

// A second call does nothing and succeeds. The only failure is a template that cannot be loaded.
// OnInitDialog() runs last, when all the template's controls can be found.
bool Dialog::Create() {
    if (impl->widget) {
        return true;
    }
    const auto dialogTemplate = LoadDialogTemplate(templateId, &createProblem);
    if (!dialogTemplate) {
        return false;
    }
    auto* widget = new DialogWidget;
    // Set before any control is made, as Make() gives null without it.
    impl->widget = widget;
    InstallAccessibility();
    MarkAccessibleDialog(widget);
    widget->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    widget->paint = [this](QPainter& painter) {
        // Colours first: the children paint after the dialog in this pass.
        for (QWidget* child : impl->widget->findChildren<QWidget*>()) {
            // Qt makes helper widgets of its own inside some controls; they lack the property and
            // are passed over.
            if (const QVariant value = child->property(kControlProperty); value.isValid()) {
                reinterpret_cast<Control*>(value.value<quintptr>())->impl->ApplyColors();
            }
        }
        Painter::Impl paintImpl{painter, *impl->widget, impl->icon, impl->scale};
        Painter paint(paintImpl);
        OnPaint(paint);
    };
    widget->closeRequested = [this] { impl->Command(kIdCancel, Notification::Clicked); };
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        impl->dpi = screen->logicalDotsPerInchY();
    }
    // 96 dpi is a scale of 1, 120 dpi one of 1.25.
    impl->scale = impl->dpi / 96.0;
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    // The size is passed in tenths of a point, 9 as 90. When the template's font cannot be made,
    // the system's general font stays.
    if (auto templateFont =
            CreatePointFont(dialogTemplate->fontPoints * 10, dialogTemplate->fontFace)) {
        font = templateFont->GetImpl().font;
    }
    widget->setFont(font);
    widget->setWindowTitle(ToQString(dialogTemplate->caption));
    // Dialog units are turned into pixels at a fixed 96 dpi and scaled afterwards; converting them
    // at the screen's dpi would apply the scale twice.
    const QRect client = ScaleRect(
        DialogUnitsToPixels(Rect{0, 0, dialogTemplate->rect.Width(), dialogTemplate->rect.Height()},
                            96.0),
        impl->scale);
    widget->setFixedSize(client.width(), client.height());
    for (const ControlTemplate& control : dialogTemplate->controls) {
        auto made = impl->Make(control.kind, control.text, control.style,
                               DialogUnitsToPixels(control.rect, 96.0), control.id);
        impl->templateControls.push_back(std::move(made));
    }
    // A filter on the widget alone would miss the keys sent to its children.
    qApp->installEventFilter(impl.get());
    {
        // From here on other threads may queue messages. Those that arrive while OnInitDialog()
        // runs wait until this thread handles events again.
        std::lock_guard guard(impl->handOver);
        impl->accepting = true;
    }
    OnInitDialog();
    return true;
}

// Blocks until EndDialog() ends the event loop with its result. A result of -1 can also mean that
// the dialog could not be created.
int Dialog::DoModal() {
    if (!Create()) {
        return -1;
    }
    impl->running = true;
    const int result = impl->widget->exec();
    impl->running = false;
    return result;
}

void Dialog::ShowModeless() {
    if (impl->widget) {
        impl->running = true;
        impl->widget->show();
    }
}

void Dialog::EndDialog(int result) {
    if (impl->widget) {
        // Cleared before done(), so whatever that call sets off already sees the dialog as not
        // running.
        impl->running = false;
        impl->widget->done(result);
    }
}

bool Dialog::IsRunning() const {
    return impl->running;
}

// Searches the widget tree on each call, so controls made by CreateControl() are found too. When
// an id occurs twice, the first one met is returned.
Control* Dialog::FindControl(int id) const {
    if (!impl->widget) {
        return nullptr;
    }
    for (QWidget* child : impl->widget->findChildren<QWidget*>()) {
        const QVariant value = child->property(kControlProperty);
        if (value.isValid()) {
            auto* control = reinterpret_cast<Control*>(value.value<quintptr>());
            if (control->GetId() == id) {
                return control;
            }
        }
    }
    return nullptr;
}

// The caller owns the control, which is not kept with the template's. The rectangle is in layout
// pixels, not in dialog units.
std::unique_ptr<Control> Dialog::CreateControl(ControlKind kind, const WideString& text,
                                               std::uint32_t style, const Rect& rect, int id) {
    return impl->Make(kind, text, style, rect, id);
}

void Dialog::SetCaption(const WideString& text) {
    if (impl->widget) {
        impl->widget->setWindowTitle(ToQString(text));
    }
}

WideString Dialog::GetCaption() const {
    return impl->widget ? FromQString(impl->widget->windowTitle()) : WideString();
}

void Dialog::SetIcon(int iconGroupId) {
    QIcon icon;
    const QDir folder(QStringLiteral(":/icons/%1").arg(iconGroupId));
    // Each file becomes one size of the same icon, from which Qt picks the fitting one. An id
    // without a folder gives an empty icon.
    for (const QString& name : folder.entryList(QDir::Files)) {
        icon.addFile(folder.filePath(name));
    }
    impl->icon = icon;
    if (impl->widget) {
        impl->widget->setWindowIcon(icon);
    }
}

// Told in layout pixels: a widget 500 wide at a scale of 1.25 gives 400.
int Dialog::GetClientWidth() const {
    return impl->widget ? static_cast<int>(std::lround(impl->widget->width() / impl->scale)) : 0;
}
int Dialog::GetClientHeight() const {
    return impl->widget ? static_cast<int>(std::lround(impl->widget->height() / impl->scale)) : 0;
}
bool Dialog::IsMinimized() const {
    return impl->widget && impl->widget->isMinimized();
}

void Dialog::Invalidate() {
    if (impl->widget) {
        // update() only asks for a paint and merges repeated requests, whereas repaint() in
        // RedrawNow() paints before it returns.
        impl->widget->update();
    }
}

void Dialog::RedrawNow() {
    if (impl->widget) {
        impl->widget->repaint();
    }
}

std::optional<int> Dialog::MeasureWrappedText(const WideString& text, const Font* font,
                                              int width) const {
    if (!impl->widget || width <= 0) {
        return std::nullopt;
    }
    // Measured as drawn (the scaled font in the scaled width), told in layout pixels.
    const QFontMetrics metrics(font ? ScaledFont(font->GetImpl().font, impl->scale)
                                    : impl->widget->font());
    // A width of 200 at a scale of 1.5 is measured as 300. The height of the rectangle below is
    // merely large enough not to limit the text.
    const int scaledWidth = static_cast<int>(std::lround(width * impl->scale));
    const int height =
        metrics.boundingRect(QRect(0, 0, scaledWidth, 1 << 20), Qt::TextWordWrap, ToQString(text))
            .height();
    // Rounded up so that the last line is not cut off: 46 pixels at 1.5 are 30.67, told as 31.
    return static_cast<int>(std::ceil(height / impl->scale));
}

std::intptr_t Dialog::SendMessageSync(unsigned message) {
    // On the dialog's own thread the message is handled directly; waiting there would block the
    // very thread that has to answer.
    if (QThread::currentThread() == impl->thread()) {
        return impl->widget ? OnUserMessage(message) : 0;
    }
    SyncRequest request{message};
    std::unique_lock lock(impl->handOver);
    // Checked under the same lock under which DropRequests() closes the queue, so no request can
    // slip in after the queue was emptied and wait for ever.
    if (!impl->accepting) {
        return 0;
    }
    // The queue points into this thread's stack, which holds because the function does not return
    // before the request is marked as answered.
    impl->requests.push_back(&request);
    QCoreApplication::postEvent(impl.get(), new QEvent(QEvent::User));
    // Waiting gives up the lock, so the dialog's thread can take the request. The condition is
    // needed since every waiting thread is woken for every answer.
    impl->answered.wait(lock, [&request] { return request.answered; });
    return request.result;
}

// What another thread posted: the busy state and the waiting messages (the event
// itself carries nothing).
void Dialog::Impl::customEvent(QEvent*) {
    // Both steps look at the current state, so an event that finds nothing new does no harm.
    ApplyBusy();
    AnswerRequests();
}

void Dialog::Impl::AnswerRequests() {
    for (;;) {
        SyncRequest* request = nullptr;
        {
            std::lock_guard guard(handOver);
            if (requests.empty()) {
                return;
            }
            request = requests.front();
            requests.pop_front();
        }
        // Handled without the lock, so that other threads can queue messages meanwhile and the
        // handler can itself call SendMessageSync().
        const std::intptr_t result = owner->OnUserMessage(request->message);
        {
            std::lock_guard guard(handOver);
            request->result = result;
            // The last touch of the request: once the lock is released, the waiting thread may
            // return and the object is gone.
            request->answered = true;
        }
        answered.notify_all();
    }
}

// Marks the waiting requests as answered without handling them and refuses later ones. Closing and
// emptying the queue under one lock leaves no gap between the two.
void Dialog::Impl::DropRequests() {
    {
        std::lock_guard guard(handOver);
        accepting = false;
        for (SyncRequest* request : requests) {
            request->answered = true;
        }
        requests.clear();
    }
    answered.notify_all();
}

void Dialog::SetBusy(bool busy) {
    // Stored before the event is posted, so the dialog's thread finds the new state. After two
    // quick changes both events apply the last one.
    impl->busy = busy ? 1 : 0;
    if (QThread::currentThread() == impl->thread()) {
        impl->ApplyBusy();
    } else {
        QCoreApplication::postEvent(impl.get(), new QEvent(QEvent::User));
    }
}

void Dialog::Impl::ApplyBusy() {
    if (!widget) {
        return;
    }
    if (busy != 0) {
        widget->setCursor(Qt::WaitCursor);
    } else {
        widget->unsetCursor();
    }
}

bool Dialog::IsBusy() const {
    // Read from the cursor, not from the flag, so a change made by another thread shows only when
    // its event has been handled. The attribute tells a cursor of the dialog's own from an
    // inherited one.
    return impl->widget && impl->widget->testAttribute(Qt::WA_SetCursor) &&
           impl->widget->cursor().shape() == Qt::WaitCursor;
}

void ShowExclamationBox(const WideString& text, const WideString& caption,
                        const std::string& details) {
    QMessageBox box(QMessageBox::Warning, ToQString(caption), ToQString(text), QMessageBox::Ok);
    if (!details.empty()) {
        box.setDetailedText(QString::fromStdString(details));
    }
    box.exec();
}

void Dialog::ProcessEvents() {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

Image Dialog::Grab() {
    if (!impl->widget) {
        return Image{};
    }
    return ImageFromQImage(impl->widget->grab().toImage());
}

void Dialog::PressKey(int virtualKey) {
    if (!impl->widget) {
        return;
    }
    int key = 0;
    switch (virtualKey) {
    case kKeyEscape:
        key = Qt::Key_Escape;
        break;
    case kKeyReturn:
        key = Qt::Key_Return;
        break;
    case kKeyF1:
        key = Qt::Key_F1;
        break;
    case kKeyTab:
        key = Qt::Key_Tab;
        break;
    case kKeySpace:
        key = Qt::Key_Space;
        break;
    default:
        return;
    }
    QWidget* target = QApplication::focusWidget();
    // The focus may be in another window or nowhere; the key then goes to the dialog itself.
    if (!target || (target != impl->widget && !impl->widget->isAncestorOf(target))) {
        target = impl->widget;
    }
    const QString text = key == Qt::Key_Space ? QStringLiteral(" ") : QString();
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    // sendEvent passes through the application's filters, so the key takes the same way through
    // eventFilter() as one typed by a user.
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(target, &release);
}

void Dialog::RequestClose() {
    if (impl->widget) {
        // Ends in closeEvent(), so it only sends the cancel command and the dialog may stay open.
        impl->widget->close();
    }
}

// ---- Application ----

// The toolkit reads its own options from the arguments it is given: it is given
// only the program's name (the program reads its arguments itself), which must
// outlive it.
struct Application::Impl {
    std::string name;
    char* arguments[2] = {nullptr, nullptr};
    // QApplication keeps a reference to this count, so it has to live as long as the application
    // does.
    int count = 1;
    // Declared last and so destroyed first, while the name and the arguments it refers to still
    // exist.
    std::unique_ptr<QApplication> application;
};

Application::Application(const std::string& programName) : impl(std::make_unique<Impl>()) {
    impl->name = programName;
    impl->arguments[0] = impl->name.data();
    // An application object that exists already is used as it is and not owned here.
    if (!QApplication::instance()) {
        impl->application = std::make_unique<QApplication>(impl->count, impl->arguments);
    }
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(variable);
        // The first variable that is not empty decides, even when its language has no translation:
        // with LC_ALL set to Polish and LANG to French, Qt's texts stay English.
        if (value != nullptr && *value != '\0') {
            (void)UseToolkitLanguage(value);
            break;
        }
    }
}

bool Application::UseToolkitLanguage(const std::string& language) {
    // One translator at a time, installed in the application while it is used.
    static std::unique_ptr<QTranslator> translator;
    if (translator) {
        QCoreApplication::removeTranslator(translator.get());
        translator.reset();
    }
    // Only the first two letters count, so "de_DE.UTF-8" loads "qtbase_de". English succeeds
    // without a translator, being the language of Qt's built-in texts.
    const std::string code = language.substr(0, 2);
    if (code != "de" && code != "es" && code != "fr" && code != "it" && code != "nl") {
        return code == "en";
    }
    auto loaded = std::make_unique<QTranslator>();
    // The earlier translator is already gone at this point, so a failure to load leaves Qt's texts
    // in English.
    if (!loaded->load(QString::fromStdString("qtbase_" + code),
                      QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        return false;
    }
    QCoreApplication::installTranslator(loaded.get());
    translator = std::move(loaded);
    return true;
}

Application::~Application() = default;

} // namespace fernwick::ui
