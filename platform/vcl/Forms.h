#pragma once
// Windows (forms) and the application object.

#include <functional>
#include <string>

#include "Controls.h"
#include "Published.h"

enum TFormBorderStyle {
    bsNone,
    bsSingle,
    bsSizeable,
    bsDialog,
    bsToolWindow,
    bsSizeToolWin
};
enum TBorderIcon : unsigned {
    biSystemMenu = 1u << 0,
    biMinimize = 1u << 1,
    biMaximize = 1u << 2,
    biHelp = 1u << 3
};
using TBorderIcons = unsigned;
enum TFormStyle {
    fsNormal,
    fsMDIChild,
    fsMDIForm,
    fsStayOnTop
};

using TModalResult = int;
constexpr TModalResult mrNone = 0;
constexpr TModalResult mrCancel = 2;

class TForm : public TWinControl {
public:
    explicit TForm(TComponent* AOwner);
    ~TForm() override;
    static const TPropertyTable& ClassProperties();
    const TPropertyTable& Properties() const override;

    // What the form class publishes to its form description. Each form class
    // overrides this with its own table (Published.h, TPublished).
    virtual const TPublishedTable& Published() const;

    void SetClientWidth(int Value);
    void SetClientHeight(int Value);
    void SetBorderStyle(TFormBorderStyle Value);
    void SetBorderIcons(TBorderIcons Value);
    void SetFormStyle(TFormStyle Value);
    void SetIcon(const std::string& ResourceName);

    TNotifyEvent OnCreate;
    // Runs whenever the window becomes the active window.
    TNotifyEvent OnActivate;
    // The form's OnKeyDown sees every key pressed in its controls before they do.
    bool KeyPreview = false;

    void Show();
    void Hide();
    // Closes the form: the main form's closing ends the program; any other
    // form is hidden.
    void Close();
    // Shows the form modally and returns when it closes.
    TModalResult ShowModal();
    TModalResult ModalResult = mrNone;

    void SetBounds(int ALeft, int ATop, int AWidth, int AHeight) override;
    void SetVisible(bool Value) override;
    void Loaded() override;
    // A form holds controls and, beside them, components that are not
    // controls (menus, image lists), which it only owns.
    bool InsertChild(TComponent* Child) override;
    // Called by the window when the user closes it from its title bar.
    void CloseRequested();
    // Called by the window when it becomes active.
    void Activate();
    // With KeyPreview, the form's OnKeyDown sees the key first; then Return
    // and Escape go to the form's default and cancel buttons.
    void PreviewKeyDown(unsigned short& Key, TShiftState Shift) override;
    void KeyDown(unsigned short& Key, TShiftState Shift) override;

protected:
    // Reads the form description named by Published() into this form, then
    // runs OnCreate. A form class calls it at the end of its constructor.
    void LoadFormDescription();
    void CaptionChanged() override;
    void ColorChanged() override;

private:
    void ApplyWindowFlags();
    // Offers Return or Escape to the form's controls.
    void OfferDialogKey(unsigned short& Key, TShiftState Shift);
    void ApplyClientSize();

    int clientWidth_ = 0;
    int clientHeight_ = 0;
    TFormBorderStyle borderStyle_ = bsSizeable;
    TBorderIcons borderIcons_ = biSystemMenu | biMinimize | biMaximize;
    TFormStyle formStyle_ = fsNormal;
    bool inModalLoop_ = false;
};

class TApplication : public TComponent {
public:
    TApplication();
    ~TApplication() override;
    const TPropertyTable& Properties() const override { return NoProperties(); }

    // Creates the Qt application (if none exists yet) and registers the
    // library's classes for the form reader.
    void Initialize();
    void SetTitle(const std::string& Value);

    template <class T> void CreateForm(T*& Reference)
    {
        Reference = new T(this);
        if (!mainForm_)
            mainForm_ = Reference;
    }
    TForm* MainForm() const { return mainForm_; }
    // A form that goes away stops being the main form.
    void FormDestroyed(TForm* Form)
    {
        if (mainForm_ == Form)
            mainForm_ = nullptr;
    }

    // Shows the main form and runs the event loop until it closes.
    void Run();
    void Terminate();
    bool Terminated() const { return terminated_; }

    // Waits modally for work done outside the event loop (a child process):
    // calls Step until it returns true, keeping every window painted and
    // every timer running in between, while the user's input to the
    // program's windows is discarded, as it is outside a modal dialog. Step
    // should return within a few tens of milliseconds.
    void ModalWait(const std::function<bool()>& Step);

    // The default error handler: an error box titled with the title, with
    // the message (and a final "." when its last character sorts after "."),
    // and on a second line the system's text for the error's cause when the
    // error carries one.
    void ShowException(const std::exception& E);
    static std::string ErrorBoxText(const std::string& Message);

private:
    std::string title_;
    TForm* mainForm_ = nullptr;
    bool terminated_ = false;
    bool ownsToolkit_ = false; // the toolkit application was made by Initialize
};

extern TApplication* Application;
