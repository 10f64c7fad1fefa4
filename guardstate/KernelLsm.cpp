/*
 * Reads the kernel's comma-separated list of active LSMs, looks for bpf in it, and words the
 * message for when it is absent.
 */
#include "KernelLsm.h"

#include "StateFiles.h"

#include <sstream>

bool ReadLsmList(const std::string& securityFolder, std::string& list)
{
    std::string error;
    if (!ReadStateFile(securityFolder + "/lsm", list, error))
        return false;
    // ListHasBpf compares whole names, so a last name still carrying its line end would not match
    // "bpf".
    while (!list.empty() && (list.back() == '\n' || list.back() == '\0'))
        list.pop_back();
    return true;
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

std::string BpfLsmMissing(const std::string& lsmList)
{
    return "the BPF LSM is not active (active LSMs: " + lsmList
           + "); add bpf to the kernel's lsm= boot option, for example lsm=" + lsmList
           + ",bpf, or remove lsm= to get the default list";
}
