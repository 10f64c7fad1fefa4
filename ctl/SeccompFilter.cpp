#include "SeccompFilter.h"

#include <cerrno>
#include <cstring>
#include <seccomp.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {

struct FilterContext {
    scmp_filter_ctx ctx = seccomp_init(SCMP_ACT_ALLOW);
    ~FilterContext()
    {
        if (ctx)
            seccomp_release(ctx);
    }
};

} // namespace

UniqueFd TerminalInjectionFilter(std::string& error)
{
    FilterContext filter;
    if (!filter.ctx) {
        error = "cannot make the seccomp filter";
        return {};
    }
    // A filter kills a program of an architecture it does not know, and the
    // kernel runs 32-bit programs: the rules go for those too.
    for (const std::uint32_t arch : {SCMP_ARCH_X86, SCMP_ARCH_X32}) {
        const int rc = seccomp_arch_add(filter.ctx, arch);
        if (rc != 0 && rc != -EEXIST) {
            error = std::string("cannot add an architecture to the seccomp filter: ") + std::strerror(-rc);
            return {};
        }
    }
    // The request is an int to the kernel: only its low 32 bits are
    // compared, so that garbage in the high bits does not slip past.
    for (const unsigned long request : {TIOCSTI, TIOCLINUX}) {
        const int rc = seccomp_rule_add(filter.ctx, SCMP_ACT_ERRNO(EPERM), SCMP_SYS(ioctl), 1,
                                        SCMP_A1(SCMP_CMP_MASKED_EQ, 0xFFFFFFFFu, request));
        if (rc != 0) {
            error = std::string("cannot add a rule to the seccomp filter: ") + std::strerror(-rc);
            return {};
        }
    }
    UniqueFd fd(memfd_create("dudezadezctl-seccomp", MFD_CLOEXEC));
    if (!fd.Valid()) {
        error = std::string("cannot hold the seccomp filter: ") + std::strerror(errno);
        return {};
    }
    if (const int rc = seccomp_export_bpf(filter.ctx, fd.Get()); rc != 0) {
        error = std::string("cannot write the seccomp filter: ") + std::strerror(-rc);
        return {};
    }
    if (lseek(fd.Get(), 0, SEEK_SET) != 0) {
        error = std::string("cannot rewind the seccomp filter: ") + std::strerror(errno);
        return {};
    }
    return fd;
}
