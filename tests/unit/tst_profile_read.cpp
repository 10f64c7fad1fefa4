// GetPrivateProfileStringA on real files.

#include "IniTestSupport.h"
#include "windows.h"

#include <random>
#include <sys/resource.h>

namespace {

using namespace std::string_literals;
using initest::TempDir;
using initest::WindirTest;

class ProfileReadFileTest : public WindirTest {};

struct ReadCase {
    const char* name;
    std::string file;
    const char* section; // null: list the sections
    const char* key;     // null: list the keys
    const char* fallback;
    DWORD size;
    DWORD returned;
    std::string text; // the bytes expected in the buffer, NULs included

    friend void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }
};

class ProfileReadTest : public ::testing::TestWithParam<ReadCase> {
protected:
    TempDir dir;
};

TEST_P(ProfileReadTest, CopiesWhatWin32Would)
{
    const ReadCase& c = GetParam();
    const std::string path = dir / "test.ini";
    initest::WriteBytes(path, c.file);
    // Bytes past what the call should write must stay as they were.
    std::string buffer(c.size + 8, '#');
    const DWORD n = GetPrivateProfileStringA(c.section, c.key, c.fallback, buffer.data(), c.size, path.c_str());
    EXPECT_EQ(n, c.returned);
    EXPECT_EQ(buffer.substr(0, c.text.size()), c.text);
    EXPECT_EQ(buffer.substr(c.size), std::string(8, '#'));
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
        ReadCase{"CommentIsNotAKey", "[s]\n;k=1\n  ;k=2\n", "s", ";k", "d", 64, 1, "d\0"s},
        ReadCase{"LineWithoutEqualsIsNotAKey", "[s]\nk\n", "s", "k", "d", 64, 1, "d\0"s},
        ReadCase{"HighBytesMatchExactly", "[\xb1\xa3]\n\xbb\xa4=\xff\xfe\x01\n", "\xb1\xa3", "\xbb\xa4", "d", 64, 3, "\xff\xfe\x01\0"s},
        ReadCase{"HighBytesAreNotCaseFolded", "[\xc1]\nk=v\n", "\xe1", "k", "d", 64, 1, "d\0"s},
        ReadCase{"NulInsideValue", "[s]\nk=a\0b\nj=2\n"s, "s", "k", "d", 64, 3, "a\0b\0"s},
        ReadCase{"LineAfterNulStillRead", "[s]\nk=a\0b\nj=2\n"s, "s", "j", "d", 64, 1, "2\0"s},
        ReadCase{"NulInSectionNameNeverMatches", "[s\0x]\nk=v\n"s, "s", "k", "d", 64, 1, "d\0"s},
        // Truncation: nSize - 1 bytes and a NUL, and nSize - 1 returned.
        ReadCase{"ValueThatJustFits", "[s]\nk=abcdef\n", "s", "k", "d", 7, 6, "abcdef\0"s},
        ReadCase{"ValueCut", "[s]\nk=abcdef\n", "s", "k", "d", 6, 5, "abcde\0"s},
        ReadCase{"QuotedValueCut", "[s]\nk=\"abcdef\"\n", "s", "k", "d", 4, 3, "abc\0"s},
        ReadCase{"ValueCutToNothing", "[s]\nk=abc\n", "s", "k", "d", 1, 0, "\0"s},
        // The default: trailing blanks go, leading ones stay, cut like a value.
        ReadCase{"DefaultForMissingKey", "[s]\nj=1\n", "s", "k", "  def \t ", 64, 5, "  def\0"s},
        ReadCase{"DefaultCut", "[s]\n", "s", "k", "default", 4, 3, "def\0"s},
        ReadCase{"NullDefaultIsEmpty", "", "s", "k", nullptr, 64, 0, "\0"s},
        // Lists: each name once (the first spelling) and a final extra NUL.
        ReadCase{"KeysOfFirstSection", kLists, "s", nullptr, "d", 64, 4, "a\0B\0\0"s},
        ReadCase{"SectionNames", kLists, nullptr, "ignored", "d", 64, 4, "s\0t\0\0"s},
        ReadCase{"ListThatJustFits", kLists, nullptr, nullptr, "d", 5, 4, "s\0t\0\0"s},
        ReadCase{"ListCut", kLists, nullptr, nullptr, "d", 4, 2, "s\0\0\0"s},
        ReadCase{"ListCutInsideName", "[abc]\n", nullptr, nullptr, "d", 4, 2, "ab\0\0"s},
        ReadCase{"KeysOfMissingSection", kLists, "x", nullptr, "d", 64, 0, "\0\0"s}),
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

// Bytes this process has had from read(), as the kernel counts them.
std::uint64_t BytesRead()
{
    const std::string io = initest::ReadBytes("/proc/self/io");
    const std::size_t at = io.find("rchar:");
    return at == std::string::npos ? 0 : std::stoull(io.substr(at + 6));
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
        std::uint64_t before = BytesRead();
        GetPrivateProfileStringA("s", "key", "", buffer, sizeof buffer, path.c_str());
        const std::uint64_t early = BytesRead() - before;
        report.Check(std::string(buffer) == "value", "value read: " + std::string(buffer));
        report.Check(early < (1u << 20), std::to_string(early) + " bytes read for a value in the first kilobyte");

        before = BytesRead();
        GetPrivateProfileStringA("t", "last", "", buffer, sizeof buffer, path.c_str());
        const std::uint64_t late = BytesRead() - before;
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
