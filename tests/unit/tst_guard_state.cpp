// The files the guard leaves for dudezadezctl: the status, and the events
// one JSON line each, moved aside past a size.

#include "FileBytes.h"
#include "GuardEvents.h"
#include "GuardStatus.h"
#include "JsonText.h"
#include "KernelLsm.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

using testsupport::ReadFile;
using testsupport::WriteFile;

// Leaves denied and tooDeep at the record's own defaults, which the exact JSON text further down
// shows to be true and false. Tests that need other values set them afterwards.
GuardEventRecord Event(std::string path, long pid = 42)
{
    GuardEventRecord event;
    event.time = 1767323045; // 2026-01-02T03:04:05Z
    event.pid = pid;
    event.uid = 1000;
    event.executable = "/usr/bin/mkdir";
    event.command = "mkdir";
    event.operation = "mkdir";
    event.path = std::move(path);
    return event;
}

// Gives the permission bits without the file type. A file that cannot be examined gives 0, which
// fails the comparisons with 0755 and 0644 instead of passing unnoticed.
mode_t ModeOf(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

TEST(GuardEvents, ALineGivesBackEveryFieldWhateverBytesTheNamesHold)
{
    // Between them the names need escapes for quotes, backslashes and control characters, hold
    // bytes that are not valid UTF-8, such as \xe9 followed by "-", and include real multi-byte
    // text and the empty string.
    const std::string names[] = {
        "/srv/data/new",
        "/srv/q\"uote\\back",
        "/srv/line\nbreak\ttab",
        "/srv/caf\xe9-\xff",
        "/srv/中文/文件",
        "/srv/\x01\x7f",
        "",
    };
    for (const std::string& name : names) {
        GuardEventRecord event = Event(name);
        event.executable = name;
        event.command = "c\"m";
        // Lets the name's length choose the flags, so both values of each are carried through: 13
        // bytes in the first name give denied false and tooDeep true, and the empty name gives the
        // reverse.
        event.denied = name.size() % 2 == 0;
        event.tooDeep = !event.denied;
        const std::string line = EventJson(event);
        // The log holds one event per line, so a raw line end inside a path would split the record
        // in two. The third name has one and must come out escaped.
        EXPECT_EQ(line.find('\n'), std::string::npos) << "one line: " << line;
        const auto back = ParseEventJson(line);
        ASSERT_TRUE(back) << line;
        EXPECT_EQ(back->time, event.time);
        EXPECT_EQ(back->pid, 42);
        EXPECT_EQ(back->uid, 1000);
        EXPECT_EQ(back->path, name) << line;
        EXPECT_EQ(back->executable, name);
        EXPECT_EQ(back->command, "c\"m");
        EXPECT_EQ(back->operation, "mkdir");
        EXPECT_EQ(back->denied, event.denied);
        EXPECT_EQ(back->tooDeep, event.tooDeep);
    }
    // Fixes the exact text, including the order of the fields and the spacing, so a change that
    // would still read back correctly shows up here too.
    EXPECT_EQ(EventJson(Event("/srv/a")),
              "{\"time\": \"2026-01-02T03:04:05Z\", \"pid\": 42, \"uid\": 1000, \"executable\": \"/usr/bin/mkdir\", "
              "\"command\": \"mkdir\", \"operation\": \"mkdir\", \"path\": \"/srv/a\", \"denied\": true, "
              "\"too_deep\": false}");
}

TEST(GuardEvents, LinesThatAreNotEventsAreRefused)
{
    // A line known to be good, so the variants cut from it fail only because of what was changed.
    const std::string good = EventJson(Event("/srv/a"));
    const std::string lines[] = {
        "",
        "not json",
        good.substr(0, good.size() - 1), // cut short
        good + " trailing",              // more after the object
        "{\"pid\": 42, \"uid\": 0, \"operation\": \"mkdir\", \"path\": \"/a\", \"denied\": true}", // no time
        "{\"time\": \"yesterday\", \"pid\": 1, \"uid\": 0, \"operation\": \"x\", \"path\": \"/a\", \"denied\": true}",
        "{\"time\": \"2026-01-02T03:04:05Z\", \"pid\": \"1\", \"uid\": 0, \"operation\": \"x\", \"path\": \"/a\", "
        "\"denied\": true}", // pid as a string
        "{\"time\": \"2026-01-02T03:04:05Z\", \"pid\": 1, \"uid\": 0, \"operation\": \"x\", \"path\": \"/a\", "
        "\"denied\": yes}",
        "{\"time\": \"2026-01-02T03:04:05Z\", \"pid\": 1, \"uid\": 0, \"operation\": \"x\", \"path\": \"/a\\q\", "
        "\"denied\": true}", // an escape JSON does not have
        "{\"time\": \"2026-01-02T03:04:05Z\", \"pid\": 1, \"uid\": 0, \"operation\": \"x\", \"path\": \"\\udc41\", "
        "\"denied\": true}", // a byte escape for a byte that needs none
    };
    for (const std::string& line : lines)
        EXPECT_FALSE(ParseEventJson(line)) << line;
    // A newer guard's field is skipped.
    std::string newer = good;
    // Position 1 is just after the opening brace, so the unknown field comes before the known ones
    // and the parser has to step over it to reach them.
    newer.insert(1, "\"rate\": 3, ");
    EXPECT_TRUE(ParseEventJson(newer)) << newer;
}

TEST(GuardEvents, TheTextSaysWhatWasDeniedOrOnlyRecorded)
{
    GuardEventRecord event = Event("/srv/data/new");
    EXPECT_EQ(EventText(event), "denied mkdir /srv/data/new: pid 42 uid 1000 /usr/bin/mkdir (mkdir)");
    event.denied = false;
    event.tooDeep = true;
    // An empty executable is written as "?", the same as in the line made straight from a kernel
    // event.
    event.executable.clear();
    EXPECT_EQ(EventText(event),
              "audit: would deny mkdir /srv/data/new (too deep to tell whether it is protected): pid 42 uid 1000 ? "
              "(mkdir)");
}

TEST(GuardEvents, TheLogMovesOldLinesAsideAndReadingGivesThemOldestFirst)
{
    testsupport::TempFolder temp;
    const std::string folder = temp / "run";
    // The extra byte is the line end. All pids used here have three digits, so the lines are
    // equally long and a limit of three times this size holds exactly three.
    const std::size_t lineSize = EventJson(Event("/srv/a", 100)).size() + 1;
    EventLog log(folder, lineSize * 3);
    for (long pid = 100; pid < 108; ++pid) {
        std::string error;
        ASSERT_TRUE(log.Append(Event("/srv/a", pid), error)) << error;
    }
    // Three lines a file: 100-102 and 103-105 were moved aside in turn.
    std::vector<GuardEventRecord> events;
    std::string error;
    ASSERT_TRUE(ReadEvents(folder, events, error)) << error;
    std::vector<long> pids;
    for (const GuardEventRecord& event : events)
        pids.push_back(event.pid);
    // When 103 arrives, 100-102 move aside; when 106 arrives, 103-105 take their place and the
    // oldest three are lost. Only one older file is kept, and it is read before the current one,
    // which gives 103 to 107 in order.
    EXPECT_EQ(pids, (std::vector<long>{103, 104, 105, 106, 107}));
    EXPECT_EQ(ModeOf(folder), 0755u);
    EXPECT_EQ(ModeOf(EventsFilePath(folder)), 0644u);
    EXPECT_EQ(ModeOf(OlderEventsFilePath(folder)), 0644u);

    // Lines that are not events (a line cut by a crash) are skipped.
    WriteFile(EventsFilePath(folder), ReadFile(EventsFilePath(folder)) + "{\"time\": \"20");
    // Emptied before each read, so the count is that of the one call whether ReadEvents adds to
    // the vector or replaces it.
    events.clear();
    ASSERT_TRUE(ReadEvents(folder, events, error));
    EXPECT_EQ(events.size(), 5u);
    events.clear();

    // A folder left with another mode is opened to everyone again.
    ASSERT_EQ(chmod(folder.c_str(), 0700), 0);
    EventLog again(folder);
    // A single append has to restore the mode. With 0700 left on the folder, other users could not
    // get to the files in it, however readable those are.
    ASSERT_TRUE(again.Append(Event("/srv/a", 200), error)) << error;
    EXPECT_EQ(ModeOf(folder), 0755u);

    // No guard has run: no events, and no error.
    events.clear();
    EXPECT_TRUE(ReadEvents(temp / "never", events, error)) << error;
    EXPECT_TRUE(events.empty());
}

TEST(GuardStatus, TheFileIsReplacedWholeAndReadBack)
{
    testsupport::TempFolder temp;
    // Two levels deep, and the test makes neither, so WriteStatusFile has to create the parents
    // itself.
    const std::string folder = temp / "run/dudezadez";
    GuardStatus status;
    status.pid = 321;
    status.mode = "audit";
    status.started = 1767323045;
    status.folders = 10000;
    status.programs = 2;
    status.leftOut = 1;
    status.denied = 7;
    status.audited = 3;
    status.lsmList = "lockdown,capability,bpf";
    // The second note tries the format twice: it has a "=" of its own, which must not be taken for
    // the separator after the key, and a line end, which would otherwise begin a new entry.
    status.notes = {"/srv/a now leads nowhere", "/srv/b=c now leads to /srv/new\nline"};
    std::string error;
    ASSERT_TRUE(WriteStatusFile(folder, status, error)) << error;
    EXPECT_EQ(ModeOf(StatusFilePath(folder)), 0644u);
    // The text goes to a temporary name that then replaces the old file. Finding that name still
    // there would mean the replacing step had not happened.
    EXPECT_FALSE(std::filesystem::exists(StatusFilePath(folder) + ".new"));
    const auto back = ParseStatus(ReadFile(StatusFilePath(folder)));
    ASSERT_TRUE(back);
    // Comparing the two texts covers each field that is written out, without listing them one by
    // one.
    EXPECT_EQ(StatusText(*back), StatusText(status));
    EXPECT_EQ(back->folders, 10000u);
    // Each note a line of its own, a line end in a path kept from starting another.
    EXPECT_EQ(back->notes,
              (std::vector<std::string>{"/srv/a now leads nowhere", "/srv/b=c now leads to /srv/new?line"}));
    EXPECT_EQ(back->lsmList, "lockdown,capability,bpf");

    // Refused are an empty text, one with only two of its entries, a pid that is not a number and
    // a pid of zero. The replacement covers 7 characters because the text begins with "pid=321".
    for (const std::string& broken :
         {std::string(""), std::string("pid=12\nmode=enforce\n"), StatusText(status).replace(0, 7, "pid=x21"),
          StatusText(status).replace(0, 7, "pid=000")})
        EXPECT_FALSE(ParseStatus(broken)) << broken;
}

TEST(KernelLsm, ReadsTheActiveModulesAndSaysHowToAddBpf)
{
    // The kernel's lsm= parameter sets the whole list and does not add to it, so the advice has to
    // repeat the modules already active and put bpf after them.
    EXPECT_NE(BpfLsmMissing("capability,yama").find("lsm=capability,yama,bpf"), std::string::npos);

    testsupport::TempFolder temp;
    // The 20 bytes are the 19 characters of the list and a NUL, kept by the explicit length. The
    // list read back must come without it, or the last name would no longer be equal to "bpf".
    WriteFile(temp / "lsm", std::string("capability,yama,bpf\0", 20));
    std::string list;
    ASSERT_TRUE(ReadLsmList(temp.Path(), list));
    EXPECT_EQ(list, "capability,yama,bpf");
    // A file that cannot be read is reported through the return value, so it is not confused with
    // a list that simply lacks bpf.
    EXPECT_FALSE(ReadLsmList(temp / "missing", list));
}

} // namespace
