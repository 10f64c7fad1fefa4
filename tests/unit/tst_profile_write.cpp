// WritePrivateProfileStringA on real files: what changes, and that nothing
// else does.

#include "IniTestSupport.h"
#include "windows.h"

#include <algorithm>
#include <map>
#include <random>
#include <strings.h>

namespace {

using namespace std::string_literals;
using initest::WindirTest;
using testsupport::TempFolder;
using Names = std::vector<std::string>;

// Runs WritePrivateProfileStringA on real files in a temporary folder and compares what is left
// behind with what should be: file bytes, folder entries, modes, inodes, the Win32 last error and
// errno. Most checks are tables of cases, where a case struct carries the arguments and the
// expected result and a parameterized test writes the starting file, makes the call and compares.
// Many cases start from the same fixture text, and Changed derives the expected bytes from it by
// swapping one piece. Where error codes matter, they are reset just before the call, so a stale
// code can't pass for a new one. The last test uses random files and lets the reading function
// judge the writing one.
class ProfileWriteFileTest : public WindirTest {};

// A file such as people and other programs leave behind: comments, blank
// lines, CRLF with a stray LF, a duplicate section, raw bytes, no final newline.
const std::string kFixture = "; written by hand\r\n"
                             "\r\n"
                             "[Other]\r\n"
                             "key=value with  spaces \r\n"
                             "[Dudezadez]\n"
                             "; the folder list\r\n"
                             "  FolderList = /old;/list; \r\n"
                             "after=1\r\n"
                             "\r\n"
                             "[Binary]\r\n"
                             "raw=\xff\xfe\x00\x01\r\n"
                             "[dudezadez]\r\n"
                             "folderList=/duplicate;\r\n"
                             "[Last]\r\n"
                             "tail=no newline"s;

// The fixture with one piece replaced; the piece must occur exactly once.
std::string Changed(const std::string& from, const std::string& to, std::string text = kFixture)
{
    // The search is by exact bytes, so the letter case of a piece decides which section it hits:
    // "[Dudezadez]" is found once although "[dudezadez]" follows later in the fixture.
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    // Searching on from at + 1 also catches overlapping repeats. If the first search failed, at is
    // npos and at + 1 wraps to 0; the second search then fails as well, so a missing piece is
    // reported once, by the check above.
    EXPECT_EQ(text.find(from, at + 1), std::string::npos) << from;
    // A missing piece returns the text unchanged, because replace would throw for a position of
    // npos.
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

// One call and the complete file expected after it. A null value asks for the key to be deleted, a
// null key for the whole section; an empty value is different from a null one and leaves the key
// in place with nothing after its '='.
struct WriteCase {
    // Becomes part of the test's name through the lambda that ends the table, so it has to be
    // unique within the table and made of characters GoogleTest accepts in a test name.
    const char* name;
    const char* section;
    const char* key;
    const char* value;
    std::string expected;

    // GoogleTest finds this friend by argument-dependent lookup when it prints a parameter.
    // Without it, a struct like this one would be shown as a dump of its raw bytes.
    friend void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.name; }
};

class ProfileWriteTest : public ::testing::TestWithParam<WriteCase> {
protected:
    TempFolder dir;
};

TEST_P(ProfileWriteTest, ChangesOnlyWhatWasAskedFor)
{
    const WriteCase& c = GetParam();
    const std::string path = dir / "test.ini";
    initest::WriteBytes(path, kFixture);
    ASSERT_TRUE(WritePrivateProfileStringA(c.section, c.key, c.value, path.c_str()));
    EXPECT_EQ(initest::ReadBytes(path), c.expected);
    // The exact listing also shows that the write left no helper file of its own beside the
    // target.
    EXPECT_EQ(initest::FolderEntries(dir.Path()), Names{"test.ini"});

    // What was written reads back; what was deleted is gone.
    if (c.key != nullptr) {
        char buffer[64];
        GetPrivateProfileStringA(c.section, c.key, "<none>", buffer, sizeof buffer, path.c_str());
        EXPECT_EQ(std::string(buffer), c.value ? c.value : "<none>");
    }
}

// Expected texts keep the spelling and blanks around a value. Emptying "  FolderList = /old;/list;
// " leaves two blanks after the '=', one from before the value and one from after it. Text added
// at the very end is preceded by CRLF but gets none after it, so a file without a final newline
// stays that way. Pieces holding \x00 need the s suffix: as plain C strings they would end at the
// NUL and no longer match the fixture.
INSTANTIATE_TEST_SUITE_P(
    Profile, ProfileWriteTest,
    ::testing::Values(
        WriteCase{"ValueReplacedWhereItStands", "DUDEZADEZ", "folderlist", "/new;",
                  Changed("  FolderList = /old;/list; \r\n", "  FolderList = /new; \r\n")},
        WriteCase{"ValueEmptied", "Dudezadez", "folderList", "",
                  Changed("  FolderList = /old;/list; \r\n", "  FolderList =  \r\n")},
        WriteCase{"SameValueIsNoChange", "Dudezadez", "folderList", "/old;/list;", kFixture},
        WriteCase{"NewKeyAfterTheLastKey", "Dudezadez", "added", "x y",
                  Changed("after=1\r\n", "after=1\r\nadded=x y\r\n")},
        WriteCase{"NewKeyKeepsTheMissingFinalNewline", "last", "k", "v",
                  Changed("tail=no newline", "tail=no newline\r\nk=v")},
        WriteCase{"NewSectionAtTheEnd", "New", "k", "v", kFixture + "\r\n[New]\r\nk=v"},
        WriteCase{"RawBytesWritten", "Binary", "more", "\x80\xff",
                  Changed("raw=\xff\xfe\x00\x01\r\n"s, "raw=\xff\xfe\x00\x01\r\nmore=\x80\xff\r\n"s)},
        WriteCase{"KeyDeleted", "Dudezadez", "FOLDERLIST", nullptr, Changed("  FolderList = /old;/list; \r\n", "")},
        WriteCase{"MissingKeyDeletedIsNoChange", "Dudezadez", "nothing", nullptr, kFixture},
        WriteCase{"MissingSectionDeletedIsNoChange", "nothing", nullptr, nullptr, kFixture},
        WriteCase{"FirstSectionOfTheNameDeleted", "dudezadez", nullptr, nullptr,
                  Changed("[Dudezadez]\n; the folder list\r\n  FolderList = /old;/list; \r\n"
                          "after=1\r\n\r\n",
                          "")},
        WriteCase{"SectionWithBlanksAroundItsNameIsNoneDeleted", " Dudezadez", nullptr, nullptr, kFixture}),
    [](const auto& info) { return std::string(info.param.name); });

// Both texts are whole files; the call is the same for every case, so just the position of the new
// line and its ending vary.
struct PlaceCase {
    const char* name;
    std::string before;
    std::string after; // after writing k=v into section s

    friend void PrintTo(const PlaceCase& c, std::ostream* os) { *os << c.name; }
};

class NewLinePlaceTest : public ::testing::TestWithParam<PlaceCase> {
protected:
    TempFolder dir;
};

// The comparison covers the whole file, so lines whose endings differ from the majority must also
// come through as they were; the writer may not normalize them.
TEST_P(NewLinePlaceTest, NewKeyGoesAfterTheSectionsLastKeyInTheFilesLineEnding)
{
    const std::string path = dir / "test.ini";
    initest::WriteBytes(path, GetParam().before);
    ASSERT_TRUE(WritePrivateProfileStringA("s", "k", "v", path.c_str()));
    EXPECT_EQ(initest::ReadBytes(path), GetParam().after);
}

// The ending of the new line follows the majority: two CRLF against one LF gives "k=v\r\n", one
// CRLF against two LF gives "k=v\n". A file that is empty has nothing to count and gets LF. The
// place is after the section's last key, ahead of trailing blanks and comments that may belong to
// the next section; with no key in the section it is directly after the header. A header without a
// newline first gets one, and the new line then ends without one.
INSTANTIATE_TEST_SUITE_P(
    Profile, NewLinePlaceTest,
    ::testing::Values(
        PlaceCase{"Lf", "[s]\na=1\n", "[s]\na=1\nk=v\n"}, PlaceCase{"CrLf", "[s]\r\na=1\r\n", "[s]\r\na=1\r\nk=v\r\n"},
        PlaceCase{"MostlyCrLf", "[s]\r\na=1\nb=2\r\n", "[s]\r\na=1\nb=2\r\nk=v\r\n"},
        PlaceCase{"MostlyLf", "[s]\r\na=1\nb=2\n", "[s]\r\na=1\nb=2\nk=v\n"},
        PlaceCase{"BeforeTrailingBlankAndComment", "[s]\na=1\n\n; about t\n[t]\n", "[s]\na=1\nk=v\n\n; about t\n[t]\n"},
        PlaceCase{"SectionWithoutKeys", "[s]\n; nothing yet\n\n[t]\nk=1\n", "[s]\nk=v\n; nothing yet\n\n[t]\nk=1\n"},
        PlaceCase{"IntoFirstOfDuplicateSections", "[s]\na=1\n[S]\nb=2\n", "[s]\na=1\nk=v\n[S]\nb=2\n"},
        PlaceCase{"HeaderWithoutNewline", "[s]", "[s]\nk=v"}, PlaceCase{"EmptyFile", "", "[s]\nk=v\n"},
        PlaceCase{"SectionAppendedAfterFinalNewline", "[t]\r\nk=1\r\n", "[t]\r\nk=1\r\n[s]\r\nk=v\r\n"},
        PlaceCase{"ByteOrderMarkKept", "\xEF\xBB\xBF[s]\r\n", "\xEF\xBB\xBF[s]\r\nk=v\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ProfileWriteFileTest, NewFileIsCreatedPrivate)
{
    // With a umask of 0 the system takes no permission bits away, so the 0600 found below must
    // come from the mode the writer asked for. Under a umask such as 077, a file requested with
    // 0666 would pass as well.
    const initest::ScopedUmask openUmask(0);
    const std::string path = dir / "new.ini";
    ASSERT_TRUE(WritePrivateProfileStringA("Dudezadez", "folderList", "/a;", path.c_str()));
    EXPECT_EQ(initest::ReadBytes(path), "[Dudezadez]\nfolderList=/a;\n");
    EXPECT_EQ(initest::ModeOf(path), 0600u);
}

TEST_F(ProfileWriteFileTest, BareFileNameIsInTheWindowsDirectory)
{
    // No folder is given, so the file must turn up in dir, which this test relies on its
    // WindirTest base to have made the Windows directory.
    ASSERT_TRUE(WritePrivateProfileStringA("s", "k", "v", "bare.ini"));
    EXPECT_EQ(initest::ReadBytes(dir / "bare.ini"), "[s]\nk=v\n");
}

TEST_F(ProfileWriteFileTest, DeletingFromAMissingFileCreatesNothing)
{
    const std::string path = dir / "none.ini";
    // Deleting from a file that does not exist is a success, since there is nothing left to
    // remove. Both forms are tried, a key and then a whole section, and neither may create the
    // file on the way.
    EXPECT_TRUE(WritePrivateProfileStringA("s", "k", nullptr, path.c_str()));
    EXPECT_TRUE(WritePrivateProfileStringA("s", nullptr, nullptr, path.c_str()));
    EXPECT_EQ(initest::FolderEntries(dir.Path()), Names{});
    // The lock file is asked for by its name, so this check does not depend on what FolderEntries
    // chooses to list.
    EXPECT_FALSE(initest::Exists(path + ".lock"));
}

// Only the first section of a name goes, as on Win32; the next one of that
// name is the section from then on.
TEST_F(ProfileWriteFileTest, DeletedSectionsLaterDuplicateIsReadThen)
{
    const std::string path = dir / "twice.ini";
    initest::WriteBytes(path, "[s]\nk=1\n[t]\nj=2\n[ S ]\nk=3\n");
    char buffer[16];
    ASSERT_TRUE(WritePrivateProfileStringA("s", nullptr, nullptr, path.c_str()));
    EXPECT_EQ(initest::ReadBytes(path), "[t]\nj=2\n[ S ]\nk=3\n");
    // The return value counts characters without the closing NUL: 1 for "3" here, and 4 further
    // down, when the default "none" is copied. The header "[ S ]" is found by the name "s", so
    // blanks inside the brackets and letter case don't count.
    EXPECT_EQ(GetPrivateProfileStringA("s", "k", "none", buffer, sizeof buffer, path.c_str()), 1u);
    EXPECT_STREQ(buffer, "3");
    // The second delete uses the other letter case and now hits the former duplicate. It runs to
    // the end of the file, as no header follows.
    ASSERT_TRUE(WritePrivateProfileStringA("S", nullptr, nullptr, path.c_str()));
    EXPECT_EQ(initest::ReadBytes(path), "[t]\nj=2\n");
    EXPECT_EQ(GetPrivateProfileStringA("s", "k", "none", buffer, sizeof buffer, path.c_str()), 4u);
    EXPECT_STREQ(buffer, "none");
}

TEST_F(ProfileWriteFileTest, ExistingFileKeepsItsMode)
{
    const std::string path = dir / "shared.ini";
    initest::WriteBytes(path, "[s]\nk=1\n");
    // The mode is set by chmod because a mode given at creation is cut by the umask, while chmod's
    // is not. 0644 also differs from the 0600 a newly created file gets, so a replacement that
    // forgot to carry the mode over would show.
    ASSERT_EQ(chmod(path.c_str(), 0644), 0);
    ASSERT_TRUE(WritePrivateProfileStringA("s", "k", "2", path.c_str()));
    EXPECT_EQ(initest::ModeOf(path), 0644u);
}

// The link stays a link; the file it names gets the new text, written beside
// that file rather than beside the link.
TEST_F(ProfileWriteFileTest, SymlinkedFileIsReplacedBehindTheLink)
{
    const std::string real = dir / "real";
    ASSERT_EQ(mkdir(real.c_str(), 0700), 0);
    initest::WriteBytes(real + "/settings.ini", "[s]\nk=1\n");
    // The target is relative and so is resolved from the folder that holds the link, not from the
    // process's working directory. A writer that follows the link itself has to do the same.
    ASSERT_EQ(symlink("real/settings.ini", (dir / "link.ini").c_str()), 0);

    ASSERT_TRUE(WritePrivateProfileStringA("s", "k", "2", (dir / "link.ini").c_str()));
    struct stat st;
    // lstat describes the link itself; stat would follow it and report a regular file even if the
    // link were still there.
    ASSERT_EQ(lstat((dir / "link.ini").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(initest::ReadBytes(real + "/settings.ini"), "[s]\nk=2\n");
    // Both folders are listed, so a temporary file left beside the link or beside the real file
    // would be noticed.
    EXPECT_EQ(initest::FolderEntries(dir.Path()), (Names{"link.ini", "real"}));
    EXPECT_EQ(initest::FolderEntries(real), Names{"settings.ini"});
}

TEST_F(ProfileWriteFileTest, DanglingSymlinkGetsItsFileCreated)
{
    // The link names a file that does not exist yet. Writing through it must create target.ini in
    // the link's folder, with the same content as any new file.
    ASSERT_EQ(symlink("target.ini", (dir / "link.ini").c_str()), 0);
    ASSERT_TRUE(WritePrivateProfileStringA("s", "k", "v", (dir / "link.ini").c_str()));
    EXPECT_EQ(initest::ReadBytes(dir / "target.ini"), "[s]\nk=v\n");
}

// Arguments of a call that must be turned down. They are judged by what they would become in the
// file, so a deletion with such a name is refused too, although it would write nothing.
struct RefusedCase {
    const char* name;
    const char* section;
    const char* key;
    const char* value;

    friend void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }
};

class RefusedWriteTest : public ::testing::TestWithParam<RefusedCase> {
protected:
    TempFolder dir;
};

// What the file could not give back as it was given is refused, and the file
// is left alone.
TEST_P(RefusedWriteTest, FailsWithInvalidParameterAndChangesNothing)
{
    const RefusedCase& c = GetParam();
    const std::string path = dir / "test.ini";
    initest::WriteBytes(path, kFixture);
    // Starts from a code other than the expected one, so ERROR_INVALID_PARAMETER can only come
    // from the call below.
    SetLastError(ERROR_SUCCESS);
    EXPECT_FALSE(WritePrivateProfileStringA(c.section, c.key, c.value, path.c_str()));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(initest::ReadBytes(path), kFixture);
}

// Written out, these would read back as something else. "k=x" with "v" gives "k=x=v", which is key
// "k" with value "x=v"; "[k" with "a]b" gives "[k=a]b", which is a header; the value
// "/a\n[s]\nk=x" would add a header and a key of its own. The fixture has no section "s", and
// deleting a missing key is otherwise a success, so the refusal rests on the names themselves and
// not on what the file holds.
INSTANTIATE_TEST_SUITE_P(Profile, RefusedWriteTest,
                         ::testing::Values(RefusedCase{"ValueWithLineFeed", "s", "k", "/a\n[s]\nk=x"},
                                           RefusedCase{"ValueWithCarriageReturn", "s", "k", "/a\r/b"},
                                           RefusedCase{"KeyWithEquals", "s", "k=x", "v"},
                                           RefusedCase{"KeyLikeASection", "s", "[k]", "v"},
                                           RefusedCase{"KeyOpeningASectionClosedByTheValue", "s", "[k", "a]b"},
                                           RefusedCase{"KeyWithLineBreak", "s", "k\nj", "v"},
                                           RefusedCase{"KeyWithCarriageReturn", "s", "k\rj", "v"},
                                           RefusedCase{"KeyWithLineBreakDeleted", "s", "k\nj", nullptr},
                                           RefusedCase{"SectionWithBracket", "s]x", "k", "v"},
                                           RefusedCase{"SectionWithBracketDeleted", "s]x", nullptr, nullptr},
                                           RefusedCase{"SectionWithLineBreak", "s\nt", "k", "v"},
                                           RefusedCase{"SectionWithCarriageReturn", "\rs", "k", "v"}),
                         [](const auto& info) { return std::string(info.param.name); });

// A complete file before and after one call, plus an optional read of the same key. Cases that
// delete a section leave readBack null, because they have no key to read: a null key would ask the
// reader for a list of key names instead.
struct EditCase {
    const char* name;
    std::string before;
    const char* section;
    const char* key;
    const char* value;
    std::string after;
    const char* readBack = nullptr; // what a read of the key gives afterwards, where it matters

    friend void PrintTo(const EditCase& c, std::ostream* os) { *os << c.name; }
};

// Several tables below feed this suite, each under its own prefix, so a name like ValueReplaced
// may appear in more than one table but not twice in the same one. Each case runs through both
// tests of the suite, once with a replaceable file and once with a hard-linked one.
class EditTest : public ::testing::TestWithParam<EditCase> {
protected:
    TempFolder dir;
};

// Some expected texts depend on the file's first bytes. Deleting "k=1" in front of a line starting
// with \xFF\xFE leaves an empty line, because those two bytes at offset 0 would be taken for a
// UTF-16 byte order mark and change how the whole file is read.
TEST_P(EditTest, FileBecomesExactlyTheExpectedBytes)
{
    const EditCase& c = GetParam();
    const std::string path = dir / "test.ini";
    // The starting text also decides the line ending of what is added. "[s] k=1\r\n[t]\n" has one
    // CRLF and one LF, and the expected new line ends in LF; if the first line were counted twice,
    // once as header and once as key, CRLF would win by two to one.
    initest::WriteBytes(path, c.before);
    ASSERT_TRUE(WritePrivateProfileStringA(c.section, c.key, c.value, path.c_str())) << "last error " << GetLastError();
    // Replacing and deleting treat repeated keys differently: with "=1" and "=2" in one section, a
    // new value goes to the first line and the second stays, while a deletion takes out every line
    // of that key in the section. Were a repeat left behind, the key would still be readable after
    // its deletion.
    EXPECT_EQ(initest::Printable(initest::ReadBytes(path)), initest::Printable(c.after));
    // The test is for null, not for emptiness, so a case may also expect an empty string to be
    // read back.
    if (c.readBack != nullptr) {
        char buffer[64];
        GetPrivateProfileStringA(c.section, c.key, "<none>", buffer, sizeof buffer, path.c_str());
        EXPECT_EQ(std::string(buffer), c.readBack);
    }
}

// A file with a second hard link is rewritten where it is, from the same
// splices: both names see the same bytes as a replaced file would have.
TEST_P(EditTest, SameBytesWhenRewrittenInPlace)
{
    const EditCase& c = GetParam();
    const std::string path = dir / "test.ini";
    initest::WriteBytes(path, c.before);
    // The second name is made before the write, so the writer finds a link count of 2 and has to
    // keep the inode.
    ASSERT_EQ(link(path.c_str(), (dir / "linked.ini").c_str()), 0);
    ASSERT_TRUE(WritePrivateProfileStringA(c.section, c.key, c.value, path.c_str())) << "last error " << GetLastError();
    EXPECT_EQ(initest::Printable(initest::ReadBytes(path)), initest::Printable(c.after));
    // Equal inodes mean both names still lead to one file, so the bytes read through the first
    // name above hold for the second as well.
    EXPECT_EQ(initest::StatOf(path).st_ino, initest::StatOf(dir / "linked.ini").st_ino);
}

// Section "" is the lines before the first header, and keys starting with ';'
// or '[' are keys like any other.
INSTANTIATE_TEST_SUITE_P(
    SectionNamedEmptyAndOddKeys, EditTest,
    ::testing::Values(
        EditCase{"IntoKeysBeforeTheFirstHeader", "a=1\n[s]\nk=2\n", "", "k", "v", "a=1\nk=v\n[s]\nk=2\n", "v"},
        EditCase{"AtTheTopWhenThereAreNone", "; top\n[s]\n", "", "k", "v", "k=v\n; top\n[s]\n", "v"},
        EditCase{"BlankNameIsEmpty", "; top\n[s]\n", "  ", "k", "v", "k=v\n; top\n[s]\n", "v"},
        EditCase{"EmptyFile", "", "", "k", "v", "k=v\n", "v"},
        EditCase{"ValueReplaced", "k=1\n[s]\nk=2\n", "", "k", "3", "k=3\n[s]\nk=2\n", "3"},
        EditCase{"AfterTheByteOrderMark", "\xEF\xBB\xBF[s]\r\n", "", "k", "v", "\xEF\xBB\xBFk=v\r\n[s]\r\n", "v"},
        EditCase{"NoFinalNewline", "a=1", "", "k", "v", "a=1\nk=v", "v"},
        EditCase{"KeyDeleted", "a=1\nk=2\n[s]\nk=3\n", "", "k", nullptr, "a=1\n[s]\nk=3\n", "<none>"},
        EditCase{"SectionDeleted", "a=1\n; c\n[s]\nk=2\n[]\nb=1\n", "", nullptr, nullptr, "[s]\nk=2\n[]\nb=1\n"},
        EditCase{"EmptySectionAtTheTopIsTheOneDeleted", "[s]\nk=2\n[]\nb=1\n", "", nullptr, nullptr,
                 "[s]\nk=2\n[]\nb=1\n"},
        EditCase{"BlankNameDeletesNoSection", "a=1\n[s]\n", " ", nullptr, nullptr, "a=1\n[s]\n"},
        EditCase{"FirstLineDeletedBeforeWhatLooksLikeAMark", "k=1\n\xFF\xFE=x\n", "", "k", nullptr, "\n\xFF\xFE=x\n",
                 "<none>"},
        EditCase{"SemicolonKeyAdded", "[s]\na=1\n", "s", ";k", "v", "[s]\na=1\n;k=v\n", "v"},
        EditCase{"SemicolonKeyReplaced", "[s]\n;k=1\n", "s", ";k", "2", "[s]\n;k=2\n", "2"},
        EditCase{"SemicolonKeyDeleted", "[s]\n;k=1\na=2\n", "s", ";k", nullptr, "[s]\na=2\n", "<none>"},
        EditCase{"NewKeyAfterASemicolonKey", "[s]\n;k=1\n\n[t]\n", "s", "a", "v", "[s]\n;k=1\na=v\n\n[t]\n", "v"},
        EditCase{"BracketKeyAdded", "[s]\n", "s", "[k", "v", "[s]\n[k=v\n", "v"},
        EditCase{"KeyWithClosingBracket", "[s]\n", "s", "k]", "v", "[s]\nk]=v\n", "v"},
        EditCase{"SectionWithOpeningBracket", "", "[s", "k", "v", "[[s]\nk=v\n", "v"}),
    [](const auto& info) { return std::string(info.param.name); });

// Lines that end in a lone CR, or hold a NUL, are edited as they are read.
INSTANTIATE_TEST_SUITE_P(
    LineEndsAndNuls, EditTest,
    ::testing::Values(EditCase{"LoneCrFile", "[s]\ra=1\r", "s", "k", "v", "[s]\ra=1\rk=v\r", "v"},
                      EditCase{"LoneCrFileNewSection", "[t]\ra=1\r", "s", "k", "v", "[t]\ra=1\r[s]\rk=v\r", "v"},
                      EditCase{"ValueBeforeACr", "[s]\rk=1\rj=2", "s", "k", "22", "[s]\rk=22\rj=2", "22"},
                      EditCase{"DeletedLineTakesItsCr", "[s]\rk=1\rj=2\r", "s", "k", nullptr, "[s]\rj=2\r", "<none>"},
                      EditCase{"ValueBeforeANul", "[s]\nk=x\0y\n"s, "s", "k", "new", "[s]\nk=new\0y\n"s, "new"}),
    [](const auto& info) { return std::string(info.param.name); });

// The key "" is a line with nothing before its '=': written, replaced and
// deleted like any key. A line whose text starts with a NUL is no key, and
// stays.
INSTANTIATE_TEST_SUITE_P(
    EmptyKeyName, EditTest,
    ::testing::Values(EditCase{"Added", "[s]\na=1\n", "s", "", "v", "[s]\na=1\n=v\n", "v"},
                      EditCase{"AddedByBlanks", "[s]\n", "s", " ", "v", "[s]\n=v\n", "v"},
                      EditCase{"ValueReplaced", "[s]\n = v14\n", "s", "", "new", "[s]\n = new\n", "new"},
                      EditCase{"FirstOfTwoReplaced", "[s]\n=1\n=2\n", "s", "", "3", "[s]\n=3\n=2\n", "3"},
                      EditCase{"EveryLineDeleted", "[s]\n=1\nk=2\n =3\n", "s", "", nullptr, "[s]\nk=2\n", "<none>"},
                      EditCase{"DeletedBeforeTheFirstHeaderNotTheNulLine", "\0=x\n=v\n[s]\n"s, "", "", nullptr,
                               "\0=x\n[s]\n"s, "<none>"},
                      EditCase{"NulLineStaysWhenAdded", "\0=x\n[s]\n"s, "", "", "v", "=v\n\0=x\n[s]\n"s, "v"},
                      EditCase{"LeadingEqualsKeyReplaced", "[s]\n=k=v\n", "s", "", "w", "[s]\n=w\n", "w"}),
    [](const auto& info) { return std::string(info.param.name); });

// Vertical tabs and form feeds are blanks too: a value between them is
// replaced where it stands, a key among them found.
INSTANTIATE_TEST_SUITE_P(
    OtherWhiteSpace, EditTest,
    ::testing::Values(EditCase{"ValueReplacedBetweenThem", "[s]\nk=\v1\f\n", "s", "k", "2", "[s]\nk=\v2\f\n", "2"},
                      EditCase{"KeyAmongThemDeleted", "[s]\n\fk\v=1\nj=2\n", "s", "k", nullptr, "[s]\nj=2\n", "<none>"},
                      EditCase{"SectionAmongThemFound", "[\vs\f]\nk=1\n", "\fs", "k", "2", "[\vs\f]\nk=2\n", "2"}),
    [](const auto& info) { return std::string(info.param.name); });

// A key after a header on the header's line is the section's first key: its
// value is replaced there, and deleting it leaves the header and its line
// ending. A value with ']' would make the key part of the header's name
// there, so the key moves to a line of its own just after the header.
INSTANTIATE_TEST_SUITE_P(
    KeyAfterHeader, EditTest,
    ::testing::Values(
        EditCase{"ValueReplaced", "[s] k=1\nj=2\n", "s", "k", "22", "[s] k=22\nj=2\n", "22"},
        EditCase{"Deleted", "[s] k=1\nj=2\n", "s", "k", nullptr, "[s] \nj=2\n", "<none>"},
        EditCase{"DeletedWithItsDuplicate", "[s]k=1\nk=2\n", "s", "k", nullptr, "[s]\n", "<none>"},
        EditCase{"DeletedAtTheEnd", "[s] k=1", "s", "k", nullptr, "[s] ", "<none>"},
        EditCase{"BracketMovesItAhead", "[s] k=1\nk=2\n", "s", "k", "a]b", "[s] \nk=a]b\nk=2\n", "a]b"},
        EditCase{"BracketMovesItAtTheEnd", "[s] k=1", "s", "k", "a]b", "[s] \nk=a]b", "a]b"},
        EditCase{"BracketMovesItCrLf", "[s] k=1\r\nj=2\r\n", "s", "k", "]", "[s] \r\nk=]\r\nj=2\r\n", "]"},
        EditCase{"NewKeyOnTheNextLine", "[s] k=1\n[t]\n", "s", "j", "2", "[s] k=1\nj=2\n[t]\n", "2"},
        EditCase{"LineEndingCountedOnce", "[s] k=1\r\n[t]\n", "t", "j", "v", "[s] k=1\r\n[t]\nj=v\n", "v"},
        EditCase{"SectionDeleted", "[s] k=1\nj=2\n[t]\n", "s", nullptr, nullptr, "[t]\n"},
        EditCase{"Utf16ValueReplaced", initest::Utf16File(u"[s] k=1\n"), "s", "k", "2",
                 initest::Utf16File(u"[s] k=2\n"), "2"},
        EditCase{"Utf16BracketMovesIt", initest::Utf16File(u"[s] k=1\n"), "s", "k", "a]b",
                 initest::Utf16File(u"[s] \nk=a]b\n"), "a]b"}),
    [](const auto& info) { return std::string(info.param.name); });

// A UTF-16 file stays UTF-16, with its byte order mark, and only the edited
// lines change.
INSTANTIATE_TEST_SUITE_P(
    Utf16, EditTest,
    ::testing::Values(EditCase{"ValueReplaced", initest::Utf16File(u"[s]\r\nk=1\r\n[t]\r\nx=文\r\n"), "s", "k",
                               "\xe4\xbb\xb6", initest::Utf16File(u"[s]\r\nk=件\r\n[t]\r\nx=文\r\n"), "\xe4\xbb\xb6"},
                      EditCase{"KeyAddedBigEndian", initest::Utf16File(u"[s]\r\nk=1\r\n[t]\r\n", true), "s",
                               "\xe9\x94\xae", "v", initest::Utf16File(u"[s]\r\nk=1\r\n键=v\r\n[t]\r\n", true), "v"},
                      EditCase{"SectionAdded", initest::Utf16File(u"[t]\nx=1"), "\xe8\x8a\x82", "k", "\xf0\x9f\x98\x80",
                               initest::Utf16File(u"[t]\nx=1\n[节]\nk=\U0001F600"), "\xf0\x9f\x98\x80"},
                      EditCase{"KeyDeleted", initest::Utf16File(u"[s]\nk=1\nj=2\n"), "s", "k", nullptr,
                               initest::Utf16File(u"[s]\nj=2\n"), "<none>"},
                      EditCase{"SameValueIsNoChange", initest::Utf16File(u"[s]\nk=文\n"), "s", "K", "\xe6\x96\x87",
                               initest::Utf16File(u"[s]\nk=文\n"), "\xe6\x96\x87"},
                      EditCase{"SectionNamedEmpty", initest::Utf16File(u"[s]\n"), "", "k", "v",
                               initest::Utf16File(u"k=v\n[s]\n"), "v"},
                      EditCase{"OddLastByteStaysLast", initest::Utf16File(u"[t]\n") + "A", "s", "k", "v",
                               initest::Utf16File(u"[t]\n[s]\nk=v\n") + "A", "v"}),
    [](const auto& info) { return std::string(info.param.name); });

// A first line that starts like a byte order mark would make the whole file
// read differently: such a key is refused there, and written anywhere else.
TEST_F(ProfileWriteFileTest, KeyLikeAByteOrderMarkIsRefusedOnlyAtTheTop)
{
    // These keys begin with the byte order marks of UTF-8, UTF-16 little endian and UTF-16 big
    // endian. Each hex escape ends before the 'k', which is no hex digit.
    for (const char* key : {"\xEF\xBB\xBFk", "\xFF\xFEk", "\xFE\xFFk"}) {
        const std::string path = dir / "mark.ini";
        initest::WriteBytes(path, "[s]\n");
        SetLastError(ERROR_SUCCESS);
        // Section "" has no key yet, so the new line would go to offset 0, right where a mark is
        // recognized.
        EXPECT_FALSE(WritePrivateProfileStringA("", key, "v", path.c_str()));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
        EXPECT_EQ(initest::ReadBytes(path), "[s]\n");

        // The same key in [s] starts at offset 4, after "[s]\n", where the bytes are ordinary
        // text. It must then also be found again by the reader.
        ASSERT_TRUE(WritePrivateProfileStringA("s", key, "v", path.c_str()));
        EXPECT_EQ(initest::ReadBytes(path), "[s]\n" + std::string(key) + "=v\n");
        char buffer[8];
        GetPrivateProfileStringA("s", key, "", buffer, sizeof buffer, path.c_str());
        EXPECT_STREQ(buffer, "v");
    }
}

// A call that either succeeds without effect or fails, with both error channels expected. The last
// error and errno are compared when ok is FALSE; for a success the two fields are not looked at.
struct ErrorCase {
    const char* name;
    const char* section;
    const char* key;
    const char* value;
    const char* file; // under the test folder, which holds test.ini and a plain file "plain"
    BOOL ok;
    DWORD error; // when not ok
    // The errno value tells apart what the last error merges: a missing folder gives ENOENT and a
    // plain file used as a folder gives ENOTDIR, while both give ERROR_PATH_NOT_FOUND.
    int err;

    friend void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.name; }
};

class WriteResultTest : public ::testing::TestWithParam<ErrorCase> {
protected:
    TempFolder dir;
};

// The result and error codes of Win32, and nothing written or created.
TEST_P(WriteResultTest, GivesWin32sResultAndChangesNothing)
{
    const ErrorCase& c = GetParam();
    initest::WriteBytes(dir / "test.ini", kFixture);
    initest::WriteBytes(dir / "plain", "x");
    // Both channels are cleared because the flush case expects them to be still clear afterwards:
    // it returns FALSE with ERROR_SUCCESS and errno 0, so its result alone does not mean that
    // something went wrong.
    SetLastError(ERROR_SUCCESS);
    errno = 0;
    EXPECT_EQ(WritePrivateProfileStringA(c.section, c.key, c.value, (dir / c.file).c_str()), c.ok);
    if (!c.ok) {
        EXPECT_EQ(GetLastError(), c.error);
        EXPECT_EQ(errno, c.err);
    }
    EXPECT_EQ(initest::FolderEntries(dir.Path()), (Names{"plain", "test.ini"}));
    // Looked up next to the file named by the case, which may be one that does not exist. Even a
    // deletion that finds no file must not leave a lock behind.
    EXPECT_FALSE(initest::Exists(dir / (std::string(c.file) + ".lock")));
    EXPECT_EQ(initest::ReadBytes(dir / "test.ini"), kFixture);
}

// A deletion succeeds when just the file is missing, but fails when its folder is missing or is a
// plain file. A null section with a key fails whether a value is given or not, although the file
// exists. With section, key and value all null the call is a flush and has nothing to change.
INSTANTIATE_TEST_SUITE_P(
    Profile, WriteResultTest,
    ::testing::Values(
        ErrorCase{"KeyWithoutSection", nullptr, "folderList", "v", "test.ini", FALSE, ERROR_FILE_NOT_FOUND, ENOENT},
        ErrorCase{"KeyDeletedWithoutSection", nullptr, "folderList", nullptr, "test.ini", FALSE, ERROR_FILE_NOT_FOUND,
                  ENOENT},
        ErrorCase{"FlushSaysFalseAndTouchesNothing", nullptr, nullptr, nullptr, "test.ini", FALSE, ERROR_SUCCESS, 0},
        ErrorCase{"KeyDeletedInMissingFolder", "s", "k", nullptr, "missing/test.ini", FALSE, ERROR_PATH_NOT_FOUND,
                  ENOENT},
        ErrorCase{"SectionDeletedInMissingFolder", "s", nullptr, nullptr, "missing/test.ini", FALSE,
                  ERROR_PATH_NOT_FOUND, ENOENT},
        ErrorCase{"KeyDeletedUnderAFile", "s", "k", nullptr, "plain/test.ini", FALSE, ERROR_PATH_NOT_FOUND, ENOTDIR},
        ErrorCase{"KeyDeletedFromMissingFile", "s", "k", nullptr, "none.ini", TRUE, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// The call is the same for every case, a plain write of k=v into [s]; only the target path makes
// it fail.
struct FailureCase {
    const char* name;
    const char* file; // under the test folder
    DWORD error;
    int err;

    friend void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }
};

class FailedWriteTest : public ::testing::TestWithParam<FailureCase> {
protected:
    TempFolder dir;
};

// The folder holds a regular file "plain" and a folder "folder.ini" with a
// file in it; writing fails, and every byte and name stays as it was.
TEST_P(FailedWriteTest, ReturnsFalseAndLeavesEverythingAsItWas)
{
    const FailureCase& c = GetParam();
    initest::WriteBytes(dir / "plain", kFixture);
    ASSERT_EQ(mkdir((dir / "folder.ini").c_str(), 0700), 0);
    initest::WriteBytes(dir / "folder.ini/inside", "x");
    // Listed after the setup and before the call, so the comparison shows both added and removed
    // names.
    const Names before = initest::FolderEntries(dir.Path());

    SetLastError(ERROR_SUCCESS);
    errno = 0;
    EXPECT_FALSE(WritePrivateProfileStringA("s", "k", "v", (dir / c.file).c_str()));
    EXPECT_EQ(GetLastError(), c.error);
    EXPECT_EQ(errno, c.err);
    EXPECT_EQ(initest::FolderEntries(dir.Path()), before);
    // A writer that put its temporary file inside the folder standing in the file's place would be
    // caught here.
    EXPECT_EQ(initest::FolderEntries(dir / "folder.ini"), Names{"inside"});
    EXPECT_EQ(initest::ReadBytes(dir / "plain"), kFixture);
}

// Missing folders are not created on the way: "missing/test.ini" fails and "missing" must not
// appear. A folder where the file should be is reported as ERROR_ACCESS_DENIED, with EISDIR
// telling the exact cause.
INSTANTIATE_TEST_SUITE_P(
    Profile, FailedWriteTest,
    ::testing::Values(FailureCase{"FolderThatIsAFile", "plain/test.ini", ERROR_PATH_NOT_FOUND, ENOTDIR},
                      FailureCase{"MissingFolder", "missing/test.ini", ERROR_PATH_NOT_FOUND, ENOENT},
                      FailureCase{"FolderInTheFilesPlace", "folder.ini", ERROR_ACCESS_DENIED, EISDIR}),
    [](const auto& info) { return std::string(info.param.name); });

// A new value for the fixture's folder list and the file expected from it. The values differ in
// length because the text behind the value has to move when the file is rewritten in place.
struct InPlaceCase {
    const char* name;
    const char* value;
    std::string expected;

    friend void PrintTo(const InPlaceCase& c, std::ostream* os) { *os << c.name; }
};

class HardLinkedFileTest : public ::testing::TestWithParam<InPlaceCase> {
protected:
    TempFolder dir;
};

// A new file renamed into place would take over one name and leave the other
// with the old bytes: the file is rewritten where it is instead.
TEST_P(HardLinkedFileTest, BothNamesSeeTheNewBytesAndStayOneFile)
{
    const InPlaceCase& c = GetParam();
    const std::string path = dir / "test.ini";
    ASSERT_EQ(mkdir((dir / "other").c_str(), 0700), 0);
    initest::WriteBytes(path, kFixture, 0640);
    // The second name lies in another folder, so nothing beside test.ini hints at it; the link
    // count is what gives it away.
    ASSERT_EQ(link(path.c_str(), (dir / "other/linked.ini").c_str()), 0);
    const struct stat before = initest::StatOf(path);

    ASSERT_TRUE(WritePrivateProfileStringA("Dudezadez", "folderList", c.value, path.c_str()))
        << "last error " << GetLastError();
    EXPECT_EQ(initest::ReadBytes(path), c.expected);
    EXPECT_EQ(initest::ReadBytes(dir / "other/linked.ini"), c.expected);
    const struct stat after = initest::StatOf(dir / "other/linked.ini");
    // Replacing by rename would have given test.ini a new inode and left linked.ini alone on the
    // old one with a link count of 1. An unchanged inode with a count of 2 rules that out.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_nlink, 2u);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(initest::FolderEntries(dir.Path()), (Names{"other", "test.ini"}));
    EXPECT_EQ(initest::FolderEntries(dir / "other"), Names{"linked.ini"});
}

// "/old;/list;" has 11 bytes and "/n;" has 3, so the file must end 8 bytes earlier than before.
// Without cutting it off there, the last bytes of the old text would remain after the new end.
INSTANTIATE_TEST_SUITE_P(
    Profile, HardLinkedFileTest,
    ::testing::Values(InPlaceCase{"Longer", "/srv/a much longer list;/home/me/Documents;",
                                  Changed("/old;/list;", "/srv/a much longer list;/home/me/Documents;")},
                      InPlaceCase{"Shorter", "/n;", Changed("/old;/list;", "/n;")},
                      InPlaceCase{"SameLength", "/new;/lst;", Changed("/old;/list;", "/new;/lst;")}),
    [](const auto& info) { return std::string(info.param.name); });

// A folder list of some megabytes, between neighbours larger than one read of
// the file each: CRLF and LF, comments, raw bytes, a later duplicate of the
// section, no final newline.
struct LargeFile {
    std::string before;
    std::string value;
    std::string after;

    // Start and expected file are both built here from the same two neighbours, so they can differ
    // in nothing but the value.
    std::string With(const std::string& newValue) const { return before + newValue + after; }
};

const LargeFile& Large()
{
    // Built on first use and kept until the program ends, so the returned reference stays valid
    // and the cases share one copy. Nothing may depend on changing it; the cases work on copies of
    // the value.
    static const LargeFile file = [] {
        LargeFile f;
        for (int i = 0; i < 3000; ++i)
            f.before += "[Before " + std::to_string(i) + "]\r\nkey=value " + std::to_string(i) + "\n; \xff\xfe\r\n";
        // Ends right before the value's first byte, and the text after the value starts with the
        // blank that follows it. Both blanks are thus outside the value and have to survive each
        // change.
        f.before += "[Dudezadez]\r\n  FolderList = ";
        // An entry has 32 fixed bytes and one to five digits, which makes 3,688,890 bytes in all.
        // No buffer of a fixed moderate size can hold the value at once.
        for (int i = 0; i < 100000; ++i)
            f.value += "/home/user/projects/folder " + std::to_string(i) + "/sub;";
        f.after = " \r\nafter=1\r\n";
        for (int i = 0; i < 3000; ++i)
            f.after += "[After " + std::to_string(i) + "]\nkey=\x01value\r\n";
        // A later section of the same name and key: a search that ran on past the first section
        // would find or change this one.
        f.after += "[dudezadez]\r\nfolderList=/duplicate;";
        return f;
    }();
    return file;
}

// Where two long texts part: a failure message without megabytes in it.
std::string Difference(const std::string& actual, const std::string& expected)
{
    if (actual == expected)
        return {};
    // The form of mismatch with four iterators stops at the end of the shorter text. For "ab" and
    // "abc" it gives 2, and substr(2) on "ab" is then an empty string rather than an exception, as
    // a position equal to the size is allowed.
    const std::size_t at = std::size_t(
        std::mismatch(actual.begin(), actual.end(), expected.begin(), expected.end()).first - actual.begin());
    return "sizes " + std::to_string(actual.size()) + " and " + std::to_string(expected.size())
           + ", first difference at " + std::to_string(at) + ": \"" + actual.substr(at, 40) + "\" instead of \""
           + expected.substr(at, 40) + "\"";
}

struct LargeValueCase {
    const char* name;
    // A plain function pointer, which the lambdas in the table convert to because they capture
    // nothing. It takes the value by copy, so the shared large file is not touched.
    std::string (*change)(std::string value);
    bool linked; // a second hard link: rewritten in place

    friend void PrintTo(const LargeValueCase& c, std::ostream* os) { *os << c.name; }
};

class LargeValueTest : public ::testing::TestWithParam<LargeValueCase> {
protected:
    TempFolder dir;
};

// Only the value's bytes change, however far the rest reaches on either side;
// a value given again as it is leaves the very file alone.
TEST_P(LargeValueTest, ChangesOnlyTheValueAndNothingWhenItIsTheSame)
{
    const LargeValueCase& c = GetParam();
    const std::string path = dir / "large.ini";
    initest::WriteBytes(path, Large().With(Large().value));
    // The link has to exist before the call, as it decides how the writer works; it also precedes
    // the stat below, because adding a link changes the file's metadata.
    if (c.linked) {
        ASSERT_EQ(link(path.c_str(), (dir / "linked.ini").c_str()), 0);
    }
    const struct stat before = initest::StatOf(path);
    const std::string value = c.change(Large().value);

    // Section and key are given in another letter case than in the file. The comparison below then
    // also shows that the file's own spelling is kept.
    ASSERT_TRUE(WritePrivateProfileStringA("dudezadez", "folderlist", value.c_str(), path.c_str()))
        << "last error " << GetLastError();
    EXPECT_EQ(Difference(initest::ReadBytes(path), Large().With(value)), "");
    if (c.linked) {
        EXPECT_EQ(Difference(initest::ReadBytes(dir / "linked.ini"), Large().With(value)), "");
    }
    // The same inode and a modification time equal to the nanosecond show that the file was
    // neither replaced nor written over with identical bytes. This applies with and without a
    // second link.
    if (value == Large().value) {
        const struct stat after = initest::StatOf(path);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
        EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    }
    EXPECT_EQ(initest::FolderEntries(dir.Path()), c.linked ? (Names{"large.ini", "linked.ini"}) : Names{"large.ini"});
}

// The shorter value is cut after the first ';' at or beyond its middle, so it still ends with a
// whole entry and is about half as long. The cases of equal length differ in a single byte at one
// end of the value, where a comparison that skips or stops early would wrongly report no change.
INSTANTIATE_TEST_SUITE_P(
    Profile, LargeValueTest,
    ::testing::Values(LargeValueCase{"Longer", [](std::string v) { return v + "/one more;"; }, false},
                      LargeValueCase{"Shorter",
                                     [](std::string v) { return v.substr(0, v.find(';', v.size() / 2) + 1); }, false},
                      LargeValueCase{"SameLengthFirstByteDiffers",
                                     [](std::string v) {
                                         // Replaces the leading '/', so old and new value differ
                                         // at offset 0 and agree everywhere else.
                                         v.front() = '~';
                                         return v;
                                     },
                                     false},
                      LargeValueCase{"SameLengthLastByteDiffers",
                                     [](std::string v) {
                                         // Replaces the final ';'. More than three million equal
                                         // bytes come before it, so the comparison has to reach
                                         // the very last one.
                                         v.back() = ':';
                                         return v;
                                     },
                                     false},
                      LargeValueCase{"Unchanged", [](std::string v) { return v; }, false},
                      LargeValueCase{"LongerInPlace", [](std::string v) { return v + "/one more;"; }, true},
                      LargeValueCase{"SameLengthInPlace",
                                     [](std::string v) {
                                         v.front() = '~';
                                         return v;
                                     },
                                     true},
                      LargeValueCase{"UnchangedInPlace", [](std::string v) { return v; }, true}),
    [](const auto& info) { return std::string(info.param.name); });

// Permissions of the folder and the file, and whether a write by an unprivileged user gets
// through. Without rootsFile the file belongs to the user who writes.
struct UnprivilegedCase {
    const char* name;
    mode_t folderMode;
    mode_t fileMode; // 0: no file
    bool lockFile;   // a lock file is there already
    bool written;    // else refused with ERROR_ACCESS_DENIED and EACCES
    bool rootsFile;  // the file is root's while nobody writes it

    friend void PrintTo(const UnprivilegedCase& c, std::ostream* os) { *os << c.name; }
};

class UnprivilegedWriteTest : public ::testing::TestWithParam<UnprivilegedCase> {
protected:
    TempFolder dir;
};

// Without root's right to ignore modes (as nobody when the tests run as root).
// A file that may be written is written, in place where no new file can take
// its place or keep its owner; its inode, owner and mode stay, and nothing is
// added beside it. What may not be written is refused and stays as it was.
TEST_P(UnprivilegedWriteTest, WritesWhatItMayAndNothingElse)
{
    const UnprivilegedCase& c = GetParam();
    // Giving a file to another owner takes privileges. Without them the file would belong to the
    // tester, and the case would not test what its name says.
    if (c.rootsFile && geteuid() != 0)
        GTEST_SKIP() << "only root can make a file of another owner for this case";
    // Opens the outer folder for others to pass through; otherwise the unprivileged user could not
    // reach the settings folder, whatever its own mode is.
    ASSERT_EQ(chmod(dir.Path().c_str(), 0755), 0);
    const std::string folder = dir / "settings";
    const std::string path = folder + "/test.ini";
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    if (c.fileMode != 0) {
        initest::WriteBytes(path, kFixture);
        // Set explicitly because the umask would cut the mode given at creation: under 022, 0666
        // would become 0644 and another user could no longer write the file.
        ASSERT_EQ(chmod(path.c_str(), c.fileMode), 0);
        if (!c.rootsFile && geteuid() == 0) {
            ASSERT_EQ(chown(path.c_str(), initest::kNobody, initest::kNobody), 0);
        }
    }
    if (c.lockFile)
        initest::WriteBytes(path + ".lock", "", 0666);
    // Comes after the files are in place: a folder of mode 0555 would stop a tester who is not
    // root from creating them.
    ASSERT_EQ(chmod(folder.c_str(), c.folderMode), 0);
    // Without a file the folder stands in, so that StatOf has something to look at; that result is
    // not used, since the test returns before the comparisons.
    const struct stat before = initest::StatOf(c.fileMode != 0 ? path : folder);
    const Names entries = initest::FolderEntries(folder);

    // Changing the user affects a whole process, so it happens in a child. The parent keeps its
    // rights and can inspect the folder afterwards; what the child finds comes back through the
    // report.
    INITEST_EXPECT_CHILD_REPORT(initest::RunCheckedInChild([&](initest::Report& report) {
        if (!initest::BecomeUnprivileged())
            return report.Skip(std::string("cannot become nobody: ") + std::strerror(errno));
        // The bit 0002 lets others create files: it is set in 0777 and clear in 0555. If the
        // actual ability differs from the mode, the expectations would not hold for this user, so
        // the case is skipped instead of failed.
        if (initest::CanCreateIn(folder) != ((c.folderMode & 0002) != 0))
            return report.Skip("this user is not held back by the folder's mode");
        // Cleared after the helper calls above, which may set errno themselves.
        errno = 0;
        const BOOL ok = WritePrivateProfileStringA("Dudezadez", "folderList", "/new;", path.c_str());
        report.Check(ok == (c.written ? TRUE : FALSE), "unexpected result " + std::to_string(ok));
        if (!c.written) {
            report.Check(GetLastError() == ERROR_ACCESS_DENIED, "last error " + std::to_string(GetLastError()));
            report.Check(errno == EACCES, std::string("errno ") + std::strerror(errno));
        }
    }));

    EXPECT_EQ(initest::FolderEntries(folder), entries);
    // With no file before, the equal folder listings already prove that none was created.
    if (c.fileMode == 0)
        return;
    EXPECT_EQ(initest::ReadBytes(path), c.written ? Changed("/old;/list;", "/new;") : kFixture);
    const struct stat after = initest::StatOf(path);
    // The inode must stay even where the folder would allow a new file. A file renamed into place
    // by the unprivileged user would belong to that user, and root's file would lose its owner.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);
    EXPECT_EQ(after.st_mode, before.st_mode);
}

// The folder's mode alone does not grant a write: a file of mode 0444 in a folder of mode 0777
// could be replaced by rename, yet the call must be refused. The other way round, a writable file
// in a read-only folder is written although neither a temporary nor a lock file can be created
// beside it.
INSTANTIATE_TEST_SUITE_P(
    Profile, UnprivilegedWriteTest,
    ::testing::Values(UnprivilegedCase{"FileWritableInReadOnlyFolder", 0555, 0666, false, true, false},
                      UnprivilegedCase{"LockFileAlreadyThere", 0555, 0666, true, true, false},
                      UnprivilegedCase{"OtherOwnersFileInOpenFolder", 0777, 0666, false, true, true},
                      UnprivilegedCase{"ReadOnlyFileInReadOnlyFolder", 0555, 0444, false, false, false},
                      UnprivilegedCase{"ReadOnlyFileInOpenFolder", 0777, 0444, false, false, false},
                      UnprivilegedCase{"NoFileInReadOnlyFolder", 0555, 0, false, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Random files of many shapes and random changes: afterwards the reader sees
// exactly the change and nothing else, so reader and writer agree on what is
// a section, a key and a value.
TEST_F(ProfileWriteFileTest, ReaderSeesExactlyWhatTheWriterChanged)
{
    // Shapes where reader and writer could easily disagree: headers with blanks or text behind
    // them, keys on a header's line, a header without its ']', empty key names, a lone CR inside a
    // line, and NUL bytes, for which two entries need the s suffix.
    const std::vector<std::string> lines{"[s]",
                                         "  [ S ]  ",
                                         "[t]",
                                         "[Dudezadez]",
                                         "[dudezadez] junk",
                                         "k=1",
                                         " K = 2 ",
                                         "k='3'",
                                         "folderList=/a;",
                                         "FOLDERLIST = \"/b;\"",
                                         "x=",
                                         ";k=comment",
                                         "k",
                                         "",
                                         "  ",
                                         "junk [ = ]",
                                         "=empty name",
                                         "\xff\xfe=\x01",
                                         "[k=v",
                                         "[s]] x",
                                         "k=a\rx=b",
                                         "x=a\0b"s,
                                         "[s] k=4",
                                         "[t]x=5",
                                         " = 6",
                                         "\0=7"s,
                                         "\vk\f=\f8"};
    const std::vector<const char*> sections{"s", "t", "dudezadez", "new", ""};
    const std::vector<const char*> keys{"k", "folderlist", "x", "new", ";k", "[k", ""};
    const std::vector<const char*> values{"v", "", "/a;/b;", "x=y", "\xe6\x96\x87", "a]b"};
    const std::string path = dir / "random.ini";
    // The fixed seed makes each run use the same files. The sequence of mt19937 is set by the C++
    // standard, and the plain remainder in pick keeps it so; the results of
    // uniform_int_distribution may differ between libraries.
    std::mt19937 random(99);
    auto pick = [&](std::size_t n) { return std::size_t(random() % n); };

    // A null section makes the reader list the section names, each ended by a NUL. The loop steps
    // over a name and its NUL at a time: for "s" and "t" at goes 0, 2, 4 and stops.
    auto sectionList = [&] {
        char buffer[1024];
        const DWORD n = GetPrivateProfileStringA(nullptr, nullptr, "", buffer, sizeof buffer, path.c_str());
        Names names;
        for (DWORD at = 0; at < n; at += DWORD(names.back().size()) + 1)
            names.emplace_back(buffer + at);
        return names;
    };
    auto snapshot = [&] {
        std::map<std::pair<std::string, std::string>, std::string> seen;
        for (const char* section : sections) {
            for (const char* key : keys) {
                char buffer[64];
                GetPrivateProfileStringA(section, key, "<none>", buffer, sizeof buffer, path.c_str());
                seen[{section, key}] = buffer;
            }
        }
        return seen;
    };

    for (int round = 0; round < 150; ++round) {
        std::string file;
        const std::size_t count = pick(12);
        for (std::size_t i = 0; i < count; ++i)
            file += lines[pick(lines.size())] + (pick(3) == 0 ? "\r\n" : "\n");
        if (pick(3) == 0 && !file.empty())
            file.pop_back(); // no final newline (or a stray CR)
        initest::WriteBytes(path, file);

        const char* section = sections[pick(sections.size())];
        // 0 and 1 write a value, 2 deletes a key and 3 deletes a section, so half of the rounds
        // write on average.
        const std::size_t op = pick(4);
        const char* key = op == 3 ? nullptr : keys[pick(keys.size())];
        const char* value = op >= 2 ? nullptr : values[pick(values.size())];

        // Taken before the call and then edited into what the reader should see after it.
        auto expected = snapshot();
        // A deleted section's name leaves the list once, where it was first.
        // Its keys are gone, unless a later section of that name shows
        // through: then they are that section's, whatever they are.
        Names expectedList = sectionList();
        // The list carries the file's spelling of the names, such as "S" or "Dudezadez", while
        // section comes from the fixed list, so the comparison ignores case.
        const auto named = [&](const std::string& name) { return strcasecmp(name.c_str(), section) == 0; };
        const auto first = std::find_if(expectedList.begin(), expectedList.end(), named);
        // Has to be counted before the erase below: afterwards the list is one name shorter, and
        // two sections of the name would look like one.
        const bool showsThrough = key == nullptr && std::count_if(expectedList.begin(), expectedList.end(), named) > 1;
        if (key == nullptr && first != expectedList.end())
            expectedList.erase(first);
        // A key like "[k" given a value with ']' would write a header.
        const bool refused = key != nullptr && key[0] == '[' && value != nullptr && std::strchr(value, ']');
        // Section and key names in the map come from the same two lists as the arguments, so an
        // exact comparison is enough here. A refused write skips every entry, which makes the old
        // snapshot the expected one.
        for (auto& [name, text] : expected) {
            if (name.first != section || refused)
                continue;
            if (key == nullptr)
                text = "<none>";
            else if (name.second == key)
                text = value ? value : "<none>";
        }
        ASSERT_EQ(WritePrivateProfileStringA(section, key, value, path.c_str()), refused ? FALSE : TRUE);
        auto now = snapshot();
        // What a later section of the same name holds is not worked out here, so that section's
        // entries are dropped from both maps. The other sections are still compared in full.
        if (showsThrough) {
            const auto ofTheSection = [&](const auto& entry) { return entry.first.first == section; };
            std::erase_if(now, ofTheSection);
            std::erase_if(expected, ofTheSection);
        }
        // Shows the round and the file's text, which with the fixed seed is enough to repeat the
        // failure.
        ASSERT_EQ(now, expected) << "round " << round << ", file:\n" << file;
        // The list of names is compared for deletions alone, since a write may add a section and
        // the expected list does not account for that.
        if (key == nullptr) {
            ASSERT_EQ(sectionList(), expectedList) << "round " << round << ", file:\n" << file;
        }
    }
}

} // namespace
