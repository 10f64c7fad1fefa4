#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace e2e {

using namespace std::chrono_literals;
using Duration = std::chrono::milliseconds;

// A process environment as NAME=value entries, starting from our own.
class Environment {
public:
    static Environment current();

    void set(const std::string& name, const std::string& value);
    void unset(const std::string& name);
    // Removes every variable whose name starts with prefix.
    void unsetPrefixed(const std::string& prefix);
    std::optional<std::string> get(const std::string& name) const;
    const std::vector<std::string>& entries() const { return entries_; }

private:
    std::vector<std::string> entries_;
};

struct ExitStatus {
    bool exited = false; // false: ended by a signal
    int code = 0;        // exit code, or the signal number
    std::string describe() const;
};

// A child started with fork/exec (no shell) in its own process group.
// The destructor ends it (SIGTERM, then SIGKILL) and reaps it.
class ChildProcess {
public:
    struct Options {
        std::vector<std::string> argv; // argv[0] is looked up in PATH
        Environment environment = Environment::current();
        std::filesystem::path workingDirectory; // empty: inherit
        std::filesystem::path outputFile;       // stdout+stderr; empty: /dev/null
        std::vector<int> inheritedFds;          // kept open across exec
    };

    explicit ChildProcess(const Options& options); // throws if exec fails
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }
    bool running();
    // Polls until the child ends; nullopt when it is still running at the deadline.
    std::optional<ExitStatus> waitForExit(Duration timeout);
    void stop(Duration grace = 5000ms);

private:
    bool reap(bool block);

    pid_t pid_ = -1;
    std::optional<ExitStatus> status_;
};

struct CommandResult {
    bool timedOut = false;
    ExitStatus status;
    std::string out;
    std::string err;
    bool ok() const { return !timedOut && status.exited && status.code == 0; }
    std::string describe(const std::vector<std::string>& argv) const;
};

// Runs argv to completion, capturing its output; kills it at the deadline.
CommandResult runCommand(const std::vector<std::string>& argv, Duration timeout,
                         const Environment& environment = Environment::current());

std::optional<std::filesystem::path> findExecutable(const std::string& name);

// Calls condition every few milliseconds until it holds or the timeout passes.
bool waitUntil(const std::function<bool()>& condition, Duration timeout);

} // namespace e2e
