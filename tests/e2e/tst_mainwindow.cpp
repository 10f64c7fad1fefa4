// The real program on a private Xvfb without a window manager, driven with
// xdotool the way a person would use it, with its settings in temp folders.

#include "fixture.h"
#include "program.h"
#include "window_geometry.h"
#include "xserver.h"

#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <map>
#include <memory>

using namespace e2e;
namespace fs = std::filesystem;

namespace {

constexpr Duration kFileTimeout = 15s;
constexpr Duration kExitTimeout = 15s;

// Control characters shown as escapes, so a failure message tells "\r\n" from "\n".
std::string visible(const std::optional<std::string>& bytes)
{
    if (!bytes)
        return "(no file)";
    std::string text = "\"";
    for (char c : *bytes) {
        if (c == '\n')
            text += "\\n";
        else if (c == '\r')
            text += "\\r";
        else if (c == '\t')
            text += "\\t";
        else
            text += c;
    }
    return text + "\"";
}

std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> result;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        if (line.ends_with('\r'))
            line.pop_back();
        result.push_back(line);
        start = end + 1;
    }
    return result;
}

// Whether the lines hold a [Dudezadez] section with folderList=value.
bool hasFolderList(const std::string& content, const std::string& value)
{
    bool inSection = false;
    for (const auto& line : lines(content)) {
        if (line.starts_with('['))
            inSection = line == "[Dudezadez]";
        else if (inSection && line == "folderList=" + value)
            return true;
    }
    return false;
}

bool hasEmptyFolderList(const std::string& content) { return hasFolderList(content, ""); }

// Polls until the file exists and its content passes `check`.
testing::AssertionResult eventually(const fs::path& file, const std::function<bool(const std::string&)>& check,
                                    const std::string& expectation)
{
    std::optional<std::string> content;
    bool ok = waitUntil(
        [&] {
            content = readFile(file);
            return content && check(*content);
        },
        kFileTimeout);
    if (ok)
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << file << " holds " << visible(content) << ", expected " << expectation;
}

testing::AssertionResult eventuallyHolds(const fs::path& file, const std::string& expected)
{
    return eventually(
        file, [&](const std::string& content) { return content == expected; }, visible(expected));
}

class MainWindow : public ProgramFixture {
protected:
    void SetUp() override
    {
        ProgramFixture::SetUp();
        if (IsSkipped())
            return;
        ASSERT_TRUE(fs::exists(binaryPath())) << "the program is not built: " << binaryPath();
    }

    void start()
    {
        program_ = std::make_unique<ProgramUnderTest>(*x_, sandbox_);
        window_ = program_->waitForMainWindow();
        const Rect frame = x_->geometry(window_);
        origin_ = {frame.x, frame.y};
    }

    // The program handles input in order, so once Exit has ended it every
    // earlier click has been dealt with: this is the barrier tests use before
    // looking for something that must not have happened.
    void exitAndExpectStatusZero()
    {
        click(kExitButton);
        const auto status = program_->waitForExit(kExitTimeout);
        ASSERT_TRUE(status) << "the program still runs after Exit was clicked";
        EXPECT_TRUE(status->exited && status->code == 0) << status->describe();
    }
};

TEST_F(MainWindow, OpensWithItsTitleAtItsDesignedPlace)
{
    start();
    EXPECT_EQ(x_->title(window_), kTitle);
    EXPECT_EQ(x_->geometry(window_), kMainWindow);
}

struct SaveCase {
    const char* name;
    const char* before;
    const char* after;
};

void PrintTo(const SaveCase& c, std::ostream* os) { *os << c.name; }

// Save right after start writes back the list as it was read. Text that
// reading ignores (after the last ";", or from an empty entry on) makes the
// value change, so the file is really rewritten; every byte outside the
// folderList value must come through: other sections, comments, blank lines,
// line endings, bytes that are not UTF-8.
class SaveOfLoadedList : public MainWindow, public testing::WithParamInterface<SaveCase> {};

TEST_P(SaveOfLoadedList, ChangesNothingButTheFolderListValue)
{
    const fs::path file = sandbox_.settingsFile();
    writeFile(file, GetParam().before);

    start();
    click(kSaveButton);

    EXPECT_TRUE(eventuallyHolds(file, GetParam().after));
    exitAndExpectStatusZero();
    EXPECT_EQ(visible(readFile(file)), visible(GetParam().after));
}

INSTANTIATE_TEST_SUITE_P(
    Files, SaveOfLoadedList,
    testing::Values(
        SaveCase{"OwnSectionFirst",
                 "[Dudezadez]\nfolderList=/tmp/a;/tmp/b;/tmp/c\n\n; kept by hand\n[Other]\n"
                 "name=value\n",
                 "[Dudezadez]\nfolderList=/tmp/a;/tmp/b;\n\n; kept by hand\n[Other]\n"
                 "name=value\n"},
        SaveCase{"OwnSectionBetweenOthers",
                 "; first line\n[Before]\n; a comment\nkey=1\n\n[Dudezadez]\n"
                 "folderList=/tmp/a;/tmp/b;rest\n[After]\nfolderList=not ours;\n",
                 "; first line\n[Before]\n; a comment\nkey=1\n\n[Dudezadez]\n"
                 "folderList=/tmp/a;/tmp/b;\n[After]\nfolderList=not ours;\n"},
        SaveCase{"WindowsLineEndings", "; note\r\n[Dudezadez]\r\nfolderList=/tmp/a;/tmp/b;rest\r\n[Other]\r\nk=v\r\n",
                 "; note\r\n[Dudezadez]\r\nfolderList=/tmp/a;/tmp/b;\r\n[Other]\r\nk=v\r\n"},
        SaveCase{"ChineseAndSpaces", "[Dudezadez]\nfolderList=/tmp/墨桐 文件夹;/home/用户/my docs;尾巴\n",
                 "[Dudezadez]\nfolderList=/tmp/墨桐 文件夹;/home/用户/my docs;\n"},
        SaveCase{"BytesThatAreNotUtf8", "[Dudezadez]\nfolderList=/tmp/\xb1\xa3\xbb\xa4;/tmp/\xff\xfe;\xb0\n",
                 "[Dudezadez]\nfolderList=/tmp/\xb1\xa3\xbb\xa4;/tmp/\xff\xfe;\n"},
        SaveCase{"AnEmptyEntryEndsTheList", "[Dudezadez]\nfolderList=/tmp/a;;/tmp/b;\n",
                 "[Dudezadez]\nfolderList=/tmp/a;\n"},
        SaveCase{"ALeadingEmptyEntryLeavesNothing", "[Dudezadez]\nfolderList=;/tmp/a;\n", "[Dudezadez]\nfolderList=\n"},
        SaveCase{"NothingToChange", "[Dudezadez]\nfolderList=/tmp/a;/tmp/b;\n; end\n",
                 "[Dudezadez]\nfolderList=/tmp/a;/tmp/b;\n; end\n"}),
    [](const auto& info) { return std::string(info.param.name); });

struct CreateCase {
    const char* name;
    bool folderExists;
    const char* before; // nullptr: no file
};

void PrintTo(const CreateCase& c, std::ostream* os) { *os << c.name; }

// With nothing to load, Save writes the empty list, creating whatever is
// missing on the way and keeping what the file already held.
class SaveOfEmptyList : public MainWindow, public testing::WithParamInterface<CreateCase> {};

TEST_P(SaveOfEmptyList, CreatesWhatIsMissing)
{
    fs::path file = sandbox_.settingsFile();
    if (!GetParam().folderExists) {
        const fs::path folder = sandbox_.root() / "fresh";
        sandbox_.variables["WINDIR"] = folder.string();
        file = folder / "Dudezadez.ini";
    }
    const std::string kept = GetParam().before ? GetParam().before : "";
    if (GetParam().before)
        writeFile(file, kept);

    start();
    click(kSaveButton);

    EXPECT_TRUE(eventually(
        file,
        [&](const std::string& content) {
            return content.size() > kept.size() && content.starts_with(kept)
                   && hasEmptyFolderList(content.substr(kept.size()));
        },
        visible(kept) + " followed by a [Dudezadez] section with an empty folderList="));
    if (!GetParam().folderExists) {
        EXPECT_EQ(fs::status(file.parent_path()).permissions() & fs::perms::all, fs::perms::owner_all)
            << "the settings folder should be created with mode 0700";
    }
}

INSTANTIATE_TEST_SUITE_P(Files, SaveOfEmptyList,
                         testing::Values(CreateCase{"NoFile", true, nullptr}, CreateCase{"NoFolder", false, nullptr},
                                         CreateCase{"OnlyOtherSections", true, "; mine\n[Other]\nk=v\n"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MainWindow, SaveIsDisabledOnceItHasSaved)
{
    const fs::path file = sandbox_.settingsFile();
    writeFile(file, "[Dudezadez]\nfolderList=/tmp/a;rest\n");

    start();
    click(kSaveButton);
    ASSERT_TRUE(eventuallyHolds(file, "[Dudezadez]\nfolderList=/tmp/a;\n"));
    fs::remove(file);

    click(kSaveButton);
    exitAndExpectStatusZero();
    EXPECT_FALSE(fs::exists(file)) << "the second click on Save wrote the file again";
}

// A folder where the settings file should be makes the write fail, for root
// too. The error box must come up, and Save must stay usable afterwards.
TEST_F(MainWindow, FailedSaveShowsAnErrorAndCanBeRepeated)
{
    const fs::path file = sandbox_.settingsFile();
    fs::create_directory(file);

    start();
    click(kSaveButton);
    const auto windows = program_->waitForWindowCount(2);
    const WindowId box = windows[0] == window_ ? windows[1] : windows[0];
    EXPECT_EQ(x_->title(box), kTitle);

    x_->requestClose(box);
    program_->waitForWindowCount(1);
    fs::remove(file);
    click(kSaveButton);

    EXPECT_TRUE(eventually(file, hasEmptyFolderList, "a [Dudezadez] section with an empty folderList="));
}

struct ExitCase {
    const char* name;
    const char* content; // nullptr: no file
};

void PrintTo(const ExitCase& c, std::ostream* os) { *os << c.name; }

class ExitButton : public MainWindow, public testing::WithParamInterface<ExitCase> {};

TEST_P(ExitButton, EndsWithStatusZeroAndLeavesTheSettingsAlone)
{
    const fs::path file = sandbox_.settingsFile();
    if (GetParam().content)
        writeFile(file, GetParam().content);
    const auto before = FileStamp::of(file);

    start();
    exitAndExpectStatusZero();

    EXPECT_EQ(FileStamp::of(file), before) << "the settings file was touched";
    EXPECT_EQ(visible(readFile(file)),
              visible(GetParam().content ? std::optional<std::string>(GetParam().content) : std::nullopt));
}

// "rest" after the last ";" would be dropped by a Save, so a hidden save on
// exit shows up in the bytes as well as in the file's stamp.
INSTANTIATE_TEST_SUITE_P(Settings, ExitButton,
                         testing::Values(ExitCase{"NoFile", nullptr},
                                         ExitCase{"SavedList", "[Dudezadez]\nfolderList=/tmp/a;/tmp/b;rest\n"}),
                         [](const auto& info) { return std::string(info.param.name); });

// There is no window manager here, so the test sends what a window manager's
// close button sends.
TEST_F(MainWindow, ClosingTheWindowEndsTheProgram)
{
    start();
    x_->requestClose(window_);

    const auto status = program_->waitForExit(kExitTimeout);
    ASSERT_TRUE(status) << "the program still runs after its window was asked to close";
    EXPECT_TRUE(status->exited && status->code == 0) << status->describe();
}

struct DragCase {
    const char* name;
    std::vector<const char*> dragged; // "" is the drive root
    std::vector<const char*> saved;
};

void PrintTo(const DragCase& c, std::ostream* os) { *os << c.name; }

// Folders dragged from the folder browser onto the protected list and saved.
// The browser starts in the program's working directory, which holds the
// subfolders alpha and beta.
class DragToList : public MainWindow, public testing::WithParamInterface<DragCase> {};

TEST_P(DragToList, AddsEachFolderOnceAndSaveWritesThem)
{
    const fs::path work = sandbox_.workDir();
    for (const char* sub : {"alpha", "beta"})
        fs::create_directory(work / sub);
    // Row 0 is the drive root, then one row per folder down to `work`.
    const int workRow = static_cast<int>(std::distance(work.begin(), work.end())) - 1;
    auto rowOf = [&](const std::string& name) {
        if (name.empty())
            return 0;
        return workRow + (name == "alpha" ? 1 : 2);
    };

    start();
    for (const char* name : GetParam().dragged) {
        const int row = rowOf(name);
        const Point from{origin_.x + kFolderList.x + 40,
                         origin_.y + kFolderList.y + row * kFolderRowHeight + kFolderRowHeight / 2};
        x_->drag(from, centreOf(kProtectedList));
    }
    click(kSaveButton);

    std::string value;
    for (const char* name : GetParam().saved)
        value += (work / name).string() + ";";
    EXPECT_TRUE(eventually(
        sandbox_.settingsFile(), [&](const std::string& content) { return hasFolderList(content, value); },
        "a [Dudezadez] section with folderList=" + value));
}

INSTANTIATE_TEST_SUITE_P(Browser, DragToList,
                         testing::Values(DragCase{"OneSubfolder", {"alpha"}, {"alpha"}},
                                         DragCase{"TwoInDragOrder", {"beta", "alpha"}, {"beta", "alpha"}},
                                         DragCase{"SameFolderTwice", {"alpha", "alpha"}, {"alpha"}},
                                         DragCase{"DriveRootIsRefused", {""}, {}}),
                         [](const auto& info) { return std::string(info.param.name); });

// Which of $WINDIR, $XDG_CONFIG_HOME and ~/.config holds Dudezadez.ini: each
// candidate gets a file with its own list, and only the one in use may be
// read and written.
enum class Place {
    Windir,
    XdgConfigHome,
    HomeConfig
};

struct LocationCase {
    const char* name;
    bool windirSet;
    bool xdgConfigHomeSet;
    Place expected;
};

void PrintTo(const LocationCase& c, std::ostream* os) { *os << c.name; }

class SettingsLocation : public MainWindow, public testing::WithParamInterface<LocationCase> {};

TEST_P(SettingsLocation, SaveUsesTheFileItLoadedFrom)
{
    const fs::path xdg = sandbox_.root() / "xdg";
    const std::map<Place, fs::path> files = {
        {Place::Windir, sandbox_.settingsFile()},
        {Place::XdgConfigHome, xdg / "Dudezadez.ini"},
        {Place::HomeConfig, sandbox_.home() / ".config" / "Dudezadez.ini"},
    };
    const std::map<Place, std::string> lists = {
        {Place::Windir, "/tmp/from windir;"},
        {Place::XdgConfigHome, "/tmp/from xdg;"},
        {Place::HomeConfig, "/tmp/from home;"},
    };
    // The "rest" that reading ignores makes the Save visible in the file.
    auto contents = [&](Place place, bool saved) {
        return "[Dudezadez]\nfolderList=" + lists.at(place) + (saved ? "" : "rest") + "\n";
    };
    std::map<Place, FileStamp> before;
    for (const auto& [place, file] : files) {
        fs::create_directories(file.parent_path());
        writeFile(file, contents(place, false));
        before[place] = FileStamp::of(file);
    }
    if (!GetParam().windirSet)
        sandbox_.variables["WINDIR"] = std::nullopt;
    if (GetParam().xdgConfigHomeSet)
        sandbox_.variables["XDG_CONFIG_HOME"] = xdg.string();

    start();
    click(kSaveButton);
    const Place expected = GetParam().expected;
    EXPECT_TRUE(eventuallyHolds(files.at(expected), contents(expected, true)));
    exitAndExpectStatusZero();

    for (const auto& [place, file] : files) {
        if (place == expected)
            continue;
        EXPECT_EQ(FileStamp::of(file), before.at(place)) << file << " was written";
        EXPECT_EQ(readFile(file), contents(place, false)) << file << " changed";
    }
}

INSTANTIATE_TEST_SUITE_P(Environment, SettingsLocation,
                         testing::Values(LocationCase{"WindirFirst", true, true, Place::Windir},
                                         LocationCase{"ThenXdgConfigHome", false, true, Place::XdgConfigHome},
                                         LocationCase{"ThenHomeConfig", false, false, Place::HomeConfig}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace

namespace {

// The keyboard alone, once a click on the folder browser has given the
// window the keyboard: Down and Insert put a folder of the browser on the
// list and Ctrl+S saves it; Tab goes on to the protected list, where Space
// selects the entry under the focus and Delete takes it off again; F1 opens
// About and Escape closes it; Ctrl+Q ends the program.
TEST_F(MainWindow, TheKeyboardAloneAddsAFolderSavesItAndExits)
{
    const fs::path work = sandbox_.workDir();
    for (const char* sub : {"alpha", "beta"})
        fs::create_directory(work / sub);
    const int workRow = static_cast<int>(std::distance(work.begin(), work.end())) - 1;
    const fs::path file = sandbox_.settingsFile();

    start();
    x_->click({origin_.x + kFolderList.x + 40,
               origin_.y + kFolderList.y + workRow * kFolderRowHeight + kFolderRowHeight / 2});
    x_->key("Down");
    x_->key("Insert");
    x_->key("ctrl+s");
    EXPECT_TRUE(eventuallyHolds(file, "[Dudezadez]\nfolderList=" + (work / "alpha").string() + ";\n"));

    x_->key("Tab");
    x_->key("space");
    x_->key("Delete");
    x_->key("ctrl+s");
    EXPECT_TRUE(eventuallyHolds(file, "[Dudezadez]\nfolderList=\n"));

    x_->key("F1");
    const std::vector<WindowId> windows = program_->waitForWindowCount(2);
    ASSERT_EQ(windows.size(), 2u);
    const WindowId about = windows[0] == window_ ? windows[1] : windows[0];
    EXPECT_EQ(x_->title(about), "关于软件");
    x_->key("Escape");
    EXPECT_EQ(program_->waitForWindowCount(1).size(), 1u);

    x_->key("ctrl+q");
    const auto status = program_->waitForExit(kExitTimeout);
    ASSERT_TRUE(status) << "the program still runs after Ctrl+Q";
    EXPECT_TRUE(status->exited && status->code == 0) << status->describe();
}

// About opens a second window, "关于软件", where it was designed to be; its
// button closes it, and the main window takes input again.
TEST_F(MainWindow, AboutOpensItsWindowAndItsButtonClosesIt)
{
    start();
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "first showing" : "second showing");
        click(kAboutButton);
        const std::vector<WindowId> windows = program_->waitForWindowCount(2);
        ASSERT_EQ(windows.size(), 2u);
        const WindowId about = windows[0] == window_ ? windows[1] : windows[0];
        EXPECT_EQ(x_->title(about), "关于软件");
        EXPECT_EQ(x_->geometry(about), kAboutWindow);
        x_->click(
            {kAboutWindow.x + kAboutOk.x + kAboutOk.width / 2, kAboutWindow.y + kAboutOk.y + kAboutOk.height / 2});
        EXPECT_EQ(program_->waitForWindowCount(1).size(), 1u);
    }
    exitAndExpectStatusZero();
}

} // namespace

// Two copies of the program, each on its own screen, and dudezadezctl edit
// the same settings file: after every Save and every command, no entry that
// one of them added is missing and none that one of them removed is back.
class SeveralWriters : public MainWindow {
protected:
    struct Copy {
        std::unique_ptr<XServer> x;
        std::unique_ptr<ProgramUnderTest> program;
        Point origin;
    };

    Copy startCopy()
    {
        Copy copy;
        copy.x = std::make_unique<XServer>();
        copy.program = std::make_unique<ProgramUnderTest>(*copy.x, sandbox_);
        const Rect frame = copy.x->geometry(copy.program->waitForMainWindow());
        copy.origin = {frame.x, frame.y};
        return copy;
    }

    // Drags the folder in row `row` of the browser onto the list of copy,
    // then presses its Save.
    void dragAndSave(const Copy& copy, int row)
    {
        const Point from{copy.origin.x + kFolderList.x + 40,
                         copy.origin.y + kFolderList.y + row * kFolderRowHeight + kFolderRowHeight / 2};
        const Point list{copy.origin.x + kProtectedList.x + kProtectedList.width / 2,
                         copy.origin.y + kProtectedList.y + kProtectedList.height / 2};
        copy.x->drag(from, list);
        copy.x->click({copy.origin.x + kSaveButton.x + kSaveButton.width / 2,
                       copy.origin.y + kSaveButton.y + kSaveButton.height / 2});
    }

    void ctl(const std::vector<std::string>& args)
    {
        Environment env = Environment::current();
        env.set("WINDIR", sandbox_.windir().string());
        std::vector<std::string> argv{DUDEZADEZCTL_BINARY};
        argv.insert(argv.end(), args.begin(), args.end());
        const auto result = runCommand(argv, 30s, env);
        ASSERT_TRUE(result.ok()) << result.describe(argv);
    }
};

TEST_F(SeveralWriters, NoAddedEntryIsLostAndNoRemovedEntryComesBack)
{
    const fs::path work = sandbox_.workDir();
    for (const char* sub : {"alpha", "beta", "gamma"})
        fs::create_directory(work / sub);
    const int workRow = static_cast<int>(std::distance(work.begin(), work.end())) - 1;
    const std::string alpha = (work / "alpha").string(), beta = (work / "beta").string(),
                      gamma = (work / "gamma").string();
    writeFile(sandbox_.settingsFile(), "[Dudezadez]\nfolderList=/s0;\n");

    Copy first = startCopy();
    Copy second = startCopy();

    dragAndSave(first, workRow + 1); // alpha
    ASSERT_TRUE(eventuallyHolds(sandbox_.settingsFile(), "[Dudezadez]\nfolderList=/s0;" + alpha + ";\n"));

    ctl({"add", "--missing", "/c1"});
    // The second copy has no edits and follows the file; its Save of a new
    // entry keeps what the first copy and the command added.
    dragAndSave(second, workRow + 2); // beta
    ASSERT_TRUE(
        eventuallyHolds(sandbox_.settingsFile(), "[Dudezadez]\nfolderList=/s0;" + alpha + ";/c1;" + beta + ";\n"));

    ctl({"remove", "/s0"});
    dragAndSave(first, workRow + 3); // gamma
    EXPECT_TRUE(eventuallyHolds(sandbox_.settingsFile(),
                                "[Dudezadez]\nfolderList=" + alpha + ";/c1;" + beta + ";" + gamma + ";\n"));
}
