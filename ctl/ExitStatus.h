#pragma once
// The exit statuses of dudezadezctl, as --help and the manual page list them.

enum ExitStatus {
    kExitDone = 0,        // everything done
    kExitNotDone = 1,     // an operand refused or not found (the others done); check: a problem entry
    kExitUsage = 2,       // the command line is not understood
    kExitSettings = 3,    // the settings file could not be read or written; nothing changed
};
