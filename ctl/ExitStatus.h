#pragma once
// The exit statuses of dudezadezctl, as --help and the manual page list them.

enum ExitStatus {
    kExitDone = 0,       // everything done
    kExitNotDone = 1,    // an operand refused or not found (the others done); check: a problem entry
    kExitUsage = 2,      // the command line is not understood
    kExitSettings = 3,   // the settings file could not be read or written; nothing changed
    kExitNotRunning = 3, // guard status, guard off: dudezadezd is not running
    // run, when its own part fails; otherwise run exits with the command's
    // status, or 128+N for a signal N, as a shell does.
    kExitNoProtection = 125,  // the protection could not be set up: the command was not run
    kExitCannotExecute = 126, // the command was found but could not be executed
    kExitNotFound = 127,      // the command, or bwrap, was not found
};
