#include "EventText.h"

#include <cstring>

namespace {

std::string Name(const char* text, std::size_t size) { return std::string(text, strnlen(text, size)); }

} // namespace

std::string OperationName(unsigned operation)
{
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
    for (unsigned i = shown; i-- > 0;) {
        if (path.empty() || path.back() != '/')
            path += '/';
        path += Name(event.names[i], GUARD_NAME_LEN);
    }
    return path;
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
