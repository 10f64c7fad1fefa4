#pragma once
// The command line of dudezadezctl, parsed before anything is done.

#include <string>
#include <vector>

struct Command;

struct Options {
    const Command* command = nullptr; // a row of the command table
    bool system = false;              // --system: the system settings file, not the user's
    bool null = false;                // list -0
    bool json = false;                // list --json
    bool missing = false;             // add --missing
    bool strict = false;              // run --strict
    bool shareSession = false;        // run --share-session
    bool isolate = false;             // run --isolate
    unsigned preserveFds = 0;         // run --preserve-fds N
    bool follow = false;              // events --follow
    std::string helpFor;              // COMMAND --help: that command's help
    std::vector<std::string> operands;
};

// Parses argv[1..] against the command table. Returns false with error set
// to a one-line reason when the command line is not understood.
bool ParseOptions(int argc, char** argv, Options& options, std::string& error);
