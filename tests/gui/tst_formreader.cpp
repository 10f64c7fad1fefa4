// Reading form descriptions: a good description builds the form, binds its
// fields and handlers; anything unknown or ill-typed fails at once, naming
// the file and the line.

#include <gtest/gtest.h>

#include <QPushButton>

#include "FormReader.h"
#include "Forms.h"
#include "GuiTest.h"
#include "StdCtrls.h"

namespace {

// Builds forms from description text held in strings and checks either the finished controls or
// the error message. The form class reads its text while it is being constructed, through a table
// that ties names in the text to its fields and handlers. One test builds from a correct
// description, then clicks the button to show that the handler is bound. The parameterised suite
// damages the same description in one place per case and compares the whole message of the
// exception. The expected line numbers therefore depend on the line layout of the correct text.
class TTestForm : public TForm {
public:
    TGroupBox* Box1 = nullptr;
    TButton* Button1 = nullptr;
    TListBox* List1 = nullptr;
    int clicks = 0;
    void Button1Click(TObject*) { ++clicks; }
    void List1DragDrop(TObject*, TObject*, int, int) {}

    // Reading happens in the constructor body, so a bad description leaves as an exception and no
    // form exists afterwards. By then the field initialisers have run and the virtual call to
    // Published() reaches this class's own override; from a base constructor it would not. The
    // last argument is the name that the expected messages start with.
    explicit TTestForm(const std::string& text) : TForm(nullptr) { ReadForm(this, Published(), text, "Test.dfm"); }

    const TPublishedTable& Published() const override
    {
        // Built once, on the first call, and shared by all forms of this class. That works because
        // the entries are pointers to members, not addresses inside one particular form. The
        // returned reference stays valid after the call since the table is static.
        static const TPublishedTable table = TPublished<TTestForm>("TTestForm", "")
                                                 .Field("Box1", &TTestForm::Box1)
                                                 .Field("Button1", &TTestForm::Button1)
                                                 .Field("List1", &TTestForm::List1)
                                                 .Handler("Button1Click", &TTestForm::Button1Click)
                                                 .Handler("List1DragDrop", &TTestForm::List1DragDrop);
        return table;
    }
};

// A description that fits TTestForm; cases below change one line of it.
const std::string Good = "object Form: TTestForm\n"                       // 1
                         "  Caption = 'A' + #20013'b'''\n"                // 2
                         "  ClientWidth = 200\n"                          // 3
                         "  ClientHeight = 100\n"                         // 4
                         "  object Box1: TGroupBox\n"                     // 5
                         "    Left = 4 Top = 4 Width = 150 Height = 80\n" // 6
                         "    Font.Style = [fsBold, fsItalic]\n"          // 7
                         "    object Button1: TButton\n"                  // 8
                         "      Left = 10\n"                              // 9
                         "      Top = -3\n"                               // 10
                         "      Width = 50\n"                             // 11
                         "      Height = 20\n"                            // 12
                         "      OnClick = Button1Click\n"                 // 13
                         "    end\n"                                      // 14
                         "  end\n"                                        // 15
                         "  object List1: TListBox\n"                     // 16
                         "    Items.Strings = (\n"                        // 17
                         "      'one'\n"                                  // 18
                         "      'two')\n"                                 // 19
                         "    OnDragDrop = List1DragDrop\n"               // 20
                         "  end\n"                                        // 21
                         "end\n";                                         // 22

std::string Replace(std::string text, const std::string& from, const std::string& to)
{
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return text.replace(at, from.size(), to);
}

TEST(FormReader, BuildsTheFormBindsFieldsAndHandlers)
{
    TTestForm form(Good);
    EXPECT_EQ(form.Caption(), "A中b'");
    ASSERT_NE(form.Button1, nullptr);
    ASSERT_NE(form.Box1, nullptr);
    // The nesting in the text must show up twice, as the component's parent and as the parent of
    // the Qt widget beneath it.
    EXPECT_EQ(form.Button1->Parent(), form.Box1);
    EXPECT_EQ(WidgetOf(form.Button1)->parentWidget(), WidgetOf(form.Box1));
    EXPECT_EQ(form.Button1->BoundsRect().Top, -3);
    EXPECT_EQ(form.Box1->Font().Style, fsBold | fsItalic);
    EXPECT_EQ(form.Button1->Font(), form.Box1->Font()) << "a control without a font of its own takes its parent's";
    EXPECT_EQ(form.List1->Items()->ToVector(), (std::vector<std::string>{"one", "two"}));
    // The click is sent as a real mouse event, so the window has to be on screen first.
    form.Show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(WidgetOf(&form)));
    guitest::ClickCentre(form.Button1);
    EXPECT_EQ(form.clicks, 1);
}

// One damaged description with the exact message it must produce. PrintTo is found by GoogleTest
// through the argument's type and prints the short name, which keeps the description's many lines
// out of the test output.
struct BadCase {
    const char* name;
    std::string text;
    const char* message;
    friend void PrintTo(const BadCase& c, std::ostream* os) { *os << c.name; }
};

class FormReaderErrors : public ::testing::TestWithParam<BadCase> {};

// Only EReadError is caught; an exception of another type would escape and fail the test. The
// message is compared in full, so a change of wording, file name or line number breaks the case.
TEST_P(FormReaderErrors, NameTheFileAndLine)
{
    try {
        TTestForm form(GetParam().text);
        FAIL() << "read without an error";
    } catch (const EReadError& e) {
        EXPECT_EQ(e.Message, GetParam().message);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FormReaderErrors,
    ::testing::Values(
        BadCase{"UnknownClass", Replace(Good, "TButton", "TFancyButton"), "Test.dfm:8: unknown class TFancyButton"},
        BadCase{"UnknownProperty", Replace(Good, "      Width = 50", "      Widht = 50"),
                "Test.dfm:11: unknown property Widht of TButton"},
        BadCase{"ObjectWithoutField", Replace(Good, "object List1:", "object List2:"),
                "Test.dfm:16: no published field List2 in TTestForm"},
        BadCase{
            "FieldWithoutObject",
            Replace(
                Good,
                "  object List1: TListBox\n    Items.Strings = (\n      'one'\n      'two')\n    OnDragDrop = List1DragDrop\n  end\n",
                ""),
            "Test.dfm:1: published field List1 has no object in the form description"},
        BadCase{"FieldOfAnotherClass", Replace(Good, "object Button1: TButton", "object Button1: TListBox"),
                "Test.dfm:8: field Button1 is a TButton, not a TListBox"},
        BadCase{"UnknownHandler", Replace(Good, "OnClick = Button1Click", "OnClick = Button1Clicked"),
                "Test.dfm:13: no published handler Button1Clicked in TTestForm"},
        BadCase{"HandlerOfAnotherKind", Replace(Good, "OnClick = Button1Click", "OnClick = List1DragDrop"),
                "Test.dfm:13: handler List1DragDrop is a TDragDropEvent, OnClick needs a TNotifyEvent"},
        BadCase{"WrongValueType", Replace(Good, "Left = 10", "Left = '10'"),
                "Test.dfm:9: Left: expected an integer, found a string"},
        BadCase{"UnknownSetMember", Replace(Good, "fsItalic", "fsShiny"),
                "Test.dfm:7: Font.Style: unknown set member 'fsShiny'"},
        BadCase{"WrongFormClass", Replace(Good, "TTestForm", "TOtherForm"),
                "Test.dfm:1: the form is a TTestForm, the description says TOtherForm"},
        BadCase{"ChildInAList",
                Replace(Good, "    OnDragDrop = List1DragDrop\n", "    object Box1: TGroupBox\n    end\n"),
                "Test.dfm:20: a component named Box1 already exists"},
        BadCase{"MissingEnd", Good.substr(0, Good.size() - 4), "Test.dfm:22: missing 'end' of object Form"},
        BadCase{"UnterminatedString", Replace(Good, "'one'", "'one"), "Test.dfm:18: unterminated string"},
        BadCase{"UnresolvedReference",
                Replace(Good, "      Height = 20\n", "      Height = 20\n      PopupMenu = Menu1\n"),
                "Test.dfm:13: PopupMenu: no component named Menu1"},
        BadCase{"ReferenceToAnotherClass",
                Replace(Good, "      Height = 20\n", "      Height = 20\n      PopupMenu = Box1\n"),
                "Test.dfm:13: PopupMenu: Box1 is not a TPopupMenu"},
        BadCase{"NumberBeyondAnyInteger", Replace(Good, "Left = 10", "Left = 99999999999999999999"),
                "Test.dfm:9: number out of range: 99999999999999999999"},
        BadCase{"NumberBeyondAnInt", Replace(Good, "Left = 10", "Left = 2147483648"),
                "Test.dfm:9: number out of range: 2147483648"},
        BadCase{"NumberBelowAnInt", Replace(Good, "Top = -3", "Top = -2147483649"),
                "Test.dfm:10: number out of range: -2147483649"},
        BadCase{"CharacterCodeBeyondUnicode", Replace(Good, "#20013", "#1114112"),
                "Test.dfm:2: character code out of range: #1114112"},
        BadCase{"CharacterCodeOfASurrogate", Replace(Good, "#20013", "#55296"),
                "Test.dfm:2: character code out of range: #55296"},
        BadCase{"CharacterCodeTooLong", Replace(Good, "#20013", "#000000065"),
                "Test.dfm:2: character code too long: #000000065"},
        BadCase{"TextAfterTheLastEnd", Good + "end\n", "Test.dfm:23: unexpected text after the last 'end'"},
        BadCase{"PixelsPerInchOtherThan96",
                Replace(Good, "  ClientHeight = 100\n", "  ClientHeight = 100\n  PixelsPerInch = 120\n"),
                "Test.dfm:5: PixelsPerInch: only 96 pixels per inch is supported"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
