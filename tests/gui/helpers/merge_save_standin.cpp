// What dudezadezctl --system merge-save does, on the settings file named by
// $DUDEZADEZ_STANDIN_SYSTEM_FILE instead of the system's: the GUI tests run
// it where the window's Save of the system list runs the real one through
// pkexec. Input: the base list's entries, each ended by NUL, one more NUL,
// then the edited list's entries, each ended by NUL. Output: the stored
// list's entries, each ended by NUL; or status 3 and the cause on stderr.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <iterator>
#include <string>

#include "ListStore.h"

int main(int argc, char** argv)
{
    const char* file = std::getenv("DUDEZADEZ_STANDIN_SYSTEM_FILE");
    if (argc != 3 || std::strcmp(argv[1], "--system") != 0 || std::strcmp(argv[2], "merge-save") != 0 || !file) {
        std::fprintf(stderr, "merge-save stand-in: expected --system merge-save and DUDEZADEZ_STANDIN_SYSTEM_FILE\n");
        return 2;
    }
    const std::string input((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
    TStringList base, mine;
    TStringList* into = &base;
    for (std::string::size_type from = 0; from < input.size();) {
        const std::string::size_type end = input.find('\0', from);
        if (end == std::string::npos) {
            std::fprintf(stderr, "merge-save stand-in: the last entry has no NUL\n");
            return 2;
        }
        if (end == from && into == &base)
            into = &mine;
        else
            into->Add(input.substr(from, end - from));
        from = end + 1;
    }
    if (into != &mine) {
        std::fprintf(stderr, "merge-save stand-in: no end of the first list\n");
        return 2;
    }
    try {
        const TStringList stored = TListStore(file, "Dudezadez", "folderList").LockedSaveMerging(base, mine);
        for (int i = 0; i < stored.Count(); ++i)
            std::fwrite(stored.Get(i).c_str(), 1, stored.Get(i).size() + 1, stdout);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 3;
    }
    return 0;
}
