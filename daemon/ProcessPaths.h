#pragma once
// The executables the daemon names: its own, another process's, and the
// dudezadezctl installed beside it.

#include <string>

// "" when it cannot be read.
std::string SelfExecutable();
std::string ExecutableOf(unsigned pid);

// dudezadezctl beside the daemon (a build folder) or in ../bin (installed:
// the daemon in sbin).
std::string CtlExecutable();
