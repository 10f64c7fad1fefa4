/*
 * Puts the class library's forms and application object on top of Qt. Each TForm drives a
 * FormWindow, turning its properties into window size, flags and palette, while the window calls
 * back when it is closed or activated. TApplication sets up Qt, owns the forms it creates, runs
 * the event loop and shows uncaught errors. The two meet in the global Application: closing the
 * main form terminates the program, and a destroyed form signs itself off. Initialize has to come
 * before the first form, since widgets need a Qt application and descriptions need the registered
 * classes.
 */
#include "Forms.h"

#include <QApplication>
#include <QEventLoop>
#include <QFile>
#include <QIcon>
#include <QMessageBox>
#include <QPushButton>
#include <QStyleFactory>
#include <QWidget>
#include <QWindow>

#include <system_error>

#include "FormReader.h"
#include "FormWindow.h"
#include "IniFiles.h"
#include "QtHandles.h"
#include "StandardClasses.h"
#include "VclStrings.h"

// Set by the constructor of TApplication and cleared by its destructor; code in TForm tests it for
// null, so a form can also live without an application object.
TApplication* Application = nullptr;

// ---------------------------------------------------------------- TForm

TForm::TForm(TComponent* AOwner) : TWinControl(AOwner)
{
    // The callbacks capture this form. Whether it is the main form is asked at each call, since
    // that can change during the form's life. The handle is set before SetVisible, which already
    // acts on the widget.
    auto* window = new FormWindow;
    window->closeRequested = [this] { CloseRequested(); };
    window->activated = [this] { Activate(); };
    window->isMainWindow = [this] { return Application && Application->MainForm() == this; };
    SetHandle(ToHandle(window));
    SetVisible(false);
    SetColor(clBtnFace);
}

// Keeps the application from holding a pointer to a main form that is gone.
TForm::~TForm()
{
    if (Application)
        Application->FormDestroyed(this);
}

// Extends the table of TWinControl and is built once, on first use. The names of each enumeration
// and set stand in the order of the C++ enum, because the setters take the number and cast it:
// bsDialog is at index 3, its value in TFormBorderStyle. Names and enum must be changed together.
const TPropertyTable& TForm::ClassProperties()
{
    static const TPropertyTable table
        = TProperties<TForm>(TWinControl::ClassProperties())
              .Int("ClientWidth", [](TForm* c, int v) { c->SetClientWidth(v); })
              .Int("ClientHeight", [](TForm* c, int v) { c->SetClientHeight(v); })
              .Enum("BorderStyle", {"bsNone", "bsSingle", "bsSizeable", "bsDialog", "bsToolWindow", "bsSizeToolWin"},
                    [](TForm* c, int v) { c->SetBorderStyle(static_cast<TFormBorderStyle>(v)); })
              .SetOf("BorderIcons", {"biSystemMenu", "biMinimize", "biMaximize", "biHelp"},
                     [](TForm* c, unsigned v) { c->SetBorderIcons(v); })
              .Enum("FormStyle", {"fsNormal", "fsMDIChild", "fsMDIForm", "fsStayOnTop"},
                    [](TForm* c, int v) { c->SetFormStyle(static_cast<TFormStyle>(v)); })
              .Str("Icon.Picture", [](TForm* c, const std::string& v) { c->SetIcon(v); })
              .Int("PixelsPerInch",
                   [](TForm*, int v) {
                       // Every coordinate of the descriptions is in 96-dpi pixels;
                       // Qt's device-pixel ratio scales them on denser screens.
                       if (v != 96)
                           throw EPropertyError("only 96 pixels per inch is supported");
                   })
              .Event("OnCreate", TEventKind::Notify, &TForm::OnCreate);
    return table;
}

const TPropertyTable& TForm::Properties() const { return ClassProperties(); }

const TPublishedTable& TForm::Published() const
{
    static const TPublishedTable table = TPublished<TForm>("TForm", "");
    return table;
}

// Must run from the constructor of the concrete form class: during TForm's own constructor the
// virtual Published would still give TForm's table, and the published fields would not be
// constructed yet.
void TForm::LoadFormDescription()
{
    const TPublishedTable& table = Published();
    QFile file(QString::fromStdString(table.resource));
    if (!file.open(QIODevice::ReadOnly))
        throw EReadError("form description " + table.resource + " not found");
    const QByteArray bytes = file.readAll();
    std::string name = table.resource;
    // Error messages show the bare file name: forms/main.dfm becomes main.dfm.
    if (auto slash = name.find_last_of('/'); slash != std::string::npos)
        name = name.substr(slash + 1);
    ReadForm(this, table, std::string(bytes.constData(), static_cast<size_t>(bytes.size())), name);
    // OnCreate is itself bound by the description, so it can run only after ReadForm, when the
    // handler also finds the published fields filled.
    if (OnCreate)
        CallHandler([&] { OnCreate(this); });
}

void TForm::SetBounds(int ALeft, int ATop, int AWidth, int AHeight)
{
    // A form's Left and Top place its window on the screen; its size comes
    // from ClientWidth and ClientHeight.
    TControl::SetBounds(ALeft, ATop, AWidth, AHeight);
    WidgetOf(this)->move(ALeft, ATop);
    ApplyClientSize();
}

void TForm::SetClientWidth(int Value)
{
    clientWidth_ = Value;
    ApplyClientSize();
}

void TForm::SetClientHeight(int Value)
{
    clientHeight_ = Value;
    ApplyClientSize();
}

// Takes each dimension from the client size if that is positive, otherwise from the control's
// bounds. While one is still unknown nothing happens: ClientWidth 400 without any height waits,
// and ClientHeight 300 then makes the window 400 by 300.
void TForm::ApplyClientSize()
{
    const int w = clientWidth_ > 0 ? clientWidth_ : Width();
    const int h = clientHeight_ > 0 ? clientHeight_ : Height();
    if (w <= 0 || h <= 0)
        return;
    if (borderStyle_ == bsSizeable || borderStyle_ == bsSizeToolWin) {
        // An earlier border style may have fixed the size by setting minimum and maximum alike;
        // unless both are lifted, the user could not resize the window.
        WidgetOf(this)->setMinimumSize(0, 0);
        WidgetOf(this)->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        WidgetOf(this)->resize(w, h);
    } else {
        WidgetOf(this)->setFixedSize(w, h);
    }
}

// The style decides both whether the size is fixed and which title bar buttons appear, so both are
// applied again.
void TForm::SetBorderStyle(TFormBorderStyle Value)
{
    borderStyle_ = Value;
    ApplyClientSize();
    ApplyWindowFlags();
}

void TForm::SetBorderIcons(TBorderIcons Value)
{
    borderIcons_ = Value;
    ApplyWindowFlags();
}

void TForm::SetFormStyle(TFormStyle Value)
{
    formStyle_ = Value;
    ApplyWindowFlags();
}

// Works out all flags afresh from border style, icons and form style, so the setters may be called
// in any order. No button appears without biSystemMenu, a dialog gets no minimize button, and
// maximizing needs a sizeable border: with the default icons, bsDialog is left with just the close
// button.
void TForm::ApplyWindowFlags()
{
    const bool sizeable = borderStyle_ == bsSizeable || borderStyle_ == bsSizeToolWin;
    Qt::WindowFlags flags = Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
    if (borderStyle_ == bsNone)
        flags = Qt::Window | Qt::FramelessWindowHint;
    if (borderIcons_ & biSystemMenu)
        flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    if ((borderIcons_ & biSystemMenu) && (borderIcons_ & biMinimize) && borderStyle_ != bsDialog)
        flags |= Qt::WindowMinimizeButtonHint;
    if ((borderIcons_ & biSystemMenu) && (borderIcons_ & biMaximize) && sizeable)
        flags |= Qt::WindowMaximizeButtonHint;
    if (formStyle_ == fsStayOnTop)
        flags |= Qt::WindowStaysOnTopHint;
    // Qt hides a window whose flags are changed, so its visibility is read before and restored
    // after.
    const bool visible = WidgetOf(this)->isVisible();
    WidgetOf(this)->setWindowFlags(flags);
    if (visible)
        WidgetOf(this)->show();
}

void TForm::SetIcon(const std::string& ResourceName)
{
    TPicture icon;
    icon.LoadFromResource(ResourceName);
    WidgetOf(this)->setWindowIcon(IconOf(icon)); // the window keeps a copy
}

void TForm::CaptionChanged() { WidgetOf(this)->setWindowTitle(FromUtf8(Caption())); }

void TForm::ColorChanged()
{
    QPalette palette = WidgetOf(this)->palette();
    palette.setColor(QPalette::Window, ToQColor(Color()));
    WidgetOf(this)->setPalette(palette);
}

void TForm::SetVisible(bool Value)
{
    TControl::SetVisible(Value);
    WidgetOf(this)->setVisible(Value);
}

void TForm::Show()
{
    SetVisible(true);
    WidgetOf(this)->activateWindow();
}

void TForm::Hide() { SetVisible(false); }

void TForm::Loaded()
{
    TWinControl::Loaded();
    ApplyTabOrder();
}

// A control gets the form as its parent. Anything else is merely accepted if the form already owns
// it; false makes the form reader report an error.
bool TForm::InsertChild(TComponent* Child)
{
    if (dynamic_cast<TControl*>(Child))
        return TWinControl::InsertChild(Child);
    return Child->Owner() == this;
}

void TForm::CloseRequested() { Close(); }

// A handler that sets Key to 0 has used up the key, and OfferDialogKey then ignores it.
void TForm::PreviewKeyDown(unsigned short& Key, TShiftState Shift)
{
    if (KeyPreview)
        TWinControl::KeyDown(Key, Shift);
    OfferDialogKey(Key, Shift);
}

void TForm::KeyDown(unsigned short& Key, TShiftState Shift)
{
    TWinControl::KeyDown(Key, Shift);
    OfferDialogKey(Key, Shift);
}

// Offers only a plain Return or Escape, without Shift, Alt or Ctrl. The first control in component
// order whose DialogKey accepts it wins, and Key becomes 0 to mark it as handled.
void TForm::OfferDialogKey(unsigned short& Key, TShiftState Shift)
{
    if ((Key != VK_RETURN && Key != VK_ESCAPE) || (Shift & (ssShift | ssAlt | ssCtrl)))
        return;
    for (int i = 0; i < ComponentCount(); ++i) {
        auto* control = dynamic_cast<TControl*>(Components(i));
        if (control && control->DialogKey(Key)) {
            Key = 0;
            return;
        }
    }
}

void TForm::Activate()
{
    if (OnActivate)
        CallHandler([&] { OnActivate(this); });
}

// In a modal loop closing just hides the form, and a result that is already set survives; mrNone
// turns into mrCancel, so ShowModal does not report mrNone for a form closed this way. The program
// ends only when the main form is closed outside such a loop.
void TForm::Close()
{
    if (inModalLoop_) {
        if (ModalResult == mrNone)
            ModalResult = mrCancel;
        Hide();
        return;
    }
    Hide();
    if (Application && Application->MainForm() == this)
        Application->Terminate();
}

// Runs an event loop of its own until the form is closed, then returns ModalResult. That is reset
// at the start, so the result of an earlier showing cannot leak into this one.
TModalResult TForm::ShowModal()
{
    auto* window = static_cast<FormWindow*>(WidgetOf(this));
    ModalResult = mrNone;
    QEventLoop loop;
    window->modalLoop = &loop;
    inModalLoop_ = true;
    window->setWindowModality(Qt::ApplicationModal);
    // A modal form belongs to the main window: desktops keep it above that
    // window and give it no taskbar entry of its own.
    TForm* main = Application ? Application->MainForm() : nullptr;
    if (main && main != this) {
        if (window->windowType() != Qt::Dialog)
            window->setWindowFlag(Qt::Dialog);
        // Asking for the id makes Qt create the native window; before that windowHandle may be
        // null.
        window->winId();
        window->windowHandle()->setTransientParent(WidgetOf(main)->windowHandle());
    }
    Show();
    // If the form was hidden again while being shown, there is nothing left to wait for, and the
    // loop is not entered.
    if (WidgetOf(this)->isVisible())
        loop.exec(QEventLoop::DialogExec);
    // The loop lives on this function's stack, so the window must not keep its address.
    window->modalLoop = nullptr;
    inModalLoop_ = false;
    window->setWindowModality(Qt::NonModal);
    // The keyboard goes back to the window the form belongs to, also where
    // no window manager hands it back.
    if (main && main != this && WidgetOf(main)->isVisible())
        WidgetOf(main)->activateWindow();
    return ModalResult;
}

// ---------------------------------------------------------------- TApplication

TApplication::TApplication() : TComponent(nullptr) { Application = this; }

// The order matters: the owned forms go first, while Application and the Qt application still
// exist, because their destructors use both. The error handler captures this object and is removed
// next. A Qt application that was there before Initialize is left to its creator.
TApplication::~TApplication()
{
    DestroyComponents();
    SetExceptionHandler(nullptr);
    if (Application == this)
        Application = nullptr;
    if (ownsToolkit_)
        delete QApplication::instance();
}

void TApplication::Initialize()
{
    if (!QApplication::instance()) {
        // The options on the command line are the program's own (app/): Qt
        // gets only the program name, and none of its own options.
        static int argc = 1;
        // QApplication keeps using argc and argv for as long as it exists, so they are static
        // rather than local to this call.
        static char name[] = "dudezadez";
        static char* argv[] = {name, nullptr};
        new QApplication(argc, argv);
        ownsToolkit_ = true;
    }
    QApplication::setApplicationName("dudezadez");
    QApplication::setDesktopFileName(DUDEZADEZ_DESKTOP_ID);
    // One style everywhere, so that the 96-dpi layout of the form
    // descriptions looks the same on every desktop and in the tests.
    QApplication::setStyle(QStyleFactory::create("Fusion"));
    RegisterStandardClasses();
    InstallWindowAccessibility();
    SetExceptionHandler([this](const std::exception& e) { ShowException(e); });
}

void TApplication::SetTitle(const std::string& Value)
{
    // Not Qt's application display name: on X11 Qt would append it to every
    // window title. The title names the error boxes.
    title_ = Value;
}

// Tests terminated_ again after showing the form, because handlers run by then may have ended the
// program. Quitting before the event loop runs has no effect in Qt, so exec would otherwise start
// and stay.
void TApplication::Run()
{
    if (!mainForm_ || terminated_)
        return;
    mainForm_->Show();
    if (!terminated_)
        QApplication::exec();
}

void TApplication::Terminate()
{
    terminated_ = true;
    QApplication::quit();
}

namespace {

// Swallows what the user does with mouse, keyboard, wheel, touch or a drop
// while installed on the application.
class InputBlocker : public QObject {
protected:
    // Returning true stops the event from reaching its target. Drops and shortcuts are not input
    // events to Qt and are named one by one; painting and timers pass through.
    bool eventFilter(QObject*, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove:
        case QEvent::Drop:
        case QEvent::ContextMenu:
        case QEvent::Shortcut:
        case QEvent::ShortcutOverride: return true;
        default: return event->isInputEvent();
        }
    }
};

} // namespace

// Step is called before any events are processed, so work already finished returns at once.
// processEvents does not wait for new events, which leaves the pace of the loop to Step.
void TApplication::ModalWait(const std::function<bool()>& Step)
{
    InputBlocker blocker;
    qApp->installEventFilter(&blocker);
    // Removes the filter in a destructor, so that input works again even when Step throws.
    struct Uninstall {
        InputBlocker* blocker;
        ~Uninstall() { qApp->removeEventFilter(blocker); }
    } uninstall{&blocker};
    while (!Step())
        QApplication::processEvents(QEventLoop::AllEvents);
}

// Compares character codes: a final letter or digit lies above '.', code 46, and gets a full stop,
// while '.', '!' and ')' lie below or equal and do not. The cast makes the bytes of non-ASCII
// letters count as large instead of negative.
std::string TApplication::ErrorBoxText(const std::string& Message)
{
    if (!Message.empty() && static_cast<unsigned char>(Message.back()) > '.')
        return Message + ".";
    return Message;
}

// Adds the system's text only for an EIniFileException with a nonzero error code. Without a main
// form the box has no parent window.
void TApplication::ShowException(const std::exception& E)
{
    QString text = FromLocalBytes(ErrorBoxText(E.what()));
    if (const auto* file = dynamic_cast<const EIniFileException*>(&E); file && file->ErrorCode() != 0)
        text += '\n' + FromLocalBytes(std::generic_category().message(file->ErrorCode()));
    QMessageBox box(QMessageBox::Critical, FromUtf8(title_), text, QMessageBox::NoButton,
                    mainForm_ ? WidgetOf(mainForm_) : nullptr);
    // The box is created without standard buttons so that this one carries the library's own
    // label; as default and escape button it answers both Return and Escape.
    QPushButton* ok = box.addButton(QString::fromUtf8(SOkButton), QMessageBox::AcceptRole);
    box.setDefaultButton(ok);
    box.setEscapeButton(ok);
    box.exec();
}
