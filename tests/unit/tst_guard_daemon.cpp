// The daemon's passes without a kernel: a stand-in for the BPF side records
// what the daemon puts in force, while the settings file, the folders, the
// state folder and the daemon's own watch are real.

#include "FileBytes.h"
#include "FileIdentity.h"
#include "GuardDaemon.h"
#include "GuardEvents.h"
#include "GuardKernel.h"
#include "GuardStatus.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <filesystem>
#include <set>
#include <sys/stat.h>

namespace {

using testsupport::ReadFile;
using testsupport::WriteFile;

// Stands in for the BPF side by keeping what the daemon last handed over, so a test can compare it
// with the real folders and files. The two Sync calls replace the whole set, which is why a folder
// dropped from the settings disappears from protectedIds, while AllowProcess only adds. Events
// travel the other way: a test queues them in waiting, and PollEvents hands them to the handler
// the daemon registered.
class RecordingKernel final : public GuardKernel {
public:
    bool TookOver() const override { return false; }
    const std::vector<std::string>& Skipped() const override { return skipped_; }
    void SetMode(guard_mode mode, unsigned walkLimit) override
    {
        this->mode = mode;
        this->walkLimit = walkLimit;
    }
    void SyncProtected(const IdentityPaths& inodes) override { protectedIds = Identities(inodes); }
    void SyncPrograms(const IdentityPaths& programs) override { programIds = Identities(programs); }
    void AllowProcess(int pid) override { allowedPids.insert(pid); }
    void OnEvent(std::function<void(const guard_event&)> handler) override { handler_ = std::move(handler); }
    // There is no descriptor to wait on. Events reach the daemon only when it calls PollEvents
    // itself.
    int EventFd() const override { return -1; }
    void PollEvents(int) override
    {
        // Drains the whole queue in one call, oldest first, and takes an event off only after the
        // handler has returned, since the handler gets a reference into the queue. A handler must
        // be registered before anything is queued, because calling an empty std::function throws;
        // with an empty queue the handler is not touched.
        for (; !waiting.empty(); waiting.pop_front())
            handler_(waiting.front());
    }
    void RemovePins() override { pinsRemoved = true; }

    std::set<FileIdentity> protectedIds;
    std::set<FileIdentity> programIds;
    std::set<int> allowedPids;
    guard_mode mode{};
    unsigned walkLimit = 0;
    bool pinsRemoved = false;
    std::deque<guard_event> waiting;

private:
    // Keeps the keys and drops the paths, so the tests compare files by identity and not by the
    // name they were listed under.
    static std::set<FileIdentity> Identities(const IdentityPaths& paths)
    {
        std::set<FileIdentity> identities;
        for (const auto& [identity, path] : paths)
            identities.insert(identity);
        return identities;
    }
    std::vector<std::string> skipped_;
    std::function<void(const guard_event&)> handler_;
};

class GuardDaemonTest : public ::testing::Test {
protected:
    // Makes the folders the settings can name, but neither the pin folder nor the state folder.
    // The state folder has to come from the daemon: the first test takes its identity after Start,
    // and IdentityOf throws for a path that does not exist.
    GuardDaemonTest()
    {
        for (const char* folder : {"/etc", "/a", "/b", "/c"})
            std::filesystem::create_directory(root_ + folder);
        options_.config = root_ + "/etc/Dudezadez.ini";
        options_.pinDir = root_ + "/pins";
        options_.stateDir = root_ + "/state";
        options_.walkLimit = 64;
    }

    // Replaced whole, as every writer of the system file does.
    void WriteSettings(const std::string& folders, const std::string& mode = "enforce")
    {
        // Written beside the real file first, so that the settings path never shows a half-written
        // text. The list must bring its own separators, as in "/x/a;/x/b;".
        WriteFile(options_.config + ".new",
                  "[Dudezadez]\nfolderList=" + folders + "\nallowedPrograms=/bin/sh;\nguardMode=" + mode + "\n");
        // The rename puts a new inode under the old name. A watch tied to the old file alone would
        // therefore miss the change.
        std::filesystem::rename(options_.config + ".new", options_.config);
    }

    std::string Folder(const char* name) const { return root_ + "/" + name; }

    // Reads the status back from disk, as another process would. A missing or unreadable status
    // fails the test here and then yields a default GuardStatus, so the caller's own checks still
    // run instead of reading an empty optional.
    GuardStatus Status() const
    {
        const auto status = ParseStatus(ReadFile(StatusFilePath(options_.stateDir)));
        EXPECT_TRUE(status.has_value());
        return status.value_or(GuardStatus{});
    }

    // The order of these members matters: root_ is initialised from temp_, and the constructor
    // body builds the options from root_. Destruction runs in reverse, so the folder outlives the
    // rest.
    testsupport::TempFolder temp_;
    std::string root_ = temp_.Path();
    DaemonOptions options_;
    RecordingKernel kernel_;
};

TEST_F(GuardDaemonTest, APassPutsTheListTheProgramsAndTheGuardsOwnFilesInForce)
{
    WriteSettings(Folder("a") + ";" + Folder("b") + ";");
    GuardDaemon daemon(options_, kernel_, "capability,bpf");
    // The output is compared whole, so Start must print the one line "ready" and nothing else on
    // stdout. Anything the daemon has to say besides that belongs on stderr.
    testing::internal::CaptureStdout();
    daemon.Start();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "ready\n");

    // Beyond the two listed folders, the pass has to cover the settings file, the folder holding
    // it and the state folder, none of which the settings name.
    for (const std::string& file : {Folder("a"), Folder("b"), options_.config, Folder("etc"), options_.stateDir})
        EXPECT_TRUE(kernel_.protectedIds.contains(IdentityOf(file))) << file;
    EXPECT_FALSE(kernel_.protectedIds.contains(IdentityOf(Folder("c"))));
    EXPECT_TRUE(kernel_.programIds.contains(IdentityOf("/bin/sh")));
    // The daemon runs inside the test process here, so its own pid is the test's pid.
    EXPECT_TRUE(kernel_.allowedPids.contains(getpid()));
    EXPECT_EQ(kernel_.mode, GUARD_ENFORCE);
    EXPECT_EQ(kernel_.walkLimit, 64u);

    const GuardStatus status = Status();
    EXPECT_EQ(status.pid, getpid());
    EXPECT_EQ(status.mode, "enforce");
    // Counts only what the settings list: a and b make 2, although the guard's own files are in
    // protectedIds as well.
    EXPECT_EQ(status.folders, 2u);
    EXPECT_EQ(status.leftOut, 0u);
    EXPECT_EQ(status.lsmList, "capability,bpf");
}

TEST_F(GuardDaemonTest, AChangedFileIsFollowedThroughTheWatch)
{
    WriteSettings(Folder("a") + ";" + Folder("b") + ";");
    GuardDaemon daemon(options_, kernel_, "bpf");
    testing::internal::CaptureStdout();
    daemon.Start();
    // Ends the capture and drops the text. GoogleTest allows one capture per stream at a time, so
    // each one has to be closed before the next begins.
    testing::internal::GetCapturedStdout();

    // Drops a, keeps b, adds c and a folder that does not exist, and changes the mode, so that a
    // single pass has to handle all of these at once.
    WriteSettings(Folder("b") + ";" + Folder("c") + ";" + Folder("missing") + ";", "audit");
    testing::internal::CaptureStderr();
    daemon.Tick(false);
    const std::string log = testing::internal::GetCapturedStderr();

    EXPECT_FALSE(kernel_.protectedIds.contains(IdentityOf(Folder("a"))));
    EXPECT_TRUE(kernel_.protectedIds.contains(IdentityOf(Folder("b"))));
    EXPECT_TRUE(kernel_.protectedIds.contains(IdentityOf(Folder("c"))));
    EXPECT_EQ(kernel_.mode, GUARD_AUDIT);
    EXPECT_NE(log.find("left out: " + Folder("missing") + ": No such file or directory"), std::string::npos) << log;
    // The count is of listed folders, including the one left out: b, c and missing make 3, with 1
    // of them reported as leftOut in the status below.
    EXPECT_NE(log.find("in force: 3 folders"), std::string::npos) << log;
    const GuardStatus status = Status();
    EXPECT_EQ(status.mode, "audit");
    EXPECT_EQ(status.folders, 3u);
    EXPECT_EQ(status.leftOut, 1u);
}

TEST_F(GuardDaemonTest, AFileThatCannotBeReadKeepsTheLastGoodListInForce)
{
    WriteSettings(Folder("a") + ";");
    GuardDaemon daemon(options_, kernel_, "bpf");
    testing::internal::CaptureStdout();
    daemon.Start();
    testing::internal::GetCapturedStdout();

    // The explicit length is what keeps the NUL after "folderList=" in the string; built from the
    // bare literal, it would end there. The 27 bytes are 12 for the section line, 11 for the key,
    // then NUL, semicolon and line end, and the literal's own terminator.
    WriteFile(options_.config + ".new", std::string("[Dudezadez]\nfolderList=\0;\n", 27));
    std::filesystem::rename(options_.config + ".new", options_.config);
    testing::internal::CaptureStderr();
    daemon.Tick(false);
    const std::string log = testing::internal::GetCapturedStderr();

    EXPECT_NE(log.find("cannot apply the settings: cannot read " + options_.config), std::string::npos) << log;
    // The new file is protected too once read; what was listed stays.
    EXPECT_TRUE(kernel_.protectedIds.contains(IdentityOf(Folder("a"))));
    // The damaged text has no guardMode, so mode and folder count both have to come from the
    // earlier pass.
    EXPECT_EQ(kernel_.mode, GUARD_ENFORCE);
    EXPECT_EQ(Status().folders, 1u);

    // Mended, it is read on the next round without another event.
    WriteSettings(Folder("b") + ";");
    daemon.Tick(false);
    // With a gone and b present, the failed read has neither frozen the old list nor merged it
    // into the new one.
    EXPECT_FALSE(kernel_.protectedIds.contains(IdentityOf(Folder("a"))));
    EXPECT_TRUE(kernel_.protectedIds.contains(IdentityOf(Folder("b"))));
}

TEST_F(GuardDaemonTest, AnEventIsRecordedWithItsPathAndCountedAndAStopRemovesEverything)
{
    WriteSettings(Folder("a") + ";");
    GuardDaemon daemon(options_, kernel_, "bpf");
    testing::internal::CaptureStdout();
    daemon.Start();
    testing::internal::GetCapturedStdout();

    guard_event event{};
    event.pid = 4242;
    event.uid = 65534;
    event.operation = GUARD_OP_MKDIR;
    event.denied = 1;
    const FileIdentity folder = IdentityOf(Folder("a"));
    // The event names its protected folder by device and inode only. The daemon has to find the
    // path for that pair among what it put in force, so these must be the identity of a listed
    // folder.
    event.folder.dev = folder.dev;
    event.folder.ino = folder.ino;
    // One level below the folder, with names[0] holding that level, so the path comes out as the
    // folder's path followed by "/new".
    event.depth = 1;
    std::strcpy(event.names[0], "new");
    std::strcpy(event.comm, "mkdir");
    // Queued after Start, when the daemon has had the chance to register its handler; the next
    // Tick delivers it.
    kernel_.waiting.push_back(event);
    testing::internal::CaptureStderr();
    daemon.Tick(false);
    const std::string log = testing::internal::GetCapturedStderr();

    EXPECT_NE(log.find("denied mkdir " + Folder("a") + "/new: pid 4242 uid 65534"), std::string::npos) << log;
    std::vector<GuardEventRecord> events;
    std::string error;
    // Fatal on failure, like the size check after it, because events[0] is read next and must
    // exist.
    ASSERT_TRUE(ReadEvents(options_.stateDir, events, error)) << error;
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].path, Folder("a") + "/new");
    EXPECT_EQ(Status().denied, 1u);

    testing::internal::CaptureStderr();
    // The two numbers are the signal and the pid of its sender, as the log line shows. The stop
    // has to remove the pins and the status file, so that no status of a running guard is left
    // behind.
    daemon.Stop(15, 1);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("stopped by signal 15 from pid 1"), std::string::npos);
    EXPECT_TRUE(kernel_.pinsRemoved);
    EXPECT_FALSE(std::filesystem::exists(StatusFilePath(options_.stateDir)));
}

} // namespace
