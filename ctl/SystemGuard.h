#pragma once
// The commands about the running guard, dudezadezd: what it says in its
// state folder (GuardStatus.h, GuardEvents.h), and stopping it.

#include "Options.h"

// guard status: exit status 0 when dudezadezd runs, kExitNotRunning when not.
int GuardStatusCommand(const Options& options);

// guard off: stops dudezadezd through systemd when systemd runs it, else
// with SIGTERM to the process its status names, once that is dudezadezd.
int GuardOffCommand(const Options& options);

// events [--follow] [--json]
int EventsCommand(const Options& options);
