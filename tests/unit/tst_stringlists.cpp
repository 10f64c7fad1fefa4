// The library's string lists (TStringList, and a list box's items, which keep
// their strings the same way) against a plain vector doing the same edits.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Classes.h"
#include "ListBoxModel.h"
#include "StringListSupport.h"

namespace {

using Strings = std::vector<std::string>;
using stringlists::ListOf;

// One edit, done to the list under test and to the vector.
struct Step {
    // Goes into the trace of ExpectSame, so a failed comparison tells after which edit the list
    // and the vector parted.
    std::string what;
    // Takes the base class TStrings, so one script can drive both a TStringList and a list box's
    // items.
    std::function<void(TStrings&)> onList;
    std::function<void(Strings&)> onVector;
};

// Both lambdas hold their own copy of the string. The step is stored in a Script and run long
// after this call has returned, so a captured reference would dangle.
Step Add(std::string s)
{
    return {"Add " + s, [s](TStrings& l) { l.Add(s); }, [s](Strings& v) { v.push_back(s); }};
}

// The position may be 0 up to the current size, where the size itself means append. The vector
// side does not check it, so a script with a larger number has undefined behaviour instead of a
// failed test.
Step Insert(int at, std::string s)
{
    return {"Insert " + std::to_string(at) + " " + s, [at, s](TStrings& l) { l.Insert(at, s); },
            [at, s](Strings& v) { v.insert(v.begin() + at, s); }};
}

// The position must be below the current size when the step runs; erase on the vector checks
// nothing.
Step Delete(int at)
{
    return {"Delete " + std::to_string(at), [at](TStrings& l) { l.Delete(at); },
            [at](Strings& v) { v.erase(v.begin() + at); }};
}

Step Clear()
{
    return {"Clear", [](TStrings& l) { l.Clear(); }, [](Strings& v) { v.clear(); }};
}

// Nothing is split on the vector's side: pieces is the expected result, written out by hand, and
// must agree with text and lineBreak. "a;b;;c" split at ';' goes with {"a", "b", "", "c"}.
Step SetText(std::string text, char lineBreak, Strings pieces)
{
    return {"SetText " + text, [text, lineBreak](TStrings& l) { l.SetText(text, lineBreak); },
            [pieces](Strings& v) { v = pieces; }};
}

// The list is made anew from the captured strings at every run. A script runs twice in one test,
// and AddStrings empties the list it is given, so a list kept in the step would have nothing left
// the second time.
Step AddStrings(Strings more)
{
    return {"AddStrings", [more](TStrings& l) { l.AddStrings(ListOf(more)); },
            [more](Strings& v) { v.insert(v.end(), more.begin(), more.end()); }};
}

// Unlike AddStrings above, the source here gets its strings through SetText, with a line break
// that may differ from the one the target was filled with. The pieces must again match the text by
// hand.
Step AddStringsFromText(std::string text, char lineBreak, Strings pieces)
{
    return {"AddStrings of text " + text,
            [text, lineBreak](TStrings& l) {
                TStringList more;
                more.SetText(text, lineBreak);
                l.AddStrings(std::move(more));
            },
            [pieces](Strings& v) { v.insert(v.end(), pieces.begin(), pieces.end()); }};
}

// Puts the break after every string, the last one too, so that no strings and one empty string
// stay apart: {} gives "", {""} gives ";" and {"a", ""} gives "a;;".
std::string Joined(const Strings& v, char lineBreak)
{
    std::string text;
    for (const std::string& s : v)
        text += s + lineBreak;
    return text;
}

// Everything a reader of the list can see, compared with the vector.
void ExpectSame(const TStrings& list, const Strings& expected, const std::string& after)
{
    SCOPED_TRACE("after " + after);
    // A wrong count leaves only this function; the caller goes on with the next step. The rest is
    // skipped for this step, as its comparisons would merely repeat the same failure.
    ASSERT_EQ(list.Count(), static_cast<int>(expected.size()));
    EXPECT_EQ(list.ToVector(), expected);
    EXPECT_EQ(list.Text(';'), Joined(expected, ';'));
    EXPECT_EQ(list.Text('\n'), Joined(expected, '\n'));
    for (const char lineBreak : {';', '\n'}) {
        // A null pointer means no text is kept for this line break, and that is accepted. A text
        // that is kept must match the strings as they are now, so an edit that leaves an old one
        // behind fails here.
        if (const std::string* kept = list.KeptText(lineBreak)) {
            EXPECT_EQ(*kept, Joined(expected, lineBreak));
        }
    }
    // With repeats the first position counts. After "/srv/Reports", "/srv/reports",
    // "/srv/Reports", the string at 2 must be found at 0, and the one at 1 at 1, because case
    // matters.
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const auto first = std::find(expected.begin(), expected.end(), expected[i]) - expected.begin();
        EXPECT_EQ(list.IndexOf(expected[i]), first) << expected[i];
    }
    // Near misses of "/srv/Reports": lower case, a slash too many, a letter too few. A search that
    // ignored case or accepted a prefix would find them. One that a script really added is left
    // out.
    for (const std::string absent : {"never added", "/srv/report", "/srv/Reports/", "/srv/Report"}) {
        if (std::find(expected.begin(), expected.end(), absent) == expected.end()) {
            EXPECT_EQ(list.IndexOf(absent), -1) << absent;
        }
    }
}

// The name is also what googletest prints for a parameter, through PrintTo; without it a failure
// would dump the raw bytes of the object.
struct Script {
    const char* name;
    std::vector<Step> steps;
    friend void PrintTo(const Script& s, std::ostream* os) { *os << s.name; }
};

std::vector<Script> Scripts()
{
    // The second script runs through /a /bb /ccc /dddd, then /a /ccc /dddd, /a /ccc /zz /dddd,
    // /first /a /ccc /zz /dddd, back to /a /ccc /zz /dddd, and ends as /a /ccc /zz /end. Anyone
    // changing a step must follow the sizes like this to keep the later positions in range.
    return {
        {"AppendAndSearch", {Add("/srv/Reports"), Add("/srv/reports"), Add("/srv/Reports"), Add("")}},
        {"EditsInTheMiddleMoveTheStringsAfter",
         {Add("/a"), Add("/bb"), Add("/ccc"), Add("/dddd"), Delete(1), Insert(2, "/zz"), Insert(0, "/first"), Delete(0),
          Delete(3), Add("/end")}},
        {"StringsMayHoldTheLineBreakByte", {Add("a;b"), Add(";"), Add(""), Insert(1, "x\ny"), Delete(0), Add(";;")}},
        {"SetTextTakesEveryPiece",
         {Add("/old"), SetText("a;b;;c", ';', {"a", "b", "", "c"}), SetText("", ';', {}), SetText(";", ';', {""}),
          SetText("x\ny\n", '\n', {"x", "y"}), Add("after")}},
        {"AddStringsAppends",
         {AddStrings({"/a", "/b"}), AddStrings({"/c"}), AddStrings({}), Delete(0),
          AddStringsFromText("/d;/e;", ';', {"/d", "/e"}), Insert(1, "/mid")}},
        {"AddStringsOfATextIntoAnEmptyList",
         {AddStringsFromText("/d;/e;/d;", ';', {"/d", "/e", "/d"}), Add("/after"), Delete(1), Clear(), Add("/x")}},
        {"ListsOfDifferentLineBreaksMeet",
         {SetText("a\nb\n", '\n', {"a", "b"}), AddStringsFromText("c;d", ';', {"c", "d"}), Insert(2, "m"), Delete(4)}},
    };
}

class StringListTest : public ::testing::TestWithParam<Script> {};

TEST_P(StringListTest, ListBehavesAsAVectorDoingTheSameEdits)
{
    // Each run starts with a new vector and compares after every step, not just at the end, so an
    // error that a later edit would hide still shows.
    const auto check = [](TStrings& list) {
        Strings expected;
        ExpectSame(list, expected, "nothing");
        for (const Step& step : GetParam().steps) {
            step.onList(list);
            step.onVector(expected);
            ExpectSame(list, expected, step.what);
        }
    };
    {
        SCOPED_TRACE("TStringList");
        TStringList list;
        check(list);
    }
    {
        SCOPED_TRACE("list box items");
        ListBoxModel model;
        // The items work on the model they are given, so the model has to be declared first and
        // outlive them. Its row count must follow the edits made through the items.
        ListBoxStrings items(&model);
        check(items);
        EXPECT_EQ(model.rowCount(), items.Count());
    }
}

// The script's name becomes part of the test's name, so it must be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Edits, StringListTest, ::testing::ValuesIn(Scripts()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PackedStringsTest, EraseIfKeepsTheOthersInOrder)
{
    // Strings that hold the terminator byte, empty ones, repeats.
    const Strings strings = {"/a", "", "x\ny", "/a", "\n", "/bb", "", "/ccc"};
    // In turn: nothing goes, everything goes, a repeated string, the empty ones, those holding a
    // line feed, and only the last.
    const std::vector<std::function<bool(std::string_view)>> unwanted = {
        [](std::string_view) { return false; },
        [](std::string_view) { return true; },
        [](std::string_view s) { return s == "/a"; },
        [](std::string_view s) { return s.empty(); },
        [](std::string_view s) { return s.find('\n') != std::string_view::npos; },
        [](std::string_view s) { return s == "/ccc"; },
    };
    for (std::size_t k = 0; k < unwanted.size(); ++k) {
        SCOPED_TRACE("predicate " + std::to_string(k));
        PackedStrings packed;
        for (const std::string& s : strings)
            packed.Insert(packed.Count(), s);
        packed.EraseIf(unwanted[k]);
        Strings expected = strings;
        std::erase_if(expected, [&](const std::string& s) { return unwanted[k](s); });
        Strings got;
        for (std::size_t i = 0; i < packed.Count(); ++i)
            got.emplace_back(packed.At(i));
        EXPECT_EQ(got, expected);
        EXPECT_EQ(packed.Text(';'), Joined(expected, ';'));
        // Inserting once more shows that the storage is still usable after the erase. Under the
        // second predicate nothing is left, so this string lands at 0.
        packed.Insert(packed.Count(), "/after");
        EXPECT_EQ(packed.At(packed.Count() - 1), "/after");
    }
}

TEST(StringListTest, AddStringsLeavesItsSourceEmpty)
{
    TStringList into;
    into.Add("/kept");
    TStringList source = ListOf({"/a", "/b"});
    into.AddStrings(std::move(source));
    // Reading the source after the move is intended: being left empty is part of what AddStrings
    // promises, whether the target already holds strings, as here, or is empty, as the list box
    // below.
    EXPECT_EQ(source.Count(), 0);
    EXPECT_EQ(into.ToVector(), (Strings{"/kept", "/a", "/b"}));

    ListBoxModel model;
    ListBoxStrings items(&model);
    TStringList whole = ListOf({"/x", "/y"});
    items.AddStrings(std::move(whole));
    EXPECT_EQ(whole.Count(), 0);
    EXPECT_EQ(items.ToVector(), (Strings{"/x", "/y"}));
}

// Long texts are searched for line breaks several bytes at a time: every
// position of a break in such a group, and the bytes that differ from ';'
// (0x3B) by one bit or by one in value, must come out right.
TEST(StringListTest, SetTextFindsEveryBreakOfALongText)
{
    // The last byte is ';' itself, and the modulus below leaves it out, so no piece contains a
    // break. The other five are 0x3B with one bit flipped, or its neighbours 0x3A and 0x3C.
    const std::string near = "\xBB\x3A\x3C\x7B\x1B\x3B";
    Strings pieces;
    // Growing lengths shift the breaks: they fall at offsets 0, 2, 5, 9, 14, 20 and so on, and the
    // first fifteen already meet every offset within eight bytes.
    for (std::size_t length = 0; length < 40; ++length) {
        std::string piece;
        for (std::size_t k = 0; k < length; ++k)
            piece += near[(k + length) % (near.size() - 1)];
        pieces.push_back(piece);
    }
    pieces.push_back("/\xE6\x96\x87\xE6\xA1\xA3/\xBB\xBB");
    for (const char* tail : {"", "no break at the end", "\xBB"}) {
        std::string text;
        for (const std::string& piece : pieces)
            text += piece + ';';
        text += tail;
        Strings expected = pieces;
        // Bytes after the last break form one more piece, while a text ending in a break gets no
        // empty piece added.
        if (*tail != '\0')
            expected.push_back(tail);
        TStringList list;
        list.SetText(text, ';');
        EXPECT_EQ(list.ToVector(), expected) << "tail: " << tail;
    }
}

TEST(StringListTest, IndexOutOfRangeIsAListError)
{
    TStringList list = ListOf({"/a"});
    EXPECT_THROW(list.Get(1), EListError);
    EXPECT_THROW(list.Get(-1), EListError);
    EXPECT_THROW(list.Delete(1), EListError);
    // Insert allows one position more than Get and Delete: with one string, 1 would append, and 2
    // is the first one refused.
    EXPECT_THROW(list.Insert(2, "/b"), EListError);
    // The refused calls must have left the list as it was.
    EXPECT_EQ(list.ToVector(), Strings{"/a"});
}

} // namespace
