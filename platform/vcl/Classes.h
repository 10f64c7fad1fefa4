#pragma once
// The base of the visual class library: components and their ownership,
// event types, and the tables through which the form reader creates
// components by class name and sets their properties by name. The string
// lists come from the run-time library (StringLists.h).
//
// Ownership, once for the whole library:
//  - A component is owned by the component passed to its constructor and is
//    deleted by it (TComponent::~TComponent, in reverse order of creation).
//  - A control owns its Qt widget and deletes it after its own components.
//  - Nothing else deletes a component or a widget.

#include <any>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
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

enum TMouseButton { mbLeft, mbRight, mbMiddle };

enum TShiftFlag : unsigned {
    ssShift = 1u << 0,
    ssAlt = 1u << 1,
    ssCtrl = 1u << 2,
    ssLeft = 1u << 3,
    ssRight = 1u << 4,
    ssMiddle = 1u << 5,
    ssDouble = 1u << 6,
};
using TShiftState = unsigned;

enum TDragState { dsDragEnter, dsDragLeave, dsDragMove };

enum TOwnerDrawFlag : unsigned {
    odSelected = 1u << 0,
    odFocused = 1u << 1,
    odDisabled = 1u << 2,
};
using TOwnerDrawState = unsigned;

class TWinControl;

using TNotifyEvent = std::function<void(TObject* Sender)>;
using TMouseEvent = std::function<void(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y)>;
using TDragOverEvent =
    std::function<void(TObject* Sender, TObject* Source, int X, int Y, TDragState State, bool& Accept)>;
using TDragDropEvent = std::function<void(TObject* Sender, TObject* Source, int X, int Y)>;
using TDrawItemEvent = std::function<void(TWinControl* Control, int Index, TRect Rect, TOwnerDrawState State)>;

// The kinds of event a form description can bind a handler to. A handler is
// bound only to an event of its own kind.
enum class TEventKind { Notify, Mouse, DragOver, DragDrop, DrawItem };

const char* EventKindName(TEventKind kind);

// ---------------------------------------------------------------- components

class TComponent;
struct TPropertyTable;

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
    // component's class (chained to its base classes' tables).
    virtual const TPropertyTable& Properties() const;
    static const TPropertyTable& ClassProperties();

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

// ---------------------------------------------------------------- form descriptions

std::string DemangledName(const char* mangled);

// One property value of a form description, as written in the text.
struct TDfmValue {
    enum Kind { Integer, String, Ident, Set, List };
    Kind kind = Integer;
    long long integer = 0;
    std::string text;                // String (UTF-8) or Ident
    std::vector<std::string> items;  // Set members or List strings
    int line = 0;

    const char* KindName() const;
};

// Raised by a property setter when a value does not fit; the form reader adds
// the file and line.
class EPropertyError : public Exception {
public:
    using Exception::Exception;
};

// The bound form of a published handler: a std::function of the event's type
// (TNotifyEvent, TMouseEvent, ...) held in a std::any.
struct TBoundHandler {
    TEventKind kind;
    std::any function;
};

struct TPropertySetter {
    bool isEvent = false;
    // A reference to another component of the form, set once the whole
    // form has been read (it may name a component declared further down).
    bool isReference = false;
    std::function<void(TComponent*, TComponent*)> setReference;
    TEventKind eventKind = TEventKind::Notify;
    std::function<void(TComponent*, const TDfmValue&)> setValue;
    std::function<void(TComponent*, const TBoundHandler&)> setEvent;
};

struct TPropertyTable {
    const TPropertyTable* parent = nullptr;
    std::map<std::string, TPropertySetter, std::less<>> setters;

    const TPropertySetter* Find(const std::string& name) const;
};

// Builds a class's property table with typed setters:
//   static const TPropertyTable table = TProperties<TButton>(TControl::ClassProperties())
//       .Int("Left", [](TButton* c, int v) { c->SetLeft(v); })
//       .Event<TNotifyEvent>("OnClick", TEventKind::Notify, &TButton::OnClick)
//       .Table();
template <class C>
class TProperties {
public:
    explicit TProperties(const TPropertyTable& parent) { table_.parent = &parent; }

    TProperties& Int(const std::string& name, std::function<void(C*, int)> set)
    {
        return Value(name, [set](C* c, const TDfmValue& v) { set(c, AsInt(v)); });
    }
    TProperties& Bool(const std::string& name, std::function<void(C*, bool)> set)
    {
        return Value(name, [set](C* c, const TDfmValue& v) { set(c, AsBool(v)); });
    }
    TProperties& Str(const std::string& name, std::function<void(C*, const std::string&)> set)
    {
        return Value(name, [set](C* c, const TDfmValue& v) { set(c, AsString(v)); });
    }
    // An identifier from a fixed set of names, e.g. BorderStyle = bsSingle.
    TProperties& Enum(const std::string& name, std::vector<std::string> names, std::function<void(C*, int)> set)
    {
        return Value(name, [names, set](C* c, const TDfmValue& v) { set(c, AsEnum(v, names)); });
    }
    // A set of identifiers, e.g. BorderIcons = [biSystemMenu, biMinimize]: bit i for names[i].
    TProperties& SetOf(const std::string& name, std::vector<std::string> names, std::function<void(C*, unsigned)> set)
    {
        return Value(name, [names, set](C* c, const TDfmValue& v) { set(c, AsSet(v, names)); });
    }
    TProperties& Value(const std::string& name, std::function<void(C*, const TDfmValue&)> set)
    {
        TPropertySetter s;
        s.setValue = [set](TComponent* c, const TDfmValue& v) { set(static_cast<C*>(c), v); };
        table_.setters[name] = std::move(s);
        return *this;
    }
    template <class T>
    TProperties& Reference(const std::string& name, std::function<void(C*, T*)> set)
    {
        TPropertySetter s;
        s.isReference = true;
        s.setReference = [set](TComponent* c, TComponent* target) {
            T* typed = dynamic_cast<T*>(target);
            if (!typed)
                throw EPropertyError(target->Name() + " is not a " + DemangledName(typeid(T).name()));
            set(static_cast<C*>(c), typed);
        };
        table_.setters[name] = std::move(s);
        return *this;
    }
    template <class Fn>
    TProperties& Event(const std::string& name, TEventKind kind, Fn C::*member)
    {
        TPropertySetter s;
        s.isEvent = true;
        s.eventKind = kind;
        s.setEvent = [member](TComponent* c, const TBoundHandler& h) {
            static_cast<C*>(c)->*member = std::any_cast<Fn>(h.function);
        };
        table_.setters[name] = std::move(s);
        return *this;
    }
    const TPropertyTable& Table() const { return table_; }
    operator const TPropertyTable&() const { return table_; }

    static int AsInt(const TDfmValue& v);
    static bool AsBool(const TDfmValue& v);
    static std::string AsString(const TDfmValue& v);
    static int AsEnum(const TDfmValue& v, const std::vector<std::string>& names);
    static unsigned AsSet(const TDfmValue& v, const std::vector<std::string>& names);

private:
    TPropertyTable table_;
};

int DfmAsInt(const TDfmValue& v);
bool DfmAsBool(const TDfmValue& v);
std::string DfmAsString(const TDfmValue& v);
int DfmAsEnum(const TDfmValue& v, const std::vector<std::string>& names);
unsigned DfmAsSet(const TDfmValue& v, const std::vector<std::string>& names);

template <class C> int TProperties<C>::AsInt(const TDfmValue& v) { return DfmAsInt(v); }
template <class C> bool TProperties<C>::AsBool(const TDfmValue& v) { return DfmAsBool(v); }
template <class C> std::string TProperties<C>::AsString(const TDfmValue& v) { return DfmAsString(v); }
template <class C> int TProperties<C>::AsEnum(const TDfmValue& v, const std::vector<std::string>& n) { return DfmAsEnum(v, n); }
template <class C> unsigned TProperties<C>::AsSet(const TDfmValue& v, const std::vector<std::string>& n) { return DfmAsSet(v, n); }

// ---------------------------------------------------------------- class registry

using TComponentFactory = std::function<TComponent*(TComponent* Owner)>;

struct TClassEntry {
    std::string name;
    TComponentFactory create;
};

// The classes a form description may name. Filled explicitly at start-up by
// RegisterStandardClasses() (Forms.h), never by static initialisers.
void RegisterClass(const std::string& Name, TComponentFactory Factory);
const TClassEntry* FindClass(const std::string& Name);

template <class T>
void RegisterClass(const std::string& Name)
{
    RegisterClass(Name, [](TComponent* owner) -> TComponent* { return new T(owner); });
}

// ---------------------------------------------------------------- published members


// What a form class publishes to its form description: its component fields
// and its event handlers, by name. C++ has no published section, so each
// form class builds this table once (see TPublished below).
struct TPublishedTable {
    struct Field {
        std::string className;  // for messages
        std::function<bool(TComponent* form, TComponent*)> assign;  // false when the type does not fit
    };
    struct Handler {
        TEventKind kind;
        std::function<std::any(TComponent* form)> bind;
    };

    std::string className;
    std::string resource;  // the form description, e.g. ":/forms/UnitMain.dfm"
    std::map<std::string, Field, std::less<>> fields;
    std::map<std::string, Handler, std::less<>> handlers;
};

template <class M>
struct THandlerTraits;

template <class C>
struct THandlerTraits<void (C::*)(TObject*)> {
    static constexpr TEventKind kind = TEventKind::Notify;
    using Event = TNotifyEvent;
};
template <class C>
struct THandlerTraits<void (C::*)(TObject*, TMouseButton, TShiftState, int, int)> {
    static constexpr TEventKind kind = TEventKind::Mouse;
    using Event = TMouseEvent;
};
template <class C>
struct THandlerTraits<void (C::*)(TObject*, TObject*, int, int, TDragState, bool&)> {
    static constexpr TEventKind kind = TEventKind::DragOver;
    using Event = TDragOverEvent;
};
template <class C>
struct THandlerTraits<void (C::*)(TObject*, TObject*, int, int)> {
    static constexpr TEventKind kind = TEventKind::DragDrop;
    using Event = TDragDropEvent;
};
template <class C>
struct THandlerTraits<void (C::*)(TWinControl*, int, TRect, TOwnerDrawState)> {
    static constexpr TEventKind kind = TEventKind::DrawItem;
    using Event = TDrawItemEvent;
};

template <class F>
class TPublished {
public:
    TPublished(std::string className, std::string resource)
    {
        table_.className = std::move(className);
        table_.resource = std::move(resource);
    }

    template <class T>
    TPublished& Field(const std::string& name, T* F::*member)
    {
        table_.fields[name] = {DemangledName(typeid(T).name()), [member](TComponent* form, TComponent* c) {
                                   T* typed = dynamic_cast<T*>(c);
                                   if (!typed)
                                       return false;
                                   static_cast<F*>(form)->*member = typed;
                                   return true;
                               }};
        return *this;
    }

    template <class M>
    TPublished& Handler(const std::string& name, M method)
    {
        using Traits = THandlerTraits<M>;
        table_.handlers[name] = {Traits::kind, [method](TComponent* form) {
                                     F* self = static_cast<F*>(form);
                                     typename Traits::Event fn = [self, method](auto&&... args) {
                                         (self->*method)(std::forward<decltype(args)>(args)...);
                                     };
                                     return std::any(fn);
                                 }};
        return *this;
    }

    operator const TPublishedTable&() const { return table_; }
    const TPublishedTable& Table() const { return table_; }

private:
    TPublishedTable table_;
};

// ---------------------------------------------------------------- handler calls

// Runs code that may raise (an event handler and what it calls). Whatever
// escapes goes to the installed exception handler, the application's default
// error handler once TApplication exists; the program then goes on.
void CallHandler(const std::function<void()>& Code);
void SetExceptionHandler(std::function<void(const std::exception&)> Handler);
