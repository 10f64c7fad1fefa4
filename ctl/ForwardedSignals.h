#pragma once
// The signals dudezadezctl run passes on to its command, shared by the
// supervisor outside the sandbox and the step inside it.

#include <csignal>
#include <cstdint>

// Stop and continue are left to the process group, which the command shares
// with the caller's job.
inline constexpr int kForwardedSignals[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2, SIGALRM};

// A set of signals as one number, as it crosses into the sandbox.
inline std::uint64_t SignalBit(int signo) { return std::uint64_t(1) << signo; }
