// Lists kept in one value of a settings file, through the whole stack: the
// protected-folder list, and other lists beside it and in other files.

#include "IniFiles.h"
#include "IniTestSupport.h"
#include "SettingsFile.h"
#include "StringListSupport.h"

#include <set>
#include <sys/file.h>

namespace {

using initest::WindirTest;
using Entries = std::vector<std::string>;
using stringlists::ListOf;

class FolderListSettingsTest : public WindirTest {
protected:
    // The path by which the tests look at the file's bytes directly, past the store under test.
    std::string SettingsFile() const { return dir / "Dudezadez.ini"; }
};

TEST_F(FolderListSettingsTest, FileIsDudezadezIniInTheWindowsDirectory)
{
    EXPECT_EQ(SettingsFilePath(), dir / "Dudezadez.ini");
}

struct StoredCase {
    const char* name;
    // Being a C string, the content ends at its first NUL. Null differs from an empty text: with
    // null the file is not made at all.
    const char* file; // null: no file
    Entries entries;

    friend void PrintTo(const StoredCase& c, std::ostream* os) { *os << c.name; }
};

class StoredListTest : public ::testing::TestWithParam<StoredCase> {
protected:
    // The order of these two members matters: windir takes its value from dir, so dir must be
    // built first. They are destroyed in reverse, so the folder outlasts the setting that points
    // to it.
    testsupport::TempFolder dir;
    initest::ScopedEnv windir{"WINDIR", dir.Path().c_str()};
};

TEST_P(StoredListTest, ReadsAsTheProgramAlwaysHas)
{
    const std::string path = dir / "Dudezadez.ini";
    if (GetParam().file)
        initest::WriteBytes(path, GetParam().file);
    EXPECT_EQ(FolderListStore().ReadOrEmpty().ToVector(), GetParam().entries);
    // A missing file, section or key is an empty list for the strict reader too, not an error.
    // Both readers must agree on every case in this table.
    EXPECT_EQ(FolderListStore().ReadOrRaise().ToVector(), GetParam().entries);
    EXPECT_EQ(initest::Exists(path), GetParam().file != nullptr) << "reading must not create the file";
}

// Section and key names match without regard to case, and blanks around key and value are dropped,
// but not those inside the value: " /a; /b c; " gives "/a" and " /b c", the second with its
// leading blank. One pair of quotes around the whole value is taken off. Of two sections with the
// same name, the first one is read.
INSTANTIATE_TEST_SUITE_P(
    Settings, StoredListTest,
    ::testing::Values(
        StoredCase{"NoFile", nullptr, {}}, StoredCase{"NoSection", "[Other]\nfolderList=/a;\n", {}},
        StoredCase{"NoKey", "[Dudezadez]\nother=/a;\n", {}}, StoredCase{"EmptyValue", "[Dudezadez]\nfolderList=\n", {}},
        StoredCase{"TwoEntries", "[Dudezadez]\nfolderList=/a;/b;\n", {"/a", "/b"}},
        StoredCase{
            "AsAnotherProgramMayWriteIt", "; mine\r\n[DUDEZADEZ]\r\n  FolderList = /a; /b c; \r\n", {"/a", " /b c"}},
        StoredCase{"Quoted", "[Dudezadez]\nfolderList=\"/a;/b;\"\n", {"/a", "/b"}},
        StoredCase{"FirstSectionCounts", "[Dudezadez]\nfolderList=/1;\n[Dudezadez]\nfolderList=/2;\n", {"/1"}},
        StoredCase{"SplitRulesApply", "[Dudezadez]\nfolderList=/a;;/b;\n", {"/a"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FolderListSettingsTest, WrittenListIsTheOneLineValue)
{
    FolderListStore().Overwrite(ListOf({"/home/user/data", "/srv/work plans"}));
    EXPECT_EQ(initest::ReadBytes(SettingsFile()), "[Dudezadez]\nfolderList=/home/user/data;/srv/work plans;\n");
}

TEST_F(FolderListSettingsTest, EmptyListKeepsTheKey)
{
    FolderListStore().Overwrite(ListOf({"/a"}));
    // The list has to be filled first: only then does the empty save show that an existing value
    // is cleared while its key stays in the file.
    FolderListStore().Overwrite(ListOf({}));
    EXPECT_EQ(initest::ReadBytes(SettingsFile()), "[Dudezadez]\nfolderList=\n");
    EXPECT_EQ(FolderListStore().ReadOrEmpty().ToVector(), Entries{});
}

TEST_F(FolderListSettingsTest, OtherContentOfTheFileStays)
{
    const std::string before = "; other program\r\n[Other]\r\nx=1\r\n[Dudezadez]\r\nfolderList=/old;\r\nmore=2\r\n";
    initest::WriteBytes(SettingsFile(), before);
    FolderListStore().Overwrite(ListOf({"/new", "/newer"}));
    // Only the text after "folderList=" may differ. The line keeps its place before more=2 and its
    // \r\n ending, although a new file gets plain \n.
    EXPECT_EQ(initest::ReadBytes(SettingsFile()),
              "; other program\r\n[Other]\r\nx=1\r\n[Dudezadez]\r\nfolderList=/new;/newer;\r\nmore=2\r\n");
}

// Paths as people have them: deep, with blanks, Chinese in UTF-8, and names
// in other encodings that are not valid UTF-8 at all.
TEST_F(FolderListSettingsTest, TenThousandEntriesRoundTrip)
{
    const std::vector<std::string> parts{"文档",    "项目 2024", "\xb1\xa3\xbb\xa4", "data", "My Files",
                                         "a.b-c_d", "\xff\xfe",  "照片/旅行",        "x"};
    // The root folder makes one entry and the loop adds 9999, which gives the ten thousand.
    Entries entries{"/"};
    for (int i = 1; i < 10000; ++i) {
        std::string path = "/home/user";
        // Each path gets one to five parts. The step of 7 has no common factor with the nine
        // parts, so no part comes twice in a path: for i = 4 the indexes are 4, 2, 0, 7 and 5.
        for (int depth = 0; depth <= i % 5; ++depth)
            path += "/" + parts[(i + depth * 7) % parts.size()];
        // The number makes every entry unique, so a lost or swapped one cannot be hidden by an
        // equal neighbour.
        entries.push_back(path + " " + std::to_string(i));
    }
    FolderListStore().Overwrite(ListOf(entries));
    EXPECT_EQ(FolderListStore().ReadOrEmpty().ToVector(), entries);
}

// A list read from the file is saved from its own buffer: edits to it, at
// either end and in the middle, must all reach the file.
TEST_F(FolderListSettingsTest, ListReadFromTheFileIsSavedWithItsEdits)
{
    initest::WriteBytes(SettingsFile(),
                        "[Dudezadez]\r\nfolderList=/a;/bb;/ccc;/dddd;tail without semicolon\r\nx=1\r\n");
    // The list starts as /a, /bb, /ccc, /dddd, because the tail has no semicolon to close it.
    // Without /a and with the new entry at index 1 it is /bb, /new in the middle, /ccc, /dddd, and
    // after /last is added, Delete(3) takes out /dddd. The unclosed tail must not come back on
    // saving, though it stood in the text that was read.
    TStringList list = FolderListStore().ReadOrEmpty();
    list.Delete(0);
    list.Insert(1, "/new in the middle");
    list.Add("/last");
    list.Delete(3);
    FolderListStore().Overwrite(list);
    EXPECT_EQ(initest::ReadBytes(SettingsFile()),
              "[Dudezadez]\r\nfolderList=/bb;/new in the middle;/ccc;/last;\r\nx=1\r\n");
    EXPECT_EQ(FolderListStore().ReadOrEmpty().ToVector(), (Entries{"/bb", "/new in the middle", "/ccc", "/last"}));
}

TEST_F(FolderListSettingsTest, NameWithSemicolonComesBackSplit)
{
    FolderListStore().Overwrite(ListOf({"/a;b", "/c"}));
    // The stored value is "/a;b;/c;", and nothing in it tells the semicolon of the name from the
    // ones that close entries.
    EXPECT_EQ(FolderListStore().ReadOrEmpty().ToVector(), (Entries{"/a", "b", "/c"}));
}

// A failed save loses nothing: the old file stays as it was.
TEST_F(FolderListSettingsTest, FailedWriteRaisesAndKeepsTheOldList)
{
    FolderListStore().Overwrite(ListOf({"/kept"}));
    const std::string before = initest::ReadBytes(SettingsFile());
    try {
        // A line break would end the one-line value early, so the list is refused as a whole. The
        // valid entry /a before it must not reach the file either.
        FolderListStore().Overwrite(ListOf({"/a", "/line\nbreak"}));
        ADD_FAILURE() << "no exception";
    } catch (const EIniFileException& e) {
        EXPECT_EQ(e.Message, "Unable to write to " + SettingsFile());
        // The refusal carries an errno value like a failure of the system does, so a caller can
        // treat both in the same way.
        EXPECT_EQ(e.ErrorCode(), EINVAL);
    }
    EXPECT_EQ(initest::ReadBytes(SettingsFile()), before);
    EXPECT_EQ(FolderListStore().ReadOrEmpty().ToVector(), Entries{"/kept"});
}

TEST_F(FolderListSettingsTest, SettingsFileThatIsAFolderRaises)
{
    ASSERT_EQ(mkdir(SettingsFile().c_str(), 0700), 0);
    try {
        FolderListStore().Overwrite(ListOf({"/a"}));
        ADD_FAILURE() << "no exception";
    } catch (const EIniFileException& e) {
        EXPECT_EQ(e.Message, "Unable to write to " + SettingsFile());
        EXPECT_EQ(e.ErrorCode(), EISDIR);
    }
    // The lenient reader turns even a path that cannot be read as a file into an empty list, while
    // the write to it raises.
    EXPECT_EQ(FolderListStore().ReadOrEmpty().ToVector(), Entries{});
}

// Whether the file may be acted on and the list it holds come from one read
// of it.
TEST_F(FolderListSettingsTest, ReadOrRaiseReadsTheFileOnce)
{
    // The file comes to about 669 kB, so the small reads a process makes besides, such as that of
    // its own counters, hardly matter next to it.
    Entries entries;
    for (int i = 0; i < 20000; ++i)
        entries.push_back("/srv/projects/folder number " + std::to_string(i));
    FolderListStore().Overwrite(ListOf(entries));
    const std::uint64_t size = static_cast<std::uint64_t>(initest::StatOf(SettingsFile()).st_size);

    const std::uint64_t before = initest::BytesRead();
    if (before == 0)
        GTEST_SKIP() << "no /proc/self/io to count the bytes read";
    const TStringList list = FolderListStore().ReadOrRaise();
    const std::uint64_t bytesRead = initest::BytesRead() - before;
    EXPECT_EQ(list.ToVector(), entries);
    // One full read takes at least the size of the file and a second would bring it to twice that,
    // so the limit of one and a half sizes lies between them, with room for small extra reads.
    EXPECT_GE(bytesRead, size);
    EXPECT_LT(bytesRead, size + size / 2);
}

// Other lists kept beside the protected-folder list: another key of its
// section, the same key in another section, a section of its own. Each is
// read and changed on its own, and the rest of the file keeps every byte.
struct OtherListCase {
    const char* name;
    const char* section;
    const char* key;
    const char* added;  // the lines the list's first write adds to the file
    const char* before; // what precedes them in the file
};

class OtherListTest : public ::testing::TestWithParam<OtherListCase> {
protected:
    testsupport::TempFolder dir;
    initest::ScopedEnv windir{"WINDIR", dir.Path().c_str()};
};

TEST_P(OtherListTest, LeavesTheFolderListByteForByte)
{
    const OtherListCase& c = GetParam();
    const std::string path = dir / "Dudezadez.ini";
    const std::string original = "; notes\r\n[Dudezadez]\r\nfolderList=/a;/b;\r\nmore=2\r\n[Other]\r\nx=1\r\n";
    initest::WriteBytes(path, original);
    const TListStore other(path, c.section, c.key);

    // The key, and in one case its section, does not exist yet. That reads as an empty list and
    // does not raise.
    EXPECT_EQ(other.ReadOrRaise().ToVector(), Entries{});
    other.Overwrite(ListOf({"/usr/bin/make"}));
    // The function edits the list it is handed and returns true. It must be given the entry the
    // Overwrite above stored, and the list that comes back must equal what a fresh read finds.
    const TStringList stored = other.LockedUpdate([](TStringList& list) {
        list.Add("/usr/bin/cc");
        return true;
    });
    EXPECT_EQ(stored.ToVector(), (Entries{"/usr/bin/make", "/usr/bin/cc"}));
    EXPECT_EQ(other.ReadOrRaise().ToVector(), (Entries{"/usr/bin/make", "/usr/bin/cc"}));

    std::string bytes = initest::ReadBytes(path);
    const std::string added = std::string(c.added);
    const std::size_t at = bytes.find(added);
    ASSERT_NE(at, std::string::npos) << bytes;
    // This has to come before the erase below, which changes bytes in place. It checks where the
    // new lines went, and the erase then checks that nothing else changed: with them cut out, the
    // original must be left.
    EXPECT_EQ(bytes.substr(0, at), c.before) << bytes;
    EXPECT_EQ(bytes.erase(at, added.size()), original);
    EXPECT_EQ(FolderListStore().ReadOrRaise().ToVector(), (Entries{"/a", "/b"}));

    // And the other way round: saving the folder list keeps the other list.
    const TStringList base = FolderListStore().ReadOrEmpty();
    // Measured against base {/a, /b}, the new list {/b, /c} removes /a and adds /c. As nobody else
    // changed the file meanwhile, the merge gives just {/b, /c}.
    FolderListStore().LockedSaveMerging(base, ListOf({"/b", "/c"}));
    EXPECT_EQ(other.ReadOrRaise().ToVector(), (Entries{"/usr/bin/make", "/usr/bin/cc"}));
    EXPECT_EQ(FolderListStore().ReadOrRaise().ToVector(), (Entries{"/b", "/c"}));
}

// A new key goes to the end of its section, after the keys already there, and a new section to the
// end of the file. The added lines take on the \r\n endings of the file.
INSTANTIATE_TEST_SUITE_P(
    Settings, OtherListTest,
    ::testing::Values(OtherListCase{"AnotherKeyOfTheSection", "Dudezadez", "allowedPrograms",
                                    "allowedPrograms=/usr/bin/make;/usr/bin/cc;\r\n",
                                    "; notes\r\n[Dudezadez]\r\nfolderList=/a;/b;\r\nmore=2\r\n"},
                      OtherListCase{"TheSameKeyInAnotherSection", "Other", "folderList",
                                    "folderList=/usr/bin/make;/usr/bin/cc;\r\n",
                                    "; notes\r\n[Dudezadez]\r\nfolderList=/a;/b;\r\nmore=2\r\n[Other]\r\nx=1\r\n"},
                      OtherListCase{"ASectionOfItsOwn", "Guard", "folderList",
                                    "[Guard]\r\nfolderList=/usr/bin/make;/usr/bin/cc;\r\n",
                                    "; notes\r\n[Dudezadez]\r\nfolderList=/a;/b;\r\nmore=2\r\n[Other]\r\nx=1\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FolderListSettingsTest, ListInAnotherFileLeavesTheSettingsFileAsItWas)
{
    const std::string original = "[Dudezadez]\nfolderList=/a;\n";
    initest::WriteBytes(SettingsFile(), original);
    // Section and key are the same as those of the folder list, so only the file name keeps the
    // two lists apart.
    const TListStore system(dir / "system.ini", "Dudezadez", "folderList");
    system.Overwrite(ListOf({"/srv"}));
    system.LockedUpdate([](TStringList& list) {
        list.Add("/opt");
        return true;
    });
    EXPECT_EQ(initest::ReadBytes(dir / "system.ini"), "[Dudezadez]\nfolderList=/srv;/opt;\n");
    EXPECT_EQ(initest::ReadBytes(SettingsFile()), original);
    EXPECT_EQ(FolderListStore().ReadOrRaise().ToVector(), Entries{"/a"});
}

// Processes change two lists of one file at once, as the command line and
// the window do: each adds its own entries, one at a time, with the command
// line's update or the window's merging Save. Every entry must be in its own
// list at the end, and in no other.
TEST_F(FolderListSettingsTest, ConcurrentWritersOfTwoListsLoseNothing)
{
    initest::WriteBytes(SettingsFile(), "; other program's notes\n[Dudezadez]\nfolderList=/first;\n");
    const TListStore folders = FolderListStore();
    const TListStore programs(SettingsFile(), "Dudezadez", "allowedPrograms");
    struct Writer {
        const TListStore* store;
        bool merging;
    };
    // Each list gets one writer of either kind, so updates and merging saves meet on the same list
    // as well as across the two lists. The pointers stay valid in the children, since fork copies
    // the whole address space.
    const std::vector<Writer> writers{{&folders, false}, {&folders, true}, {&programs, false}, {&programs, true}};
    constexpr int kChanges = 25;

    std::vector<pid_t> children;
    for (std::size_t w = 0; w < writers.size(); ++w) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            try {
                TStringList base = writers[w].store->ReadOrRaise();
                for (int i = 0; i < kChanges; ++i) {
                    const std::string entry = "/w" + std::to_string(w) + "-" + std::to_string(i);
                    if (writers[w].merging) {
                        TStringList mine = base;
                        mine.Add(entry);
                        // The list the save returns is the base for the next round, just as a
                        // window goes on from the state it last saved. mine is built from it again
                        // each time, so it differs from base by one new entry.
                        base = writers[w].store->LockedSaveMerging(base, mine);
                    } else {
                        writers[w].store->LockedUpdate([&](TStringList& list) {
                            list.Add(entry);
                            return true;
                        });
                    }
                }
            } catch (const Exception&) {
                _exit(1);
            }
            // _exit leaves without unwinding the test or running exit handlers. With a plain
            // return the child would go on as a second test run and clean up the fixture's folder
            // while the others still use it.
            _exit(0);
        }
        children.push_back(child);
    }
    for (pid_t child : children) {
        int status = 0;
        // All children must have ended before the lists are compared. A child that raised ends
        // with 1, and one killed by a signal fails the WIFEXITED check.
        waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }

    const auto expected = [&](const TListStore* store) {
        // The order of the entries depends on how the processes took turns, so it is left out of
        // the comparison. A multiset still counts copies, which a set would not, so an entry
        // stored twice is noticed.
        std::multiset<std::string> entries;
        if (store == &folders)
            entries.insert("/first");
        // The test of the store stands in the inner loop's condition, so a writer of the other
        // list adds nothing. That makes 1 + 2 * 25 = 51 entries for folders and 50 for programs.
        for (std::size_t w = 0; w < writers.size(); ++w)
            for (int i = 0; writers[w].store == store && i < kChanges; ++i)
                entries.insert("/w" + std::to_string(w) + "-" + std::to_string(i));
        return entries;
    };
    const auto stored = [](const TListStore& store) {
        const Entries entries = store.ReadOrRaise().ToVector();
        return std::multiset<std::string>(entries.begin(), entries.end());
    };
    EXPECT_EQ(stored(folders), expected(&folders));
    EXPECT_EQ(stored(programs), expected(&programs));
    // With a start position of 0, rfind can match only at the very beginning, so this asks whether
    // the file still starts with these lines.
    EXPECT_EQ(initest::ReadBytes(SettingsFile()).rfind("; other program's notes\n[Dudezadez]\n", 0), 0u);
}

// Why a read failed, as the error that says so carries it, set where it
// happened: the message is the user's, the code the caller's.
struct ReadErrorCase {
    const char* name;
    bool unprivileged;
    // The errno value expected in the error, or 0 when the system reported no failure and the
    // content itself is the reason.
    int errorCode;
    const char* reason;
};

class ReadErrorTest : public ::testing::TestWithParam<ReadErrorCase> {
protected:
    testsupport::TempFolder dir;
    initest::ScopedEnv windir{"WINDIR", dir.Path().c_str()};
};

TEST_P(ReadErrorTest, CarriesTheCauseAndChangesNothing)
{
    const ReadErrorCase& c = GetParam();
    const std::string path = dir / "Dudezadez.ini";
    // The length is given because the text holds a NUL, at which a C string would end: 12 bytes
    // for the section line, 15 for the key line, then the NUL and a line break make 29.
    const std::string content = c.errorCode == 0 ? std::string("[Dudezadez]\nfolderList=/a;\n\0\n", 29)
                                                 : std::string("[Dudezadez]\nfolderList=/a;\n");
    if (c.errorCode == EISDIR)
        ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
    else
        initest::WriteBytes(path, content);
    // The lock file as another user's writer leaves it: the turn can be had,
    // so what fails is the read.
    initest::WriteBytes(path + ".lock", "");
    ASSERT_EQ(chmod((path + ".lock").c_str(), 0644), 0);
    // Another user must be able to enter the folder, or the read would fail there already. The
    // file itself is then closed to everyone but its owner.
    ASSERT_EQ(chmod(dir.Path().c_str(), 0755), 0);
    ASSERT_EQ(chmod(path.c_str(), 0600), 0);

    // Giving up privileges would last for the rest of the process, so it is done in a child, which
    // passes its findings back through the report.
    INITEST_EXPECT_CHILD_REPORT(initest::RunCheckedInChild([&](initest::Report& report) {
        if (c.unprivileged && !initest::BecomeUnprivileged())
            return report.Skip(std::string("cannot become nobody: ") + std::strerror(errno));
        const TListStore store = FolderListStore();
        const std::string message = "cannot read " + path + ": " + c.reason;
        // The plain read comes first and the update second, and both must raise the same message
        // and code. The update must fail before it stores anything, so "/never" may not show up in
        // the file.
        for (int attempt = 0; attempt < 2; ++attempt) {
            try {
                if (attempt == 0)
                    store.ReadOrRaise();
                else
                    store.LockedUpdate([](TStringList& list) {
                        list.Add("/never");
                        return true;
                    });
                report.Check(false, "no exception");
            } catch (const ESettingsReadError& e) {
                report.Check(e.Message == message, "message: " + e.Message);
                report.Check(e.ErrorCode() == c.errorCode, "error code " + std::to_string(e.ErrorCode()));
            }
        }
        // The lenient reader still takes /a from the text with the NUL, which gives a count of 1.
        // In the other two cases nothing can be read and the list is empty.
        report.Check(store.ReadOrEmpty().Count() == (c.errorCode == 0 ? 1 : 0), "lenient read");
    }));
    if (c.errorCode != EISDIR) {
        EXPECT_TRUE(initest::ReadBytes(path) == content) << "the file changed";
    }
}

INSTANTIATE_TEST_SUITE_P(Settings, ReadErrorTest,
                         ::testing::Values(ReadErrorCase{"NotReadableByTheUser", true, EACCES, "Permission denied"},
                                           ReadErrorCase{"AFolder", false, EISDIR, "Is a directory"},
                                           ReadErrorCase{"NotText", false, 0,
                                                         "it is not a text file (it holds NUL bytes)"}),
                         [](const auto& info) { return std::string(info.param.name); });

// A turn another program keeps: the update raises a read error, the window's
// Save a write error, both with the code of the wait that gave up.
TEST_F(FolderListSettingsTest, TurnThatStaysTakenIsReportedWithItsCode)
{
    initest::WriteBytes(SettingsFile(), "[Dudezadez]\nfolderList=/a;\n");
    // A flock lock belongs to the open file and not to the process, so this descriptor blocks the
    // store's own opening of the lock file even though both are in one process.
    const int holder = open((SettingsFile() + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(flock(holder, LOCK_EX), 0);
    const TListStore store = FolderListStore();
    try {
        store.LockedUpdate([](TStringList&) { return true; });
        ADD_FAILURE() << "no exception";
    } catch (const ESettingsReadError& e) {
        EXPECT_EQ(e.Message, "cannot read " + SettingsFile() + ": another program keeps it locked");
        EXPECT_EQ(e.ErrorCode(), EWOULDBLOCK);
    }
    try {
        // The two lists differ, so there is a real change to save. The final look at the file
        // shows that it was not written.
        store.LockedSaveMerging(ListOf({"/a"}), ListOf({"/b"}));
        ADD_FAILURE() << "no exception";
    } catch (const EIniFileException& e) {
        EXPECT_EQ(e.Message, "Unable to write to " + SettingsFile());
        EXPECT_EQ(e.ErrorCode(), EWOULDBLOCK);
    }
    // Closing the only descriptor gives up the lock as well.
    close(holder);
    EXPECT_EQ(initest::ReadBytes(SettingsFile()), "[Dudezadez]\nfolderList=/a;\n");
}

// A full disk (a small tmpfs of its own, filled up): the write error
// carries ENOSPC, and the stored list stays. Needs root for the mount.
TEST_F(FolderListSettingsTest, FullDiskIsReportedWithItsCode)
{
    const std::string folder = dir / "fs";
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    INITEST_EXPECT_CHILD_REPORT(initest::RunCheckedInChild([&](initest::Report& report) {
        const std::string why = initest::MountTmpfs(folder, "size=64k");
        if (!why.empty())
            return report.Skip(why);
        // The destructor takes the mount away on every path out of the function from here on. It
        // is declared after the mount has worked, so a skipped run unmounts nothing. MNT_DETACH
        // lets this succeed even while something in the folder is still open.
        struct Unmount {
            const std::string& folder;
            ~Unmount() { umount2(folder.c_str(), MNT_DETACH); }
        } unmount{folder};
        const TListStore store(folder + "/Dudezadez.ini", "Dudezadez", "folderList");
        // This list has to be stored while there is still room, as it is the one that must outlive
        // the failed save.
        store.Overwrite(ListOf({"/kept"}));
        const int filler = open((folder + "/filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        const std::string block(4096, 'f');
        // On a full file system write returns -1, which ends the loop.
        while (write(filler, block.data(), block.size()) > 0) {}
        close(filler);
        Entries many;
        // The new value takes about 7,490 bytes, more than one of the 4096-byte blocks just
        // written, so a small remainder of free space could not hold it.
        for (int i = 0; i < 400; ++i)
            many.push_back("/folder number " + std::to_string(i));
        try {
            store.Overwrite(ListOf(many));
            report.Check(false, "no exception");
        } catch (const EIniFileException& e) {
            report.Check(e.Message == "Unable to write to " + store.FileName(), "message: " + e.Message);
            report.Check(e.ErrorCode() == ENOSPC, "error code " + std::to_string(e.ErrorCode()));
        }
        // The strict reader is used here, so a file left damaged or unreadable would raise and not
        // pass for an empty list.
        report.Check(store.ReadOrRaise().ToVector() == Entries{"/kept"}, "the stored list changed");
    }));
}

} // namespace
