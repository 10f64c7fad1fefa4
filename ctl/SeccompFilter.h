#pragma once
// The seccomp filter dudezadezctl run hands to bwrap: it refuses the ioctl
// requests that push input into a terminal (TIOCSTI) or act on the Linux
// console (TIOCLINUX), through which a command could type a command line
// into the caller's shell that runs after run has ended, unprotected.

#include "UniqueFd.h"

#include <string>

// A descriptor positioned at the filter's BPF program, for bwrap's
// --add-seccomp-fd; invalid with error set when it cannot be made.
UniqueFd TerminalInjectionFilter(std::string& error);
