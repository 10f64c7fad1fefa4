// dudezadezd: keeps the system list in force for every process through the
// kernel's BPF LSM, follows the settings file and the mount table, and logs
// what it denies.

#include "DaemonLog.h"
#include "DaemonOptions.h"
#include "GuardDaemon.h"
#include "GuardError.h"
#include "GuardObjectsKernel.h"
#include "KernelSupport.h"
#include "SystemPaths.h"

#include <cstdlib>
#include <iostream>

namespace {

// Exit statuses, as the manual page lists them.
constexpr int kExitStopped = 0;
constexpr int kExitFailure = 1;
// ParseOptions hands this back through status for a missing value, an unknown option or a bad
// --walk-limit.
constexpr int kExitUsage = 2;
constexpr int kExitNoBpfLsm = 3;

// Builds the --help text as one string. Adjacent literals join before any + is applied, so each +
// has a std::string on one side. The default paths come from the same calls main uses to fill in
// its defaults, which keeps the help in step with them.
std::string Usage()
{
    const std::string config = SystemSettingsPath();
    return "Examples:\n"
           "  systemctl start dudezadezd        start it the usual way\n"
           "  dudezadezd                        run it in the foreground, logging to stderr\n"
           "  dudezadezd --check                only say whether this kernel can run it\n"
           "\n"
           "Usage: dudezadezd [OPTION]...\n"
           "Keeps every program but the allowed ones from changing the folders listed in\n"
           "folderList of [Dudezadez] in "
           + config
           + ", for root too.\n"
             "\n"
             "  --config FILE     the settings file (default "
           + config
           + ")\n"
             "  --pin-dir DIR     where in bpffs to pin the guard (default /sys/fs/bpf/dudezadez)\n"
             "  --state-dir DIR   where to keep the status and events files (default "
           + GuardStateFolder()
           + ")\n"
             "  --walk-limit N    folder levels looked up before a path counts as protected\n"
             "                    (default 1024)\n"
             "  --check           check the kernel's BPF LSM and BTF, then exit\n"
             "  --help            show this help\n"
             "  --version         show the version\n"
             "\n"
             "Exit status: 0 stopped cleanly (protection removed), 1 failure,\n"
             "2 wrong usage, 3 the kernel lacks the BPF LSM or BTF.\n"
             "See dudezadezd(8) for what the guard does and does not stop.\n";
}

// False when main should return status at once (help, version, an error).
bool ParseOptions(int argc, char** argv, DaemonOptions& options, int& status)
{
    // Reads from left to right and stops at the first --help, --version or error, so options after
    // it are not looked at. When an option is repeated, the last value stands.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // This test keeps each argv[++i] below in range, so a new option with a value must be
        // added here too. The value is taken as it stands: --config --check names a settings file
        // called --check.
        const bool takesValue
            = arg == "--config" || arg == "--pin-dir" || arg == "--state-dir" || arg == "--walk-limit";
        if (takesValue && i + 1 >= argc) {
            std::cerr << "dudezadezd: " << arg << " needs a value\nTry dudezadezd --help.\n";
            status = kExitUsage;
            return false;
        }
        if (arg == "--help") {
            std::cout << Usage();
            status = 0;
            return false;
        } else if (arg == "--version") {
            std::cout << "dudezadezd " << DUDEZADEZ_VERSION << "\n";
            status = 0;
            return false;
        } else if (arg == "--check") {
            options.check = true;
        } else if (arg == "--config") {
            options.config = argv[++i];
        } else if (arg == "--pin-dir") {
            options.pinDir = argv[++i];
        } else if (arg == "--state-dir") {
            options.stateDir = argv[++i];
        } else if (arg == "--walk-limit") {
            const std::string text = argv[++i];
            char* end = nullptr;
            const unsigned long limit = std::strtoul(text.c_str(), &end, 10);
            // strtoul stops at the first character it cannot use, so 12x leaves end at the x and
            // is refused. 0 is below the range, and a number too large for the type comes back as
            // ULONG_MAX, far above the limit of 1 << 20.
            if (text.empty() || *end != '\0' || limit < 1 || limit > (1u << 20)) {
                std::cerr << "dudezadezd: --walk-limit wants a number from 1 to 1048576, not " << text << "\n";
                status = kExitUsage;
                return false;
            }
            options.walkLimit = static_cast<unsigned>(limit);
        } else {
            std::cerr << "dudezadezd: unknown option " << arg << "\nTry dudezadezd --help.\n";
            status = kExitUsage;
            return false;
        }
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    DaemonOptions options;
    // The defaults go in before parsing so that an option can replace them. No option changes
    // writer.
    options.config = SystemSettingsPath();
    options.stateDir = GuardStateFolder();
    options.writer = SystemWriterPath();
    int status = 0;
    if (!ParseOptions(argc, argv, options, status))
        return status;

    std::string lsmList;
    try {
        // Comes after parsing, so --help and --version work on a kernel without the BPF LSM, and
        // before the --check test, so that option reports a lacking kernel through the same
        // message and status 3.
        RequireBpfLsm();
        lsmList = ActiveLsmList();
    } catch (const GuardError& e) {
        Log(LogLevel::Error, std::string("cannot guard: ") + e.what());
        return kExitNoBpfLsm;
    }
    if (options.check) {
        std::cout << "the BPF LSM is active and the kernel has BTF\n";
        return 0;
    }
    try {
        GuardObjectsKernel kernel(options.pinDir);
        // The daemon is declared after the kernel object it is given, so it is destroyed first, on
        // a normal return and on an exception alike. Both are gone by the time the handler below
        // logs the error.
        GuardDaemon daemon(options, kernel, lsmList);
        daemon.Run();
        return kExitStopped;
    } catch (const std::exception& e) {
        Log(LogLevel::Error, e.what());
        return kExitFailure;
    }
}
