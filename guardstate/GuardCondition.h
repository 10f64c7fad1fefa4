#pragma once
// Whether dudezadezd runs, as a reader without privileges can tell: from its
// status file and the process that file names.

#include <optional>
#include <string>

#include "GuardStatus.h"

enum class GuardRunning {
    No,               // no status file: never started, or stopped cleanly
    Yes,              // the status names a running dudezadezd
    StoppedUncleanly, // the status outlived its process: what it pinned may still be in force
    CannotTell,       // the status file cannot be read or is not one the guard writes
};

struct GuardCondition {
    GuardRunning running = GuardRunning::No;
    std::optional<GuardStatus> status; // the status file's, when it is one
    std::string problem;               // CannotTell: why, naming the file
    int error = 0;                     // CannotTell: errno of the read, 0 for a file that is no status
};

GuardCondition ReadGuardCondition(const std::string& stateFolder);
