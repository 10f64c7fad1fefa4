#pragma once
// The part of dudezadezctl run that stays outside the sandbox while the
// command runs: it holds the signals meant for the command, passes them on
// once the command has started, and turns bwrap's end into run's status.

#include "UniqueFd.h"

#include <csignal>
#include <cstdint>
#include <string>
#include <sys/types.h>

// The forwarded signals taken over before bwrap starts: blocked here and
// read from signals; ignored in this process, so that bwrap starts with them
// ignored (blocked signals are still queued while ignored).
struct HeldSignals {
    UniqueFd signals;          // a signalfd for them, or invalid
    sigset_t callerMask{};     // the mask to start bwrap with
    std::uint64_t ignored = 0; // those the caller itself ignores (SignalBit)
};
HeldSignals HoldForwardedSignals();

// Waits for bwrap, whose sandbox reports the command's pid over channel, and
// passes the held signals on to the command. Returns run's exit status: the
// command's own (128+N for a signal N), or 125 with a message naming command
// when bwrap ended before the command started. ownGroup says that bwrap
// and the command are in a process group of their own, which the
// terminal's signals do not reach.
int Supervise(pid_t bwrap, UniqueFd channel, const HeldSignals& held, const std::string& command, bool ownGroup);
