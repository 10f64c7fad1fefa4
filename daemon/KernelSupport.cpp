#include "KernelSupport.h"

#include "GuardError.h"

#include <bpf/btf.h>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <sys/mount.h>
#include <unistd.h>

namespace {

constexpr char kVmlinuxBtf[] = "/sys/kernel/btf/vmlinux";

bool ReadFile(const std::string& path, std::string& text)
{
    std::ifstream in(path);
    if (!in)
        return false;
    std::ostringstream all;
    all << in.rdbuf();
    text = all.str();
    return true;
}

} // namespace

std::string ActiveLsmList(const std::string& securityDir)
{
    const std::string file = securityDir + "/lsm";
    std::string text;
    if (!ReadFile(file, text)) {
        if (mount("securityfs", securityDir.c_str(), "securityfs", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) != 0
            && errno != EBUSY)
            throw GuardError("cannot mount securityfs on " + securityDir
                             + " to read the active LSMs: " + std::strerror(errno));
        if (!ReadFile(file, text))
            throw GuardError("cannot read " + file + ": " + std::strerror(errno));
    }
    while (!text.empty() && (text.back() == '\n' || text.back() == '\0'))
        text.pop_back();
    return text;
}

bool ListHasBpf(const std::string& lsmList)
{
    std::istringstream names(lsmList);
    std::string name;
    while (std::getline(names, name, ','))
        if (name == "bpf")
            return true;
    return false;
}

void RequireBpfLsm()
{
    if (access(kVmlinuxBtf, R_OK) != 0)
        throw GuardError(std::string("the kernel has no BTF (") + kVmlinuxBtf + ": " + std::strerror(errno)
                         + "); the guard needs a kernel built with CONFIG_DEBUG_INFO_BTF=y, such as Debian's");
    const std::string list = ActiveLsmList();
    if (!ListHasBpf(list))
        throw GuardError("the BPF LSM is not active (active LSMs: " + list
                         + "); add bpf to the kernel's lsm= boot option, for example lsm=" + list
                         + ",bpf, or remove lsm= to get the default list");
}

KernelHooks::KernelHooks()
{
    btf_ = btf__load_vmlinux_btf();
    if (btf_ == nullptr)
        throw GuardError(std::string("cannot read the kernel's BTF: ") + std::strerror(errno));
}

KernelHooks::~KernelHooks() { btf__free(btf_); }

bool KernelHooks::Has(const std::string& hook) const { return ArgumentCount(hook) >= 0; }

int KernelHooks::ArgumentCount(const std::string& hook) const
{
    const int id = btf__find_by_name_kind(btf_, ("bpf_lsm_" + hook).c_str(), BTF_KIND_FUNC);
    if (id < 0)
        return -1;
    const struct btf_type* function = btf__type_by_id(btf_, id);
    const struct btf_type* prototype = btf__type_by_id(btf_, function->type);
    if (prototype == nullptr || !btf_is_func_proto(prototype))
        return -1;
    return btf_vlen(prototype);
}
