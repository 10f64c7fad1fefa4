// The system-wide places, as the build fixed them. Compiled into each
// program rather than into the settings library, so that the tests can
// build a program of their own around places they control.

#include "SystemPaths.h"

std::string SystemSettingsPath() { return DUDEZADEZ_SYSTEM_SETTINGS; }

std::string GuardStateFolder() { return DUDEZADEZ_GUARD_STATE_DIR; }

std::string SystemWriterPath() { return DUDEZADEZ_SYSTEM_WRITER; }
