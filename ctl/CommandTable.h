#pragma once
// Every command of dudezadezctl in one row: its name, the options it takes,
// what its operands are and the function that carries it out. Parsing, the
// dispatch in main and the commands' own code all go by this table.

#include "Options.h"

#include <array>
#include <string>

// An option a command takes, and the flag of Options it sets.
struct OptionFlag {
    const char* spelling = nullptr;
    bool Options::*flag = nullptr;
};

enum class Operands {
    None,     // no operands at all
    Paths,    // at least one PATH
    Command,  // a command to run: the first operand and everything after it
};

struct Command {
    const char* name;
    std::array<OptionFlag, 4> options;  // ended by an empty spelling
    Operands operands;
    int (*handler)(const Options& options);  // returns the exit status
};

// The command called name, or nullptr.
const Command* FindCommand(const std::string& name);

// What -h, --help and --version before a command stand for.
const Command& HelpCommandRow();
const Command& VersionCommandRow();
