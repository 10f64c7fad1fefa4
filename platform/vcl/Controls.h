#pragma once
// Controls: what every visible control has (position, caption, colour, font,
// mouse and drag events) and controls that hold other controls.
//
// Each control shows itself through one Qt widget that it creates and owns.
// Coordinates are those of the form descriptions: pixels at 96 dpi, relative
// to the parent's client area.

#include <memory>
#include <string>
#include <vector>

#include "Classes.h"
#include "Graphics.h"
#include "PropertyTables.h"
#include "windows.h"

class TWinControl;
class TPopupMenu;

// Keys as OnKeyDown reports them: the virtual-key code (letters and digits
// are their upper-case ASCII codes). A handler sets Key to 0 to consume it.
using TKeyEvent = std::function<void(TObject* Sender, unsigned short& Key, TShiftState Shift)>;
constexpr unsigned short VK_RETURN = 0x0D;
constexpr unsigned short VK_ESCAPE = 0x1B;
constexpr unsigned short VK_INSERT = 0x2D;
constexpr unsigned short VK_DELETE = 0x2E;
constexpr unsigned short VK_F1 = 0x70;

// Files dragged onto a control from other programs (a file manager): their
// local paths, as bytes, in the order they were dragged.
using TDragFilesOverEvent = std::function<void(TObject* Sender, TStrings* Files, bool& Accept)>;
using TDropFilesEvent = std::function<void(TObject* Sender, TStrings* Files)>;

class TControl : public TComponent {
public:
    explicit TControl(TComponent* AOwner);
    ~TControl() override;

    static const TPropertyTable& ClassProperties();
    const TPropertyTable& Properties() const override;

    TWinControl* Parent() const { return parent_; }
    virtual void SetParent(TWinControl* AParent);

    int Left() const { return left_; }
    int Top() const { return top_; }
    int Width() const { return width_; }
    int Height() const { return height_; }
    void SetLeft(int v) { SetBounds(v, top_, width_, height_); }
    void SetTop(int v) { SetBounds(left_, v, width_, height_); }
    void SetWidth(int v) { SetBounds(left_, top_, v, height_); }
    void SetHeight(int v) { SetBounds(left_, top_, width_, v); }
    virtual void SetBounds(int ALeft, int ATop, int AWidth, int AHeight);
    TRect BoundsRect() const { return {left_, top_, left_ + width_, top_ + height_}; }

    const std::string& Caption() const { return caption_; }
    void SetCaption(const std::string& Value);
    const std::string& Hint() const { return hint_; }
    void SetHint(const std::string& Value);
    void SetShowHint(bool Value);

    TColor Color() const { return color_; }
    void SetColor(TColor Value);
    // The control's font. Until a form description sets one of its parts the
    // control takes its parent's font.
    const TFont& Font() const { return font_; }
    TFont& EditFont();

    bool Enabled() const { return enabled_; }
    void SetEnabled(bool Value);
    virtual void SetVisible(bool Value);

    TPopupMenu* PopupMenu() const { return popupMenu_; }
    void SetPopupMenu(TPopupMenu* Value) { popupMenu_ = Value; }

    TNotifyEvent OnClick;
    TMouseEvent OnMouseDown;
    TDragOverEvent OnDragOver;
    TDragDropEvent OnDragDrop;
    TKeyEvent OnKeyDown;
    TDragFilesOverEvent OnDragFilesOver;
    TDropFilesEvent OnDropFiles;

    // Lets files from other programs be dropped here: OnDragFilesOver decides
    // whether the pointer shows that a drop is accepted, OnDropFiles takes them.
    void DragAcceptFiles(bool Accept);

    // Repaints the control soon.
    void Invalidate();

    // Starts a drag with this control as its source. Immediate = false defers
    // it until the pointer has moved Threshold pixels (-1: the default 5)
    // along either axis with the button still held.
    void BeginDrag(bool Immediate, int Threshold = -1);
    bool Dragging() const;

    TPoint ScreenToClient(TPoint Screen) const;

    // The window that shows this control, and the one that receives its
    // mouse events (a scrolling list's viewport): opaque handles here, the
    // toolkit's widgets inside the library (private/QtBridge.h). Win32 calls
    // take Handle() as an owner window.
    HWND Handle() const { return widget_; }
    virtual HWND MouseHandle() const { return widget_; }
    // The control that a window belongs to, looking up through its parents.
    static TControl* FromHandle(HWND Handle);

    // Entry points for the Qt side: run the events, handlers guarded.
    virtual void Click();
    virtual void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y);
    virtual bool DragOver(TObject* Source, int X, int Y, TDragState State);
    virtual void DragDrop(TObject* Source, int X, int Y);
    virtual void KeyDown(unsigned short& Key, TShiftState Shift);
    // The first look at a key pressed in one of the controls inside this
    // one, before the control's own OnKeyDown; setting Key to 0 consumes it.
    // Asked of the outermost control (the form) only.
    virtual void PreviewKeyDown(unsigned short& /*Key*/, TShiftState /*Shift*/) {}
    bool DragFilesOver(TStrings* Files);
    void DropFiles(TStrings* Files);

    void Loaded() override;

    // What assistive technology hears: the name set for it, else the
    // caption, else the control's own name for itself, else its frame's
    // caption; and the hint followed by the keys the control answers to
    // (empty when it has neither: its kind is told by its role).
    std::string AccessibleName() const;
    std::string AccessibleDescription() const;
    virtual std::string DefaultAccessibleName() const { return {}; }
    // A name for a control whose caption says nothing (a picture).
    void SetAccessibleName(const std::string& Value);
    // The keys a control answers to beyond the usual ones, told to assistive
    // technology after the hint ("Delete 删除所选条目").
    const std::string& KeyHelp() const { return keyHelp_; }
    void SetKeyHelp(const std::string& Value);
    // Return or Escape pressed in the window: a control that answers to it
    // (the window's default or cancel button) acts and returns true.
    virtual bool DialogKey(unsigned short /*Key*/) { return false; }

protected:
    // Takes ownership of the window that shows this control.
    void SetHandle(HWND Handle);
    void MarkMouseHandle(HWND Handle);
    virtual void CaptionChanged() {}
    virtual void ColorChanged();
    virtual void FontChanged();

private:
    friend class TWinControl;
    void ApplyBounds();
    void PropagateParentFont();

    HWND widget_ = nullptr;
    TWinControl* parent_ = nullptr;
    int left_ = 0, top_ = 0, width_ = 0, height_ = 0;
    std::string caption_;
    std::string hint_;
    std::string keyHelp_;
    std::string accessibleName_;
    bool showHint_ = false;
    TColor color_ = clBtnFace;
    TFont font_;
    bool parentFont_ = true;
    bool enabled_ = true;
    bool visible_ = true;
    TPopupMenu* popupMenu_ = nullptr;
};

class TWinControl : public TControl {
public:
    explicit TWinControl(TComponent* AOwner);
    ~TWinControl() override;

    static const TPropertyTable& ClassProperties();
    const TPropertyTable& Properties() const override;

    void SetTabOrder(int Value) { tabOrder_ = Value; }
    bool Focused() const;
    void SetFocus();

    bool InsertChild(TComponent* Child) override;
    // The window that child controls are placed in.
    virtual HWND ContainerHandle() const { return Handle(); }

protected:
    // Chains the focus order of the controls below this one by TabOrder.
    void ApplyTabOrder();

private:
    friend class TControl;
    void CollectTabChain(std::vector<TWinControl*>& chain) const;

    std::vector<TControl*> controls_;
    int tabOrder_ = -1;
};
