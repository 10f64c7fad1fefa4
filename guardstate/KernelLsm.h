#pragma once
// Whether the kernel's BPF LSM is active, as the kernel lists its active
// security modules in securityfs; without it the guard's programs attach
// and enforce nothing.

#include <string>

inline constexpr char kSecurityFolder[] = "/sys/kernel/security";

// The active LSMs ("lockdown,capability,...,bpf") from securityFolder/lsm;
// false with errno set when the file cannot be read (securityfs may not be
// mounted).
bool ReadLsmList(const std::string& securityFolder, std::string& list);

bool ListHasBpf(const std::string& lsmList);

// Why the guard cannot work with lsmList, and how to change it.
std::string BpfLsmMissing(const std::string& lsmList);
