// dudezadezctl: the protected-folder list from the command line.

#include "Commands.h"
#include "ExitStatus.h"
#include "Options.h"
#include "ProtectedRun.h"
#include "Usage.h"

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
    using C = Options::Command;
    switch (options.command) {
    case C::Help:
        std::fputs(UsageText().c_str(), stdout);
        return kExitDone;
    case C::Version:
        std::fputs(VersionText().c_str(), stdout);
        return kExitDone;
    case C::List:
        return ListCommand(options);
    case C::Add:
        return AddCommand(options);
    case C::Remove:
        return RemoveCommand(options);
    case C::Check:
        return CheckCommand(options);
    case C::Where:
        return WhereCommand(options);
    case C::Run:
        return RunCommand(options);
    case C::None:
        break;
    }
    return kExitUsage;
}
