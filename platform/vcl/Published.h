#pragma once
// Published members: what a form class hands the form reader for its
// description, and how a handler's signature tells the kind of event it may
// be bound to.

#include <any>
#include <functional>
#include <map>
#include <string>
#include <typeinfo>
#include <utility>

#include "Classes.h"

// What a form class publishes to its form description: its component fields
// and its event handlers, by name. C++ has no published section, so each
// form class builds this table once (see TPublished below).
struct TPublishedTable {
    struct Field {
        std::string className;                                     // for messages
        std::function<bool(TComponent* form, TComponent*)> assign; // false when the type does not fit
    };
    struct Handler {
        TEventKind kind;
        std::function<std::any(TComponent* form)> bind;
    };

    std::string className;
    std::string resource; // the form description, e.g. ":/forms/UnitMain.dfm"
    std::map<std::string, Field, std::less<>> fields;
    std::map<std::string, Handler, std::less<>> handlers;
};

template <class M> struct THandlerTraits;

template <class C> struct THandlerTraits<void (C::*)(TObject*)> {
    static constexpr TEventKind kind = TEventKind::Notify;
    using Event = TNotifyEvent;
};
template <class C> struct THandlerTraits<void (C::*)(TObject*, TMouseButton, TShiftState, int, int)> {
    static constexpr TEventKind kind = TEventKind::Mouse;
    using Event = TMouseEvent;
};
template <class C> struct THandlerTraits<void (C::*)(TObject*, TObject*, int, int, TDragState, bool&)> {
    static constexpr TEventKind kind = TEventKind::DragOver;
    using Event = TDragOverEvent;
};
template <class C> struct THandlerTraits<void (C::*)(TObject*, TObject*, int, int)> {
    static constexpr TEventKind kind = TEventKind::DragDrop;
    using Event = TDragDropEvent;
};
template <class C> struct THandlerTraits<void (C::*)(TWinControl*, int, TRect, TOwnerDrawState)> {
    static constexpr TEventKind kind = TEventKind::DrawItem;
    using Event = TDrawItemEvent;
};

template <class F> class TPublished {
public:
    TPublished(std::string className, std::string resource)
    {
        table_.className = std::move(className);
        table_.resource = std::move(resource);
    }

    template <class T> TPublished& Field(const std::string& name, T* F::*member)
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

    template <class M> TPublished& Handler(const std::string& name, M method)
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
