#pragma once
// dudezadezctl run: a command run with the listed folders read-only, inside
// bubblewrap. The command is never run without that protection. The pieces:
// RunPlan.h decides what is bound and how, RunSupervisor.h waits and passes
// signals on, SandboxedExec.h is the last step inside before the command.

#include "Options.h"

// The run command; returns the exit status described in --help.
int RunCommand(const Options& options);
