/*
 * Implements component ownership and the single route by which handler exceptions are reported. A
 * component enters its owner's list on construction and leaves it on destruction, and an owner
 * deletes what is still listed. CallHandler passes a caught exception to the function stored by
 * SetExceptionHandler.
 */
#include "Classes.h"

#include <algorithm>
#include <cstdlib>
#include <cxxabi.h>
#include <utility>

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
    // __cxa_demangle allocates with malloc; on failure the pointer is null, which free accepts.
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
    // The component is unlisted and its owner cleared before the delete, so its destructor does
    // not call back into this list. Rereading the list each time copes with destructors that
    // remove other entries.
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
    // Looks at direct components only, comparing case; the first match wins.
    for (TComponent* c : components_)
        if (c->name_ == Name)
            return c;
    return nullptr;
}

bool TComponent::InsertChild(TComponent*) { return false; }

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
        // Without an installed handler the exception goes on to the caller. One not derived from
        // std::exception is not caught here at all.
        if (ExceptionHandler())
            ExceptionHandler()(e);
        else
            throw;
    }
}
