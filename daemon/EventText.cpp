/*
 * Turns the fixed-size records of the kernel programs into paths and words. Names come innermost
 * first and are joined from the last to the first, below the protected folder for the file
 * operated on, or below a mount point for an executable. The record and the log line are both made
 * from these results.
 */
#include "EventText.h"

#include "FileIdentity.h"

#include <cstring>

namespace {

// A name that fills its field may have no NUL at the end, so the length is bounded by the field.
std::string Name(const char* text, std::size_t size) { return std::string(text, strnlen(text, size)); }

// path under a mount whose root is root: where it is seen, or false.
bool UnderRoot(const std::string& path, const std::string& root, std::string& rest)
{
    if (root == "/") {
        rest = path;
        return true;
    }
    // With root "/data", "/data/x" leaves "/x" and "/data" leaves nothing, but "/database" is
    // refused because no slash follows the root.
    if (path.compare(0, root.size(), root) != 0 || (path.size() > root.size() && path[root.size()] != '/'))
        return false;
    rest = path.substr(root.size());
    return true;
}

} // namespace

std::string OperationName(unsigned operation)
{
    // The position is the operation's number. The assertion below catches a wrong count, not a
    // wrong order.
    static const char* const names[] = {
        "unknown", "open-write", "create",   "mkdir",    "mknod",  "symlink", "link",
        "unlink",  "rmdir",      "rename",   "truncate", "chmod",  "chown",   "setattr",
        "xattr",   "acl",        "fileattr", "mount",    "umount", "ptrace",  "bpf",
    };
    static_assert(sizeof(names) / sizeof(names[0]) == GUARD_OP_COUNT);
    return operation < GUARD_OP_COUNT ? names[operation] : names[0];
}

std::string EventPath(const guard_event& event, const std::string& folder)
{
    std::string path = folder;
    const unsigned shown = event.depth < GUARD_EVENT_NAMES ? event.depth : GUARD_EVENT_NAMES;
    if (event.depth > shown)
        path += "/…";
    // Folder "/srv" with the names "new", "data" gives "/srv/data/new".
    for (unsigned i = shown; i-- > 0;) {
        // Keeps a protected "/" from giving "//data".
        if (path.empty() || path.back() != '/')
            path += '/';
        path += Name(event.names[i], GUARD_NAME_LEN);
    }
    return path;
}

std::string ExecutablePath(const guard_exe& exe, const std::vector<MountEntry>& mounts)
{
    if (exe.file.ino == 0)
        return {};
    std::string path;
    const unsigned levels = exe.levels < GUARD_EXE_NAMES ? exe.levels : GUARD_EXE_NAMES;
    for (unsigned i = levels; i-- > 0;) {
        path += '/';
        path += Name(exe.names[i], GUARD_NAME_LEN);
    }
    // Marks what the names leave out.
    const auto elided = [&path] { return std::string("…").append(path); };
    if (!exe.complete)
        return elided();
    const std::string device = MountTableDevice(exe.file.dev);
    for (const MountEntry& mount : mounts) {
        std::string rest;
        // A mount point of "/" is left out, as "/" + "/usr/bin/x" would double the slash.
        if (mount.device == device && UnderRoot(path, mount.root, rest))
            return mount.mountPoint == "/" ? (rest.empty() ? "/" : rest) : mount.mountPoint + rest;
    }
    return elided();
}

GuardEventRecord EventRecord(const guard_event& event, const std::string& path, const std::string& executable,
                             std::int64_t time)
{
    GuardEventRecord record;
    record.time = time;
    record.pid = event.pid;
    record.uid = event.uid;
    record.executable = executable;
    record.command = Name(event.comm, sizeof(event.comm));
    record.operation = OperationName(event.operation);
    record.path = path;
    record.denied = event.denied != 0;
    record.tooDeep = event.walk_limit_hit != 0;
    return record;
}

std::string EventLine(const guard_event& event, const std::string& path, const std::string& executable)
{
    return EventText(EventRecord(event, path, executable, 0));
}
