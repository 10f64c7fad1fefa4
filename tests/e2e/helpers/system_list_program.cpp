// The program as built, its system list and the programs its Save runs
// taken from the environment instead of the build: the end-to-end tests
// run the window on a system file of their own, saved through stand-ins of
// pkexec and dudezadezctl, with the guard's state in a folder of their own.
//
//   DUDEZADEZ_FIXTURE_SYSTEM_FILE, DUDEZADEZ_FIXTURE_PKEXEC,
//   DUDEZADEZ_FIXTURE_CTL, DUDEZADEZ_FIXTURE_GUARD_STATE

#include <cstdio>
#include <cstdlib>

#include "StartUp.h"
#include "SystemList.h"

int main(int argc, char** argv)
{
    const char* file = std::getenv("DUDEZADEZ_FIXTURE_SYSTEM_FILE");
    const char* pkexec = std::getenv("DUDEZADEZ_FIXTURE_PKEXEC");
    const char* ctl = std::getenv("DUDEZADEZ_FIXTURE_CTL");
    const char* guardState = std::getenv("DUDEZADEZ_FIXTURE_GUARD_STATE");
    if (!file || !pkexec || !ctl || !guardState) {
        std::fprintf(stderr, "system list fixture: DUDEZADEZ_FIXTURE_SYSTEM_FILE, _PKEXEC, _CTL and _GUARD_STATE "
                             "must be set\n");
        return 125;
    }
    SystemListPlaces = {file, pkexec, ctl, guardState};
    return StartProgram(argc, argv);
}
