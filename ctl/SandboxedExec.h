#pragma once
// The step of dudezadezctl run that runs inside the sandbox, right before the
// command: dudezadezctl started again by bwrap with kSandboxedExec.
//
// bwrap's monitor dies of any signal sent to it, and its child inherits the
// monitor's dispositions, so the monitor is started with the forwarded
// signals ignored; this step puts the caller's dispositions back. bwrap
// starts it with CAP_SYS_ADMIN and CAP_SETPCAP, which it uses to cut the
// sandbox's mounts off from later mounts outside and to make the binds of
// the plan (RunPlan.h InsideBinds), and then drops for good, bounding set
// included. It checks that each protected path leads, folder by folder, to
// what run resolved outside, hands the supervisor a pidfd of
// itself (which becomes the command; pids inside differ from outside), and
// closes every descriptor the command is not meant to have before executing
// it. Before that it enters the caller's working folder and opens again
// the standard descriptors on protected files (StartingPoint.h), now that
// the binds are there to be reached. The pidfd is also the proof that the
// protection is set up.

#include <cstdint>
#include <string>
#include <vector>

inline constexpr const char* kSandboxedExec = "--sandboxed-exec";

// What the step needs from run, passed on its command line.
struct InsideStep {
    int channel = -1;          // the supervisor's channel, as the step inherits it
    std::uint64_t ignored = 0; // the forwarded signals the caller ignores (SignalBit)
    unsigned keepFds = 0;      // descriptors 3..keepFds+2 stay open for the command
    int checks = -1;           // the paths to check (PathChecks.h), or -1
    int binds = -1;            // the binds to make (RunPlan.h EncodeInsideBinds), or -1
    int start = -1;            // where the command starts (StartingPoint.h EncodeStartingPoint), or -1
};

// What bwrap starts inside: self kSandboxedExec CHANNEL IGNORED KEEP CHECKS
// BINDS START -- COMMAND...
std::vector<std::string> InsideArguments(const std::string& self, const InsideStep& step,
                                         const std::vector<std::string>& command);

// Carries the step out for argv as InsideArguments makes it. Returns only
// when the command cannot be executed (126, 127), the protection cannot be
// completed or the supervisor has gone (125), or argv is wrong (2).
int SandboxedExec(int argc, char** argv);
