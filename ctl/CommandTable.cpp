/*
 * Holds the rows that describe each command and decides whether the chosen one may run.
 * ParseOptions finds a row through the lookups here and stores its address in Options; Dispatch
 * then reads the restrictions from that row before calling anything. A new command is therefore
 * mostly a new row, and its limits follow from the row's fields. Changes of the system list leave
 * by HandToSystemWriter instead of the row's handler.
 */
#include "CommandTable.h"

#include "Commands.h"
#include "ExitStatus.h"
#include "ProtectedRun.h"
#include "SystemCommands.h"
#include "SystemGuard.h"
#include "SystemWriter.h"
#include "Usage.h"

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The rows are filled by position, and fields left off the end keep the defaults of Command. A row
// that sets lists must therefore spell out changesList before it, as "run" does with false. Unused
// option slots have a null spelling, which ends the search in FindOption.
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
       {"--isolate", &Options::isolate},
       {"--preserve-fds", nullptr, &Options::preserveFds}}},
     Operands::Command,
     RunCommand,
     false,
     Lists::UserOnly},
    {"allow", {}, Operands::Paths, AllowCommand, true, Lists::SystemOnly},
    {"disallow", {}, Operands::Paths, DisallowCommand, true, Lists::SystemOnly},
    {"merge-save", {}, Operands::None, MergeSaveCommand, true, Lists::SystemOnly},
    {"guard status", {}, Operands::None, GuardStatusCommand, false, Lists::SystemOnly},
    {"guard off", {}, Operands::None, GuardOffCommand, false, Lists::SystemOnly, true},
    {"events",
     {{{"--follow", &Options::follow}, {"-f", &Options::follow}, {"--json", &Options::json}}},
     Operands::None,
     EventsCommand,
     false,
     Lists::SystemOnly},
    {"help", {}, Operands::None, HelpCommand},
};

// Kept apart from kCommands, so FindCommand does not return it; the parser reaches it through
// VersionCommandRow.
const Command kVersion = {"--version", {}, Operands::None, VersionCommand};

} // namespace

int Dispatch(const Options& options)
{
    // options.command must be set by now; ParseOptions sets it whenever it returns true.
    const Command& command = *options.command;
    // The wrong list is reported before the checks for a protected run and for root, so "guard
    // off" without --system is a usage error whoever calls it.
    if (command.lists == Lists::SystemOnly && !options.system) {
        Complain(std::string(command.name) + " works on the system list only: try dudezadezctl --system "
                 + command.name);
        return kExitUsage;
    }
    if (command.lists == Lists::UserOnly && options.system) {
        Complain(std::string(command.name)
                 + " works on your own list only; the system list is kept in force by dudezadezd");
        return kExitUsage;
    }
    if (command.changesList) {
        // A variable that is set but empty counts as being outside a run.
        if (const char* inside = std::getenv(kInsideRunVariable); inside && *inside) {
            Complain("the list of protected folders cannot be changed from inside a protected run (dudezadezctl "
                     "run); nothing changed");
            return kExitSettings;
        }
    }
    if (options.system && (command.changesList || command.rootOnly)) {
        if (geteuid() != 0) {
            const std::string what
                = command.changesList ? "changing the system list" : std::string("'").append(command.name) + "'";
            const std::string how = std::string(command.name) + (command.operands == Operands::None ? "" : " …");
            Complain(what + " needs root: try sudo dudezadezctl --system " + how + "; nothing changed");
            return kExitSettings;
        }
        // The system file is read by every user's window and by the guard.
        umask(022);
        // Only list changes are handed over. "guard off" passes the same root check through
        // rootOnly, but goes on to its own handler below.
        if (command.changesList)
            return HandToSystemWriter(options);
    }
    return command.handler(options);
}

// The match is exact: "guard" alone gives nullptr, which makes ParseOptions look for an action.
// The pointer refers to the static table and stays valid.
const Command* FindCommand(const std::string& name)
{
    for (const Command& command : kCommands)
        if (name == command.name)
            return &command;
    return nullptr;
}

bool IsCommandWithActions(const std::string& name) { return !ActionsOf(name).empty(); }

std::string ActionsOf(const std::string& name)
{
    std::string actions;
    // The space keeps the match to whole first words: "guard " fits "guard status" and "guard
    // off", giving "status or off", but not a command that merely begins with the same letters.
    const std::string prefix = name + " ";
    for (const Command& command : kCommands) {
        const std::string full = command.name;
        if (full.rfind(prefix, 0) != 0)
            continue;
        if (!actions.empty())
            actions += " or ";
        // full has to be a std::string here: the number is then the position to copy from, while
        // with a char pointer it would be the count of characters to copy.
        actions.append(full, prefix.size());
    }
    return actions;
}

// The result is dereferenced unchecked, so the "help" row must stay in kCommands.
const Command& HelpCommandRow() { return *FindCommand("help"); }

const Command& VersionCommandRow() { return kVersion; }
