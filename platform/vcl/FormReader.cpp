/*
 * Turns the text of a form description into live components in two passes. Parser reads the text
 * from left to right into a tree of TDfmObject, checking syntax but knowing no classes or
 * properties. Reader then walks the tree, creates the components and sets their properties, events
 * and published fields. References between components are put aside during the walk and resolved
 * once all objects exist; only then are the components told that they are loaded. Both passes
 * report trouble as an EReadError with file and line, which is why objects and values in the tree
 * carry their line.
 */
#include "FormReader.h"

#include <cctype>
#include <limits>
#include <set>

#include "ClassRegistry.h"
#include "Utf8.h"

namespace {

// Recursive descent over one text. pos_ is the next unread character and line_ the line it stands
// on, so code that moves pos_ back over blanks must restore line_ too. Text and file name are held
// by reference and must outlive the parser.
class Parser {
public:
    Parser(const std::string& text, const std::string& file) : text_(text), file_(file) {}

    // Accepts exactly one outermost object; after its 'end' nothing but blanks may follow.
    TDfmObject ParseRoot()
    {
        TDfmObject root = ParseObject();
        SkipBlanks();
        if (pos_ < text_.size())
            Fail("unexpected text after the last 'end'");
        return root;
    }

    [[noreturn]] void Fail(const std::string& message) const
    {
        throw EReadError(file_ + ":" + std::to_string(line_) + ": " + message);
    }

private:
    // Reads from 'object' to the matching 'end', calling itself for nested objects. The words
    // 'end' and 'object' are tested before property names, so no property can bear either name.
    TDfmObject ParseObject()
    {
        SkipBlanks();
        TDfmObject object;
        // Taken after the blanks are skipped, so that it is the line of the word 'object' itself.
        object.line = line_;
        if (Word() != "object")
            Fail("expected 'object'");
        object.name = Word();
        if (object.name.empty())
            Fail("expected the object's name");
        SkipBlanks();
        Expect(':');
        object.className = Word();
        if (object.className.empty())
            Fail("expected the object's class");
        for (;;) {
            SkipBlanks();
            if (pos_ >= text_.size())
                Fail("missing 'end' of object " + object.name);
            // Remembers where the word starts: the nested ParseObject expects to read 'object'
            // itself, so the word is handed back to it.
            const size_t mark = pos_;
            const int markLine = line_;
            const std::string word = Word();
            if (word == "end")
                return object;
            if (word == "object") {
                pos_ = mark;
                line_ = markLine;
                object.children.push_back(ParseObject());
                continue;
            }
            if (word.empty())
                Fail("expected a property name");
            SkipBlanks();
            Expect('=');
            TDfmValue value = ParseValue();
            // Replaces the line set by ParseValue: errors about a property point at its name, even
            // when the value starts on a later line.
            value.line = markLine;
            object.properties.emplace_back(word, std::move(value));
        }
    }

    // The first character alone decides the kind of value. Whether that kind suits the property is
    // left to Reader, which knows the component's class.
    TDfmValue ParseValue()
    {
        SkipBlanks();
        TDfmValue v;
        v.line = line_;
        if (pos_ >= text_.size())
            Fail("expected a value");
        const char c = text_[pos_];
        if (c == '\'' || c == '#') {
            v.kind = TDfmValue::String;
            v.text = ParseString();
        } else if (c == '-' || std::isdigit(static_cast<unsigned char>(c))) {
            v.kind = TDfmValue::Integer;
            // Steps over the minus sign or the first digit, so the loop below needs to accept
            // digits only.
            const size_t start = pos_++;
            while (pos_ < text_.size() && std::isdigit(static_cast<unsigned char>(text_[pos_])))
                ++pos_;
            const std::string digits = text_.substr(start, pos_ - start);
            if (digits == "-")
                Fail("expected a number after '-'");
            // Every integer property is an int: a wider number would be cut.
            try {
                // Throws for numbers beyond 64 bits. A number such as 2147483648 passes here and
                // is stopped by the int range check below.
                v.integer = std::stoll(digits);
            } catch (const std::exception&) {
                Fail("number out of range: " + digits);
            }
            if (v.integer < std::numeric_limits<int>::min() || v.integer > std::numeric_limits<int>::max())
                Fail("number out of range: " + digits);
        } else if (c == '[') {
            v.kind = TDfmValue::Set;
            ++pos_;
            SkipBlanks();
            // An empty set, [], is valid and leaves items empty. After a comma another member is
            // required, so [fsBold,] fails.
            if (Peek() != ']') {
                for (;;) {
                    const std::string member = Word();
                    if (member.empty())
                        Fail("expected a set member");
                    v.items.push_back(member);
                    SkipBlanks();
                    if (Peek() == ',') {
                        ++pos_;
                        SkipBlanks();
                        continue;
                    }
                    break;
                }
            }
            Expect(']');
        } else if (c == '(') {
            v.kind = TDfmValue::List;
            ++pos_;
            for (;;) {
                SkipBlanks();
                if (Peek() == ')') {
                    ++pos_;
                    break;
                }
                if (Peek() != '\'' && Peek() != '#')
                    Fail("expected a string in the list");
                // Items have no separator but blanks: ('a' 'b') gives two items, while ('a' + 'b')
                // gives one, because ParseString itself consumes the '+'.
                v.items.push_back(ParseString());
            }
        } else {
            // Any other word is kept as it stands. Whether it names a component, a handler or
            // something else depends on the property it is given to.
            v.kind = TDfmValue::Ident;
            v.text = Word();
            if (v.text.empty())
                Fail(std::string("unexpected character '") + c + "'");
        }
        return v;
    }

    // 'text' and #code pieces, joined directly or across lines with '+'.
    std::string ParseString()
    {
        std::string out;
        for (;;) {
            if (Peek() == '\'') {
                ++pos_;
                for (;;) {
                    if (pos_ >= text_.size() || text_[pos_] == '\n')
                        Fail("unterminated string");
                    if (text_[pos_] == '\'') {
                        // A doubled quote stands for one quote inside the text: 'It''s' yields
                        // It's, and '''' yields a single quote. Any other quote ends the piece.
                        if (pos_ + 1 < text_.size() && text_[pos_ + 1] == '\'') {
                            out += '\'';
                            pos_ += 2;
                            continue;
                        }
                        ++pos_;
                        break;
                    }
                    out += text_[pos_++];
                }
            } else if (Peek() == '#') {
                ++pos_;
                const size_t start = pos_;
                while (pos_ < text_.size() && std::isdigit(static_cast<unsigned char>(text_[pos_])))
                    ++pos_;
                if (start == pos_)
                    Fail("expected a character code after '#'");
                // The largest code point, 1114111, has seven digits.
                const std::string digits = text_.substr(start, pos_ - start);
                // The length limit also keeps std::stoul from overflowing. Surrogates, D800 to
                // DFFF, are refused below because they are not characters of their own and have no
                // valid UTF-8 form.
                if (digits.size() > 7)
                    Fail("character code too long: #" + digits);
                const unsigned long code = std::stoul(digits);
                if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
                    Fail("character code out of range: #" + digits);
                utf8::Append(out, static_cast<char32_t>(code));
            } else {
                break;
            }
            // Looks past blanks and line ends for a '+'. Without one, position and line go back to
            // the end of the piece, so that only a piece that follows directly, as in 'a'#33, is
            // joined; a string after a blank is left for the caller as the next list item.
            const size_t mark = pos_;
            const int markLine = line_;
            SkipBlanks();
            if (Peek() == '+') {
                ++pos_;
                SkipBlanks();
                if (Peek() != '\'' && Peek() != '#')
                    Fail("expected a string after '+'");
                continue;
            }
            pos_ = mark;
            line_ = markLine;
            if (Peek() != '\'' && Peek() != '#')
                break;
        }
        return out;
    }

    // Returns the letters, digits, underscores and inner dots that come next, so Font.Style is one
    // word. The result is empty when something else follows or the text has ended; callers must
    // test for that.
    std::string Word()
    {
        SkipBlanks();
        const size_t start = pos_;
        while (pos_ < text_.size()) {
            const unsigned char c = static_cast<unsigned char>(text_[pos_]);
            if (std::isalnum(c) || c == '_' || (c == '.' && pos_ > start))
                ++pos_;
            else
                break;
        }
        return text_.substr(start, pos_ - start);
    }

    // The one place where line_ is counted up. That suffices because words hold no line ends and a
    // string that meets one is an error.
    void SkipBlanks()
    {
        while (pos_ < text_.size()) {
            const char c = text_[pos_];
            if (c == '\n')
                ++line_;
            if (c == ' ' || c == '\t' || c == '\r' || c == '\n')
                ++pos_;
            else
                break;
        }
    }

    // Gives a zero character at the end of the text, so callers can compare without checking the
    // bounds first.
    char Peek() const { return pos_ < text_.size() ? text_[pos_] : '\0'; }

    void Expect(char c)
    {
        if (Peek() != c)
            Fail(std::string("expected '") + c + "'");
        ++pos_;
    }

    const std::string& text_;
    const std::string& file_;
    size_t pos_ = 0;
    int line_ = 1;
};

// Builds one form from a parsed description. Form, table, file name and the description's tree are
// used by reference or pointer and must stay alive until Read returns.
class Reader {
public:
    Reader(TComponent* form, const TPublishedTable& published, const std::string& file)
        : form_(form),
          published_(published),
          file_(file)
    {
    }

    void Read(const TDfmObject& root)
    {
        // The names must be equal: a table describes one form class, and its fields and handlers
        // are applied to the form as that class.
        if (root.className != published_.className)
            Fail(root.line, "the form is a " + published_.className + ", the description says " + root.className);
        form_->SetName(root.name);
        SetProperties(form_, root);
        for (const TDfmObject& child : root.children)
            ReadChild(form_, child);
        // A reference may name a component described further down, so it can be looked up only now
        // that all objects have been created.
        for (const Fixup& f : fixups_) {
            TComponent* target = form_->FindComponent(f.value->text);
            if (!target)
                Fail(f.value->line, f.name + ": no component named " + f.value->text);
            try {
                f.setter->setReference(f.component, target);
            } catch (const EPropertyError& e) {
                Fail(f.value->line, f.name + ": " + e.Message);
            }
        }
        // The reverse of the check in ReadChild: there an object without a field is an error, here
        // a field without an object, which would otherwise stay unset.
        for (const auto& [name, field] : published_.fields)
            if (!assigned_.count(name))
                Fail(root.line, "published field " + name + " has no object in the form description");
        // Loaded waits until properties and references are complete. Components are told in the
        // order of creation, parents before their children, and the form last, since its own
        // Loaded works out the tab order of its controls.
        for (TComponent* c : created_)
            c->Loaded();
        form_->Loaded();
    }

private:
    // Creates one object and, depth first, those nested in it. By the time its properties are set,
    // a component has its name, its published field and its parent.
    void ReadChild(TComponent* parent, const TDfmObject& object)
    {
        const TClassEntry* entry = FindClass(object.className);
        if (!entry)
            Fail(object.line, "unknown class " + object.className);
        // Names must be unique across the whole form, not just within one parent, because
        // references and published fields find components by name alone.
        if (form_->FindComponent(object.name))
            Fail(object.line, "a component named " + object.name + " already exists");
        auto field = published_.fields.find(object.name);
        if (field == published_.fields.end())
            Fail(object.line, "no published field " + object.name + " in " + published_.className);
        // The form is passed even for an object nested deeper; the visual parent comes from
        // InsertChild below.
        TComponent* component = entry->create(form_);
        component->SetName(object.name);
        created_.push_back(component);
        // Fails when the field is declared with a class that the created component does not fit.
        if (!field->second.assign(form_, component))
            Fail(object.line,
                 "field " + object.name + " is a " + field->second.className + ", not a " + object.className);
        assigned_.insert(object.name);
        if (!parent->InsertChild(component))
            Fail(object.line, parent->Name() + " cannot hold " + object.name + " (" + object.className + ")");
        SetProperties(component, object);
        for (const TDfmObject& child : object.children)
            ReadChild(component, child);
    }

    // Looks up each property by its full name, dots included. Events and plain values take effect
    // at once, in the order of the description; references are only noted in fixups_.
    void SetProperties(TComponent* component, const TDfmObject& object)
    {
        for (const auto& [name, value] : object.properties) {
            const TPropertySetter* setter = component->Properties().Find(name);
            if (!setter)
                Fail(value.line, "unknown property " + name + " of " + object.className);
            try {
                if (setter->isEvent) {
                    BindEvent(component, *setter, name, value);
                } else if (setter->isReference) {
                    if (value.kind != TDfmValue::Ident)
                        Fail(value.line, name + ": expected the name of a component");
                    fixups_.push_back({component, setter, name, &value});
                } else {
                    setter->setValue(component, value);
                }
            } catch (const EReadError&) {
                // An EReadError already names its file and line, so it goes on unchanged. An
                // EPropertyError knows neither, and gets both here.
                throw;
            } catch (const EPropertyError& e) {
                Fail(value.line, name + ": " + e.Message);
            }
        }
    }

    // Connects an event to a method of this very form. The kinds must match first, because the
    // kind stands for the handler's signature, and the setter gets the bound handler along with
    // its kind.
    void BindEvent(TComponent* component, const TPropertySetter& setter, const std::string& name,
                   const TDfmValue& value)
    {
        if (value.kind != TDfmValue::Ident)
            Fail(value.line, name + ": expected the name of a handler");
        auto handler = published_.handlers.find(value.text);
        if (handler == published_.handlers.end())
            Fail(value.line, "no published handler " + value.text + " in " + published_.className);
        if (handler->second.kind != setter.eventKind)
            Fail(value.line, "handler " + value.text + " is a " + EventKindName(handler->second.kind) + ", " + name
                                 + " needs a " + EventKindName(setter.eventKind));
        setter.setEvent(component, TBoundHandler{handler->second.kind, handler->second.bind(form_)});
    }

    [[noreturn]] void Fail(int line, const std::string& message) const
    {
        throw EReadError(file_ + ":" + std::to_string(line) + ": " + message);
    }

    // A reference waiting for its target. value points into the parsed tree and supplies both the
    // target's name and the line for errors.
    struct Fixup {
        TComponent* component;
        const TPropertySetter* setter;
        std::string name;
        const TDfmValue* value;
    };

    TComponent* form_;
    const TPublishedTable& published_;
    std::vector<Fixup> fixups_;
    const std::string& file_;
    std::vector<TComponent*> created_;
    std::set<std::string> assigned_;
};

} // namespace

TDfmObject ParseFormDescription(const std::string& Text, const std::string& FileName)
{
    return Parser(Text, FileName).ParseRoot();
}

void ReadForm(TComponent* Form, const TPublishedTable& Published, const std::string& Text, const std::string& FileName)
{
    // The whole text is parsed before the form is touched, so a syntax error leaves the form as it
    // was. The tree must be kept in a variable here, as Reader holds pointers into it.
    const TDfmObject root = ParseFormDescription(Text, FileName);
    Reader(Form, Published, FileName).Read(root);
}
