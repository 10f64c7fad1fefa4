#include "CommandTable.h"

#include "Commands.h"
#include "ProtectedRun.h"
#include "Usage.h"

namespace {

const Command kCommands[] = {
    {"list", {{{"-0", &Options::null}, {"--null", &Options::null}, {"--json", &Options::json}}}, Operands::None,
     ListCommand},
    {"add", {{{"--missing", &Options::missing}}}, Operands::Paths, AddCommand},
    {"remove", {}, Operands::Paths, RemoveCommand},
    {"check", {}, Operands::None, CheckCommand},
    {"where", {}, Operands::None, WhereCommand},
    {"run", {{{"--strict", &Options::strict}}}, Operands::Command, RunCommand},
    {"help", {}, Operands::None, HelpCommand},
};

const Command kVersion = {"--version", {}, Operands::None, VersionCommand};

} // namespace

const Command* FindCommand(const std::string& name)
{
    for (const Command& command : kCommands)
        if (name == command.name)
            return &command;
    return nullptr;
}

const Command& HelpCommandRow()
{
    return *FindCommand("help");
}

const Command& VersionCommandRow()
{
    return kVersion;
}
