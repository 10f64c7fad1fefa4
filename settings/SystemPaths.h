#pragma once
// The system-wide places the programs share: the system settings file that
// dudezadezd keeps in force and `dudezadezctl --system` edits, and the
// folder where the running guard leaves its status and events. They are
// fixed when each program is linked (SystemPaths.cpp, compiled with the
// build's DUDEZADEZ_SYSTEM_SETTINGS and DUDEZADEZ_GUARD_STATE_DIR), never
// taken from the environment: a program run as root must not be pointed at
// another file by whoever started it.

#include <string>

std::string SystemSettingsPath();
std::string GuardStateFolder();
// The system writer: the one program the guard lets change the system
// settings folder, which every change of the system list goes through.
std::string SystemWriterPath();
