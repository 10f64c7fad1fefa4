#pragma once
// The step of dudezadezctl run that runs inside the sandbox, right before the
// command: dudezadezctl started again by bwrap with kSandboxedExec.
//
// bwrap's monitor dies of any signal sent to it, and its child inherits the
// monitor's dispositions, so the monitor is started with the forwarded
// signals ignored; this step puts the caller's dispositions back, reports its
// pid (which becomes the command's) over the channel to the supervisor and
// executes the command. That report is also the proof that bwrap finished
// setting the protection up.

#include <cstdint>
#include <string>
#include <vector>

inline constexpr const char* kSandboxedExec = "--sandboxed-exec";

// What bwrap starts inside: self kSandboxedExec CHANNEL IGNORED -- COMMAND...
// channel is the descriptor of the supervisor's channel as the step inherits
// it; ignored the forwarded signals the caller ignores (SignalBit).
std::vector<std::string> InsideArguments(const std::string& self, int channel, std::uint64_t ignored,
                                         const std::vector<std::string>& command);

// Carries the step out for argv as InsideArguments makes it. Returns only
// when the command cannot be executed (126, 127), the supervisor has gone
// (125) or argv is wrong (2).
int SandboxedExec(int argc, char** argv);
