/*
 * Holds both ends of a handover: HandToSystemWriter replaces the calling process with the writer
 * program, and SystemWriterMain reads the command line there and runs the matching handler. The
 * two must agree on the order of words: --system, the command, its options, "--", the operands.
 * Standard input stays open across execv, which is how merge-save still gets its lists.
 */
#include "SystemWriter.h"

#include "CommandTable.h"
#include "Commands.h"
#include "ExitStatus.h"
#include "SystemCommands.h"
#include "SystemPaths.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// The changes the writer makes: the commands of dudezadezctl that change
// the system list, and nothing else.
struct SystemChange {
    const char* name;
    int (*handler)(const Options& options);
    bool takesMissing; // add --missing
    // False means more than optional: SystemWriterMain then refuses operands.
    bool needsOperands;
};

const SystemChange kChanges[] = {
    {"add", AddCommand, true, true},
    {"remove", RemoveCommand, false, true},
    {"allow", AllowCommand, false, true},
    {"disallow", DisallowCommand, false, true},
    {"merge-save", MergeSaveCommand, false, false},
};

int Usage(const std::string& why)
{
    Complain("system writer: " + why
             + "; it takes --system, then add [--missing], remove, allow or disallow with paths, or merge-save");
    return kExitUsage;
}

} // namespace

// Returns only when execv failed; otherwise the exit status the caller sees is the writer's.
int HandToSystemWriter(const Options& options)
{
    const std::string writer = SystemWriterPath();
    std::vector<std::string> words{writer, "--system", options.command->name};
    if (options.missing)
        words.push_back("--missing");
    // Keeps a path that starts with a dash, such as -old, from being read as an option by the
    // writer.
    words.push_back("--");
    words.insert(words.end(), options.operands.begin(), options.operands.end());
    std::vector<char*> argv;
    // argv points into the strings of words, so words must not grow or change from here until
    // execv.
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    execv(writer.c_str(), argv.data());
    Complain("cannot start the system writer " + writer + ": " + std::strerror(errno) + "; nothing changed");
    return kExitSettings;
}

int SystemWriterMain(int argc, char** argv)
{
    if (argc < 3 || std::strcmp(argv[1], "--system") != 0)
        return Usage("no system command given");
    const SystemChange* change = nullptr;
    for (const SystemChange& candidate : kChanges)
        if (std::strcmp(argv[2], candidate.name) == 0)
            change = &candidate;
    if (change == nullptr)
        return Usage(std::string("unknown command ") + argv[2]);
    Options options;
    options.system = true;
    bool optionsEnded = false;
    for (int i = 3; i < argc; ++i) {
        const std::string word = argv[i];
        // After the first "--", every word is an operand, even a second "--". Before it, "remove
        // --missing /a" is refused as an unknown option because only add takes it, while a lone
        // "-" counts as an operand.
        if (!optionsEnded && word == "--")
            optionsEnded = true;
        else if (!optionsEnded && word == "--missing" && change->takesMissing)
            options.missing = true;
        else if (!optionsEnded && word.size() > 1 && word[0] == '-')
            return Usage("unknown option " + word + " for " + change->name);
        else
            options.operands.push_back(word);
    }
    if (change->needsOperands && options.operands.empty())
        return Usage(std::string(change->name) + " needs at least one path");
    if (!change->needsOperands && !options.operands.empty())
        return Usage(std::string(change->name) + " takes no operands");
    // Comes after the checks of the command line, so a wrong call is explained to any user.
    if (geteuid() != 0) {
        Complain("changing the system list needs root; nothing changed");
        return kExitSettings;
    }
    // The system file is read by every user's window and by the guard.
    umask(022);
    return change->handler(options);
}
