#pragma once
// Property tables: how the form reader sets a component's properties by the
// names a form description uses. Each component class builds its table once
// with TProperties, chained to its base class's table; a setter takes the
// value as the description wrote it (TDfmValue).

#include <any>
#include <functional>
#include <map>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

#include "Classes.h"
#include "SysUtils.h"

// One property value of a form description, as written in the text.
struct TDfmValue {
    enum Kind {
        Integer,
        String,
        Ident,
        Set,
        List
    };
    Kind kind = Integer;
    long long integer = 0;
    std::string text;               // String (UTF-8) or Ident
    std::vector<std::string> items; // Set members or List strings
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

// The table of a class without properties of its own: the root that every
// class's table chains to.
const TPropertyTable& NoProperties();

// Builds a class's property table with typed setters:
//   static const TPropertyTable table = TProperties<TButton>(TControl::ClassProperties())
//       .Int("Left", [](TButton* c, int v) { c->SetLeft(v); })
//       .Event<TNotifyEvent>("OnClick", TEventKind::Notify, &TButton::OnClick)
//       .Table();
template <class C> class TProperties {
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
    template <class T> TProperties& Reference(const std::string& name, std::function<void(C*, T*)> set)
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
    template <class Fn> TProperties& Event(const std::string& name, TEventKind kind, Fn C::*member)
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
template <class C> int TProperties<C>::AsEnum(const TDfmValue& v, const std::vector<std::string>& n)
{
    return DfmAsEnum(v, n);
}
template <class C> unsigned TProperties<C>::AsSet(const TDfmValue& v, const std::vector<std::string>& n)
{
    return DfmAsSet(v, n);
}
