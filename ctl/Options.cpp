/*
 * Turns the command line into Options in one pass from left to right: options before the command,
 * the command's one or two words, then its own options and operands. The table row found for the
 * command decides which options are accepted and what operands mean. A request for help or the
 * version ends the parsing at once with success, and an error ends it with a message and false. On
 * failure Options may be partly filled and should not be used.
 */
#include "Options.h"

#include "CommandTable.h"

namespace {

const OptionFlag* FindOption(const Command& command, const std::string& spelling)
{
    for (const OptionFlag& option : command.options) {
        // A null spelling marks the end of the row's options and must be caught before the
        // comparison, which cannot take a null pointer.
        if (!option.spelling)
            break;
        if (spelling == option.spelling)
            return &option;
    }
    return nullptr;
}

// Large enough for any count of descriptors a process may have open.
constexpr unsigned kMaxNumber = 1u << 20;

bool ParseNumber(const std::string& text, unsigned& number)
{
    // The limit of 1048576 has seven digits, so longer text is refused, leading zeros included.
    // With at most seven digits std::stoul can neither overflow nor meet a character it rejects.
    if (text.empty() || text.size() > 7 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    number = unsigned(std::stoul(text));
    return number <= kMaxNumber;
}

} // namespace

bool ParseOptions(int argc, char** argv, Options& options, std::string& error)
{
    int i = 1;
    // Options before the command: --system, --help and --version.
    for (; i < argc && argv[i][0] == '-'; ++i) {
        const std::string arg = argv[i];
        if (arg == "--system") {
            options.system = true;
            continue;
        }
        if (arg == "-h" || arg == "--help") {
            options.command = &HelpCommandRow();
            return true;
        }
        if (arg == "--version") {
            options.command = &VersionCommandRow();
            return true;
        }
        error = "unknown option '" + arg + "'";
        return false;
    }
    if (i == argc) {
        error = "no command given";
        return false;
    }
    std::string name = argv[i++];
    const Command* command = FindCommand(name);
    // A command with actions is named by two words ("guard status").
    if (!command && IsCommandWithActions(name)) {
        if (i < argc && (std::string(argv[i]) == "-h" || std::string(argv[i]) == "--help")) {
            options.command = &HelpCommandRow();
            options.helpFor = name;
            return true;
        }
        // At the end of the line the first test is true, so argv[i] is not read. Otherwise the
        // condition also stores the row it finds: "guard" and "off" look up "guard off".
        if (i == argc || !(command = FindCommand(name + " " + argv[i]))) {
            error = i == argc ? name + " needs an action: " + ActionsOf(name)
                              : "unknown action '" + std::string(argv[i]) + "' for " + name + ": " + ActionsOf(name);
            return false;
        }
        // From here on name holds both words, so later messages and helpFor give the full command.
        name += " " + std::string(argv[i++]);
    }
    if (!command) {
        error = "unknown command '" + name + "'";
        return false;
    }
    options.command = command;

    bool optionsEnded = false;
    for (; i < argc; ++i) {
        const std::string arg = argv[i];
        if (!optionsEnded && arg == "--") {
            optionsEnded = true;
            continue;
        }
        // A lone "-" is an operand, and so is everything after "--".
        if (!optionsEnded && arg.size() > 1 && arg[0] == '-') {
            if (arg == "-h" || arg == "--help") {
                options.command = &HelpCommandRow();
                options.helpFor = name;
                return true;
            }
            const std::size_t equals = arg.find('=');
            // Without a '=' equals is npos and the whole word is the spelling. "--preserve-fds=3"
            // splits into "--preserve-fds" and "3".
            const std::string spelling = arg.substr(0, equals);
            const OptionFlag* option = FindOption(*command, spelling);
            // A plain flag takes no value, so "--json=yes" is refused as unknown.
            if (!option || (option->flag && equals != std::string::npos)) {
                error = "unknown option '" + arg + "' for " + name;
                return false;
            }
            // An option sets either a flag or a number. Past this point option->number must not be
            // null, as it is dereferenced below.
            if (option->flag) {
                options.*(option->flag) = true;
                continue;
            }
            std::string value;
            if (equals != std::string::npos)
                value = arg.substr(equals + 1);
            else if (i + 1 < argc)
                value = argv[++i];
            else {
                error = spelling + " needs a number";
                return false;
            }
            // The next word is taken as the value whatever it looks like, so "--preserve-fds
            // --strict" fails here with --strict named as the bad number.
            if (!ParseNumber(value, options.*(option->number))) {
                error = spelling + ": '" + value + "' is not a number from 0 to " + std::to_string(kMaxNumber);
                return false;
            }
            continue;
        }
        options.operands.push_back(arg);
        // The command to run and its own options are the command's, not ours.
        if (command->operands == Operands::Command) {
            // The rest is copied unread: "run --strict ls -l" sets strict and leaves the operands
            // ls and -l.
            options.operands.insert(options.operands.end(), argv + i + 1, argv + argc);
            break;
        }
    }

    if (command->operands != Operands::None && options.operands.empty()) {
        error = command->operands == Operands::Command ? name + " needs a command to run"
                                                       : name + " needs at least one PATH";
        return false;
    }
    if (command->operands == Operands::None && !options.operands.empty()) {
        error = name + " takes no operands";
        return false;
    }
    // Conflicts are tested after the loop, so the order in which the two options were given does
    // not matter.
    if (options.null && options.json) {
        error = "-0 and --json cannot be used together";
        return false;
    }
    if (options.shareSession && options.isolate) {
        error = "--share-session and --isolate cannot be used together";
        return false;
    }
    return true;
}
