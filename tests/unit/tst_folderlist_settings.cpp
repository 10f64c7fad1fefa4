// The protected-folder list in the settings file, through the whole stack.

#include "FolderListSettings.h"
#include "IniFiles.h"
#include "IniTestSupport.h"
#include "StringListSupport.h"

namespace {

using initest::WindirTest;
using Entries = std::vector<std::string>;
using stringlists::ListOf;

class FolderListSettingsTest : public WindirTest {
protected:
    std::string SettingsFile() const { return dir / "Dudezadez.ini"; }
};

TEST_F(FolderListSettingsTest, FileIsDudezadezIniInTheWindowsDirectory)
{
    EXPECT_EQ(SettingsFilePath(), dir / "Dudezadez.ini");
}

// One settings file and the list it must give. A null file means that none is written, which
// differs from a file without the section or the key, though the expected list is empty in each of
// these cases.
struct StoredCase {
    const char* name;
    const char* file; // null: no file
    Entries entries;

    friend void PrintTo(const StoredCase& c, std::ostream* os) { *os << c.name; }
};

// windir is set from dir.Path(), so dir must stay declared before it; members are built in the
// order of declaration and destroyed in reverse.
class StoredListTest : public ::testing::TestWithParam<StoredCase> {
protected:
    testsupport::TempFolder dir;
    initest::ScopedEnv windir{"WINDIR", dir.Path().c_str()};
};

TEST_P(StoredListTest, ReadsAsTheProgramAlwaysHas)
{
    const std::string path = dir / "Dudezadez.ini";
    if (GetParam().file)
        initest::WriteBytes(path, GetParam().file);
    EXPECT_EQ(ReadFolderList().ToVector(), GetParam().entries);
    EXPECT_EQ(initest::Exists(path), GetParam().file != nullptr) << "reading must not create the file";
}

// Section and key match in any letter case. Blanks around the whole value go, but one after an
// inner semicolon belongs to the entry: " /a; /b c; " gives "/a" and " /b c". An empty entry ends
// the list, so "/a;;/b;" gives "/a" alone.
INSTANTIATE_TEST_SUITE_P(
    Settings, StoredListTest,
    ::testing::Values(
        StoredCase{"NoFile", nullptr, {}},
        StoredCase{"NoSection", "[Other]\nfolderList=/a;\n", {}},
        StoredCase{"NoKey", "[Dudezadez]\nother=/a;\n", {}},
        StoredCase{"EmptyValue", "[Dudezadez]\nfolderList=\n", {}},
        StoredCase{"TwoEntries", "[Dudezadez]\nfolderList=/a;/b;\n", {"/a", "/b"}},
        StoredCase{"AsAnotherProgramMayWriteIt", "; mine\r\n[DUDEZADEZ]\r\n  FolderList = /a; /b c; \r\n",
                   {"/a", " /b c"}},
        StoredCase{"Quoted", "[Dudezadez]\nfolderList=\"/a;/b;\"\n", {"/a", "/b"}},
        StoredCase{"FirstSectionCounts", "[Dudezadez]\nfolderList=/1;\n[Dudezadez]\nfolderList=/2;\n", {"/1"}},
        StoredCase{"SplitRulesApply", "[Dudezadez]\nfolderList=/a;;/b;\n", {"/a"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FolderListSettingsTest, WrittenListIsTheOneLineValue)
{
    WriteFolderList(ListOf({"/home/user/data", "/srv/work plans"}));
    EXPECT_EQ(initest::ReadBytes(SettingsFile()), "[Dudezadez]\nfolderList=/home/user/data;/srv/work plans;\n");
}

TEST_F(FolderListSettingsTest, EmptyListKeepsTheKey)
{
    // The first write puts an entry in the file, so the second has to clear a value that exists.
    WriteFolderList(ListOf({"/a"}));
    WriteFolderList(ListOf({}));
    EXPECT_EQ(initest::ReadBytes(SettingsFile()), "[Dudezadez]\nfolderList=\n");
    EXPECT_EQ(ReadFolderList().ToVector(), Entries{});
}

TEST_F(FolderListSettingsTest, OtherContentOfTheFileStays)
{
    // The line after the key and the \r\n endings show that the value is replaced in place, not
    // the section written anew.
    const std::string before = "; other program\r\n[Other]\r\nx=1\r\n[Dudezadez]\r\nfolderList=/old;\r\nmore=2\r\n";
    initest::WriteBytes(SettingsFile(), before);
    WriteFolderList(ListOf({"/new", "/newer"}));
    EXPECT_EQ(initest::ReadBytes(SettingsFile()),
              "; other program\r\n[Other]\r\nx=1\r\n[Dudezadez]\r\nfolderList=/new;/newer;\r\nmore=2\r\n");
}

// Paths as people have them: deep, with blanks, Chinese in UTF-8, and names
// in other encodings that are not valid UTF-8 at all.
TEST_F(FolderListSettingsTest, TenThousandEntriesRoundTrip)
{
    const std::vector<std::string> parts{"文档", "项目 2024", "\xb1\xa3\xbb\xa4", "data", "My Files", "a.b-c_d",
                                         "\xff\xfe", "照片/旅行", "x"};
    Entries entries{"/"};
    // Entry i is i % 5 + 1 steps deep. Stepping by 7 through 9 parts gives neighbouring levels
    // different names, and the number at the end makes each entry unique: i = 41 gives
    // "/home/user/a.b-c_d/data 41".
    for (int i = 1; i < 10000; ++i) {
        std::string path = "/home/user";
        for (int depth = 0; depth <= i % 5; ++depth)
            path += "/" + parts[(i + depth * 7) % parts.size()];
        entries.push_back(path + " " + std::to_string(i));
    }
    WriteFolderList(ListOf(entries));
    EXPECT_EQ(ReadFolderList().ToVector(), entries);
}

// A list read from the file is saved from its own buffer: edits to it, at
// either end and in the middle, must all reach the file.
TEST_F(FolderListSettingsTest, ListReadFromTheFileIsSavedWithItsEdits)
{
    initest::WriteBytes(SettingsFile(), "[Dudezadez]\r\nfolderList=/a;/bb;/ccc;/dddd;tail without semicolon\r\nx=1\r\n");
    TStringList list = ReadFolderList();
    // After the first three edits the list is /bb, /new in the middle, /ccc, /dddd, /last, so
    // Delete(3) takes out /dddd. The text after the last semicolon was not read as an entry;
    // otherwise it would still stand before /last.
    list.Delete(0);
    list.Insert(1, "/new in the middle");
    list.Add("/last");
    list.Delete(3);
    WriteFolderList(list);
    EXPECT_EQ(initest::ReadBytes(SettingsFile()),
              "[Dudezadez]\r\nfolderList=/bb;/new in the middle;/ccc;/last;\r\nx=1\r\n");
    EXPECT_EQ(ReadFolderList().ToVector(), (Entries{"/bb", "/new in the middle", "/ccc", "/last"}));
}

TEST_F(FolderListSettingsTest, NameWithSemicolonComesBackSplit)
{
    // The value becomes "/a;b;/c;", and reading cuts at each semicolon without knowing which one
    // was part of a name. Such names therefore have to be refused before they reach the list.
    WriteFolderList(ListOf({"/a;b", "/c"}));
    EXPECT_EQ(ReadFolderList().ToVector(), (Entries{"/a", "b", "/c"}));
}

// A failed save loses nothing: the old file stays as it was.
TEST_F(FolderListSettingsTest, FailedWriteRaisesAndKeepsTheOldList)
{
    WriteFolderList(ListOf({"/kept"}));
    const std::string before = initest::ReadBytes(SettingsFile());
    try {
        // A line break cannot be held by a one-line value, so the whole write is refused, the
        // valid "/a" included.
        WriteFolderList(ListOf({"/a", "/line\nbreak"}));
        ADD_FAILURE() << "no exception";
    } catch (const EIniFileException& e) {
        EXPECT_EQ(e.Message, "Unable to write to " + SettingsFile());
    }
    EXPECT_EQ(initest::ReadBytes(SettingsFile()), before);
    EXPECT_EQ(ReadFolderList().ToVector(), Entries{"/kept"});
}

TEST_F(FolderListSettingsTest, SettingsFileThatIsAFolderRaises)
{
    // With a folder at the file's path the write raises, while reading gives an empty list and no
    // exception.
    ASSERT_EQ(mkdir(SettingsFile().c_str(), 0700), 0);
    try {
        WriteFolderList(ListOf({"/a"}));
        ADD_FAILURE() << "no exception";
    } catch (const EIniFileException& e) {
        EXPECT_EQ(e.Message, "Unable to write to " + SettingsFile());
    }
    EXPECT_EQ(ReadFolderList().ToVector(), Entries{});
}

} // namespace
