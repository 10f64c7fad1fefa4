// The window on the system list: it reads the system file itself, says which
// list it shows, and saves through pkexec, which here is a stand-in that
// records what it was given and then runs the command as it is (a stand-in
// of dudezadezctl --system merge-save on the test's file).

#include <gtest/gtest.h>

#include <QMenu>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "GuardStatus.h"
#include "GuiTest.h"
#include "MainWindowFixture.h"
#include "SettingsFile.h"
#include "SystemList.h"
#include "UnitMain.h"

using namespace guitest;
using namespace std::string_literals;

namespace {

// pkexec's stand-in: records its arguments and its input, waits while a
// gate file exists (for at most ten seconds), then exits with the status
// in pkexec-status if there is one, else runs its arguments as a command.
constexpr char kFakePkexec[] = R"sh(#!/bin/sh
dir=$(dirname "$0")
printf '%s\0' "$@" > "$dir/pkexec-args"
cat > "$dir/pkexec-input"
i=0
while [ -e "$dir/pkexec-gate" ] && [ $i -lt 200 ]; do sleep 0.05; i=$((i+1)); done
[ -e "$dir/pkexec-gate" ] && exit 1
[ -e "$dir/pkexec-status" ] && exit "$(cat "$dir/pkexec-status")"
exec "$@" < "$dir/pkexec-input"
)sh";

class SystemList : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(chdir(home_.Path().c_str()), 0);
        WriteFile(Pkexec(), kFakePkexec);
        ASSERT_EQ(chmod(Pkexec().c_str(), 0755), 0);
        savedPlaces_ = SystemListPlaces;
        SystemListPlaces = {SystemFile(), Pkexec(), DUDEZADEZ_MERGE_SAVE_STANDIN, GuardState()};
        setenv("DUDEZADEZ_STANDIN_SYSTEM_FILE", SystemFile().c_str(), 1);
        EditingSystemList = true;
        // The user's own list, which the window must not show.
        window_.WriteSettings("[Dudezadez]\nfolderList=/home/ann/own;\n");
    }

    void TearDown() override
    {
        window_.Close();
        EditingSystemList = false;
        SystemListPlaces = savedPlaces_;
    }

    void Open(const std::string& stored)
    {
        WriteFile(SystemFile(), stored);
        window_.Open(MainWindowFixture::Activated);
    }

    // Another writer changes the system list in between, under the lock.
    void ChangeElsewhere(const std::vector<std::string>& add, const std::string& remove)
    {
        SystemFolderListStore(SystemFile()).LockedUpdate([&](TStringList& list) {
            for (const std::string& entry : add)
                list.Add(entry);
            const int at = list.IndexOf(remove);
            if (at >= 0)
                list.Delete(at);
            return true;
        });
    }

    QWindow* Window() const { return WindowOf(WidgetOf(Form1)); }
    void Delete(int index)
    {
        Form1->ListBox1->SetItemIndex(index);
        Form1->ListBox1->SetFocus();
        QTest::keyClick(Window(), Qt::Key_Delete);
    }
    void Save() { ClickCentre(Form1->Button1); }

    std::string SystemFile() const { return system_ / "Dudezadez.ini"; }
    std::string Pkexec() const { return pkexecDir_ / "pkexec"; }
    std::string GuardState() const { return guardState_.Path(); }
    std::string Recorded(const char* name) const { return ReadFile(pkexecDir_ / name); }
    void PkexecAnswers(int status) const { WriteFile(pkexecDir_ / "pkexec-status", std::to_string(status)); }
    std::vector<std::string> Entries() const { return Form1->ListBox1->Items()->ToVector(); }
    std::string Title() const { return WidgetOf(Form1)->windowTitle().toStdString(); }

    testsupport::TempFolder home_;
    testsupport::TempFolder system_;
    testsupport::TempFolder pkexecDir_;
    testsupport::TempFolder guardState_;
    MainWindowFixture window_;
    TSystemListPlaces savedPlaces_;
};

TEST_F(SystemList, ShowsTheSystemFileAndSaysWhichListItIs)
{
    Open("[Other]\nkept=1\n[Dudezadez]\nfolderList=/srv/a;/srv/b;\nallowedPrograms=/usr/bin/rsync;\n");
    EXPECT_EQ(Entries(), (std::vector<std::string>{"/srv/a", "/srv/b"}));
    EXPECT_EQ(Title(), "墨桐星舍文件夹保护器 - 全系统列表");
    EXPECT_EQ(Form1->GroupBox1->Caption(), "受保护的文件夹（全系统）");
    EXPECT_TRUE(Form1->Button1->Enabled());
}

// A process called dudezadezd that does nothing: a copy of sleep by that
// name, so that the status the guard's own writer leaves names a live guard.
class StandInGuard {
public:
    explicit StandInGuard(const std::string& folder)
    {
        const std::string program = folder + "/dudezadezd";
        std::filesystem::copy_file("/bin/sleep", program, std::filesystem::copy_options::overwrite_existing);
        char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>("600"), nullptr};
        if (posix_spawn(&pid_, program.c_str(), nullptr, nullptr, argv, environ) != 0)
            pid_ = 0;
    }
    ~StandInGuard() { Kill(); }
    StandInGuard(const StandInGuard&) = delete;
    StandInGuard& operator=(const StandInGuard&) = delete;

    pid_t Pid() const { return pid_; }
    // As an unclean stop does: the status file stays behind.
    void Kill()
    {
        if (pid_ <= 0)
            return;
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = 0;
    }

private:
    pid_t pid_ = 0;
};

// The status line says what the guard does with the list, as its status
// file and the process it names tell, and follows it while the window is
// open: started, audit mode, killed, a status that is none, stopped.
TEST_F(SystemList, TheStatusLineTellsWhatTheGuardDoesAndFollowsIt)
{
    const auto Shown = [] { return Form1->ProtectionStatus->Caption(); };
    // Shown within the timer's second or so, and whole in the window's width.
    const auto ShowsSoon = [&](const std::string& text) {
        QWidget* line = WidgetOf(Form1->ProtectionStatus);
        EXPECT_LE(line->fontMetrics().horizontalAdvance(QString::fromStdString(text)), line->width()) << text;
        return QTest::qWaitFor([&] { return Shown() == text; }, 5000);
    };
    const auto Status = [&](long pid, const char* mode, std::uint64_t folders, std::uint64_t leftOut) {
        GuardStatus status;
        status.pid = pid;
        status.mode = mode;
        status.started = 1;
        status.folders = folders;
        status.leftOut = leftOut;
        status.lsmList = "lockdown,capability,bpf";
        std::string error;
        ASSERT_TRUE(WriteStatusFile(GuardState(), status, error)) << error;
    };

    Open("[Dudezadez]\nfolderList=/srv/a;\n");
    EXPECT_EQ(Shown(), "守护程序 dudezadezd 没有运行：全系统列表中的文件夹现在不受保护");
    EXPECT_TRUE(WidgetOf(Form1->ProtectionStatus)->isVisible());
    EXPECT_NE(Form1->ProtectionStatus->Hint().find("systemctl start dudezadezd"), std::string::npos);

    testsupport::TempFolder bin;
    StandInGuard guard(bin.Path());
    ASSERT_GT(guard.Pid(), 0);
    Status(guard.Pid(), "enforce", 3, 0);
    EXPECT_TRUE(ShowsSoon("守护程序 dudezadezd 正在执行保护：3 个文件夹对所有程序生效")) << Shown();

    Status(guard.Pid(), "audit", 4, 1);
    EXPECT_TRUE(ShowsSoon("守护程序 dudezadezd 处于审计模式：4 个文件夹的修改只记录，不阻止（另有 1 项未生效）"))
        << Shown();

    guard.Kill();
    const std::string stoppedUncleanly = "dudezadezd 意外停止：上次生效的 4 个文件夹可能仍受保护，但列表的修改不再生效";
    EXPECT_TRUE(ShowsSoon(stoppedUncleanly)) << Shown();
    // A live process by another name has only taken the number over.
    Status(getpid(), "enforce", 5, 0);
    EXPECT_TRUE(ShowsSoon("dudezadezd 意外停止：上次生效的 5 个文件夹可能仍受保护，但列表的修改不再生效")) << Shown();

    WriteFile(GuardState() + "/status", "not a status\n");
    EXPECT_TRUE(ShowsSoon("无法得知守护程序 dudezadezd 的状态：状态文件的内容不对")) << Shown();

    ASSERT_EQ(unlink((GuardState() + "/status").c_str()), 0);
    EXPECT_TRUE(ShowsSoon("守护程序 dudezadezd 没有运行：全系统列表中的文件夹现在不受保护")) << Shown();
}

// Save hands pkexec the installed dudezadezctl's merge-save with the list
// as loaded and as edited; the merge keeps a change another writer made in
// between, and the window shows what was stored. Nothing else of the file
// changes, and the user's own list and folder records are left alone.
TEST_F(SystemList, SaveRunsMergeSaveThroughPkexecAndShowsTheMerge)
{
    // What dudezadezctl run remembers of the user's own list.
    const std::string identities = std::string(getenv("XDG_STATE_HOME")) + "/dudezadez/identities";
    ASSERT_EQ(mkdir((std::string(getenv("XDG_STATE_HOME")) + "/dudezadez").c_str(), 0700) == 0 || errno == EEXIST,
              true);
    const std::string remembered = "1 2 /home/ann/own\0/home/ann/own\0"s;
    WriteFile(identities, remembered);
    Open("[Dudezadez]\nfolderList=/a;/b;/c;\nallowedPrograms=/usr/bin/rsync;\n");
    Delete(0);
    ASSERT_EQ(Entries(), (std::vector<std::string>{"/b", "/c"}));
    ChangeElsewhere({"/t"}, "/c");
    Save();

    EXPECT_EQ(Recorded("pkexec-args"), DUDEZADEZ_MERGE_SAVE_STANDIN + "\0--system\0merge-save\0"s);
    EXPECT_EQ(Recorded("pkexec-input"), "/a\0/b\0/c\0\0/b\0/c\0"s);
    EXPECT_EQ(ReadFile(SystemFile()), "[Dudezadez]\nfolderList=/b;/t;\nallowedPrograms=/usr/bin/rsync;\n");
    EXPECT_EQ(Entries(), (std::vector<std::string>{"/b", "/t"}));
    EXPECT_FALSE(Form1->Button1->Enabled());
    EXPECT_EQ(Title(), "墨桐星舍文件夹保护器 - 全系统列表");
    EXPECT_EQ(ReadFile(window_.SettingsFile()), "[Dudezadez]\nfolderList=/home/ann/own;\n");
    EXPECT_EQ(ReadFile(identities), remembered);

    // What was stored is the next save's base.
    Delete(1);
    Save();
    EXPECT_EQ(Recorded("pkexec-input"), "/b\0/t\0\0/b\0"s);
    EXPECT_EQ(ReadFile(SystemFile()), "[Dudezadez]\nfolderList=/b;\nallowedPrograms=/usr/bin/rsync;\n");
}

// Nothing is saved and nothing is lost when pkexec or dudezadezctl fails:
// the box says why, the edits stay, Save stays possible and then works.
TEST_F(SystemList, AFailedSaveKeepsTheEditsAndSaysWhy)
{
    const std::string failingCtl = pkexecDir_ / "failing-ctl";
    WriteFile(failingCtl, "#!/bin/sh\necho 'cannot write /etc/dudezadez/Dudezadez.ini: Read-only file system' >&2\n"
                          "exit 3\n");
    const std::string mute = pkexecDir_ / "mute-ctl";
    WriteFile(mute, "#!/bin/sh\nprintf /a\nexit 0\n"); // the last entry without its NUL
    ASSERT_EQ(chmod(failingCtl.c_str(), 0755), 0);
    ASSERT_EQ(chmod(mute.c_str(), 0755), 0);
    struct Case {
        const char* what;
        int pkexecStatus; // 0: pkexec runs the program
        std::string pkexec;
        std::string ctl;
        std::vector<std::string> inMessage;
    } cases[] = {
        {"dismissed",
         126,
         Pkexec(),
         DUDEZADEZ_MERGE_SAVE_STANDIN,
         {"全系统的受保护文件夹列表没有保存：管理员授权被取消或未获批准", "可以再次按“保存设置”"}},
        {"pkexec could not run it",
         127,
         Pkexec(),
         "/usr/bin/dudezadezctl",
         {"pkexec 未能以管理员身份运行 /usr/bin/dudezadezctl"}},
        {"dudezadezctl failed",
         0,
         Pkexec(),
         failingCtl,
         {failingCtl + " 出错（退出状态 3）", "\ncannot write /etc/dudezadez/Dudezadez.ini: Read-only file system"}},
        {"no pkexec",
         0,
         pkexecDir_ / "none",
         DUDEZADEZ_MERGE_SAVE_STANDIN,
         {"无法启动 " + (pkexecDir_ / "none"), "No such file or directory", "需要 pkexec"}},
        {"answer cut off", 0, Pkexec(), mute, {mute + " 没有返回保存后的列表"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string stored = "[Dudezadez]\nfolderList=/a;/b;\n";
        Open(stored);
        SystemListPlaces.Pkexec = c.pkexec;
        SystemListPlaces.Writer = c.ctl;
        if (c.pkexecStatus != 0)
            PkexecAnswers(c.pkexecStatus);
        Delete(1);
        SeenBox box;
        AnswerNextBox(box);
        Save();
        ASSERT_TRUE(box.shown);
        EXPECT_EQ(box.title, "墨桐星舍文件夹保护器");
        for (const std::string& part : c.inMessage)
            EXPECT_TRUE(box.text.contains(QString::fromStdString(part))) << box.text.toStdString();
        EXPECT_EQ(ReadFile(SystemFile()), stored);
        EXPECT_EQ(Entries(), (std::vector<std::string>{"/a"}));
        EXPECT_TRUE(Form1->Button1->Enabled());
        EXPECT_EQ(Title(), "墨桐星舍文件夹保护器 - 全系统列表");

        // Once the administrator says yes, the same edits are saved.
        unlink((pkexecDir_ / "pkexec-status").c_str());
        SystemListPlaces = {SystemFile(), Pkexec(), DUDEZADEZ_MERGE_SAVE_STANDIN, GuardState()};
        Save();
        EXPECT_EQ(ReadFile(SystemFile()), "[Dudezadez]\nfolderList=/a;\n");
        EXPECT_FALSE(Form1->Button1->Enabled());
        window_.Close();
    }
}

// While pkexec waits for the password the window keeps running its timers
// and painting, and what the user does to it meanwhile is not done.
TEST_F(SystemList, WhileWaitingTheWindowRunsButTakesNoInput)
{
    Open("[Dudezadez]\nfolderList=/a;/b;\n");
    Delete(0);
    Form1->DirectoryListBox1->SetFocus();
    const int browserItem = Form1->DirectoryListBox1->ItemIndex();
    ASSERT_GT(browserItem, 0);
    WriteFile(pkexecDir_ / "pkexec-gate", "");
    std::string titleWhileWaiting;
    bool timerRan = false;
    QTimer::singleShot(300, [&] {
        timerRan = true;
        titleWhileWaiting = Title();
        QTest::keyClick(Window(), Qt::Key_Home); // would select the browser's first folder
        unlink((pkexecDir_ / "pkexec-gate").c_str());
    });
    Save();
    EXPECT_TRUE(timerRan);
    EXPECT_EQ(titleWhileWaiting, "墨桐星舍文件夹保护器 - 全系统列表 - 正在等待管理员授权…");
    EXPECT_EQ(Form1->DirectoryListBox1->ItemIndex(), browserItem);
    EXPECT_EQ(ReadFile(SystemFile()), "[Dudezadez]\nfolderList=/b;\n");
    EXPECT_EQ(Title(), "墨桐星舍文件夹保护器 - 全系统列表");

    // Input reaches the window again.
    QTest::keyClick(Window(), Qt::Key_Home);
    EXPECT_EQ(Form1->DirectoryListBox1->ItemIndex(), 0);
}

TEST_F(SystemList, AnUneditedListFollowsTheSystemFile)
{
    Open("[Dudezadez]\nfolderList=/a;\n");
    ChangeElsewhere({"/b"}, "/a");
    EXPECT_TRUE(QTest::qWaitFor([&] { return Entries() == std::vector<std::string>{"/b"}; }, 2000));
}

// A system file the window cannot read: the box names it and the cause,
// the list starts empty, and a save made anyway keeps every entry the file
// holds (root, who saves, can read it).
TEST_F(SystemList, AnUnreadableSystemFileIsSaidAndLosesNothing)
{
    const std::string stored = "[Dudezadez]\nfolderList=/a;/b;\n";
    WriteFile(SystemFile(), stored);
    ASSERT_EQ(chmod(SystemFile().c_str(), 0600), 0);
    ASSERT_EQ(chmod(system_.Path().c_str(), 0755), 0);
    // Root reads any file: the window then opens as nobody would.
    const bool root = geteuid() == 0;
    if (root) {
        ASSERT_EQ(seteuid(65534), 0);
    } else {
        ASSERT_EQ(chmod(SystemFile().c_str(), 0), 0);
    }
    SeenBox box;
    AnswerNextBox(box);
    window_.Open(MainWindowFixture::Activated);
    if (root) {
        ASSERT_EQ(seteuid(0), 0);
    } else {
        ASSERT_EQ(chmod(SystemFile().c_str(), 0600), 0);
    }

    ASSERT_TRUE(box.shown);
    EXPECT_EQ(box.text.toStdString(), "无法读取全系统的受保护文件夹列表 " + SystemFile()
                                          + "（Permission denied）。列表暂时显示为空。保存时，文件中已有的文件夹会"
                                            "全部保留，只加上你添加的文件夹.");
    EXPECT_EQ(Entries(), std::vector<std::string>{});

    Form1->DirectoryListBox1->SetFocus();
    QTest::keyClick(Window(), Qt::Key_Insert); // the folder the browser is in
    ASSERT_EQ(Entries(), std::vector<std::string>{home_.Path()});
    Save();
    EXPECT_EQ(ReadFile(SystemFile()), "[Dudezadez]\nfolderList=/a;/b;" + home_.Path() + ";\n");
    EXPECT_EQ(Entries(), (std::vector<std::string>{"/a", "/b", home_.Path()}));
}

TEST_F(SystemList, ASystemFileThatIsNotTextIsSaid)
{
    SeenBox box;
    AnswerNextBox(box);
    Open("[Dudezadez]\nfolderList=/a;\n\0\n"s);
    ASSERT_TRUE(box.shown);
    EXPECT_TRUE(box.text.contains("它不是文本文件（含有 NUL 字节）")) << box.text.toStdString();
    EXPECT_EQ(Entries(), std::vector<std::string>{});
}

// The same save through the real dudezadezctl (its tests' build, whose
// system file is below DUDEZADEZ_TEST_SYSTEM_ROOT): the interface both sides
// keep. It changes the system file only as root, which pkexec makes it.
TEST_F(SystemList, SaveThroughDudezadezctlKeepsTheInterface)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "dudezadezctl --system merge-save runs as root, as pkexec starts it";
    const std::string file = system_ / "etc/dudezadez/Dudezadez.ini";
    ASSERT_EQ(mkdir((system_ / "etc").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((system_ / "etc/dudezadez").c_str(), 0755), 0);
    setenv("DUDEZADEZ_TEST_SYSTEM_ROOT", system_.Path().c_str(), 1);
    SystemListPlaces = {file, Pkexec(), DUDEZADEZCTL_TEST_SYSTEM_BINARY, GuardState()};
    WriteFile(file, "[Dudezadez]\nfolderList=/a;/b;/c;\nallowedPrograms=/usr/bin/rsync;\n");
    window_.Open(MainWindowFixture::Activated);
    Delete(0);
    SystemFolderListStore(file).LockedUpdate([](TStringList& list) {
        list.Add("/t");
        return true;
    });
    Save();
    EXPECT_EQ(ReadFile(file), "[Dudezadez]\nfolderList=/b;/c;/t;\nallowedPrograms=/usr/bin/rsync;\n");
    EXPECT_EQ(Entries(), (std::vector<std::string>{"/b", "/c", "/t"}));
    EXPECT_FALSE(Form1->Button1->Enabled());

    // A file it refuses to merge into: its own words reach the box, and
    // neither the file nor the edits change.
    const std::string damaged = "[Dudezadez]\nfolderList=/b;/c;/t;\n\0binary"s;
    WriteFile(file, damaged);
    Delete(0);
    SeenBox box;
    AnswerNextBox(box);
    Save();
    ASSERT_TRUE(box.shown);
    EXPECT_TRUE(box.text.contains("not a text file")) << box.text.toStdString();
    EXPECT_TRUE(box.text.contains("出错（退出状态 ")) << box.text.toStdString();
    EXPECT_EQ(ReadFile(file), damaged);
    EXPECT_TRUE(Form1->Button1->Enabled());
}

// Save runs pkexec by the path fixed at build time, whatever PATH says: a
// pkexec planted in a folder early in PATH is never run, for root or for
// nobody. The dudezadezctl named does not exist, so that whatever a real
// pkexec does here changes nothing.
TEST_F(SystemList, APkexecPlantedInPathIsNeverRun)
{
    const testsupport::TempFolder planted;
    ASSERT_EQ(chmod(planted.Path().c_str(), 0755), 0);
    const std::string ran = planted / "ran";
    WriteFile(planted / "pkexec", "#!/bin/sh\ntouch '" + ran + "'\nexit 0\n");
    ASSERT_EQ(chmod((planted / "pkexec").c_str(), 0755), 0);
    const std::string oldPath = getenv("PATH") ? getenv("PATH") : "";
    setenv("PATH", (planted.Path() + ":" + oldPath).c_str(), 1);
    Open("[Dudezadez]\nfolderList=/a;\n");
    SystemListPlaces.Pkexec = savedPlaces_.Pkexec;
    SystemListPlaces.Writer = "/nonexistent/dudezadezctl";
    for (const uid_t user : {uid_t(0), uid_t(65534)}) {
        SCOPED_TRACE(user);
        if (user != 0 && geteuid() != 0)
            continue;
        if (user != 0) {
            ASSERT_EQ(seteuid(user), 0);
        }
        SeenBox box;
        AnswerNextBox(box);
        Save();
        if (user != 0) {
            ASSERT_EQ(seteuid(0), 0);
        }
        EXPECT_NE(access(ran.c_str(), F_OK), 0) << "the planted pkexec ran";
        EXPECT_TRUE(box.shown);
        EXPECT_EQ(ReadFile(SystemFile()), "[Dudezadez]\nfolderList=/a;\n");
    }
    setenv("PATH", oldPath.c_str(), 1);
}

} // namespace
