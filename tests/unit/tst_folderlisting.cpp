/*
 * Builds real folder trees in temporary folders and checks which subfolders are listed and in what
 * order; sorting, joining, expanding and display of names are checked mainly with tables of
 * strings. TempTree throws when a folder or link cannot be made, so a test does not go on with a
 * half-built tree. The environment, the current folder and the locale belong to the whole process:
 * LC_ALL is set before the first test, and tests that change the current folder or the character
 * set put a usable one back for those that follow.
 */
#include "FolderListing.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// POSIX leaves it to the program to declare this. It hands the present environment, PATH included,
// to the localedef process started below.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

// The expected orders below are the neutral collation's; the user's locale must
// not leak into them. Qt reads the locale from the environment on first use.
class PinnedLocale : public testing::Environment {
public:
    // The last argument, 1, replaces an LC_ALL that the user has already set.
    void SetUp() override { setenv("LC_ALL", "C.UTF-8", 1); }
};
// Registered while globals are initialised, so SetUp runs before the first test. Google Test takes
// ownership of the object, which must not be deleted here; the pointer exists just to make the
// call happen.
[[maybe_unused]] const auto* const kPinnedLocale = testing::AddGlobalTestEnvironment(new PinnedLocale);

// A temporary folder with helpers to fill it.
class TempTree {
public:
    const std::string& root() const { return m_folder.Path(); }
    std::string operator/(const std::string& name) const { return m_folder / name; }

    // Makes one level and returns its full path. The parent must exist already, so "alpha" has to
    // come before "alpha/nested".
    std::string Folder(const std::string& name) const
    {
        const std::string path = *this / name;
        if (mkdir(path.c_str(), 0755) != 0)
            throw std::runtime_error("mkdir " + path + ": " + std::strerror(errno));
        return path;
    }
    // The unnamed stream closes at the end of the statement, so the byte is in the file on return.
    void File(const std::string& name) const { std::ofstream(*this / name) << "x"; }
    // The target is stored as given and not checked: a relative one is resolved from the folder
    // holding the link, and one that does not exist makes a dangling link.
    void Link(const std::string& target, const std::string& name) const
    {
        if (symlink(target.c_str(), (*this / name).c_str()) != 0)
            throw std::runtime_error("symlink " + name);
    }

private:
    testsupport::TempFolder m_folder{"folders"};
};

TEST(ListSubfolders, KeepsVisibleFoldersAndLinksToFolders)
{
    // A second tree, so that one link leads out of the folder being listed.
    TempTree outside;
    outside.Folder("target");
    TempTree tree;
    tree.Folder("alpha");
    tree.Folder("alpha/nested");
    tree.Folder(".hidden");
    tree.File("file.txt");
    tree.File("folder.txt");
    tree.Link("alpha", "link_to_folder");
    tree.Link(outside / "target", "link_outside");
    tree.Link("file.txt", "link_to_file");
    tree.Link("nowhere", "dangling");
    // A link to itself cannot be resolved to a folder (ELOOP), and must be left out without ending
    // the listing.
    tree.Link("loop", "loop");
    tree.Link("alpha", ".hidden_link");
    // Opening a pipe for reading may wait for a writer, so a listing that opened entries to learn
    // their kind could hang here.
    ASSERT_EQ(mkfifo((tree / "pipe").c_str(), 0644), 0);

    // Links count by what they lead to and keep their own names. A leading dot hides a link just
    // as it hides a folder, and "nested" is missing because one level is listed.
    EXPECT_EQ(ListSubfolders(tree.root()), (Names{"alpha", "link_outside", "link_to_folder"}));
    EXPECT_EQ(ListSubfolders(tree / "link_to_folder"), Names{"nested"}) << "listing through a link";
    EXPECT_EQ(ListSubfolders(tree.root() + "/"), ListSubfolders(tree.root()));
}

TEST(ListSubfolders, OrdersNaturallyIgnoringCaseAndKeepsBytes)
{
    // Runs of digits compare as numbers and case is ignored at first, so "c2" comes before "C10"
    // and "folder2" between "Folder1" and "folder10". "A" and "a" then need a tie-break. The
    // invalid byte in "bad\xff" must come back unchanged, since the name is used to open the
    // folder.
    const Names expected{"_x", "9",   "10",      "A",       "a",        "b",   "bad",  "bad\xff",
                         "c2", "C10", "Folder1", "folder2", "folder10", "z 9", "z 10", "\xe4\xb8\xad\xe6\x96\x87"};
    Names shuffled = expected;
    // Created out of order, so that the expected order cannot come from the order of creation; the
    // fixed seed makes a failure repeatable.
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(7));
    TempTree tree;
    for (const std::string& name : shuffled)
        tree.Folder(name);
    EXPECT_EQ(ListSubfolders(tree.root()), expected);
}

TEST(ListSubfolders, ManyFoldersComeBackInNumericOrder)
{
    std::vector<int> numbers(400);
    for (int i = 0; i < 400; ++i)
        numbers[i] = i;
    std::shuffle(numbers.begin(), numbers.end(), std::mt19937(11));
    TempTree tree;
    for (int n : numbers) {
        tree.Folder("dir" + std::to_string(n));
        // Files with the same numbers double the entries to go through and must all be left out.
        tree.File("file" + std::to_string(n));
    }
    const Names listed = ListSubfolders(tree.root());
    // ASSERT rather than EXPECT: the loop below indexes up to 399 and must not run on a shorter
    // list.
    ASSERT_EQ(listed.size(), 400u);
    for (int i = 0; i < 400; ++i)
        ASSERT_EQ(listed[i], "dir" + std::to_string(i));
}

// make prepares the case in the test's own tree and returns the path to list. It is a function
// because the tree does not exist yet when the table of cases is built.
struct UnreadableCase {
    const char* name;
    std::function<std::string(const TempTree&)> make;
    friend void PrintTo(const UnreadableCase& c, std::ostream* os) { *os << c.name; }
};

class UnreadableFolderTest : public testing::TestWithParam<UnreadableCase> {};

TEST_P(UnreadableFolderTest, GivesEmptyList)
{
    TempTree tree;
    const std::string path = GetParam().make(tree);
    EXPECT_EQ(ListSubfolders(path), Names{}) << path;
}

INSTANTIATE_TEST_SUITE_P(Cases, UnreadableFolderTest,
                         testing::Values(UnreadableCase{"vanished",
                                                        [](const TempTree& t) {
                                                            const std::string p = t.Folder("gone");
                                                            // With a subfolder inside, the folder would have had
                                                            // something to list before it was removed.
                                                            t.Folder("gone/sub");
                                                            fs::remove_all(p);
                                                            return p;
                                                        }},
                                         UnreadableCase{"regular_file",
                                                        [](const TempTree& t) {
                                                            t.File("plain");
                                                            return t / "plain";
                                                        }},
                                         UnreadableCase{"dangling_link",
                                                        [](const TempTree& t) {
                                                            t.Link("nowhere", "dangling");
                                                            return t / "dangling";
                                                        }},
                                         UnreadableCase{"below_a_file",
                                                        [](const TempTree& t) {
                                                            t.File("plain");
                                                            return t / "plain/sub";
                                                        }},
                                         UnreadableCase{"empty_path", [](const TempTree&) { return std::string(); }}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ListSubfolders, FolderWithoutPermissionGivesEmpty)
{
    TempTree tree;
    // Gives the root mode 0755, so that another user can pass through it to "locked". Otherwise
    // the child process below could get its empty list from the root, and "locked" would not be
    // tested.
    fs::permissions(tree.root(), fs::perms::all & ~fs::perms::others_write & ~fs::perms::group_write);
    const std::string locked = tree.Folder("locked");
    // Has to be made before the mode drops to 0. It is also what a listing that got past the
    // permissions would return.
    tree.Folder("locked/inside");
    ASSERT_EQ(chmod(locked.c_str(), 0), 0);

    if (geteuid() != 0) {
        EXPECT_EQ(ListSubfolders(locked), Names{});
        return;
    }
    // Permissions do not stop root, so read the folder as an ordinary user.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The group goes first: once the user id is no longer root's, the process may not change
        // its group any more. Exit code 77 tells the parent that switching failed, apart from 0
        // for an empty list and 1 for a list with entries.
        if (setgid(65534) != 0 || setuid(65534) != 0)
            _exit(77);
        // _exit ends the child without running the exit handlers or flushing the buffers it copied
        // from the parent, so the test output is not written twice.
        _exit(ListSubfolders(locked).empty() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // The exit code has a meaning just for a process that exited by itself; one killed by a signal
    // is reported here.
    ASSERT_TRUE(WIFEXITED(status)) << "the reading process crashed";
    if (WEXITSTATUS(status) == 77)
        GTEST_SKIP() << "running as root and cannot switch to an unprivileged user";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "an unreadable folder listed subfolders";
}

struct SortCase {
    const char* locale;
    Names names;
    Names expected;
};

void PrintTo(const SortCase& c, std::ostream* os) { *os << c.locale << ' ' << testing::PrintToString(c.expected); }

class SortFolderNamesTest : public testing::TestWithParam<SortCase> {};

TEST_P(SortFolderNamesTest, FollowsLocaleCollation)
{
    // Several starting orders, so that names which compare equal cannot pass by happening to be in
    // the right order already.
    for (unsigned seed : {1u, 2u, 3u}) {
        Names names = GetParam().names;
        std::shuffle(names.begin(), names.end(), std::mt19937(seed));
        SortFolderNames(names, GetParam().locale);
        EXPECT_EQ(names, GetParam().expected) << "seed " << seed;
    }
}

const Names kMixed{"b",
                   "A",
                   "a",
                   "C10",
                   "c2",
                   "folder10",
                   "folder2",
                   "Folder1",
                   "\xe4\xb8\xad\xe6\x96\x87",
                   "\xe6\x96\x87\xe4\xbb\xb6"};

// German sorts "\xc3\xb6" (o with two dots) beside o, Swedish after z, so the same three names
// change order. "file1", "FILE1" and "file01" collate equal, as 01 and 1 are the same number; by
// bytes F (0x46) comes before f (0x66), then 0 before 1. The x names have 20 and 21 digits, too
// large for a 64-bit integer, so digit runs cannot be compared by converting them to one.
INSTANTIATE_TEST_SUITE_P(
    Table, SortFolderNamesTest,
    testing::Values(
        // The C locale has no real collation and falls back to the neutral one.
        SortCase{"C",
                 kMixed,
                 {"A", "a", "b", "c2", "C10", "Folder1", "folder2", "folder10", "\xe4\xb8\xad\xe6\x96\x87",
                  "\xe6\x96\x87\xe4\xbb\xb6"}},
        SortCase{"en_US",
                 kMixed,
                 {"A", "a", "b", "c2", "C10", "Folder1", "folder2", "folder10", "\xe4\xb8\xad\xe6\x96\x87",
                  "\xe6\x96\x87\xe4\xbb\xb6"}},
        // Chinese puts Han first, in pinyin order: wen before zhong.
        SortCase{"zh_CN",
                 kMixed,
                 {"\xe6\x96\x87\xe4\xbb\xb6", "\xe4\xb8\xad\xe6\x96\x87", "A", "a", "b", "c2", "C10", "Folder1",
                  "folder2", "folder10"}},
        SortCase{"de_DE", {"zebra", "\xc3\xb6l", "ol"}, {"ol", "\xc3\xb6l", "zebra"}},
        SortCase{"sv_SE", {"zebra", "\xc3\xb6l", "ol"}, {"ol", "zebra", "\xc3\xb6l"}},
        // Names that collate equal are ordered by their bytes.
        SortCase{"en_US", {"file1", "FILE1", "file01"}, {"FILE1", "file01", "file1"}},
        SortCase{"en_US", {"bad\xff", "badge", "bad\xfe", "bad"}, {"bad", "badge", "bad\xfe", "bad\xff"}},
        SortCase{"en_US",
                 {"x99999999999999999999", "x100000000000000000000"},
                 {"x99999999999999999999", "x100000000000000000000"}}));

struct JoinCase {
    std::string folder, name, expected;
};

void PrintTo(const JoinCase& c, std::ostream* os)
{
    *os << testing::PrintToString(c.folder) << " + " << testing::PrintToString(c.name);
}

class JoinPathTest : public testing::TestWithParam<JoinCase> {};

TEST_P(JoinPathTest, SingleSeparator) { EXPECT_EQ(JoinPath(GetParam().folder, GetParam().name), GetParam().expected); }

// Slashes where the two meet become a single one: "/usr/" and "bin" give "/usr/bin", and "//" and
// "x" give "/x". An empty name adds no slash, so "/a" stays "/a".
INSTANTIATE_TEST_SUITE_P(Table, JoinPathTest,
                         testing::Values(JoinCase{"/", "usr", "/usr"}, JoinCase{"/usr", "bin", "/usr/bin"},
                                         JoinCase{"/usr/", "bin", "/usr/bin"}, JoinCase{"//", "x", "/x"},
                                         JoinCase{"/a", "/b", "/a/b"}, JoinCase{"/a", "", "/a"},
                                         JoinCase{"/mnt/x y", "\xe4\xb8\xad", "/mnt/x y/\xe4\xb8\xad"},
                                         JoinCase{"/a\xfe", "bad\xff", "/a\xfe/bad\xff"}));

struct ChainCase {
    std::string root, folder;
    Names expected;
};

void PrintTo(const ChainCase& c, std::ostream* os)
{
    *os << testing::PrintToString(c.root) << ", " << testing::PrintToString(c.folder);
}

class FolderChainTest : public testing::TestWithParam<ChainCase> {};

TEST_P(FolderChainTest, FromDriveRootDown)
{
    EXPECT_EQ(FolderChain(GetParam().root, GetParam().folder), GetParam().expected);
}

// The chain starts at the root, adds one part at a time and ends with the folder itself; slashes
// at the end are dropped. The root must match whole parts: "/mnt/dx/y" begins with the text
// "/mnt/d" but does not lie under it, so its chain starts at "/" instead.
INSTANTIATE_TEST_SUITE_P(Table, FolderChainTest,
                         testing::Values(ChainCase{"/", "/usr/share", {"/", "/usr", "/usr/share"}},
                                         ChainCase{"/mnt/d", "/mnt/d/x", {"/mnt/d", "/mnt/d/x"}},
                                         ChainCase{"/mnt/d", "/mnt/d", {"/mnt/d"}}, ChainCase{"/", "/", {"/"}},
                                         ChainCase{"/mnt/d/", "/mnt/d/x/y/", {"/mnt/d", "/mnt/d/x", "/mnt/d/x/y"}},
                                         ChainCase{"/mnt/d", "/mnt/dx/y", {"/", "/mnt", "/mnt/dx", "/mnt/dx/y"}},
                                         ChainCase{"/media/u/x y",
                                                   "/media/u/x y/a\xff/c",
                                                   {"/media/u/x y", "/media/u/x y/a\xff", "/media/u/x y/a\xff/c"}}));

// One string in, one expected string out.
struct TextCase {
    std::string input, expected;
};

void PrintTo(const TextCase& c, std::ostream* os) { *os << testing::PrintToString(c.input); }

class ExpandFileNameTest : public testing::TestWithParam<TextCase> {};

TEST_P(ExpandFileNameTest, Absolute) { EXPECT_EQ(ExpandFileName(GetParam().input), GetParam().expected); }

// ".." takes away the part before it, as in "/a/b/../../c", where b and a go and "/c" is left; at
// the root it does nothing. "..b" and "..." merely begin with dots and stay.
INSTANTIATE_TEST_SUITE_P(Table, ExpandFileNameTest,
                         testing::Values(TextCase{"/", "/"}, TextCase{"//", "/"}, TextCase{"///usr//bin/", "/usr/bin"},
                                         TextCase{"/usr/./bin/.", "/usr/bin"}, TextCase{"/usr/../etc", "/etc"},
                                         TextCase{"/../..", "/"}, TextCase{"/a/b/../../c", "/c"},
                                         TextCase{"/a/..b/.../c", "/a/..b/.../c"},
                                         TextCase{"/bad\xff/./x\xfe/..", "/bad\xff"}));

// Goes back to the earlier current folder when the scope ends, also after an exception. The saved
// path is absolute, so this works even from a folder that has been removed.
class CurrentFolderGuard {
public:
    CurrentFolderGuard() : m_saved(fs::current_path()) {}
    ~CurrentFolderGuard() { fs::current_path(m_saved); }

private:
    fs::path m_saved;
};

TEST(ExpandFileName, RelativeToCurrentFolder)
{
    CurrentFolderGuard guard;
    TempTree tree;
    const std::string here = tree.Folder("here");
    fs::current_path(here);
    EXPECT_EQ(ExpandFileName("x/y"), here + "/x/y");
    EXPECT_EQ(ExpandFileName(""), here);
    EXPECT_EQ(ExpandFileName("."), here);
    EXPECT_EQ(ExpandFileName(".."), tree.root());
    EXPECT_EQ(ExpandFileName("./a/../b/"), here + "/b");

    // Linux lets a process remove its own current folder; after that the system can no longer name
    // it, and a relative path has nothing to be put after.
    fs::remove(here);
    EXPECT_EQ(ExpandFileName("x"), "/x") << "a removed current folder anchors at /";
}

class DisplayNameTest : public testing::TestWithParam<TextCase> {};

TEST_P(DisplayNameTest, InvalidBytesBecomeReplacementCharacters)
{
    EXPECT_EQ(DisplayName(GetParam().input), GetParam().expected);
}

// A macro and not a constant, because the tables rely on the compiler joining neighbouring string
// literals. These are the UTF-8 bytes of U+FFFD.
#define FFFD "\xef\xbf\xbd"
// A character cut off at its end becomes one mark, so "\xe4\xb8" gives one. Sequences that cannot
// begin a valid character give one mark a byte: two for the overlong slash, three for the
// surrogate. In the cut-off case "b" is a literal of its own, since it is a hex digit and would be
// read as part of \xb8.
INSTANTIATE_TEST_SUITE_P(Utf8, DisplayNameTest,
                         testing::Values(TextCase{"plain name", "plain name"},
                                         TextCase{"\xe4\xb8\xad\xe6\x96\x87", "\xe4\xb8\xad\xe6\x96\x87"},
                                         TextCase{"\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},
                                         TextCase{"bad\xff", "bad" FFFD},
                                         TextCase{"a\xe4\xb8"
                                                  "b",
                                                  "a" FFFD "b"}, // cut-off character
                                         TextCase{"\xe4\xb8", FFFD}, TextCase{"\xc0\xaf", FFFD FFFD}, // overlong '/'
                                         TextCase{"\xed\xa0\x80", FFFD FFFD FFFD},                    // surrogate
                                         TextCase{"\xf4\x90\x80\x80", FFFD FFFD FFFD FFFD},           // beyond U+10FFFF
                                         TextCase{"latin1 caf\xe9!", "latin1 caf" FFFD "!"}));

TEST(DisplayName, DecodesInTheLocaleCharacterSet)
{
    // Build a GBK locale privately; systems without locale sources skip this.
    TempTree tree;
    // The slash in the path makes localedef write the locale there and not into the system's own
    // archive.
    const std::string output = tree.root() + "/zh_CN.GBK";
    // posix_spawnp wants pointers to non-const characters though it does not change the strings,
    // hence the casts; the null marks the end.
    char* const argv[] = {const_cast<char*>("localedef"),
                          const_cast<char*>("-i"),
                          const_cast<char*>("zh_CN"),
                          const_cast<char*>("-f"),
                          const_cast<char*>("GBK"),
                          const_cast<char*>(output.c_str()),
                          nullptr};
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    // Sends the child's standard output and error to /dev/null, so that its warnings stay out of
    // the test output.
    posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    // posix_spawnp returns 0 once the child has started. Its exit status is not looked at, because
    // setlocale below shows whether there is a usable locale.
    if (posix_spawnp(&pid, "localedef", &quiet, nullptr, argv, environ) == 0)
        waitpid(pid, nullptr, 0);
    posix_spawn_file_actions_destroy(&quiet);
    // LOCPATH tells glibc where to look for locales. It must be set before setlocale and is
    // cleared right after, so later lookups use the system's locales again.
    setenv("LOCPATH", tree.root().c_str(), 1);
    const bool switched = std::setlocale(LC_CTYPE, "zh_CN.GBK") != nullptr;
    unsetenv("LOCPATH");
    if (!switched)
        GTEST_SKIP() << "cannot build a zh_CN.GBK locale here";

    const std::string chinese = DisplayName("\xd6\xd0\xce\xc4"); // "中文" in GBK
    // \xd6 begins a two-byte character in GBK whose second byte is missing, so one replacement
    // mark is expected after "ok".
    const std::string cutOff = DisplayName("ok\xd6");
    // Both names are converted by now, so the character set can go back before the checks and a
    // later test does not run in GBK.
    std::setlocale(LC_CTYPE, "C");
    EXPECT_EQ(chinese, "\xe4\xb8\xad\xe6\x96\x87");
    EXPECT_EQ(cutOff, "ok" FFFD);
}
#undef FFFD

} // namespace
