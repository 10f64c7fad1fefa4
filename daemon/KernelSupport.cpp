/*
 * Checks the kernel before any program is loaded against it: RequireBpfLsm tests for BTF first and
 * then searches the LSM list for bpf, and KernelHooks answers questions about single hooks from
 * the kernel's BTF, which it loads once and keeps until it is destroyed.
 */
#include "KernelSupport.h"

#include "GuardError.h"

#include <bpf/btf.h>
#include <cerrno>
#include <cstring>
#include <sys/mount.h>
#include <unistd.h>

namespace {

constexpr char kVmlinuxBtf[] = "/sys/kernel/btf/vmlinux";

} // namespace

std::string ActiveLsmList(const std::string& securityDir)
{
    std::string text;
    if (!ReadLsmList(securityDir, text)) {
        // Mounting is tried only after a failed read. EBUSY means something is mounted there
        // already, so the second read decides.
        if (mount("securityfs", securityDir.c_str(), "securityfs", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) != 0
            && errno != EBUSY)
            throw GuardError("cannot mount securityfs on " + securityDir
                             + " to read the active LSMs: " + std::strerror(errno));
        if (!ReadLsmList(securityDir, text))
            throw GuardError("cannot read " + securityDir + "/lsm: " + std::strerror(errno));
    }
    return text;
}

void RequireBpfLsm()
{
    if (access(kVmlinuxBtf, R_OK) != 0)
        throw GuardError(std::string("the kernel has no BTF (") + kVmlinuxBtf + ": " + std::strerror(errno)
                         + "); the guard needs a kernel built with CONFIG_DEBUG_INFO_BTF=y, such as Debian's");
    const std::string list = ActiveLsmList();
    if (!ListHasBpf(list))
        throw GuardError(BpfLsmMissing(list));
}

KernelHooks::KernelHooks()
{
    btf_ = btf__load_vmlinux_btf();
    // Throwing here means the other methods can count on btf_ being set.
    if (btf_ == nullptr)
        throw GuardError(std::string("cannot read the kernel's BTF: ") + std::strerror(errno));
}

KernelHooks::~KernelHooks() { btf__free(btf_); }

// A hook without arguments gives 0 and still exists; only -1 means absent.
bool KernelHooks::Has(const std::string& hook) const { return ArgumentCount(hook) >= 0; }

bool KernelHooks::HasFunction(const std::string& name) const
{
    return btf__find_by_name_kind(btf_, name.c_str(), BTF_KIND_FUNC) >= 0;
}

int KernelHooks::ArgumentCount(const std::string& hook) const
{
    const int id = btf__find_by_name_kind(btf_, ("bpf_lsm_" + hook).c_str(), BTF_KIND_FUNC);
    if (id < 0)
        return -1;
    const struct btf_type* function = btf__type_by_id(btf_, id);
    // A BTF function holds no parameters itself; its type field leads to the prototype, whose vlen
    // counts them. For "file_open" the function is bpf_lsm_file_open(struct file *), so the result
    // is 1.
    const struct btf_type* prototype = btf__type_by_id(btf_, function->type);
    if (prototype == nullptr || !btf_is_func_proto(prototype))
        return -1;
    return btf_vlen(prototype);
}
