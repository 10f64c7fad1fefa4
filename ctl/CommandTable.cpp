#include "CommandTable.h"

#include "Commands.h"
#include "ExitStatus.h"
#include "ProtectedRun.h"
#include "Usage.h"

#include <cstdlib>

namespace {

const Command kCommands[] = {
    {"list",
     {{{"-0", &Options::null}, {"--null", &Options::null}, {"--json", &Options::json}}},
     Operands::None,
     ListCommand},
    {"add", {{{"--missing", &Options::missing}}}, Operands::Paths, AddCommand, true},
    {"remove", {}, Operands::Paths, RemoveCommand, true},
    {"check", {}, Operands::None, CheckCommand},
    {"where", {}, Operands::None, WhereCommand},
    {"run",
     {{{"--strict", &Options::strict},
       {"--share-session", &Options::shareSession},
       {"--preserve-fds", nullptr, &Options::preserveFds}}},
     Operands::Command,
     RunCommand},
    {"help", {}, Operands::None, HelpCommand},
};

const Command kVersion = {"--version", {}, Operands::None, VersionCommand};

} // namespace

int Dispatch(const Options& options)
{
    const Command& command = *options.command;
    if (!command.changesList)
        return command.handler(options);
    if (const char* inside = std::getenv(kInsideRunVariable); inside && *inside) {
        Complain("the list of protected folders cannot be changed from inside a protected run (dudezadezctl run); "
                 "nothing changed");
        return kExitSettings;
    }
    return command.handler(options);
}

const Command* FindCommand(const std::string& name)
{
    for (const Command& command : kCommands)
        if (name == command.name)
            return &command;
    return nullptr;
}

const Command& HelpCommandRow() { return *FindCommand("help"); }

const Command& VersionCommandRow() { return kVersion; }
