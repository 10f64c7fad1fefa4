#pragma once
// What dudezadezd is told on its command line. The defaults of the places
// fixed at build time (settings file, state folder, system writer) are
// filled in by main.

#include <string>

struct DaemonOptions {
    std::string config;
    std::string pinDir = "/sys/fs/bpf/dudezadez";
    std::string stateDir;
    // The system writer, which alone may change the settings folder.
    std::string writer;
    // Folder levels looked up before a path counts as protected.
    unsigned walkLimit = 1024;
    bool check = false;
};
