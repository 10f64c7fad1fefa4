/*
 * Maps class names to the factories that create their components.
 */
#include "ClassRegistry.h"

#include <map>
#include <utility>

static std::map<std::string, TClassEntry, std::less<>>& Registry()
{
    static std::map<std::string, TClassEntry, std::less<>> registry;
    return registry;
}

void RegisterClass(const std::string& Name, TComponentFactory Factory)
{
    // Registering a name again overwrites its entry in place, so pointers from FindClass stay
    // valid.
    Registry()[Name] = TClassEntry{Name, std::move(Factory)};
}

const TClassEntry* FindClass(const std::string& Name)
{
    auto it = Registry().find(Name);
    return it == Registry().end() ? nullptr : &it->second;
}
