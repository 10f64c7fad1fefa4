// GetPrivateProfileStringA on real files.

#include "IniTestSupport.h"
#include "windows.h"

#include <random>
#include <sys/resource.h>

namespace {

using namespace std::string_literals;
using initest::WindirTest;
using testsupport::TempFolder;

class ProfileReadFileTest : public WindirTest {};

constexpr DWORD kUnchecked = 0xFFFFFFFF;

struct ReadCase {
    const char* name;
    std::string file;
    const char* section; // null: list the sections
    const char* key;     // null: list the keys
    const char* fallback;
    DWORD size;
    DWORD returned;
    std::string text; // the bytes expected in the buffer, NULs included; the rest stays as it was
    DWORD error = kUnchecked;
    bool noFile = false; // read from a file that is not there

    friend void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }
};

class ProfileReadTest : public ::testing::TestWithParam<ReadCase> {
protected:
    TempFolder dir;
};

TEST_P(ProfileReadTest, CopiesWhatWin32Would)
{
    const ReadCase& c = GetParam();
    const std::string path = dir / "test.ini";
    if (!c.noFile)
        initest::WriteBytes(path, c.file);
    // Bytes past what the call should write, inside the buffer and after
    // it, must stay as they were.
    std::string buffer(c.size + 8, '#');
    SetLastError(12345);
    const DWORD n = GetPrivateProfileStringA(c.section, c.key, c.fallback, buffer.data(), c.size, path.c_str());
    EXPECT_EQ(n, c.returned);
    EXPECT_EQ(initest::Printable(buffer), initest::Printable(c.text + std::string(buffer.size() - c.text.size(), '#')));
    if (c.error != kUnchecked) {
        EXPECT_EQ(GetLastError(), c.error);
    }
}

const std::string kLists = "[s]\na=1\nB=2\n;c=3\nd\nA=4\n[t]\ne=5\n[S]\nf=6\n";

INSTANTIATE_TEST_SUITE_P(
    Profile, ProfileReadTest,
    ::testing::Values(
        ReadCase{"PlainValue", "[s]\nk=v\n", "s", "k", "d", 64, 1, "v\0"s},
        ReadCase{"NamesIgnoreCase", "[Section]\nfolderList=v\n", "SECTION", "FOLDERLIST", "d", 64, 1, "v\0"s},
        ReadCase{"BlanksAroundNamesAndValue", "  [ \t s ] \n \t k \t=\t v  w \t\n", "s", "k", "d", 64, 4, "v  w\0"s},
        ReadCase{"BlanksAroundAskedNames", "[s]\nk=v\n", " s\t", "\tk ", "d", 64, 1, "v\0"s},
        ReadCase{"DoubleQuotesRemoved", "[s]\nk=\"v w\"\n", "s", "k", "d", 64, 3, "v w\0"s},
        ReadCase{"SingleQuotesRemoved", "[s]\nk='v'\n", "s", "k", "d", 64, 1, "v\0"s},
        ReadCase{"QuotedBlanksKept", "[s]\nk=  \" v \"  \n", "s", "k", "d", 64, 3, " v \0"s},
        ReadCase{"OnlyOnePairOfQuotes", "[s]\nk=\"\"v\"\"\n", "s", "k", "d", 64, 3, "\"v\"\0"s},
        ReadCase{"UnpairedQuotesKept", "[s]\nk=\"v'\n", "s", "k", "d", 64, 3, "\"v'\0"s},
        ReadCase{"LoneQuoteKept", "[s]\nk=\"\n", "s", "k", "d", 64, 1, "\"\0"s},
        ReadCase{"EmptyQuotesGiveEmpty", "[s]\nk=\"\"\n", "s", "k", "d", 64, 0, "\0"s},
        ReadCase{"EmptyValueIsNotMissing", "[s]\nk=\n", "s", "k", "d", 64, 0, "\0"s},
        ReadCase{"EqualsAndSemicolonsInValue", "[s]\nk=a=b;c; ;\n", "s", "k", "d", 64, 8, "a=b;c; ;\0"s},
        ReadCase{"CrLf", "[s]\r\nk=v\r\n", "s", "k", "d", 64, 1, "v\0"s},
        ReadCase{"NoFinalNewline", "[s]\nk=v", "s", "k", "d", 64, 1, "v\0"s},
        ReadCase{"ByteOrderMarkBeforeFirstSection", "\xEF\xBB\xBF[s]\nk=v\n", "s", "k", "d", 64, 1, "v\0"s},
        ReadCase{"FirstSectionWins", "[s]\nk=1\n[S]\nk=2\nj=3\n", "s", "k", "d", 64, 1, "1\0"s},
        ReadCase{"LaterDuplicateSectionNotSearched", "[s]\nk=1\n[S]\nj=3\n", "s", "j", "d", 64, 1, "d\0"s},
        ReadCase{"FirstKeyWins", "[s]\nk=1\nK=2\n", "s", "k", "d", 64, 1, "1\0"s},
        ReadCase{"KeyOfAnotherSection", "[a]\nk=1\n[s]\nj=2\n", "s", "k", "d", 64, 1, "d\0"s},
        ReadCase{"KeyBeforeAnySection", "k=0\n[s]\nj=1\n", "s", "k", "d", 64, 1, "d\0"s},
        ReadCase{"SemicolonKeyIsReadByName", "[s]\n;k=1\n  ;k=2\n", "s", ";k", "d", 64, 1, "1\0"s},
        ReadCase{"LineWithoutEqualsIsNotAKey", "[s]\nk\n", "s", "k", "d", 64, 1, "d\0"s},
        ReadCase{"HighBytesMatchExactly", "[\xb1\xa3]\n\xbb\xa4=\xff\xfe\x01\n", "\xb1\xa3", "\xbb\xa4", "d", 64, 3,
                 "\xff\xfe\x01\0"s},
        ReadCase{"HighBytesAreNotCaseFolded", "[\xc1]\nk=v\n", "\xe1", "k", "d", 64, 1, "d\0"s},
        ReadCase{"NulInsideValue", "[s]\nk=a\0b\nj=2\n"s, "s", "k", "d", 64, 1, "a\0"s},
        ReadCase{"LineAfterNulStillRead", "[s]\nk=a\0b\nj=2\n"s, "s", "j", "d", 64, 1, "2\0"s},
        ReadCase{"NulEndsSectionName", "[s\0x]\nk=v\n"s, "s", "k", "d", 64, 1, "v\0"s},
        // Truncation: nSize - 1 bytes and a NUL, and nSize - 1 returned.
        ReadCase{"ValueThatJustFits", "[s]\nk=abcdef\n", "s", "k", "d", 7, 6, "abcdef\0"s},
        ReadCase{"ValueCut", "[s]\nk=abcdef\n", "s", "k", "d", 6, 5, "abcde\0"s},
        ReadCase{"QuotedValueCut", "[s]\nk=\"abcdef\"\n", "s", "k", "d", 4, 3, "abc\0"s},
        ReadCase{"ValueCutToNothing", "[s]\nk=abc\n", "s", "k", "d", 1, 0, "\0"s},
        // The default: trailing spaces go, leading blanks stay, cut like a value.
        ReadCase{"DefaultForMissingKey", "[s]\nj=1\n", "s", "k", "  def \t ", 64, 7, "  def \t\0"s},
        ReadCase{"DefaultCut", "[s]\n", "s", "k", "default", 4, 3, "def\0"s},
        ReadCase{"NullDefaultIsEmpty", "", "s", "k", nullptr, 64, 0, "\0"s},
        // Lists: every name as it stands, and a final extra NUL.
        ReadCase{"KeysOfFirstSection", kLists, "s", nullptr, "d", 64, 6, "a\0B\0A\0\0"s},
        ReadCase{"SectionNames", kLists, nullptr, "ignored", "d", 64, 6, "s\0t\0S\0\0"s},
        ReadCase{"ListThatJustFits", kLists, nullptr, nullptr, "d", 7, 6, "s\0t\0S\0\0"s},
        ReadCase{"ListCut", kLists, nullptr, nullptr, "d", 4, 2, "s\0\0\0"s},
        ReadCase{"ListCutInsideName", "[abc]\n", nullptr, nullptr, "d", 4, 2, "ab\0\0"s},
        ReadCase{"KeysOfMissingSection", kLists, "x", nullptr, "d", 64, 1, "d\0"s}),
    [](const auto& info) { return std::string(info.param.name); });

// Each table below is one part of the contract the call keeps with its
// callers, case by case: the file, the call, every byte of the buffer after
// it, and the last error.

const std::string kNoKey = "[s]\nj=1\n";

// A default comes back as a stored value would: trailing spaces (only
// spaces) removed, a default of spaces keeping one, then enclosing quotes off.
INSTANTIATE_TEST_SUITE_P(
    DefaultString, ProfileReadTest,
    ::testing::Values(
        ReadCase{"TrailingSpacesRemoved", kNoKey, "s", "k", "def   ", 16, 3, "def\0"s, ERROR_FILE_NOT_FOUND},
        ReadCase{"TabsStay", kNoKey, "s", "k", "def \t ", 16, 5, "def \t\0"s, ERROR_FILE_NOT_FOUND},
        ReadCase{"OnlySpacesKeepOne", kNoKey, "s", "k", "   ", 16, 1, " \0"s, ERROR_FILE_NOT_FOUND},
        ReadCase{"LeadingBlanksStay", kNoKey, "s", "k", " \tdef", 16, 5, " \tdef\0"s, ERROR_FILE_NOT_FOUND},
        ReadCase{"DoubleQuotesRemoved", kNoKey, "s", "k", "\"def\"", 16, 3, "def\0"s, ERROR_FILE_NOT_FOUND},
        ReadCase{"QuotesRemovedAfterSpaces", kNoKey, "s", "k", "'de f'  ", 16, 4, "de f\0"s, ERROR_FILE_NOT_FOUND},
        ReadCase{"QuotesAfterALeadingBlankStay", kNoKey, "s", "k", " \"def\"", 16, 6, " \"def\"\0"s,
                 ERROR_FILE_NOT_FOUND},
        ReadCase{"UnpairedQuotesStay", kNoKey, "s", "k", "\"def'", 16, 5, "\"def'\0"s, ERROR_FILE_NOT_FOUND},
        ReadCase{"EmptyQuotes", kNoKey, "s", "k", "\"\"", 16, 0, "\0"s, ERROR_FILE_NOT_FOUND},
        ReadCase{"NullDefault", kNoKey, "s", "k", nullptr, 16, 0, "\0"s, ERROR_FILE_NOT_FOUND},
        ReadCase{"MissingSection", kNoKey, "x", "k", "'d' ", 16, 1, "d\0"s, ERROR_FILE_NOT_FOUND}),
    [](const auto& info) { return std::string(info.param.name); });

// Only the result and its terminator(s) are written; a list with no names is
// one NUL.
INSTANTIATE_TEST_SUITE_P(
    BufferBeyondResult, ProfileReadTest,
    ::testing::Values(
        ReadCase{"ValueWithTrailingBlanks", "[s]\nk=v \t \n", "s", "k", "d", 8, 1, "v\0"s, ERROR_SUCCESS},
        ReadCase{"QuotedValueWithTrailingBlanks", "[s]\nk='ab'  \n", "s", "k", "d", 8, 2, "ab\0"s, ERROR_SUCCESS},
        ReadCase{"ValueStartingWithAQuote", "[s]\nk=\"ab  \n", "s", "k", "d", 8, 3, "\"ab\0"s, ERROR_SUCCESS},
        ReadCase{"DefaultWithTrailingSpaces", "[s]\n", "s", "k", "d   ", 8, 1, "d\0"s, ERROR_FILE_NOT_FOUND},
        ReadCase{"HeaderThatLookedLikeTheKey", "[k=abc]\n", "", "[k", "d", 8, 1, "d\0"s, ERROR_FILE_NOT_FOUND},
        ReadCase{"NoSections", "", nullptr, nullptr, "d", 8, 0, "\0"s, ERROR_SUCCESS},
        ReadCase{"SectionWithoutKeys", "[s]\n[t]\nk=1\n", "s", nullptr, "d", 8, 0, "\0"s, ERROR_SUCCESS},
        ReadCase{"ListThatFits", "[a]\n[b]\n", nullptr, nullptr, "d", 8, 4, "a\0b\0\0"s, ERROR_SUCCESS},
        ReadCase{"ListCut", "[a]\n[bcd]\n", nullptr, nullptr, "d", 5, 3, "a\0b\0\0"s, ERROR_MORE_DATA}),
    [](const auto& info) { return std::string(info.param.name); });

// A value in matching quotes loses the opening quote, then what fits of the
// rest is copied and its last byte dropped when the buffer is at least as
// long as that rest: a quoted value that just fills the buffer loses a byte.
const std::string kQuoted = "[s]\nk=\"abc\"\n";

INSTANTIATE_TEST_SUITE_P(
    QuotedValue, ProfileReadTest,
    ::testing::Values(ReadCase{"Fits", kQuoted, "s", "k", "d", 64, 3, "abc\0"s, ERROR_SUCCESS},
                      ReadCase{"FitsWithTheClosingQuote", kQuoted, "s", "k", "d", 5, 3, "abc\0"s, ERROR_SUCCESS},
                      ReadCase{"JustFillsAndLosesItsLastByte", kQuoted, "s", "k", "d", 4, 2, "ab\0"s, ERROR_MORE_DATA},
                      ReadCase{"Cut", kQuoted, "s", "k", "d", 3, 2, "ab\0"s, ERROR_MORE_DATA},
                      ReadCase{"CutToOneByte", kQuoted, "s", "k", "d", 2, 1, "a\0"s, ERROR_MORE_DATA},
                      ReadCase{"CutToNothing", kQuoted, "s", "k", "d", 1, 0, "\0"s, ERROR_MORE_DATA},
                      ReadCase{"SingleQuotesJustFill", "[s]\nk='abc'\n", "s", "k", "d", 4, 2, "ab\0"s, ERROR_MORE_DATA},
                      ReadCase{"UnquotedJustFills", "[s]\nk=abc\n", "s", "k", "d", 4, 3, "abc\0"s, ERROR_SUCCESS},
                      ReadCase{"OneQuotedByteInTwo", "[s]\nk=\"a\"\n", "s", "k", "d", 2, 0, "\0"s, ERROR_MORE_DATA},
                      ReadCase{"BlanksInsideKept", "[s]\nk= \" a \" \n", "s", "k", "d", 5, 3, " a \0"s, ERROR_SUCCESS},
                      ReadCase{"UnmatchedQuoteCut", "[s]\nk=\"abc\n", "s", "k", "d", 3, 2, "\"a\0"s, ERROR_MORE_DATA},
                      ReadCase{"QuoteAlone", "[s]\nk=\"\n", "s", "k", "d", 4, 1, "\"\0"s, ERROR_SUCCESS},
                      ReadCase{"DefaultJustFills", "[s]\n", "s", "k", "\"abc\"", 4, 2, "ab\0"s, ERROR_MORE_DATA}),
    [](const auto& info) { return std::string(info.param.name); });

// LF, CRLF and a lone CR each end a line; a CR is never part of a value.
INSTANTIATE_TEST_SUITE_P(
    LineEnds, ProfileReadTest,
    ::testing::Values(ReadCase{"LoneCr", "[s]\rk=v\rj=w\r", "s", "j", "d", 8, 1, "w\0"s, ERROR_SUCCESS},
                      ReadCase{"CrLf", "[s]\r\nk=v\r\n", "s", "k", "d", 8, 1, "v\0"s, ERROR_SUCCESS},
                      ReadCase{"Mixed", "[s]\r\nk=v\rj=w\nl=x", "s", "l", "d", 8, 1, "x\0"s, ERROR_SUCCESS},
                      ReadCase{"CrsAfterValue", "[s]\nk=v \r\r\n", "s", "k", "d", 8, 1, "v\0"s, ERROR_SUCCESS},
                      ReadCase{"CrInsideALineEndsIt", "[s]\nk=ab\rcd=1\n", "s", "k", "d", 8, 2, "ab\0"s, ERROR_SUCCESS},
                      ReadCase{"LineAfterACr", "[s]\nk=ab\rcd=1\n", "s", "cd", "d", 8, 1, "1\0"s, ERROR_SUCCESS},
                      ReadCase{"FinalCr", "[s]\nk=v\r", "s", "k", "d", 8, 1, "v\0"s, ERROR_SUCCESS},
                      ReadCase{"SectionsEndedByCr", "[a]\r[b]\r", nullptr, nullptr, "d", 8, 4, "a\0b\0\0"s,
                               ERROR_SUCCESS},
                      ReadCase{"KeysEndedByCr", "[s]\ra=1\rb=2", "s", nullptr, "d", 8, 4, "a\0b\0\0"s, ERROR_SUCCESS}),
    [](const auto& info) { return std::string(info.param.name); });

// Values come from the first section of a name and its first key of a name;
// lists show every name as it stands, duplicates included.
INSTANTIATE_TEST_SUITE_P(Duplicates, ProfileReadTest,
                         ::testing::Values(ReadCase{"OnlyFirstSectionSearched", "[s]\nk=1\n[S]\nk=2\nj=3\n", "s", "j",
                                                    "d", 8, 1, "d\0"s, ERROR_FILE_NOT_FOUND},
                                           ReadCase{"FirstKeyWins", "[s]\nk=1\nK=2\n", "s", "K", "d", 8, 1, "1\0"s,
                                                    ERROR_SUCCESS},
                                           ReadCase{"SectionListKeepsDuplicates", "[s]\n[t]\n[ S ]\n", nullptr, nullptr,
                                                    "d", 16, 6, "s\0t\0S\0\0"s, ERROR_SUCCESS},
                                           ReadCase{"KeyListKeepsDuplicates", "[s]\na=1\nA=2\nb=3\n[S]\nc=4\n", "S",
                                                    nullptr, "d", 16, 6, "a\0A\0b\0\0"s, ERROR_SUCCESS}),
                         [](const auto& info) { return std::string(info.param.name); });

// Keys before the first header are the section "", which is not listed.
const std::string kKeysFirst = "k=0\n[s]\nk=1\n";

INSTANTIATE_TEST_SUITE_P(
    KeysBeforeFirstSection, ProfileReadTest,
    ::testing::Values(
        ReadCase{"ReadFromSectionNamedEmpty", kKeysFirst, "", "k", "d", 8, 1, "0\0"s, ERROR_SUCCESS},
        ReadCase{"BlanksNameItToo", kKeysFirst, " \t", "k", "d", 8, 1, "0\0"s, ERROR_SUCCESS},
        ReadCase{"NamedSectionHasItsOwn", kKeysFirst, "s", "k", "d", 8, 1, "1\0"s, ERROR_SUCCESS},
        ReadCase{"NotListedAmongSections", kKeysFirst, nullptr, nullptr, "d", 8, 2, "s\0\0"s, ERROR_SUCCESS},
        ReadCase{"KeysListed", "a=0\nb=1\n[s]\nk=1\n", "", nullptr, "d", 8, 4, "a\0b\0\0"s, ERROR_SUCCESS},
        ReadCase{"KeyListOfBlankNameFindsNoSection", kKeysFirst, " ", nullptr, "d", 8, 1, "d\0"s, ERROR_FILE_NOT_FOUND},
        ReadCase{"LaterEmptyHeaderIsADuplicate", "k=0\n[]\nj=1\n", "", "j", "d", 8, 1, "d\0"s, ERROR_FILE_NOT_FOUND},
        ReadCase{"AfterAByteOrderMark", "\xEF\xBB\xBFk=0\n[s]\n", "", "k", "d", 8, 1, "0\0"s, ERROR_SUCCESS}),
    [](const auto& info) { return std::string(info.param.name); });

// ';' starts no comment: ";k=v" is the key ";k", read by that name and left
// out of key lists; lines without '=' are no keys.
INSTANTIATE_TEST_SUITE_P(
    NoCommentSyntax, ProfileReadTest,
    ::testing::Values(
        ReadCase{"SemicolonKeyReadByName", "[s]\n;k=v\n", "s", ";k", "d", 8, 1, "v\0"s, ERROR_SUCCESS},
        ReadCase{"IndentedSemicolonKey", "[s]\n  ;k = v\n", "s", ";k", "d", 8, 1, "v\0"s, ERROR_SUCCESS},
        ReadCase{"SemicolonKeysNotListed", "[s]\na=1\n;k=v\nb=2\n", "s", nullptr, "d", 8, 4, "a\0b\0\0"s,
                 ERROR_SUCCESS},
        ReadCase{"SemicolonBeforeBracketIsNoHeader", "[s]\n;[x]\nk=v\n", "s", "k", "d", 8, 1, "v\0"s, ERROR_SUCCESS},
        ReadCase{"SemicolonBeforeBracketNotListed", "[s]\n;[x]\nk=v\n", nullptr, nullptr, "d", 8, 2, "s\0\0"s,
                 ERROR_SUCCESS},
        ReadCase{"SemicolonInsideBracketsNamesASection", "[;x]\nk=v\n", ";x", "k", "d", 8, 1, "v\0"s, ERROR_SUCCESS},
        ReadCase{"LineWithoutEqualsIsNoKey", "[s]\nk\n", "s", "k", "d", 8, 1, "d\0"s, ERROR_FILE_NOT_FOUND},
        ReadCase{"LinesWithoutEqualsNotListed", "[s]\nk\n;c\n", "s", nullptr, "d", 8, 0, "\0"s, ERROR_SUCCESS},
        ReadCase{"LeadingEqualsEndsAnEmptyName", "[s]\n=k=v\n", "s", "", "d", 8, 3, "k=v\0"s, ERROR_SUCCESS},
        ReadCase{"NoKeyNamedByWhatFollowsALeadingEquals", "[s]\n=k=v\n", "s", "=k", "d", 8, 1, "d\0"s,
                 ERROR_FILE_NOT_FOUND}),
    [](const auto& info) { return std::string(info.param.name); });

// A NUL ends the text of its line as in a C string; what follows on the line
// still makes it a header or a key, and the next lines are read as usual.
INSTANTIATE_TEST_SUITE_P(
    NulBytes, ProfileReadTest,
    ::testing::Values(
        ReadCase{"EndsValue", "[s]\nk=x\0y\nj=2\n"s, "s", "k", "d", 8, 1, "x\0"s, ERROR_SUCCESS},
        ReadCase{"NextLineRead", "[s]\nk=x\0y\nj=2\n"s, "s", "j", "d", 8, 1, "2\0"s, ERROR_SUCCESS},
        ReadCase{"BlanksBeforeItTrimmed", "[s]\nk=x \0y\n"s, "s", "k", "d", 8, 1, "x\0"s, ERROR_SUCCESS},
        ReadCase{"QuotesBeforeItRemoved", "[s]\nk='x'\0y'\n"s, "s", "k", "d", 8, 1, "x\0"s, ERROR_SUCCESS},
        ReadCase{"EndsSectionName", "[s\0x]\nk=v\n"s, "s", "k", "d", 8, 1, "v\0"s, ERROR_SUCCESS},
        ReadCase{"SectionListedUpToIt", "[s\0x]\n"s, nullptr, nullptr, "d", 8, 2, "s\0\0"s, ERROR_SUCCESS},
        ReadCase{"EndsKeyName", "[s]\nk\0x=v\n"s, "s", "k", "d", 8, 1, "v\0"s, ERROR_SUCCESS},
        ReadCase{"KeyListedUpToIt", "[s]\nk\0x=v\n"s, "s", nullptr, "d", 8, 2, "k\0\0"s, ERROR_SUCCESS}),
    [](const auto& info) { return std::string(info.param.name); });

// A line whose first non-blank byte is '[' and that holds a ']' is a header
// named up to its last ']'; without a ']' it is an ordinary line. Names asked
// for a value are trimmed; the section of a key list is matched as given.
INSTANTIATE_TEST_SUITE_P(
    SectionHeaders, ProfileReadTest,
    ::testing::Values(
        ReadCase{"NameRunsToTheLastBracket", "[x]]\nk=v\n", "x]", "k", "d", 8, 1, "v\0"s, ERROR_SUCCESS},
        ReadCase{"TextAfterTheLastBracketIgnored", "[x] y ] z\nk=v\n", nullptr, nullptr, "d", 16, 5, "x] y\0\0"s,
                 ERROR_SUCCESS},
        ReadCase{"BlanksTrimmed", "  [ x ] \nk=v\n", "x", "k", "d", 8, 1, "v\0"s, ERROR_SUCCESS},
        ReadCase{"NoClosingBracketIsNoHeader", "[s]\n[x\nk=v\n", "s", "k", "d", 8, 1, "v\0"s, ERROR_SUCCESS},
        ReadCase{"KeyStartingWithABracket", "[s]\n[k=v\n", "s", "[k", "d", 8, 1, "v\0"s, ERROR_SUCCESS},
        ReadCase{"KeyStartingWithABracketListed", "[s]\n[k=v\n", "s", nullptr, "d", 8, 3, "[k\0\0"s, ERROR_SUCCESS},
        ReadCase{"KeyStartingWithABracketQuoted", "[s]\n[k= 'v' \n", "s", "[k", "d", 8, 1, "v\0"s, ERROR_SUCCESS},
        ReadCase{"BracketAfterEqualsMakesAHeader", "[s]\n[k=v]\nj=1\n", "k=v", "j", "d", 8, 1, "1\0"s, ERROR_SUCCESS},
        ReadCase{"KeyListSectionNotTrimmed", "[s]\nk=v\n", " s", nullptr, "d", 8, 1, "d\0"s, ERROR_FILE_NOT_FOUND},
        ReadCase{"KeyListSectionCaseIgnored", "[s]\nk=v\n", "S", nullptr, "d", 8, 2, "k\0\0"s, ERROR_SUCCESS}),
    [](const auto& info) { return std::string(info.param.name); });

// The keys of a section that is not there, in a file that may not be there
// either, are the default as given: copied as a missing value's default is,
// but with its trailing spaces. So are keys that have no room at all. The
// section "" is always there; a section list of a missing file is empty.
INSTANTIATE_TEST_SUITE_P(
    KeyListOfMissingSection, ProfileReadTest,
    ::testing::Values(
        ReadCase{"QuotedDefault", "a=\xe9\n", "\xd6\xd0", nullptr, "\" d \"", 4096, 3, " d \0"s, ERROR_FILE_NOT_FOUND},
        ReadCase{"MissingFile", "", "s", nullptr, "x", 50, 1, "x\0"s, ERROR_FILE_NOT_FOUND, true},
        ReadCase{"DefaultCut", "[t]\nk=1\n", "s", nullptr, "def", 2, 1, "d\0"s, ERROR_MORE_DATA},
        ReadCase{"QuotesOfTheDefaultRemoved", "[t]\nk=1\n", "s", nullptr, "\"q\"", 8, 1, "q\0"s, ERROR_FILE_NOT_FOUND},
        ReadCase{"TrailingSpacesOfTheDefaultKept", "[t]\n", "s", nullptr, "d  ", 8, 3, "d  \0"s, ERROR_FILE_NOT_FOUND},
        ReadCase{"BlanksAroundTheDefaultKept", "", "s", nullptr, " d ", 8, 3, " d \0"s, ERROR_FILE_NOT_FOUND, true},
        ReadCase{"DefaultOfSpacesKept", "[t]\n", "s", nullptr, "   ", 8, 3, "   \0"s, ERROR_FILE_NOT_FOUND},
        ReadCase{"KeysWithoutRoomGiveTheDefault", "[s]\nk=1\n", "s", nullptr, " d ", 2, 1, " \0"s, ERROR_MORE_DATA},
        ReadCase{"KeysWithoutAnyRoomGiveNothing", "[s]\nk=1\n", "s", nullptr, " d ", 1, 0, "\0"s, ERROR_MORE_DATA},
        ReadCase{"KeysWithRoomForAByte", "[s]\nkey=1\n", "s", nullptr, " d ", 3, 1, "k\0\0"s, ERROR_MORE_DATA},
        ReadCase{"NoKeysWithoutRoomStayEmpty", "[s]\n", "s", nullptr, " d ", 2, 0, "\0"s, ERROR_SUCCESS},
        ReadCase{"NullDefault", "[t]\n", "s", nullptr, nullptr, 8, 0, "\0"s, ERROR_FILE_NOT_FOUND},
        ReadCase{"SectionAfterOthersIsThere", "[t]\n[s]\n", "s", nullptr, "d", 8, 0, "\0"s, ERROR_SUCCESS},
        ReadCase{"SectionWithoutKeysIsThere", "[s]\n[t]\nk=1\n", "s", nullptr, "d", 8, 0, "\0"s, ERROR_SUCCESS},
        ReadCase{"SectionNamedEmptyIsAlwaysThere", "[t]\nk=1\n", "", nullptr, "d", 8, 0, "\0"s, ERROR_SUCCESS},
        ReadCase{"SectionListOfMissingFileIsEmpty", "", nullptr, nullptr, "d", 8, 0, "\0"s, ERROR_FILE_NOT_FOUND,
                 true}),
    [](const auto& info) { return std::string(info.param.name); });

// Blanks around names and values are all of C's white space but CR and LF
// (which end lines): space, tab, vertical tab, form feed. The default's rule
// stays: trailing spaces only.
INSTANTIATE_TEST_SUITE_P(
    OtherWhiteSpace, ProfileReadTest,
    ::testing::Values(
        ReadCase{"TrailingFormFeedTrimmed", "[s]\nk=a\vb\f\n", "s", "k", "d", 8, 3, "a\vb\0"s, ERROR_SUCCESS},
        ReadCase{"LeadingTrimmed", "[s]\nk=\v\f v\n", "s", "k", "d", 8, 1, "v\0"s, ERROR_SUCCESS},
        ReadCase{"AroundKeyName", "[s]\n\vk\f=v\n", "s", "k", "d", 8, 1, "v\0"s, ERROR_SUCCESS},
        ReadCase{"KeyListedTrimmed", "[s]\n\vk\f=v\n", "s", nullptr, "d", 8, 2, "k\0\0"s, ERROR_SUCCESS},
        ReadCase{"AroundSectionName", "\f[\vs\f]\nk=v\n", "s", "k", "d", 8, 1, "v\0"s, ERROR_SUCCESS},
        ReadCase{"SectionListedTrimmed", "[\vs\f]\n", nullptr, nullptr, "d", 8, 2, "s\0\0"s, ERROR_SUCCESS},
        ReadCase{"AskedNamesTrimmed", "[s]\nk=v\n", "\fs\v", "\vk\f", "d", 8, 1, "v\0"s, ERROR_SUCCESS},
        ReadCase{"InsideAValueKept", "[s]\nk=a \f b\n", "s", "k", "d", 8, 5, "a \f b\0"s, ERROR_SUCCESS},
        ReadCase{"DefaultKeepsTrailingFormFeed", "[s]\n", "s", "k", "d\f ", 8, 2, "d\f\0"s, ERROR_FILE_NOT_FOUND}),
    [](const auto& info) { return std::string(info.param.name); });

// A line with nothing before its '=' is the key "": read by that name (or
// by blanks), the first such line winning, and listed as an empty name, but
// not again right after another key "" (blank lines between do not part
// them, any other line does). A line whose text starts with a NUL is empty,
// and no key.
const std::string kEmptyNames = "[s]\nkey=1\n = v14\nKEY=2\n=v15\n[t]\n";

INSTANTIATE_TEST_SUITE_P(
    EmptyKeyName, ProfileReadTest,
    ::testing::Values(
        ReadCase{"Found", kEmptyNames, "s", "", "d", 8, 3, "v14\0"s, ERROR_SUCCESS},
        ReadCase{"FoundByBlanks", kEmptyNames, "s", " ", "d", 8, 3, "v14\0"s, ERROR_SUCCESS},
        ReadCase{"WithoutBlanks", "[s]\n=v15\n", "s", "", "d", 8, 3, "v15\0"s, ERROR_SUCCESS},
        ReadCase{"Listed", "[s]\nkey=1\nKEY=2\n=3\n", "s", nullptr, "d", 16, 9, "key\0KEY\0\0\0"s, ERROR_SUCCESS},
        ReadCase{"ListedEachTime", kEmptyNames, "s", nullptr, "d", 16, 10, "key\0\0KEY\0\0\0"s, ERROR_SUCCESS},
        ReadCase{"RepeatNotListed", "[s]\nk=1\n = 2\n=3\nj=4\n", "s", nullptr, "d", 16, 5, "k\0\0j\0\0"s,
                 ERROR_SUCCESS},
        ReadCase{"RepeatAfterBlankLinesNotListed", "[s]\n=1\n\n \t\n=2\n", "s", nullptr, "d", 8, 1, "\0\0"s,
                 ERROR_SUCCESS},
        ReadCase{"RepeatAfterNulLineNotListed", "[s]\n=1\n\0k=x\n=2\n"s, "s", nullptr, "d", 8, 1, "\0\0"s,
                 ERROR_SUCCESS},
        ReadCase{"LineWithoutEqualsParts", "[s]\n=1\n; note\n=2\n", "s", nullptr, "d", 8, 2, "\0\0\0"s, ERROR_SUCCESS},
        ReadCase{"OpenBracketLineParts", "[s]\n=1\n[x\n=2\n", "s", nullptr, "d", 8, 2, "\0\0\0"s, ERROR_SUCCESS},
        ReadCase{"HeaderParts", "[s]\n=1\n[t]\n=2\n", "t", nullptr, "d", 8, 1, "\0\0"s, ERROR_SUCCESS},
        ReadCase{"RepeatAfterHeaderKeyNotListed", "[s] =1\n=2\nk=3\n", "s", nullptr, "d", 8, 3, "\0k\0\0"s,
                 ERROR_SUCCESS},
        ReadCase{"FirstOfARepeatRead", "[s]\n=1\n=2\n", "s", "", "d", 8, 1, "1\0"s, ERROR_SUCCESS},
        ReadCase{"BeforeTheFirstHeader", "=v\n[s]\n=w\n", "", "", "d", 8, 1, "v\0"s, ERROR_SUCCESS},
        ReadCase{"EmptyValue", "[s]\n=\n", "s", "", "d", 8, 0, "\0"s, ERROR_SUCCESS},
        ReadCase{"NulFirstIsNoKey", "[s]\n\0=x\n"s, "s", "", "d", 8, 1, "d\0"s, ERROR_FILE_NOT_FOUND},
        ReadCase{"NulAfterBlanksIsNoKey", "[s]\n \t\0=x\n"s, "s", "", "d", 8, 1, "d\0"s, ERROR_FILE_NOT_FOUND},
        ReadCase{"NulFirstNotListed", "[s]\n\0=x\n\0k=y\n"s, "s", nullptr, "d", 8, 0, "\0"s, ERROR_SUCCESS},
        ReadCase{"NulFirstIsNoHeader", "[s]\n\0[t]\nk=v\n"s, "s", "k", "d", 8, 1, "v\0"s, ERROR_SUCCESS}),
    [](const auto& info) { return std::string(info.param.name); });

// Text after a header's last ']' is read as a line of its own: with a '='
// it is a key, the section's first. A later ']' makes it part of the
// header's name instead.
const std::string kKeyOnHeader = "[ Main ] k 2=\x80\nj=2\n";

INSTANTIATE_TEST_SUITE_P(
    KeyAfterHeader, ProfileReadTest,
    ::testing::Values(
        ReadCase{"Listed", kKeyOnHeader, "Main", nullptr, "d", 16, 6, "k 2\0j\0\0"s, ERROR_SUCCESS},
        ReadCase{"ListedWhenAlone", "[ Main ] k 2=\x80", "Main", nullptr, "d", 16, 4, "k 2\0\0"s, ERROR_SUCCESS},
        ReadCase{"Read", kKeyOnHeader, "main", "K 2", "d", 8, 1, "\x80\0"s, ERROR_SUCCESS},
        ReadCase{"SectionListed", kKeyOnHeader, nullptr, nullptr, "d", 16, 5, "Main\0\0"s, ERROR_SUCCESS},
        ReadCase{"LaterKeysStillRead", kKeyOnHeader, "Main", "j", "d", 8, 1, "2\0"s, ERROR_SUCCESS},
        ReadCase{"WithoutBlanks", "[s]k=v\n", "s", "k", "d", 8, 1, "v\0"s, ERROR_SUCCESS},
        ReadCase{"FirstKeyWins", "[s] k=1\nk=2\n", "s", "k", "d", 8, 1, "1\0"s, ERROR_SUCCESS},
        ReadCase{"QuotesRemoved", "[s] k= 'v w' \n", "s", "k", "d", 8, 3, "v w\0"s, ERROR_SUCCESS},
        ReadCase{"ValueCut", "[s] k=abcdef\n", "s", "k", "d", 4, 3, "abc\0"s, ERROR_MORE_DATA},
        ReadCase{"EmptyName", "[s] =v\n", "s", "", "d", 8, 1, "v\0"s, ERROR_SUCCESS},
        ReadCase{"NulEndsItsName", "[s] k\0x=v\n"s, "s", "k", "d", 8, 1, "v\0"s, ERROR_SUCCESS},
        ReadCase{"NulFirstIsNoKey", "[s] \0k=v\n"s, "s", nullptr, "d", 8, 0, "\0"s, ERROR_SUCCESS},
        ReadCase{"NulInTheHeaderNameOnly", "[s\0x] k=v\n"s, "s", "k", "d", 8, 1, "v\0"s, ERROR_SUCCESS},
        ReadCase{"LaterBracketMakesItTheName", "[s] k=v]\n", nullptr, nullptr, "d", 16, 7, "s] k=v\0\0"s,
                 ERROR_SUCCESS},
        ReadCase{"LaterBracketLeavesNoKey", "[s] k=v]\n", "s] k=v", nullptr, "d", 16, 0, "\0"s, ERROR_SUCCESS},
        ReadCase{"AfterAHeaderWithEquals", "[k=v] x=1\n", "k=v", "x", "d", 8, 1, "1\0"s, ERROR_SUCCESS},
        ReadCase{"NotInTheSectionBefore", "[s]\nj=1\n[t] k=v\n", "s", "k", "d", 8, 1, "d\0"s, ERROR_FILE_NOT_FOUND},
        ReadCase{"NotInALaterDuplicate", "[s]\nj=1\n[S] k=v\n", "s", "k", "d", 8, 1, "d\0"s, ERROR_FILE_NOT_FOUND},
        ReadCase{"WithoutEqualsNoKey", "[s] junk\nk=v\n", "s", nullptr, "d", 8, 2, "k\0\0"s, ERROR_SUCCESS}),
    [](const auto& info) { return std::string(info.param.name); });

// A UTF-8 byte order mark is skipped; one of UTF-16 makes the file UTF-16,
// whose text comes back as UTF-8.
INSTANTIATE_TEST_SUITE_P(
    ByteOrderMarks, ProfileReadTest,
    ::testing::Values(ReadCase{"Utf8MarkSkipped", "\xEF\xBB\xBF[s]\nk=v\n", "s", "k", "d", 8, 1, "v\0"s, ERROR_SUCCESS},
                      ReadCase{"Utf16Le", initest::Utf16File(u"[s]\r\nk=文件\r\n"), "s", "k", "d", 16, 6,
                               "\xe6\x96\x87\xe4\xbb\xb6\0"s, ERROR_SUCCESS},
                      ReadCase{"Utf16Be", initest::Utf16File(u"[s]\r\nk=文件\r\n", true), "s", "k", "d", 16, 6,
                               "\xe6\x96\x87\xe4\xbb\xb6\0"s, ERROR_SUCCESS},
                      ReadCase{"Utf16SectionList", initest::Utf16File(u"[节]\n[b]\n"), nullptr, nullptr, "d", 16, 6,
                               "\xe8\x8a\x82\0b\0\0"s, ERROR_SUCCESS},
                      ReadCase{"Utf16NamesAskedInUtf8", initest::Utf16File(u"[节]\nK=v\n", true), "\xe8\x8a\x82", "k",
                               "d", 8, 1, "v\0"s, ERROR_SUCCESS},
                      ReadCase{"Utf16SurrogatePair", initest::Utf16File(u"[s]\nk=\U0001F600\n"), "s", "k", "d", 16, 4,
                               "\xf0\x9f\x98\x80\0"s, ERROR_SUCCESS},
                      ReadCase{"Utf16LoneSurrogate",
                               initest::Utf16File(std::u16string(u"[s]\nk=a") + char16_t(0xD800) + u"b\n"), "s", "k",
                               "d", 16, 5,
                               "a\xef\xbf\xbd"
                               "b\0"s,
                               ERROR_SUCCESS},
                      ReadCase{"Utf16QuotesRemoved", initest::Utf16File(u"[s]\nk= \"x y\" \n"), "s", "k", "d", 8, 3,
                               "x y\0"s, ERROR_SUCCESS},
                      ReadCase{"Utf16KeysBeforeFirstSection", initest::Utf16File(u"k=0\r[s]\r"), "", "k", "d", 8, 1,
                               "0\0"s, ERROR_SUCCESS},
                      ReadCase{"Utf16OddLastByteIgnored", initest::Utf16File(u"[s]\nk=v") + "A", "s", "k", "d", 8, 1,
                               "v\0"s, ERROR_SUCCESS}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ProfileReadFileTest, MissingFileGivesTheDefaultAndSaysSo)
{
    char buffer[16];
    const std::string path = dir / "missing.ini";
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(GetPrivateProfileStringA("s", "k", "def", buffer, sizeof buffer, path.c_str()), 3u);
    EXPECT_STREQ(buffer, "def");
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(initest::Exists(path));
}

TEST_F(ProfileReadFileTest, BareFileNameIsInTheWindowsDirectory)
{
    initest::WriteBytes(dir / "bare.ini", "[s]\nk=found\n");
    char buffer[16];
    EXPECT_EQ(GetPrivateProfileStringA("s", "k", "", buffer, sizeof buffer, "bare.ini"), 5u);
    EXPECT_STREQ(buffer, "found");
}

// Things that are not INI files at the file's place give the default: no
// crash, and no hang on a pipe that nobody writes to.
TEST_F(ProfileReadFileTest, WhatCannotBeReadGivesTheDefault)
{
    ASSERT_EQ(mkdir((dir / "folder.ini").c_str(), 0700), 0);
    ASSERT_EQ(mkfifo((dir / "pipe.ini").c_str(), 0600), 0);
    initest::WriteBytes(dir / "file", "");
    for (const std::string name : {"folder.ini", "pipe.ini", "file/under.ini"}) {
        const std::string path = dir / name;
        const int status = initest::RunInChild([&] {
            char buffer[16];
            const DWORD n = GetPrivateProfileStringA("s", "k", "def", buffer, sizeof buffer, path.c_str());
            return n == 3 && std::string(buffer) == "def" && GetLastError() != ERROR_SUCCESS ? 0 : 1;
        });
        EXPECT_EQ(status, 0) << name;
    }
}

// Without root's right to read any file (as nobody when the tests run as root).
TEST_F(ProfileReadFileTest, UnreadableFileGivesTheDefault)
{
    ASSERT_EQ(chmod(dir.Path().c_str(), 0755), 0);
    const std::string path = dir / "secret.ini";
    initest::WriteBytes(path, "[s]\nk=v\n", 0000);
    INITEST_EXPECT_CHILD_REPORT(initest::RunCheckedInChild([&](initest::Report& report) {
        if (!initest::BecomeUnprivileged())
            return report.Skip(std::string("cannot become nobody: ") + std::strerror(errno));
        if (access(path.c_str(), R_OK) == 0)
            return report.Skip("this user reads files whatever their mode");
        char buffer[16];
        const DWORD n = GetPrivateProfileStringA("s", "k", "def", buffer, sizeof buffer, path.c_str());
        report.Check(n == 3 && std::string(buffer) == "def", "read " + std::string(buffer));
        report.Check(GetLastError() == ERROR_ACCESS_DENIED, "last error " + std::to_string(GetLastError()));
    }));
}

// Random bytes, with the characters that mean something to the syntax mixed
// in often, and a real section at the end that must still be found.
TEST_F(ProfileReadFileTest, BinaryGarbageIsReadWithoutHarm)
{
    std::mt19937 random(20240611);
    std::string garbage;
    const char syntax[] = "[]=;\n\r \t\"'";
    for (int i = 0; i < 1 << 20; ++i) {
        const unsigned r = random();
        garbage += (r & 7) == 0 ? syntax[(r >> 3) % (sizeof syntax - 1)] : char(r >> 8);
    }
    const std::string path = dir / "garbage.ini";
    initest::WriteBytes(path, garbage + "\n[found]\nkey=value\n");

    char buffer[4096];
    EXPECT_EQ(GetPrivateProfileStringA("found", "key", "", buffer, sizeof buffer, path.c_str()), 5u);
    EXPECT_STREQ(buffer, "value");
    const DWORD n = GetPrivateProfileStringA(nullptr, nullptr, "", buffer, sizeof buffer, path.c_str());
    ASSERT_LT(n, sizeof buffer - 1);
    EXPECT_EQ(buffer[n], '\0');
    // The first NUL ends the first name: a name holding a NUL is never listed.
    std::size_t names = 0;
    for (std::size_t at = 0; at < n; at += std::strlen(buffer + at) + 1)
        ++names;
    EXPECT_GT(names, 1u);
}

// A file with one line of half a gigabyte before the key: read in a child whose
// address space is far too small to hold that line.
TEST_F(ProfileReadFileTest, HugeLineDoesNotNeedToFitInMemory)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer needs more address space than this test allows";
#endif
    const std::string path = dir / "huge.ini";
    const std::string head = "[s]\nbig=";
    const std::string tail = "\nkey=value\n";
    const off_t hole = off_t(1) << 29;
    {
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(pwrite(fd, head.data(), head.size(), 0), ssize_t(head.size()));
        ASSERT_EQ(pwrite(fd, tail.data(), tail.size(), hole), ssize_t(tail.size()));
        close(fd);
    }
    const int status = initest::RunInChild([&] {
        const rlimit limit{128u << 20, 128u << 20};
        if (setrlimit(RLIMIT_AS, &limit) != 0)
            return 2;
        char buffer[16];
        const DWORD n = GetPrivateProfileStringA("s", "key", "", buffer, sizeof buffer, path.c_str());
        return n == 5 && std::string(buffer) == "value" ? 0 : 1;
    });
    EXPECT_EQ(status, 0);
}

// A 300 MB file (sparse, so it costs no disk) with a value in its first
// kilobyte: asking for it reads a buffer or so, not the file; asking for a key
// at the end does read the whole file, which shows the count is real.
TEST_F(ProfileReadFileTest, ReadingStopsOnceTheAnswerIsKnown)
{
    if (!initest::Exists("/proc/self/io"))
        GTEST_SKIP() << "no /proc/self/io to count the bytes read";
    const std::string path = dir / "sparse.ini";
    const std::string head = "; big\n[s]\nkey=value\nnext=1\n";
    const std::string tail = "\n[t]\nlast=end\n";
    const off_t size = off_t(300) << 20;
    {
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(pwrite(fd, head.data(), head.size(), 0), ssize_t(head.size()));
        ASSERT_EQ(pwrite(fd, tail.data(), tail.size(), size - off_t(tail.size())), ssize_t(tail.size()));
        close(fd);
    }
    INITEST_EXPECT_CHILD_REPORT(initest::RunCheckedInChild([&](initest::Report& report) {
        char buffer[16];
        std::uint64_t before = initest::BytesRead();
        GetPrivateProfileStringA("s", "key", "", buffer, sizeof buffer, path.c_str());
        const std::uint64_t early = initest::BytesRead() - before;
        report.Check(std::string(buffer) == "value", "value read: " + std::string(buffer));
        report.Check(early < (1u << 20), std::to_string(early) + " bytes read for a value in the first kilobyte");

        before = initest::BytesRead();
        GetPrivateProfileStringA("t", "last", "", buffer, sizeof buffer, path.c_str());
        const std::uint64_t late = initest::BytesRead() - before;
        report.Check(std::string(buffer) == "end", "last value read: " + std::string(buffer));
        report.Check(late >= std::uint64_t(size), std::to_string(late) + " bytes read for the value at the end");
    }));
}

TEST(ProfileRead, BadArgumentsAreRefused)
{
    char buffer[4] = "xyz";
    EXPECT_EQ(GetPrivateProfileStringA("s", "k", "d", nullptr, 4, "/tmp/x.ini"), 0u);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(GetPrivateProfileStringA("s", "k", "d", buffer, 0, "/tmp/x.ini"), 0u);
    EXPECT_STREQ(buffer, "xyz");
    EXPECT_EQ(GetPrivateProfileStringA("s", "k", "d", buffer, 4, nullptr), 1u);
    EXPECT_STREQ(buffer, "d");
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

} // namespace
