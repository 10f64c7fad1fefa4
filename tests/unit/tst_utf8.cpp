// UTF-8 decoding and encoding: every kind of bad sequence, and the
// boundaries of each length.

#include "Utf8.h"

#include <gtest/gtest.h>

namespace {

using namespace std::string_literals;

struct DecodeCase {
    const char* name;
    // A std::string, not a char pointer, so that the "Nul" case keeps its zero byte; the s suffix
    // on its literal supplies the length.
    std::string bytes;
    char32_t codePoint;
    // Bytes used up, also for a bad sequence: a reader moves on by this much, so it must be at
    // least 1 or a loop over the text would not advance.
    std::size_t length;
    bool valid;

    friend void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.name; }
};

class Utf8DecodeTest : public ::testing::TestWithParam<DecodeCase> {};

// The first character of the bytes, and how many bytes it takes; the byte
// after it ("x") must never be taken.
TEST_P(Utf8DecodeTest, GivesTheFirstCharacterAndItsLength)
{
    const DecodeCase& c = GetParam();
    // For a sequence cut short, "x" stands where a continuation byte should be. "\xC3" followed by
    // "x" must give length 1, leaving the "x" to be read as the next character.
    const utf8::Sequence s = utf8::Decode(c.bytes + "x");
    EXPECT_EQ(s.codePoint, c.codePoint);
    EXPECT_EQ(s.length, c.length);
    EXPECT_EQ(s.valid, c.valid);
    // Asked without the "x", so a cut sequence is also tested at the very end of a text.
    EXPECT_EQ(utf8::IsValid(c.bytes), c.valid);
}

// A bad sequence takes as many bytes as could still have begun a good one. E6 96 could, so it
// takes 2, and F0 9F 98 takes 3. After E0 a 9F is never allowed, nor an A0 after ED, so those take
// just the lead byte. In a good one the payload bits are joined: E6 96 87 gives 0x6000 + 0x580 +
// 0x07 = 0x6587.
INSTANTIATE_TEST_SUITE_P(
    Utf8, Utf8DecodeTest,
    ::testing::Values(DecodeCase{"Ascii", "A", U'A', 1, true}, DecodeCase{"Nul", "\0"s, 0, 1, true},
                      DecodeCase{"LastOneByte", "\x7F", 0x7F, 1, true},
                      DecodeCase{"FirstTwoBytes", "\xC2\x80", 0x80, 2, true},
                      DecodeCase{"LastTwoBytes", "\xDF\xBF", 0x7FF, 2, true},
                      DecodeCase{"FirstThreeBytes", "\xE0\xA0\x80", 0x800, 3, true},
                      DecodeCase{"Chinese", "\xE6\x96\x87", 0x6587, 3, true},
                      DecodeCase{"LastBeforeSurrogates", "\xED\x9F\xBF", 0xD7FF, 3, true},
                      DecodeCase{"FirstAfterSurrogates", "\xEE\x80\x80", 0xE000, 3, true},
                      DecodeCase{"LastThreeBytes", "\xEF\xBF\xBF", 0xFFFF, 3, true},
                      DecodeCase{"FirstFourBytes", "\xF0\x90\x80\x80", 0x10000, 4, true},
                      DecodeCase{"LastCodePoint", "\xF4\x8F\xBF\xBF", 0x10FFFF, 4, true},
                      // Bad: the stretch one U+FFFD stands for.
                      DecodeCase{"LoneContinuation", "\x80", utf8::kReplacement, 1, false},
                      DecodeCase{"OverlongLeadC0", "\xC0\xAF", utf8::kReplacement, 1, false},
                      DecodeCase{"OverlongLeadC1", "\xC1\xBF", utf8::kReplacement, 1, false},
                      DecodeCase{"OverlongThreeBytes", "\xE0\x9F\xBF", utf8::kReplacement, 1, false},
                      DecodeCase{"OverlongFourBytes", "\xF0\x8F\xBF\xBF", utf8::kReplacement, 1, false},
                      DecodeCase{"Surrogate", "\xED\xA0\x80", utf8::kReplacement, 1, false},
                      DecodeCase{"PastTheLastCodePoint", "\xF4\x90\x80\x80", utf8::kReplacement, 1, false},
                      DecodeCase{"LeadF5", "\xF5\x80\x80\x80", utf8::kReplacement, 1, false},
                      DecodeCase{"LeadFF", "\xFF", utf8::kReplacement, 1, false},
                      DecodeCase{"TwoBytesCutShort", "\xC3", utf8::kReplacement, 1, false},
                      DecodeCase{"ThreeBytesCutAfterTwo", "\xE6\x96", utf8::kReplacement, 2, false},
                      DecodeCase{"FourBytesCutAfterThree", "\xF0\x9F\x98", utf8::kReplacement, 3, false},
                      DecodeCase{"ThirdByteNoContinuation", "\xE6\x96\x41", utf8::kReplacement, 2, false},
                      DecodeCase{"SecondByteIsALead", "\xE6\xE6\x96\x87", utf8::kReplacement, 1, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Utf8, DecodesAtAnOffsetAndStopsAtTheEndOfTheText)
{
    // The whole character fills offsets 1 to 3 and the cut one 4 and 5. Decoding at 4 must stop
    // after the 2 bytes that are left instead of reading past the end.
    const std::string text = "a\xE6\x96\x87\xE6\x96";
    EXPECT_EQ(utf8::Decode(text, 1).codePoint, 0x6587u);
    const utf8::Sequence cut = utf8::Decode(text, 4);
    EXPECT_FALSE(cut.valid);
    EXPECT_EQ(cut.length, 2u);
}

struct TextCase {
    const char* name;
    std::string bytes;
    // Equal to bytes when the text is valid; otherwise each bad stretch is replaced by EF BF BD,
    // the encoding of U+FFFD.
    std::string repaired;

    friend void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }
};

class Utf8TextTest : public ::testing::TestWithParam<TextCase> {};

// Stretches are those of Decode, one after the other. F0 9F 98 before "z" is a single stretch and
// gives one replacement. In ED A0 80 the lead byte is bad alone, and then A0 and 80 are each a
// lone continuation, which makes three.
TEST_P(Utf8TextTest, ValidTextStaysAndEachBadStretchBecomesOneReplacement)
{
    const TextCase& c = GetParam();
    EXPECT_EQ(utf8::Repaired(c.bytes), c.repaired);
    // Validity and repair must agree: a text is valid exactly when repairing it changes nothing. A
    // new case therefore needs a repaired text that differs whenever its bytes are bad.
    EXPECT_EQ(utf8::IsValid(c.bytes), c.bytes == c.repaired);
    EXPECT_TRUE(utf8::IsValid(c.repaired));
}

// Long runs of ASCII around the bad byte, so that the eight-byte steps meet
// it at every place in a step.
INSTANTIATE_TEST_SUITE_P(
    Utf8, Utf8TextTest,
    ::testing::Values(TextCase{"Empty", "", ""},
                      TextCase{"AsciiOnly", "folder list 0123456789", "folder list 0123456789"},
                      TextCase{"Mixed", "/home/\xE6\x96\x87\xE4\xBB\xB6/\xF0\x9F\x98\x80;",
                               "/home/\xE6\x96\x87\xE4\xBB\xB6/\xF0\x9F\x98\x80;"},
                      TextCase{"BadByteAfterEightAscii", "abcdefgh\xFFijk", "abcdefgh\xEF\xBF\xBDijk"},
                      TextCase{"BadByteInsideAStep", "abcdefghijk\x80lmnopqrstuv",
                               "abcdefghijk\xEF\xBF\xBDlmnopqrstuv"},
                      TextCase{"BadLastByte", "abcdefghijklmno\xC3", "abcdefghijklmno\xEF\xBF\xBD"},
                      TextCase{"CutSequenceIsOneReplacement", "a\xF0\x9F\x98z", "a\xEF\xBF\xBDz"},
                      TextCase{"EachBadByteOfAnOverlongForm", "\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
                      TextCase{"SurrogateIsThreeReplacements", "\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
                      TextCase{"Latin1Text", "caf\xE9 na\xEFve", "caf\xEF\xBF\xBD na\xEF\xBF\xBDve"}),
    [](const auto& info) { return std::string(info.param.name); });

struct EncodeCase {
    const char* name;
    // May be a value with no encoding of its own, a surrogate or one above 0x10FFFF; the bytes
    // expected are then those of U+FFFD.
    char32_t codePoint;
    std::string bytes;

    friend void PrintTo(const EncodeCase& c, std::ostream* os) { *os << c.name; }
};

class Utf8EncodeTest : public ::testing::TestWithParam<EncodeCase> {};

TEST_P(Utf8EncodeTest, AppendsTheBytesAndDecodesBack)
{
    const EncodeCase& c = GetParam();
    // Text already present shows that Append adds to the string and does not overwrite it.
    std::string out = "<";
    utf8::Append(out, c.codePoint);
    EXPECT_EQ(out, "<" + c.bytes);
    // Reads the expected bytes, without the "<". The code point is not compared, because the
    // replaced cases come back as another one: 0xDC00 is written as EF BF BD, which decodes as a
    // valid character of 3 bytes.
    const utf8::Sequence back = utf8::Decode(c.bytes);
    EXPECT_TRUE(back.valid);
    EXPECT_EQ(back.length, c.bytes.size());
}

// The cases sit on both sides of each change of length. 0x7F still fits one byte, while 0x80 needs
// two: its upper bits, 0x80 >> 6 = 2, go into the lead byte C2, and its lower six bits, all zero,
// into the continuation byte 80.
INSTANTIATE_TEST_SUITE_P(Utf8, Utf8EncodeTest,
                         ::testing::Values(EncodeCase{"Nul", 0, "\0"s}, EncodeCase{"LastOneByte", 0x7F, "\x7F"},
                                           EncodeCase{"FirstTwoBytes", 0x80, "\xC2\x80"},
                                           EncodeCase{"LastTwoBytes", 0x7FF, "\xDF\xBF"},
                                           EncodeCase{"FirstThreeBytes", 0x800, "\xE0\xA0\x80"},
                                           EncodeCase{"LastThreeBytes", 0xFFFF, "\xEF\xBF\xBF"},
                                           EncodeCase{"FirstFourBytes", 0x10000, "\xF0\x90\x80\x80"},
                                           EncodeCase{"LastCodePoint", 0x10FFFF, "\xF4\x8F\xBF\xBF"},
                                           EncodeCase{"SurrogateIsReplaced", 0xDC00, "\xEF\xBF\xBD"},
                                           EncodeCase{"PastTheLastIsReplaced", 0x110000, "\xEF\xBF\xBD"}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
