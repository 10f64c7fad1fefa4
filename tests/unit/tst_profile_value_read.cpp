// ReadProfileValue: a value of a profile file, and whether the file could be
// read and holds NUL bytes, from one read of it.

#include "IniTestSupport.h"
#include "ProfileValueRead.h"
#include "windows.h"

#include <sys/file.h>
#include <thread>

namespace {

using namespace std::string_literals;
using initest::WindirTest;
using testsupport::TempFolder;

// What GetPrivateProfileStringA gives with a buffer larger than any value
// of the file: the value ReadProfileValue must agree with.
std::string ValueAsTheProfileFunctionsGiveIt(const std::string& path, const char* section, const char* key,
                                             std::size_t fileSize)
{
    std::string buffer(fileSize * 2 + 16, '\0');
    const DWORD n = GetPrivateProfileStringA(section, key, "", buffer.data(), DWORD(buffer.size()), path.c_str());
    buffer.resize(n);
    return buffer;
}

std::string LongLines(std::size_t bytes)
{
    std::string lines;
    while (lines.size() < bytes)
        lines += "filler=" + std::string(100, 'x') + "\n";
    return lines;
}

std::u16string Repeated(char16_t c, std::size_t count) { return std::u16string(count, c); }

std::string Utf8Repeated(const std::string& character, std::size_t count)
{
    std::string text;
    for (std::size_t i = 0; i < count; ++i)
        text += character;
    return text;
}

struct ContentCase {
    const char* name;
    std::string file;
    const char* section;
    const char* key;
    bool found;
    std::string value;
    bool holdsNul;

    friend void PrintTo(const ContentCase& c, std::ostream* os) { *os << c.name; }
};

class ProfileValueContentTest : public ::testing::TestWithParam<ContentCase> {
protected:
    TempFolder dir;
};

TEST_P(ProfileValueContentTest, GivesTheValueTheProfileFunctionsGiveAndWhatTheReadSaw)
{
    const ContentCase& c = GetParam();
    const std::string path = dir / "test.ini";
    initest::WriteBytes(path, c.file);

    const std::uint64_t before = initest::BytesRead();
    const win32::ProfileValue read = win32::ReadProfileValue(path, c.section, c.key);
    const std::uint64_t bytesRead = initest::BytesRead() - before;
    EXPECT_EQ(read.error, 0);
    EXPECT_EQ(read.found, c.found);
    EXPECT_EQ(initest::Printable(read.value), initest::Printable(c.value));
    EXPECT_EQ(read.holdsNul, c.holdsNul);
    // Read once (the counter's own reading of its file is the slack).
    if (before != 0) {
        EXPECT_LE(bytesRead, c.file.size() + 4096);
    }
    if (c.found) {
        EXPECT_EQ(initest::Printable(read.value),
                  initest::Printable(ValueAsTheProfileFunctionsGiveIt(path, c.section, c.key, c.file.size())));
    }
}

INSTANTIATE_TEST_SUITE_P(
    ProfileValue, ProfileValueContentTest,
    ::testing::Values(ContentCase{"ValueFound", "[s]\nk=v\n", "s", "k", true, "v", false},
                      ContentCase{"NamesAskedWithBlanksAndInAnotherCase", "[Section]\r\n folderList = /a; /b c; \r\n",
                                  " SECTION\t", "FOLDERLIST ", true, "/a; /b c;", false},
                      ContentCase{"EnclosingQuotesTakenOff", "[s]\nk= \"a b\" \n", "s", "k", true, "a b", false},
                      ContentCase{"LeadingQuoteWithoutItsPairKept", "[s]\nk='ab\n", "s", "k", true, "'ab", false},
                      ContentCase{"LoneQuoteKept", "[s]\nk=\"\n", "s", "k", true, "\"", false},
                      ContentCase{"EmptyValueIsFound", "[s]\nk=\n", "s", "k", true, "", false},
                      ContentCase{"KeyThatABracketCouldStillUnmake", "[s]\n[k=v\n", "s", "[k", true, "v", false},
                      ContentCase{"FirstSectionOfTheNameOnly", "[s]\nj=1\n[S]\nk=2\n", "s", "k", false, "", false},
                      ContentCase{"MissingKey", "[s]\nj=1\n", "s", "k", false, "", false},
                      ContentCase{"MissingSection", "[t]\nk=1\n", "s", "k", false, "", false},
                      ContentCase{"EmptyFile", "", "s", "k", false, "", false},
                      ContentCase{"NulBeforeTheValue", "[s]\nj=a\0b\nk=v\n"s, "s", "k", true, "v", true},
                      ContentCase{"NulInsideTheValueEndsIt", "[s]\nk=a\0b\n"s, "s", "k", true, "a", true},
                      ContentCase{"NulAfterTheValue", "[s]\nk=v\nj=1\n\0\n"s, "s", "k", true, "v", true},
                      // After the first piece the file is read in: the rest of the file is
                      // read for it although the value is known.
                      ContentCase{"NulFarAfterTheValue", "[s]\nk=v\n" + LongLines(300000) + "\0"s, "s", "k", true, "v",
                                  true},
                      ContentCase{"NulInAFileWithoutTheKey", "[s]\n\0\n"s, "s", "k", false, "", true},
                      ContentCase{"Utf8ByteOrderMarkSkipped", "\xEF\xBB\xBF[s]\nk=v\n", "s", "k", true, "v", false},
                      // The bytes of a UTF-16 file hold NULs; its value comes back as UTF-8.
                      ContentCase{"Utf16File", initest::Utf16File(u"[s]\r\nk=文件\r\n"), "s", "k", true, "文件", true},
                      // Three bytes of UTF-8 for each two of the file: a value longer
                      // than the file it is in.
                      ContentCase{"Utf16ValueLongerInUtf8ThanTheFile",
                                  initest::Utf16File(u"[s]\nk=" + Repeated(u'文', 100000) + u"\n", true), "s", "k",
                                  true, Utf8Repeated("文", 100000), true}),
    [](const auto& info) { return std::string(info.param.name); });

// What can stand at the file's place instead of a readable file. Each is
// tried in a child, as nobody where the case needs it, so that a read that
// hangs (on a pipe nobody writes) fails instead.
struct PlaceCase {
    const char* name;
    int error;
    bool unprivileged = false;

    friend void PrintTo(const PlaceCase& c, std::ostream* os) { *os << c.name; }
};

class ProfileValuePlaceTest : public ::testing::TestWithParam<PlaceCase> {
protected:
    TempFolder dir;
};

TEST_P(ProfileValuePlaceTest, ReportsTheErrorAndNoValue)
{
    const PlaceCase& c = GetParam();
    ASSERT_EQ(chmod(dir.Path().c_str(), 0755), 0);
    const std::string content = "[s]\nk=v\0\n"s;
    std::string path = dir / "test.ini";
    switch (c.error) {
    case ENOENT: path = dir / "no folder/test.ini"; break;
    case ENOTDIR:
        initest::WriteBytes(dir / "file", content);
        path = dir / "file/test.ini";
        break;
    case EISDIR: ASSERT_EQ(mkdir(path.c_str(), 0700), 0); break;
    case EACCES:
        if (c.unprivileged)
            initest::WriteBytes(path, content, 0600);
        else
            ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
        break;
    case EINVAL:
        initest::WriteBytes(path, content);
        path += "\0.bak"s;
        break;
    }
    INITEST_EXPECT_CHILD_REPORT(initest::RunCheckedInChild([&](initest::Report& report) {
        if (c.unprivileged && !initest::BecomeUnprivileged())
            return report.Skip(std::string("cannot become nobody: ") + std::strerror(errno));
        if (c.unprivileged && access(path.c_str(), R_OK) == 0)
            return report.Skip("this user reads files whatever their mode");
        const win32::ProfileValue read = win32::ReadProfileValue(path, "s", "k");
        report.Check(read.error == c.error, "error " + std::to_string(read.error) + " " + std::strerror(read.error));
        report.Check(!read.found && read.value.empty(), "value found: " + read.value);
        report.Check(!read.holdsNul, "NUL bytes seen");
    }));
}

INSTANTIATE_TEST_SUITE_P(ProfileValue, ProfileValuePlaceTest,
                         ::testing::Values(PlaceCase{"NoFile", ENOENT}, PlaceCase{"AFileWhereAFolderShouldBe", ENOTDIR},
                                           PlaceCase{"AFolder", EISDIR}, PlaceCase{"APipe", EACCES},
                                           PlaceCase{"NotReadableByTheUser", EACCES, true},
                                           PlaceCase{"NameThatANulWouldCutShort", EINVAL}),
                         [](const auto& info) { return std::string(info.param.name); });

class ProfileValueFileTest : public WindirTest {};

TEST_F(ProfileValueFileTest, BareFileNameIsInTheWindowsDirectory)
{
    initest::WriteBytes(dir / "bare.ini", "[s]\nk=found\n");
    const win32::ProfileValue read = win32::ReadProfileValue("bare.ini", "s", "k");
    EXPECT_EQ(read.error, 0);
    EXPECT_EQ(read.value, "found");
}

// The memory the caller gives for a long value, as it gives it.
struct GivenMemory {
    static inline int calls = 0;
    static inline std::size_t asked = 0;
    static inline const char* data = nullptr;

    static std::string Make(std::size_t size)
    {
        ++calls;
        asked = size;
        std::string memory(size, '\0');
        data = memory.data();
        return memory;
    }
};

// A list of a few megabytes before other lines: the value comes back in the
// memory given for it, asked for once, and the file is read once, to its end.
TEST_F(ProfileValueFileTest, LongValueComesInTheGivenMemoryFromOneRead)
{
    std::string value;
    for (int i = 0; value.size() < (3500u << 10); ++i)
        value += "/home/user/projects/folder number " + std::to_string(i) + ";";
    const std::string file = "[Dudezadez]\nfolderList=" + value + "\n" + LongLines(100000);
    const std::string path = dir / "long.ini";
    initest::WriteBytes(path, file);

    const std::uint64_t before = initest::BytesRead();
    const win32::ProfileValue read = win32::ReadProfileValue(path, "Dudezadez", "folderList", GivenMemory::Make);
    const std::uint64_t bytesRead = initest::BytesRead() - before;

    EXPECT_EQ(read.error, 0);
    ASSERT_TRUE(read.found);
    EXPECT_TRUE(read.value == value) << "value of " << read.value.size() << " bytes";
    EXPECT_FALSE(read.holdsNul);
    EXPECT_EQ(GivenMemory::calls, 1);
    EXPECT_GE(GivenMemory::asked, value.size());
    EXPECT_EQ(static_cast<const void*>(read.value.data()), static_cast<const void*>(GivenMemory::data))
        << "the value was copied out of the memory given for it";
    if (before != 0) {
        EXPECT_GE(bytesRead, file.size());
        EXPECT_LT(bytesRead, file.size() + file.size() / 2);
    }
}

// A writer rewriting the file in place holds its lock: the read waits for
// it and then gets the new value whole, however much longer it is than the
// file the read first opened.
TEST_F(ProfileValueFileTest, ValueRewrittenWhileTheReadWaitsComesWhole)
{
    const std::string path = dir / "rewritten.ini";
    initest::WriteBytes(path, "[s]\nk=short\n");
    const int writer = open(path.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    ASSERT_EQ(flock(writer, LOCK_EX), 0);

    win32::ProfileValue read;
    std::thread reader([&] { read = win32::ReadProfileValue(path, "s", "k"); });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const std::string longer(200000, 'L');
    const std::string rewritten = "[s]\nk=" + longer + "\n";
    EXPECT_EQ(pwrite(writer, rewritten.data(), rewritten.size(), 0), ssize_t(rewritten.size()));
    flock(writer, LOCK_UN);
    reader.join();
    close(writer);

    EXPECT_EQ(read.error, 0);
    EXPECT_TRUE(read.found);
    EXPECT_TRUE(read.value == longer) << "value of " << read.value.size() << " bytes";
}

} // namespace
