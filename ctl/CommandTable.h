#pragma once
// Every command of dudezadezctl in one row: its name, the options it takes,
// what its operands are and the function that carries it out. Parsing, the
// dispatch in main and the commands' own code all go by this table.

#include "Options.h"

#include <array>
#include <string>

// An option a command takes, and the flag of Options it sets, or the
// number it reads from the next word (or after "=").
struct OptionFlag {
    const char* spelling = nullptr;
    bool Options::*flag = nullptr;
    unsigned Options::*number = nullptr;
};

enum class Operands {
    None,    // no operands at all
    Paths,   // at least one PATH
    Command, // a command to run: the first operand and everything after it
};

// Whether a command works on the user's list, the system list (--system)
// or either.
enum class Lists {
    Either,
    SystemOnly,
    UserOnly,
};

struct Command {
    const char* name;                  // two words for a command with an action ("guard off")
    std::array<OptionFlag, 5> options; // ended by an empty spelling
    Operands operands;
    int (*handler)(const Options& options); // returns the exit status
    bool changesList = false;               // writes a list (refused inside a protected run; root only with --system)
    Lists lists = Lists::Either;
    bool rootOnly = false; // with --system, refused to anyone but root even though it changes no list
};

// The command called name, or nullptr.
const Command* FindCommand(const std::string& name);

// Whether name is the first word of commands with actions ("guard"), and
// those actions for a message ("status or off").
bool IsCommandWithActions(const std::string& name);
std::string ActionsOf(const std::string& name);

// Carries out the command options name: refuses a change of the list inside
// a protected run, a change of the system list to anyone but root, and a
// command used with the wrong list. Returns the exit status.
int Dispatch(const Options& options);

// What -h, --help and --version before a command stand for.
const Command& HelpCommandRow();
const Command& VersionCommandRow();
