#include "platform/ui/Dialog.h"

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

#include <algorithm>

namespace fernwick::ui {
namespace {

const char* const kControlProperty = "fernwickControl";

// A radio button whose text wraps at word breaks (the multi-line style).
class WrappingRadioButton : public QRadioButton {
public:
    using QRadioButton::QRadioButton;

protected:
    void paintEvent(QPaintEvent*) override {
        QStylePainter painter(this);
        QStyleOptionButton option;
        initStyleOption(&option);
        QRect indicator = style()->subElementRect(QStyle::SE_RadioButtonIndicator, &option, this);
        indicator.moveTop((height() - indicator.height()) / 2);
        QStyleOptionButton indicatorOption = option;
        indicatorOption.rect = indicator;
        painter.drawPrimitive(QStyle::PE_IndicatorRadioButton, indicatorOption);

        const int spacing = style()->pixelMetric(QStyle::PM_RadioButtonLabelSpacing, &option, this);
        const QRect textArea = rect().adjusted(indicator.right() + 1 + spacing, 0, 0, 0);
        const int flags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap;
        painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled,
                                       QPalette::WindowText));
        painter.drawText(textArea, flags, text());
        if (hasFocus()) {
            QStyleOptionFocusRect focus;
            focus.initFrom(this);
            focus.rect = painter.boundingRect(textArea, flags, text()).adjusted(-1, 0, 1, 0);
            painter.drawPrimitive(QStyle::PE_FrameFocusRect, focus);
        }
    }
};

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

// ---- Control ----

struct Control::Impl : QObject {
    Dialog* dialog = nullptr;
    Control* control = nullptr;
    QPointer<QWidget> widget;
    QPointer<QWidget> dialogWidget;
    QPalette defaultPalette;
    bool defaultAutoFill = false;
    QPalette::ColorRole defaultBackgroundRole = QPalette::Window;
    int rangeMin = 0;
    int rangeMax = 100;

    bool eventFilter(QObject* watched, QEvent* event) override;
    void ApplyColors();
};

struct Dialog::Impl : QObject {
    Dialog* owner = nullptr;
    QPointer<QDialog> widget;
    std::vector<std::unique_ptr<Control>> templateControls;
    QIcon icon;
    double dpi = 96.0;
    bool running = false;

    void Command(int id, Notification notification) { owner->OnCommand(id, notification); }
    ControlColors Colors(const Control& control) { return owner->OnControlColor(control); }
    bool eventFilter(QObject* watched, QEvent* event) override;
    std::unique_ptr<Control> Make(ControlKind kind, const WideString& text, std::uint32_t style,
                                  const QRect& rect, int id);
};

bool Control::Impl::eventFilter(QObject* watched, QEvent* event) {
    if (watched == widget && event->type() == QEvent::Paint) {
        ApplyColors();
    }
    return false;
}

void Control::Impl::ApplyColors() {
    const ControlColors colors = dialog->impl->Colors(*control);
    QPalette palette = defaultPalette;
    bool autoFill = defaultAutoFill;
    QPalette::ColorRole backgroundRole = defaultBackgroundRole;
    if (!colors.useDefault) {
        autoFill = !colors.background.IsHollow();
        if (autoFill) {
            // The brush fills the control's rectangle; a button's face keeps
            // its own colour, as it does on a themed button.
            backgroundRole = QPalette::Window;
            palette.setColor(QPalette::Window, ToQColor(colors.background.GetColor()));
        }
        if (colors.textColor) {
            const QColor text = ToQColor(*colors.textColor);
            palette.setColor(QPalette::WindowText, text);
            palette.setColor(QPalette::Text, text);
        }
    }
    // Only real changes are applied: a palette change repaints the control.
    if (widget->backgroundRole() != backgroundRole) {
        widget->setBackgroundRole(backgroundRole);
    }
    if (widget->autoFillBackground() != autoFill) {
        widget->setAutoFillBackground(autoFill);
    }
    if (widget->palette() != palette) {
        widget->setPalette(palette);
    }
}

Control::Control(ControlKind kind_, int id_, std::unique_ptr<Impl> impl_)
    : kind(kind_), id(id_), impl(std::move(impl_)) {
    impl->control = this;
}

Control::~Control() {
    if (impl->widget) {
        impl->widget->removeEventFilter(impl.get());
        delete impl->widget.data();
    }
}

bool Control::Exists() const {
    return !impl->widget.isNull();
}

void Control::SetText(const WideString& text) {
    QWidget* widget = impl->widget;
    if (auto* label = qobject_cast<QLabel*>(widget)) {
        label->setText(ToQString(text));
    } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
        button->setText(ToQString(text));
    } else if (widget) {
        widget->setWindowTitle(ToQString(text));
    }
}

WideString Control::GetText() const {
    QWidget* widget = impl->widget;
    if (auto* label = qobject_cast<QLabel*>(widget)) {
        return FromQString(label->text());
    }
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
        return FromQString(button->text());
    }
    if (auto* combo = qobject_cast<QComboBox*>(widget)) {
        return FromQString(combo->currentText());
    }
    return widget ? FromQString(widget->windowTitle()) : WideString();
}

void Control::SetFont(const Font* font, bool redraw) {
    if (!impl->widget || !font) {
        return;
    }
    impl->widget->setFont(font->GetImpl().font);
    if (redraw) {
        impl->widget->update();
    }
}

Rect Control::GetRect() const {
    QWidget* widget = impl->widget;
    if (!widget) {
        return {};
    }
    const QPoint topLeft = widget->parentWidget() && impl->dialogWidget
                               ? widget->mapTo(impl->dialogWidget.data(), QPoint(0, 0))
                               : widget->pos();
    return FromQRect(QRect(topLeft, widget->size()));
}

void Control::Move(const Rect& rect, bool repaint) {
    QWidget* widget = impl->widget;
    if (!widget) {
        return;
    }
    QRect target = ToQRect(rect);
    if (QWidget* parent = widget->parentWidget();
        parent && impl->dialogWidget && parent != impl->dialogWidget) {
        target.moveTopLeft(parent->mapFrom(impl->dialogWidget.data(), target.topLeft()));
    }
    widget->setGeometry(target);
    if (repaint && widget->parentWidget()) {
        widget->parentWidget()->update();
    }
}

bool Control::IsVisible() const {
    return impl->widget && !impl->widget->isHidden();
}
void Control::SetVisible(bool visible) {
    if (impl->widget) {
        impl->widget->setVisible(visible);
    }
}
bool Control::IsEnabled() const {
    return impl->widget && impl->widget->isEnabled();
}
void Control::SetEnabled(bool enabled) {
    if (impl->widget) {
        impl->widget->setEnabled(enabled);
    }
}
void Control::Invalidate() {
    if (impl->widget) {
        impl->widget->update();
    }
}
void Control::RedrawParentNow() {
    if (impl->widget && impl->widget->parentWidget()) {
        impl->widget->parentWidget()->repaint();
    }
}
void Control::SetFocus() {
    if (impl->widget) {
        impl->widget->setFocus(Qt::OtherFocusReason);
    }
}
bool Control::HasFocus() const {
    return impl->widget && QApplication::focusWidget() == impl->widget;
}

bool Control::GetCheck() const {
    auto* button = qobject_cast<QRadioButton*>(impl->widget.data());
    return button && button->isChecked();
}

void Control::SetCheck(bool checked) {
    auto* button = qobject_cast<QRadioButton*>(impl->widget.data());
    if (!button) {
        return;
    }
    if (checked) {
        button->setChecked(true);
    } else {
        // An auto-exclusive button refuses to be cleared directly.
        const bool exclusive = button->autoExclusive();
        button->setAutoExclusive(false);
        button->setChecked(false);
        button->setAutoExclusive(exclusive);
    }
}

void Control::ResetContent() {
    if (auto* combo = qobject_cast<QComboBox*>(impl->widget.data())) {
        combo->clear();
        combo->setCurrentIndex(-1);
    }
}

int Control::AddString(const WideString& text) {
    auto* combo = qobject_cast<QComboBox*>(impl->widget.data());
    if (!combo) {
        return -1;
    }
    const int selected = combo->currentIndex();
    combo->addItem(ToQString(text));
    // Adding to an empty list must not select the new item.
    if (combo->currentIndex() != selected) {
        combo->setCurrentIndex(selected);
    }
    return combo->count() - 1;
}

int Control::SetCurSel(int index) {
    auto* combo = qobject_cast<QComboBox*>(impl->widget.data());
    if (!combo) {
        return -1;
    }
    if (index == -1) {
        combo->setCurrentIndex(-1);
        return -1;
    }
    if (index < 0 || index >= combo->count()) {
        return -1;
    }
    combo->setCurrentIndex(index);
    return index;
}

int Control::GetCurSel() const {
    auto* combo = qobject_cast<QComboBox*>(impl->widget.data());
    return combo ? combo->currentIndex() : -1;
}

int Control::GetCount() const {
    auto* combo = qobject_cast<QComboBox*>(impl->widget.data());
    return combo ? combo->count() : -1;
}

WideString Control::GetItemText(int index) const {
    auto* combo = qobject_cast<QComboBox*>(impl->widget.data());
    return combo && index >= 0 && index < combo->count() ? FromQString(combo->itemText(index))
                                                         : WideString();
}

void Control::SetRange16(int minimum, int maximum) {
    auto* bar = qobject_cast<QProgressBar*>(impl->widget.data());
    if (!bar) {
        return;
    }
    impl->rangeMin = minimum & 0xFFFF;
    impl->rangeMax = maximum & 0xFFFF;
    const int position = bar->value();
    bar->setRange(impl->rangeMin, std::max(impl->rangeMin, impl->rangeMax));
    SetPos(position);
}

void Control::SetPos(int position) {
    auto* bar = qobject_cast<QProgressBar*>(impl->widget.data());
    if (bar) {
        // A bar keeps its position inside its range, as a progress control does.
        bar->setValue(std::clamp(position, bar->minimum(), bar->maximum()));
    }
}

int Control::GetPos() const {
    auto* bar = qobject_cast<QProgressBar*>(impl->widget.data());
    return bar ? bar->value() : -1;
}
int Control::GetRangeMin() const {
    return impl->rangeMin;
}
int Control::GetRangeMax() const {
    return impl->rangeMax;
}

void Control::Click() {
    // As a user would: a hidden or disabled button cannot be pressed.
    if (auto* button = qobject_cast<QAbstractButton*>(impl->widget.data());
        button && !button->isHidden() && button->isEnabled()) {
        button->click();
    }
}

void Control::ChooseItem(int index) {
    if (auto* combo = qobject_cast<QComboBox*>(impl->widget.data())) {
        combo->setCurrentIndex(index);
        emit combo->activated(index);
    }
}

// ---- Dialog ----

namespace {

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

namespace {
QImage LoadBitmapResource(int resourceId) {
    return QImage(QStringLiteral(":/bitmaps/bitmap-%1.png").arg(resourceId));
}
} // namespace

struct Painter::Impl {
    QPainter& painter;
    QWidget& widget;
    const QIcon& icon;
};

bool Painter::DrawBitmap(int resourceId) {
    QImage image = LoadBitmapResource(resourceId);
    if (image.isNull()) {
        return false;
    }
    const qreal ratio = impl.widget.devicePixelRatioF();
    image.setDevicePixelRatio(ratio);
    const QRect source =
        QRect(0, 0, qRound(impl.widget.width() * ratio), qRound(impl.widget.height() * ratio))
            .intersected(image.rect());
    impl.painter.drawImage(QPointF(0, 0), image, source);
    return true;
}

void Painter::DrawIconCentred() {
    const int size = impl.widget.style()->pixelMetric(QStyle::PM_LargeIconSize);
    const int x = (impl.widget.width() - size + 1) / 2;
    const int y = (impl.widget.height() - size + 1) / 2;
    impl.icon.paint(&impl.painter, QRect(x, y, size, size));
}

bool GetBitmapSize(int resourceId, int& width, int& height) {
    const QImage image = LoadBitmapResource(resourceId);
    width = image.width();
    height = image.height();
    return !image.isNull();
}

namespace {
Image ImageFromQImage(const QImage& source) {
    const QImage converted = source.convertToFormat(QImage::Format_RGB32);
    Image image;
    image.width = converted.width();
    image.height = converted.height();
    image.pixels.reserve(static_cast<std::size_t>(image.width) * image.height);
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            image.pixels.push_back(FromQColor(QColor(converted.pixel(x, y))));
        }
    }
    return image;
}
} // namespace

std::optional<Image> LoadBitmapImage(int resourceId) {
    const QImage image = LoadBitmapResource(resourceId);
    if (image.isNull()) {
        return std::nullopt;
    }
    return ImageFromQImage(image);
}

bool SaveImagePng(const Image& image, const std::string& path) {
    QImage out(image.width, image.height, QImage::Format_RGB32);
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            const ColorRef color = image.PixelAt(x, y);
            out.setPixel(x, y,
                         qRgb(static_cast<int>(RedOf(color)), static_cast<int>(GreenOf(color)),
                              static_cast<int>(BlueOf(color))));
        }
    }
    return out.save(QString::fromStdString(path), "PNG");
}

bool Dialog::Impl::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress || !widget) {
        return false;
    }
    auto* target = qobject_cast<QWidget*>(watched);
    if (!target || (target != widget && !widget->isAncestorOf(target))) {
        return false;
    }
    const int key = VirtualKeyOf(static_cast<QKeyEvent*>(event)->key());
    if (key == 0) {
        return false;
    }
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
            button->click();
        }
        return true;
    }
    return false;
}

std::unique_ptr<Control> Dialog::Impl::Make(ControlKind kind, const WideString& text,
                                            std::uint32_t style, const QRect& rect, int id) {
    if (!widget) {
        return nullptr;
    }
    QWidget* created = nullptr;
    const QString qtext = ToQString(text);
    switch (kind) {
    case ControlKind::Static: {
        auto* label = new QLabel(widget);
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
        button->setAutoExclusive((style & kStyleAutoRadio) != 0);
        QObject::connect(button, &QRadioButton::clicked, this,
                         [this, id] { Command(id, Notification::Clicked); });
        created = button;
        break;
    }
    case ControlKind::ComboBox: {
        auto* combo = new QComboBox(widget);
        combo->setEditable(false);
        QObject::connect(combo, &QComboBox::activated, this,
                         [this, id] { Command(id, Notification::SelectionEndOk); });
        created = combo;
        break;
    }
    case ControlKind::ProgressBar: {
        auto* bar = new QProgressBar(widget);
        bar->setTextVisible(false);
        bar->setRange(0, 100);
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
        created->setFocusPolicy((style & kStyleTabStop) ? Qt::StrongFocus : Qt::ClickFocus);
    }
    created->setEnabled((style & kStyleDisabled) == 0);
    created->setVisible((style & kStyleVisible) != 0);

    auto controlImpl = std::make_unique<Control::Impl>();
    controlImpl->dialog = owner;
    controlImpl->widget = created;
    controlImpl->dialogWidget = widget.data();
    controlImpl->defaultPalette = created->palette();
    controlImpl->defaultAutoFill = created->autoFillBackground();
    controlImpl->defaultBackgroundRole = created->backgroundRole();
    created->installEventFilter(controlImpl.get());
    std::unique_ptr<Control> control(new Control(kind, id, std::move(controlImpl)));
    created->setProperty(kControlProperty,
                         QVariant::fromValue(reinterpret_cast<quintptr>(control.get())));
    return control;
}

Dialog::Dialog(int templateId_) : templateId(templateId_), impl(std::make_unique<Impl>()) {
    impl->owner = this;
}

Dialog::~Dialog() {
    impl->templateControls.clear();
    if (impl->widget) {
        qApp->removeEventFilter(impl.get());
        delete impl->widget.data();
    }
}

bool Dialog::Create() {
    if (impl->widget) {
        return true;
    }
    const auto dialogTemplate = LoadDialogTemplate(templateId, &createProblem);
    if (!dialogTemplate) {
        return false;
    }
    auto* widget = new DialogWidget;
    impl->widget = widget;
    widget->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    widget->paint = [this](QPainter& painter) {
        // Colours first: the children paint after the dialog in this pass.
        for (QWidget* child : impl->widget->findChildren<QWidget*>()) {
            if (const QVariant value = child->property(kControlProperty); value.isValid()) {
                reinterpret_cast<Control*>(value.value<quintptr>())->impl->ApplyColors();
            }
        }
        Painter::Impl paintImpl{painter, *impl->widget, impl->icon};
        Painter paint(paintImpl);
        OnPaint(paint);
    };
    widget->closeRequested = [this] { impl->Command(kIdCancel, Notification::Clicked); };
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        impl->dpi = screen->logicalDotsPerInchY();
    }
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    if (auto templateFont =
            CreatePointFont(dialogTemplate->fontPoints * 10, dialogTemplate->fontFace)) {
        font = templateFont->GetImpl().font;
    }
    widget->setFont(font);
    widget->setWindowTitle(ToQString(dialogTemplate->caption));
    const Rect client = DialogUnitsToPixels(
        Rect{0, 0, dialogTemplate->rect.Width(), dialogTemplate->rect.Height()}, impl->dpi);
    widget->setFixedSize(client.Width(), client.Height());
    for (const ControlTemplate& control : dialogTemplate->controls) {
        auto made = impl->Make(control.kind, control.text, control.style,
                               ToQRect(DialogUnitsToPixels(control.rect, impl->dpi)), control.id);
        impl->templateControls.push_back(std::move(made));
    }
    qApp->installEventFilter(impl.get());
    OnInitDialog();
    return true;
}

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
        impl->running = false;
        impl->widget->done(result);
    }
}

bool Dialog::IsRunning() const {
    return impl->running;
}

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

std::unique_ptr<Control> Dialog::CreateControl(ControlKind kind, const WideString& text,
                                               std::uint32_t style, const Rect& rect, int id) {
    return impl->Make(kind, text, style, ToQRect(rect), id);
}

void Dialog::SetWindowText(const WideString& text) {
    if (impl->widget) {
        impl->widget->setWindowTitle(ToQString(text));
    }
}

WideString Dialog::GetWindowText() const {
    return impl->widget ? FromQString(impl->widget->windowTitle()) : WideString();
}

void Dialog::SetIcon(int iconGroupId) {
    QIcon icon;
    const QDir folder(QStringLiteral(":/icons/%1").arg(iconGroupId));
    for (const QString& name : folder.entryList(QDir::Files)) {
        icon.addFile(folder.filePath(name));
    }
    impl->icon = icon;
    if (impl->widget) {
        impl->widget->setWindowIcon(icon);
    }
}

int Dialog::GetClientWidth() const {
    return impl->widget ? impl->widget->width() : 0;
}
int Dialog::GetClientHeight() const {
    return impl->widget ? impl->widget->height() : 0;
}
bool Dialog::IsMinimized() const {
    return impl->widget && impl->widget->isMinimized();
}

void Dialog::Invalidate() {
    if (impl->widget) {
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
    const QFontMetrics metrics(font ? font->GetImpl().font : impl->widget->font());
    return metrics.boundingRect(QRect(0, 0, width, 1 << 20), Qt::TextWordWrap, ToQString(text))
        .height();
}

std::intptr_t Dialog::SendMessageSync(unsigned message) {
    if (!impl->widget) {
        return 0;
    }
    if (QThread::currentThread() == impl->widget->thread()) {
        return OnUserMessage(message);
    }
    std::intptr_t result = 0;
    QMetaObject::invokeMethod(
        impl->widget.data(), [&] { result = OnUserMessage(message); },
        Qt::BlockingQueuedConnection);
    return result;
}

void Dialog::SetBusy(bool busy) {
    const QPointer<QDialog> widget = impl->widget;
    if (!widget) {
        return;
    }
    QMetaObject::invokeMethod(
        widget.data(),
        [widget, busy] {
            if (!widget) {
                return;
            }
            if (busy) {
                widget->setCursor(Qt::WaitCursor);
            } else {
                widget->unsetCursor();
            }
        },
        Qt::QueuedConnection);
}

bool Dialog::IsBusy() const {
    return impl->widget && impl->widget->testAttribute(Qt::WA_SetCursor) &&
           impl->widget->cursor().shape() == Qt::WaitCursor;
}

void ShowExclamationBox(const WideString& text, const WideString& caption) {
    QMessageBox box(QMessageBox::Warning, ToQString(caption), ToQString(text), QMessageBox::Ok);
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
    default:
        return;
    }
    QWidget* target = QApplication::focusWidget();
    if (!target || (target != impl->widget && !impl->widget->isAncestorOf(target))) {
        target = impl->widget;
    }
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QApplication::sendEvent(target, &release);
}

void Dialog::RequestClose() {
    if (impl->widget) {
        impl->widget->close();
    }
}

void Dialog::OnCommand(int id, Notification) {
    if (id == kIdCancel) {
        EndDialog(kIdCancel);
    }
}

std::intptr_t Dialog::OnUserMessage(unsigned) {
    return 0;
}
void Dialog::OnPaint(Painter&) {}
ControlColors Dialog::OnControlColor(const Control&) {
    return ControlColors{};
}
bool Dialog::PreTranslateKeyDown(int) {
    return false;
}

// ---- Application ----

struct Application::Impl {
    std::unique_ptr<QApplication> application;
};

Application::Application(int& argc, char** argv) : impl(std::make_unique<Impl>()) {
    if (!QApplication::instance()) {
        impl->application = std::make_unique<QApplication>(argc, argv);
    }
}

Application::~Application() = default;

} // namespace fernwick::ui
