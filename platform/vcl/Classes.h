#pragma once
// The base of the visual class library: components and their ownership,
// geometry, event types, and how handlers are called. What the form reader
// needs to create components and set their properties is in
// PropertyTables.h, ClassRegistry.h and Published.h; the string lists come
// from the run-time library (StringLists.h).
//
// Ownership, once for the whole library:
//  - A component is owned by the component passed to its constructor and is
//    deleted by it (TComponent::~TComponent, in reverse order of creation).
//  - A control owns its Qt widget and deletes it after its own components.
//  - Nothing else deletes a component or a widget.

#include <functional>
#include <string>
#include <vector>

#include "StringLists.h"
#include "SysUtils.h"
#include "System.h"

// ---------------------------------------------------------------- geometry

struct TPoint {
    int X = 0;
    int Y = 0;
};

struct TRect {
    int Left = 0;
    int Top = 0;
    int Right = 0;
    int Bottom = 0;
    int Width() const { return Right - Left; }
    int Height() const { return Bottom - Top; }
};

// ---------------------------------------------------------------- events

enum TMouseButton {
    mbLeft,
    mbRight,
    mbMiddle
};

enum TShiftFlag : unsigned {
    ssShift = 1u << 0,
    ssAlt = 1u << 1,
    ssCtrl = 1u << 2,
    ssLeft = 1u << 3,
    ssRight = 1u << 4,
    ssMiddle = 1u << 5,
};
using TShiftState = unsigned;

enum TDragState {
    dsDragEnter,
    dsDragLeave,
    dsDragMove
};

enum TOwnerDrawFlag : unsigned {
    odSelected = 1u << 0,
    odFocused = 1u << 1,
    odDisabled = 1u << 2,
};
using TOwnerDrawState = unsigned;

class TWinControl;

using TNotifyEvent = std::function<void(TObject* Sender)>;
using TMouseEvent = std::function<void(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y)>;
using TDragOverEvent
    = std::function<void(TObject* Sender, TObject* Source, int X, int Y, TDragState State, bool& Accept)>;
using TDragDropEvent = std::function<void(TObject* Sender, TObject* Source, int X, int Y)>;
using TDrawItemEvent = std::function<void(TWinControl* Control, int Index, TRect Rect, TOwnerDrawState State)>;

// The kinds of event a form description can bind a handler to. A handler is
// bound only to an event of its own kind.
enum class TEventKind {
    Notify,
    Mouse,
    DragOver,
    DragDrop,
    DrawItem
};

const char* EventKindName(TEventKind kind);

// ---------------------------------------------------------------- components

// The form reader's types (PropertyTables.h), which component declarations
// name without needing their definitions.
struct TPropertyTable;
struct TDfmValue;

class TComponent : public TPersistent {
public:
    explicit TComponent(TComponent* AOwner);
    ~TComponent() override;
    TComponent(const TComponent&) = delete;
    TComponent& operator=(const TComponent&) = delete;

    TComponent* Owner() const { return owner_; }
    const std::string& Name() const { return name_; }
    void SetName(const std::string& Name) { name_ = Name; }

    int ComponentCount() const { return static_cast<int>(components_.size()); }
    TComponent* Components(int Index) const { return components_.at(Index); }
    TComponent* FindComponent(const std::string& Name) const;

    // The table of properties that a form description may set on this
    // component's class (chained to its base classes' tables; a class with
    // none gives NoProperties(), PropertyTables.h).
    virtual const TPropertyTable& Properties() const = 0;

    // Called by the form reader to place a nested object inside this one
    // (a control in its parent, a menu item in its menu). Returns false when
    // this component cannot hold that child.
    virtual bool InsertChild(TComponent* Child);
    // Called once the form reader has set every property of the whole form.
    virtual void Loaded() {}

protected:
    void DestroyComponents();

private:
    void RemoveComponent(TComponent* Component);

    TComponent* owner_;
    std::string name_;
    std::vector<TComponent*> components_;
};

// A C++ type's readable name, for messages that name a component class.
std::string DemangledName(const char* mangled);

// ---------------------------------------------------------------- handler calls

// Runs code that may raise (an event handler and what it calls). Whatever
// escapes goes to the installed exception handler, the application's default
// error handler once TApplication exists; the program then goes on.
void CallHandler(const std::function<void()>& Code);
void SetExceptionHandler(std::function<void(const std::exception&)> Handler);
