#pragma once
// The system writer: every change of the system list goes through this one
// small program, which the guard lets change the system settings folder and
// nothing else. dudezadezctl itself is an ordinary program: it checks the
// command line and hands the change over; the window's Save runs the writer
// through pkexec. The writer takes the command line dudezadezctl would
// (--system, then add, remove, allow, disallow or merge-save) and writes
// only the system settings file fixed at build time.

#include "Options.h"

// dudezadezctl's side: replaces this process with the writer, carrying the
// command, its options and operands over (stdin and stdout stay the same).
// Returns only when the writer cannot be started, with the status to exit.
int HandToSystemWriter(const Options& options);

// The writer's side: parses its command line and carries the change out.
// Returns the exit status, as dudezadezctl's.
int SystemWriterMain(int argc, char** argv);
