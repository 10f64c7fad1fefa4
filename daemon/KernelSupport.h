#pragma once
// What the running kernel offers the guard: its BTF, the BPF LSM among the
// active security modules, and which hooks (with which prototypes) exist.

#include "KernelLsm.h"

#include <string>

// The active LSMs as the kernel lists them ("lockdown,capability,...,bpf"),
// mounting securityfs on /sys/kernel/security first when it is not there.
// Raises GuardError with the cause.
std::string ActiveLsmList(const std::string& securityDir = kSecurityFolder);

// Raises GuardError saying what is missing and how to get it, unless the
// kernel has BTF and the BPF LSM is active: without it the programs attach
// without error and enforce nothing.
void RequireBpfLsm();

class KernelHooks {
public:
    // Raises GuardError when the kernel has no BTF.
    KernelHooks();
    ~KernelHooks();
    KernelHooks(const KernelHooks&) = delete;
    KernelHooks& operator=(const KernelHooks&) = delete;

    bool Has(const std::string& hook) const;
    // The number of arguments of hook, -1 when it is absent.
    int ArgumentCount(const std::string& hook) const;
    // Whether the kernel has a function of this name that tracing programs
    // can attach to.
    bool HasFunction(const std::string& name) const;

private:
    struct btf* btf_ = nullptr;
};
