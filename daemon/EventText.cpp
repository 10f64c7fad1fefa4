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

std::string EventLine(const guard_event& event, const std::string& path, const std::string& executable)
{
    std::string line = event.denied ? "denied " : "audit: would deny ";
    line += OperationName(event.operation) + " " + path;
    if (event.walk_limit_hit)
        line += " (too deep to tell whether it is protected)";
    line += ": pid " + std::to_string(event.pid) + " uid " + std::to_string(event.uid);
    line += " " + (executable.empty() ? std::string("?") : executable);
    line += " (" + Name(event.comm, sizeof(event.comm)) + ")";
    return line;
}
