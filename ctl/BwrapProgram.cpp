// The bwrap that run starts, fixed when dudezadezctl is built (the CMake
// cache variable DUDEZADEZ_BWRAP). It is compiled into the program rather
// than into ctl_core, so that the tests can build a program of their own
// around a bwrap they control.

#include "ProtectedRun.h"

const char* const kBwrapProgram = DUDEZADEZ_BWRAP;
