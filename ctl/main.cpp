// dudezadezctl: the protected-folder list from the command line. This file
// only parses the command line and hands it to the command's row of the
// command table; the commands live in the ctl_core library.

#include "CommandTable.h"
#include "Commands.h"
#include "ExitStatus.h"
#include "Options.h"
#include "SandboxedExec.h"

#include <clocale>
#include <cstdio>
#include <cstring>

int main(int argc, char** argv)
{
    std::setlocale(LC_ALL, "");
    if (argc > 1 && std::strcmp(argv[1], kSandboxedExec) == 0)
        return SandboxedExec(argc, argv);
    Options options;
    std::string error;
    if (!ParseOptions(argc, argv, options, error)) {
        Complain(error);
        std::fputs("Try 'dudezadezctl --help'.\n", stderr);
        return kExitUsage;
    }
    return Dispatch(options);
}
