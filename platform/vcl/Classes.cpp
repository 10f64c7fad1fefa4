#include "Classes.h"

#include <algorithm>
#include <climits>
#include <cxxabi.h>
#include <cstdlib>

const char* EventKindName(TEventKind kind)
{
    switch (kind) {
    case TEventKind::Notify: return "TNotifyEvent";
    case TEventKind::Mouse: return "TMouseEvent";
    case TEventKind::DragOver: return "TDragOverEvent";
    case TEventKind::DragDrop: return "TDragDropEvent";
    case TEventKind::DrawItem: return "TDrawItemEvent";
    }
    return "?";
}

std::string DemangledName(const char* mangled)
{
    int status = 0;
    char* name = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    std::string result = status == 0 && name ? name : mangled;
    std::free(name);
    return result;
}

// ---------------------------------------------------------------- TComponent

TComponent::TComponent(TComponent* AOwner) : owner_(AOwner)
{
    if (owner_)
        owner_->components_.push_back(this);
}

TComponent::~TComponent()
{
    DestroyComponents();
    if (owner_)
        owner_->RemoveComponent(this);
}

void TComponent::DestroyComponents()
{
    while (!components_.empty()) {
        TComponent* last = components_.back();
        components_.pop_back();
        last->owner_ = nullptr;
        delete last;
    }
}

void TComponent::RemoveComponent(TComponent* Component)
{
    auto it = std::find(components_.begin(), components_.end(), Component);
    if (it != components_.end())
        components_.erase(it);
}

TComponent* TComponent::FindComponent(const std::string& Name) const
{
    for (TComponent* c : components_)
        if (c->name_ == Name)
            return c;
    return nullptr;
}

bool TComponent::InsertChild(TComponent*)
{
    return false;
}

const TPropertyTable& TComponent::ClassProperties()
{
    static const TPropertyTable table;
    return table;
}

const TPropertyTable& TComponent::Properties() const
{
    return ClassProperties();
}

const TPropertySetter* TPropertyTable::Find(const std::string& name) const
{
    for (const TPropertyTable* t = this; t; t = t->parent) {
        auto it = t->setters.find(name);
        if (it != t->setters.end())
            return &it->second;
    }
    return nullptr;
}

// ---------------------------------------------------------------- values

const char* TDfmValue::KindName() const
{
    switch (kind) {
    case Integer: return "an integer";
    case String: return "a string";
    case Ident: return "an identifier";
    case Set: return "a set";
    case List: return "a list";
    }
    return "?";
}

static EPropertyError Expected(const char* what, const TDfmValue& v)
{
    return EPropertyError(std::string("expected ") + what + ", found " + v.KindName());
}

int DfmAsInt(const TDfmValue& v)
{
    if (v.kind != TDfmValue::Integer)
        throw Expected("an integer", v);
    return static_cast<int>(v.integer);
}

bool DfmAsBool(const TDfmValue& v)
{
    if (v.kind == TDfmValue::Ident && (v.text == "True" || v.text == "False"))
        return v.text == "True";
    throw Expected("True or False", v);
}

std::string DfmAsString(const TDfmValue& v)
{
    if (v.kind != TDfmValue::String)
        throw Expected("a string", v);
    return v.text;
}

int DfmAsEnum(const TDfmValue& v, const std::vector<std::string>& names)
{
    if (v.kind != TDfmValue::Ident)
        throw Expected("an identifier", v);
    auto it = std::find(names.begin(), names.end(), v.text);
    if (it == names.end())
        throw EPropertyError("unknown value '" + v.text + "'");
    return static_cast<int>(it - names.begin());
}

unsigned DfmAsSet(const TDfmValue& v, const std::vector<std::string>& names)
{
    if (v.kind != TDfmValue::Set)
        throw Expected("a set", v);
    unsigned bits = 0;
    for (const std::string& member : v.items) {
        auto it = std::find(names.begin(), names.end(), member);
        if (it == names.end())
            throw EPropertyError("unknown set member '" + member + "'");
        bits |= 1u << (it - names.begin());
    }
    return bits;
}

// ---------------------------------------------------------------- registry

static std::map<std::string, TClassEntry, std::less<>>& Registry()
{
    static std::map<std::string, TClassEntry, std::less<>> registry;
    return registry;
}

void RegisterClass(const std::string& Name, TComponentFactory Factory)
{
    Registry()[Name] = TClassEntry{Name, std::move(Factory)};
}

const TClassEntry* FindClass(const std::string& Name)
{
    auto it = Registry().find(Name);
    return it == Registry().end() ? nullptr : &it->second;
}

// ---------------------------------------------------------------- handler calls

static std::function<void(const std::exception&)>& ExceptionHandler()
{
    static std::function<void(const std::exception&)> handler;
    return handler;
}

void SetExceptionHandler(std::function<void(const std::exception&)> Handler)
{
    ExceptionHandler() = std::move(Handler);
}

void CallHandler(const std::function<void()>& Code)
{
    try {
        Code();
    } catch (const std::exception& e) {
        if (ExceptionHandler())
            ExceptionHandler()(e);
        else
            throw;
    }
}
