#pragma once
// The class registry: the component classes a form description may name,
// and how the form reader creates one by its name.

#include <functional>
#include <string>

#include "Classes.h"

using TComponentFactory = std::function<TComponent*(TComponent* Owner)>;

struct TClassEntry {
    std::string name;
    TComponentFactory create;
};

// The classes a form description may name. Filled explicitly at start-up by
// RegisterStandardClasses() (StandardClasses.h), never by static initialisers.
void RegisterClass(const std::string& Name, TComponentFactory Factory);
const TClassEntry* FindClass(const std::string& Name);

template <class T> void RegisterClass(const std::string& Name)
{
    RegisterClass(Name, [](TComponent* owner) -> TComponent* { return new T(owner); });
}
