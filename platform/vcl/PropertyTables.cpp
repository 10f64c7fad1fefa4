/*
 * Finds property setters by name and converts values of a form description to C++ types. The typed
 * setters of TProperties call the DfmAs functions first, and each of these accepts one kind of
 * value and throws EPropertyError for the rest, so a component's own setter runs only after a
 * successful conversion.
 */
#include "PropertyTables.h"

#include <algorithm>

const TPropertySetter* TPropertyTable::Find(const std::string& name) const
{
    // The search starts at the class itself, so its entry hides one of the same name in a base
    // class.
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
    // Only the bare identifiers count; a quoted 'True' is a String and is refused.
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
    // The result is the position in names, so the order of that list must match the numbers the
    // setter expects.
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
        // With names {biSystemMenu, biMinimize}, naming both gives 1 | 2 = 3; a repeated member
        // changes nothing and an empty set gives 0.
        bits |= 1u << (it - names.begin());
    }
    return bits;
}

const TPropertyTable& NoProperties()
{
    // Its parent stays null, which ends the loop in Find.
    static const TPropertyTable table;
    return table;
}
