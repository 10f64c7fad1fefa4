// ReadProfileValue and ReadProfileValues: a value, or the values of several
// keys, of a profile file, and whether the file could be read and holds NUL
// bytes, from one read of it.

#include "IniTestSupport.h"
#include "ProfileValueRead.h"
#include "windows.h"

#include <optional>
#include <set>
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

// The same, or nothing when it says that the key is not there.
std::optional<std::string> KeyAsTheProfileFunctionsGiveIt(const std::string& path, const std::string& section,
                                                          const std::string& key, std::size_t fileSize)
{
    std::string buffer(fileSize * 2 + 16, '\0');
    const DWORD n
        = GetPrivateProfileStringA(section.c_str(), key.c_str(), "", buffer.data(), DWORD(buffer.size()), path.c_str());
    if (GetLastError() == ERROR_FILE_NOT_FOUND)
        return std::nullopt;
    buffer.resize(n);
    return buffer;
}

std::vector<std::string_view> Views(const std::vector<std::string>& keys)
{
    return std::vector<std::string_view>(keys.begin(), keys.end());
}

// Each key of a several-keys read gives what it gives read alone, and what
// GetPrivateProfileStringA gives for it; the file is seen as the one-key
// read sees it.
void ExpectEachKeyAsReadAlone(const std::string& path, const std::string& section, const std::vector<std::string>& keys,
                              const win32::ProfileValues& read, std::size_t fileSize)
{
    ASSERT_EQ(read.values.size(), keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i) {
        SCOPED_TRACE("key " + std::to_string(i) + " \"" + keys[i] + "\"");
        const win32::ProfileValue alone = win32::ReadProfileValue(path, section, keys[i]);
        EXPECT_EQ(read.error, alone.error);
        EXPECT_EQ(read.holdsNul, alone.holdsNul);
        EXPECT_EQ(read.values[i].found, alone.found);
        EXPECT_EQ(initest::Printable(read.values[i].value), initest::Printable(alone.value));
        const std::optional<std::string> given = KeyAsTheProfileFunctionsGiveIt(path, section, keys[i], fileSize);
        EXPECT_EQ(read.values[i].found, given.has_value());
        if (given) {
            EXPECT_EQ(initest::Printable(read.values[i].value), initest::Printable(*given));
        }
    }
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

// The case's key asked for among others: keys the files hold, the case's key
// again in another case (so asked for twice when it is "k"), and one that no
// file holds.
TEST_P(ProfileValueContentTest, SeveralKeysFromOneReadEachAsReadAlone)
{
    const ContentCase& c = GetParam();
    const std::string path = dir / "test.ini";
    initest::WriteBytes(path, c.file);
    const std::vector<std::string> keys = {"j", c.key, "absent", "filler", "K"};

    const std::uint64_t before = initest::BytesRead();
    const win32::ProfileValues read = win32::ReadProfileValues(path, c.section, Views(keys));
    const std::uint64_t bytesRead = initest::BytesRead() - before;
    EXPECT_EQ(read.error, 0);
    EXPECT_EQ(read.holdsNul, c.holdsNul);
    ASSERT_EQ(read.values.size(), keys.size());
    EXPECT_EQ(read.values[1].found, c.found);
    EXPECT_EQ(initest::Printable(read.values[1].value), initest::Printable(c.value));
    if (before != 0) {
        EXPECT_LE(bytesRead, c.file.size() + 4096);
    }
    ExpectEachKeyAsReadAlone(path, c.section, keys, read, c.file.size());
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

// What matters only when several keys are read at once. nullopt: not found.
struct KeysCase {
    const char* name;
    std::string file;
    const char* section;
    std::vector<std::string> keys;
    std::vector<std::optional<std::string>> values;

    friend void PrintTo(const KeysCase& c, std::ostream* os) { *os << c.name; }
};

class ProfileValuesKeysTest : public ::testing::TestWithParam<KeysCase> {
protected:
    TempFolder dir;
};

TEST_P(ProfileValuesKeysTest, GivesEachKeyItsOwnValue)
{
    const KeysCase& c = GetParam();
    const std::string path = dir / "test.ini";
    initest::WriteBytes(path, c.file);

    const win32::ProfileValues read = win32::ReadProfileValues(path, c.section, Views(c.keys));
    EXPECT_EQ(read.error, 0);
    ASSERT_EQ(read.values.size(), c.values.size());
    for (std::size_t i = 0; i < c.values.size(); ++i) {
        EXPECT_EQ(read.values[i].found, c.values[i].has_value()) << "key " << i;
        EXPECT_EQ(initest::Printable(read.values[i].value), initest::Printable(c.values[i].value_or("")))
            << "key " << i;
    }
    ExpectEachKeyAsReadAlone(path, c.section, c.keys, read, c.file.size());
}

const std::string kThreeKeys = "[s]\na=1\nb=2\nc=3\n";

INSTANTIATE_TEST_SUITE_P(
    ProfileValues, ProfileValuesKeysTest,
    ::testing::Values(
        KeysCase{"KeysInAnyOrder", kThreeKeys, "s", {"c", "a", "b"}, {"3", "1", "2"}},
        KeysCase{"OneMissing", kThreeKeys, "s", {"a", "x", "c"}, {"1", std::nullopt, "3"}},
        KeysCase{"AllMissing", kThreeKeys, "t", {"a", "b"}, {std::nullopt, std::nullopt}},
        KeysCase{
            "SameKeyAskedForAgainWithBlanksAndInAnotherCase", kThreeKeys, "s", {"b", " B\t", "b"}, {"2", "2", "2"}},
        KeysCase{"FirstOfTwoKeysOfTheNameCounts", "[s]\na=1\nb=2\nA=3\n", "s", {"b", "a"}, {"2", "1"}},
        // Keys in a later section of the same name are not in the section.
        KeysCase{"KeysSplitAcrossTwoSectionsOfTheSameName",
                 "[s]\na=1\n[t]\nb=2\n[S]\nb=3\nc=4\n",
                 "s",
                 {"c", "a", "b"},
                 {std::nullopt, "1", std::nullopt}},
        KeysCase{"KeyOnItsHeadersLine", "[t]\nb=0\n[s] a=1\nb=2\n", "s", {"b", "a"}, {"2", "1"}},
        KeysCase{"KeyOnTheLineOfALaterHeaderOfTheName", "[s]\na=1\n[s] b=2\n", "s", {"a", "b"}, {"1", std::nullopt}},
        KeysCase{"LinesBeforeTheFirstHeader", "a=1\n[s]\nb=2\n", "", {"b", "a"}, {std::nullopt, "1"}},
        // "[a=0" is a key until a ']' could unmake it; "[b]=5" is a header.
        KeysCase{"KeysABracketCouldUnmake",
                 "[s]\n[a=0\n[b=1]x=5\n",
                 "s",
                 {"[b", "[a", "x"},
                 {std::nullopt, "0", std::nullopt}},
        KeysCase{"QuotesOfEachValue", "[s]\na=\"1 \"\nb='2\nc=''\n", "s", {"c", "b", "a"}, {"", "'2", "1 "}},
        KeysCase{"Utf16File", initest::Utf16File(u"[s]\r\na=文\r\nb=件\r\n"), "s", {"b", "a"}, {"件", "文"}},
        KeysCase{"NoKeys", kThreeKeys, "s", {}, {}}),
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
        const std::string_view keys[] = {"k", "j"};
        const win32::ProfileValues several = win32::ReadProfileValues(path, "s", keys);
        report.Check(several.error == c.error, "several keys: error " + std::to_string(several.error));
        report.Check(several.values.size() == 2 && !several.values[0].found && !several.values[1].found,
                     "several keys: a value found, or not one for each key");
        report.Check(!several.holdsNul, "several keys: NUL bytes seen");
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
    static inline std::set<const void*> given;
    static inline std::size_t askedInAll = 0;

    static void Forget()
    {
        calls = 0;
        asked = askedInAll = 0;
        data = nullptr;
        given.clear();
    }

    static std::string Make(std::size_t size)
    {
        ++calls;
        asked = size;
        askedInAll += size;
        std::string memory(size, '\0');
        data = memory.data();
        given.insert(data);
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

    GivenMemory::Forget();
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

// Two long lists and a short value, as the daemon reads them: each value
// comes back in memory given for it, memory is asked for only for keys the
// file has, no more than what is left of the file after each key, and the
// file is read once.
TEST_F(ProfileValueFileTest, LongValuesComeEachInTheMemoryGivenForItFromOneRead)
{
    std::string folders, programs;
    for (int i = 0; folders.size() < (2u << 20); ++i)
        folders += "/home/user/projects/folder number " + std::to_string(i) + ";";
    for (int i = 0; programs.size() < (1u << 20); ++i)
        programs += "/usr/local/bin/tool-" + std::to_string(i) + ";";
    const std::string file = "[Dudezadez]\nfolderList=" + folders + "\nallowedPrograms=" + programs
                             + "\nguardMode=audit\n" + LongLines(100000);
    const std::string path = dir / "long.ini";
    initest::WriteBytes(path, file);

    GivenMemory::Forget();
    const std::string_view keys[] = {"allowedPrograms", "missing", "folderList", "guardMode"};
    const std::uint64_t before = initest::BytesRead();
    const win32::ProfileValues read = win32::ReadProfileValues(path, "Dudezadez", keys, GivenMemory::Make);
    const std::uint64_t bytesRead = initest::BytesRead() - before;

    EXPECT_EQ(read.error, 0);
    EXPECT_FALSE(read.holdsNul);
    ASSERT_EQ(read.values.size(), 4u);
    EXPECT_TRUE(read.values[0].found && read.values[0].value == programs);
    EXPECT_FALSE(read.values[1].found);
    EXPECT_TRUE(read.values[2].found && read.values[2].value == folders);
    EXPECT_TRUE(read.values[3].found && read.values[3].value == "audit");
    EXPECT_EQ(GivenMemory::calls, 3);
    // A room the size of the file for each would be three times that.
    EXPECT_LT(GivenMemory::askedInAll, file.size() + file.size() / 2);
    std::set<const void*> returned;
    for (const std::size_t i : {0u, 2u, 3u}) {
        EXPECT_TRUE(GivenMemory::given.contains(read.values[i].value.data()))
            << "value " << i << " was copied out of the memory given for it";
        returned.insert(read.values[i].value.data());
    }
    EXPECT_EQ(returned.size(), 3u);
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
    win32::ProfileValues several;
    std::thread reader([&] { read = win32::ReadProfileValue(path, "s", "k"); });
    std::thread severalReader([&] {
        const std::string_view keys[] = {"j", "k"};
        several = win32::ReadProfileValues(path, "s", keys);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const std::string longer(200000, 'L');
    const std::string rewritten = "[s]\nk=" + longer + "\nj=" + longer + "\n";
    EXPECT_EQ(pwrite(writer, rewritten.data(), rewritten.size(), 0), ssize_t(rewritten.size()));
    flock(writer, LOCK_UN);
    reader.join();
    severalReader.join();
    close(writer);

    EXPECT_EQ(read.error, 0);
    EXPECT_TRUE(read.found);
    EXPECT_TRUE(read.value == longer) << "value of " << read.value.size() << " bytes";
    EXPECT_EQ(several.error, 0);
    ASSERT_EQ(several.values.size(), 2u);
    for (const auto& value : several.values) {
        EXPECT_TRUE(value.found);
        EXPECT_TRUE(value.value == longer) << "value of " << value.value.size() << " bytes";
    }
}

} // namespace
