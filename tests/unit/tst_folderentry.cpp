// The rules every editor of the list applies to a folder before storing it.

#include "FolderEntry.h"

#include <gtest/gtest.h>

namespace {

// One normalizing call: the path as given, the folder a relative path starts from, and the entry
// expected. Google Test finds PrintTo through the argument's type, and PrintToString escapes odd
// bytes, so a failing case such as \xff\xfe can still be read.
struct NormalCase {
    const char* path;
    const char* folder;
    const char* entry;
    friend void PrintTo(const NormalCase& c, std::ostream* os) { *os << ::testing::PrintToString(c.path); }
};

class NormalizeTest : public ::testing::TestWithParam<NormalCase> {};

TEST_P(NormalizeTest, GivesTheAbsolutePathWithoutDotsOrExtraSlashes)
{
    EXPECT_EQ(NormalizeFolderPath(GetParam().path, GetParam().folder), GetParam().entry);
}

// A relative path is put after the folder; then empty and "." parts drop out and ".." takes away
// the part before it. "../bob//photos/" from "/home/ann" loses "ann" and gives "/home/bob/photos".
// At the root ".." has nothing to take away, so "../../../.." gives "/". "..." and "..data" are
// ordinary names.
INSTANTIATE_TEST_SUITE_P(
    Paths, NormalizeTest,
    ::testing::Values(NormalCase{"/srv/data", "/home/ann", "/srv/data"},
                      NormalCase{"docs", "/home/ann", "/home/ann/docs"},
                      NormalCase{"./docs/", "/home/ann", "/home/ann/docs"},
                      NormalCase{"../bob//photos/", "/home/ann", "/home/bob/photos"},
                      NormalCase{"/srv/./a/../b", "/", "/srv/b"}, NormalCase{"//srv///data//", "/", "/srv/data"},
                      NormalCase{"/..", "/home", "/"}, NormalCase{"../../../..", "/home/ann", "/"},
                      NormalCase{".", "/home/ann", "/home/ann"}, NormalCase{"", "/home/ann", "/home/ann"},
                      NormalCase{"...", "/home", "/home/..."}, NormalCase{"..data", "/srv", "/srv/..data"},
                      NormalCase{"-dash", "/srv", "/srv/-dash"}, NormalCase{"\xff\xfe", "/srv", "/srv/\xff\xfe"},
                      NormalCase{"文件夹/子", "/home/ann", "/home/ann/文件夹/子"}));

struct StorableCase {
    const char* path;
    bool storable;
    friend void PrintTo(const StorableCase& c, std::ostream* os) { *os << ::testing::PrintToString(c.path); }
};

class StorableTest : public ::testing::TestWithParam<StorableCase> {};

TEST_P(StorableTest, RefusesWhatTheValueCannotHold)
{
    EXPECT_EQ(IsStorableFolder(GetParam().path), GetParam().storable) << GetParam().path;
}

// The list is stored as one line with a semicolon after each entry, so a semicolon or a control
// character, DEL (0x7f) included, is refused, as is the empty path. Blanks and bytes that are not
// valid UTF-8 do no harm to that format and are accepted.
INSTANTIATE_TEST_SUITE_P(Names, StorableTest,
                         ::testing::Values(StorableCase{"/srv/data", true}, StorableCase{"/srv/with space", true},
                                           StorableCase{"/srv/\xff\xfe", true}, StorableCase{"/srv/a;b", false},
                                           StorableCase{"/srv/a\nb", false}, StorableCase{"/srv/a\rb", false},
                                           StorableCase{"/srv/a\tb", false}, StorableCase{"/srv/a\x7f", false},
                                           StorableCase{"", false}));

TEST(FolderEntryTest, OnlyTheRootIsTheWholeFileSystem)
{
    EXPECT_TRUE(IsFileSystemRoot("/"));
    EXPECT_FALSE(IsFileSystemRoot("/srv"));
    EXPECT_FALSE(IsFileSystemRoot("/media/usb"));
}

TEST(FolderEntryTest, RefusalsNameTheFolderInBothLanguagesWithControlsShownAsQuestionMarks)
{
    // The path holds both kinds of refused character: the semicolon is shown as it is, the line
    // break as "?", which keeps the message on one line.
    const std::string path = "/srv/a;b\nc";
    EXPECT_EQ(UnstorableFolderMessage(path),
              "不能保护这个文件夹：它的名称含有分号（;）或控制字符，保存后会被拆成别的文件夹 (/srv/a;b?c)");
    EXPECT_EQ(UnstorableFolderMessageInEnglish(path),
              "cannot protect this folder: its name holds a semicolon (;) or a control character, "
              "and would be split into other folders when saved (/srv/a;b?c)");
}

} // namespace
