// The system-wide places for the tests' own build of dudezadezctl: below
// the folder that DUDEZADEZ_TEST_SYSTEM_ROOT names, so that each test has a
// system settings file and guard state of its own. Only this test program
// is built with this file; the installed programs have theirs fixed when
// they are built.

#include "SystemPaths.h"

#include <cstdio>
#include <cstdlib>

namespace {

std::string Root()
{
    const char* root = std::getenv("DUDEZADEZ_TEST_SYSTEM_ROOT");
    if (root == nullptr || root[0] != '/') {
        std::fputs("test dudezadezctl: DUDEZADEZ_TEST_SYSTEM_ROOT must name an absolute folder\n", stderr);
        std::exit(99);
    }
    return root;
}

} // namespace

std::string SystemSettingsPath() { return Root() + "/etc/dudezadez/Dudezadez.ini"; }

std::string GuardStateFolder() { return Root() + "/run/dudezadez"; }

// The tests' own writer, built around this same file.
std::string SystemWriterPath() { return DUDEZADEZ_TEST_SYSTEM_WRITER; }
