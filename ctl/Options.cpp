#include "Options.h"

#include <cstring>

namespace {

struct CommandName {
    const char* name;
    Options::Command command;
};

constexpr CommandName kCommands[] = {
    {"list", Options::Command::List},     {"add", Options::Command::Add},
    {"remove", Options::Command::Remove}, {"check", Options::Command::Check},
    {"where", Options::Command::Where},   {"run", Options::Command::Run},
    {"help", Options::Command::Help},
};

bool Takes(Options::Command command, const std::string& option)
{
    using C = Options::Command;
    if (command == C::List)
        return option == "-0" || option == "--null" || option == "--json";
    if (command == C::Add)
        return option == "--missing";
    if (command == C::Run)
        return option == "--strict";
    return false;
}

} // namespace

bool ParseOptions(int argc, char** argv, Options& options, std::string& error)
{
    using C = Options::Command;
    int i = 1;
    // Options before the command: only --help and --version.
    for (; i < argc && argv[i][0] == '-'; ++i) {
        const std::string arg = argv[i];
        if (arg == "-h" || arg == "--help") {
            options.command = C::Help;
            return true;
        }
        if (arg == "--version") {
            options.command = C::Version;
            return true;
        }
        error = "unknown option '" + arg + "'";
        return false;
    }
    if (i == argc) {
        error = "no command given";
        return false;
    }
    const std::string name = argv[i++];
    for (const CommandName& c : kCommands)
        if (name == c.name)
            options.command = c.command;
    if (options.command == C::None) {
        error = "unknown command '" + name + "'";
        return false;
    }

    bool optionsEnded = false;
    for (; i < argc; ++i) {
        const std::string arg = argv[i];
        if (!optionsEnded && arg == "--") {
            optionsEnded = true;
            continue;
        }
        if (!optionsEnded && arg.size() > 1 && arg[0] == '-') {
            if (arg == "-h" || arg == "--help") {
                options.command = C::Help;
                return true;
            }
            if (!Takes(options.command, arg)) {
                error = "unknown option '" + arg + "' for " + name;
                return false;
            }
            if (arg == "-0" || arg == "--null")
                options.null = true;
            else if (arg == "--json")
                options.json = true;
            else if (arg == "--missing")
                options.missing = true;
            else if (arg == "--strict")
                options.strict = true;
            continue;
        }
        options.operands.push_back(arg);
        // The command to run and its own options are the command's, not ours.
        if (options.command == C::Run) {
            options.operands.insert(options.operands.end(), argv + i + 1, argv + argc);
            break;
        }
    }

    const bool takesOperands = options.command == C::Add || options.command == C::Remove || options.command == C::Run;
    if (takesOperands && options.operands.empty()) {
        error = name == "run" ? "run needs a command to run" : name + " needs at least one PATH";
        return false;
    }
    if (!takesOperands && !options.operands.empty()) {
        error = name + " takes no operands";
        return false;
    }
    if (options.null && options.json) {
        error = "-0 and --json cannot be used together";
        return false;
    }
    return true;
}
