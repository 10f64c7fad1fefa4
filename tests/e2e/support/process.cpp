/*
 * Runs programs with fork and exec, in two ways: ChildProcess keeps a long-lived child and ends it
 * on destruction, while runCommand waits for a command and collects its output. Both go through
 * spawn, which reports a failed start as an exception in the parent, and both put the child in its
 * own process group so that a signal can reach its descendants too. Waiting is done by polling
 * against a steady-clock deadline.
 */
#include "process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <system_error>
#include <thread>

extern char** environ;

namespace e2e {
namespace {

using Clock = std::chrono::steady_clock;

std::system_error systemError(const std::string& what)
{
    return std::system_error(errno, std::generic_category(), what);
}

// The pointers borrow from strings, which must stay alive and unchanged until exec; the closing
// null is the end mark exec requires.
std::vector<char*> cStrings(const std::vector<std::string>& strings)
{
    std::vector<char*> result;
    result.reserve(strings.size() + 1);
    for (const auto& s : strings)
        result.push_back(const_cast<char*>(s.c_str()));
    result.push_back(nullptr);
    return result;
}

std::string joined(const std::vector<std::string>& argv)
{
    std::string text;
    for (const auto& arg : argv) {
        if (!text.empty())
            text += ' ';
        text += arg;
    }
    return text;
}

// Everything between fork and exec must be async-signal-safe, so all strings
// are prepared before fork.
[[noreturn]] void execChild(char* const* argv, char* const* envp, const char* cwd, int outFd, int errFd,
                            const std::vector<int>& inherited, int reportFd)
{
    setpgid(0, 0);
    // A blocked signal mask and an ignored SIGPIPE would both survive exec, so the program is
    // given the defaults.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    signal(SIGPIPE, SIG_DFL);

    int nullFd = open("/dev/null", O_RDWR);
    if (nullFd >= 0)
        dup2(nullFd, 0);
    // A descriptor of -1 means no destination was given, and the stream goes to /dev/null.
    dup2(outFd >= 0 ? outFd : nullFd, 1);
    dup2(errFd >= 0 ? errFd : nullFd, 2);
    // Clearing the descriptor flags removes close-on-exec, which would otherwise close these at
    // exec.
    for (int fd : inherited)
        fcntl(fd, F_SETFD, 0);
    if (cwd && chdir(cwd) != 0) {
        int error = errno;
        (void)!write(reportFd, &error, sizeof error);
        _exit(127);
    }
    // Returns only on failure. The search for argv[0] uses this process's own PATH, not one set in
    // envp; a relative path containing a slash is resolved after the chdir above.
    execvpe(argv[0], argv, envp);
    int error = errno;
    (void)!write(reportFd, &error, sizeof error);
    _exit(127);
}

pid_t spawn(const std::vector<std::string>& argv, const Environment& environment,
            const std::filesystem::path& workingDirectory, int outFd, int errFd, const std::vector<int>& inherited)
{
    if (argv.empty())
        throw std::invalid_argument("spawn: empty argument vector");
    auto args = cStrings(argv);
    auto envp = cStrings(environment.entries());
    std::string cwd = workingDirectory.string();

    int report[2];
    // The pipe tells the parent whether exec worked: close-on-exec shuts the child's end on
    // success, so the parent reads end of file, while a failure sends the errno value.
    if (pipe2(report, O_CLOEXEC) != 0)
        throw systemError("pipe2");
    pid_t pid = fork();
    if (pid < 0) {
        int error = errno;
        close(report[0]);
        close(report[1]);
        // close may overwrite errno, and systemError reads it.
        errno = error;
        throw systemError("fork");
    }
    if (pid == 0)
        execChild(args.data(), envp.data(), cwd.empty() ? nullptr : cwd.c_str(), outFd, errFd, inherited, report[1]);

    setpgid(pid, pid); // also done by the child; whichever runs first wins
    // While the parent held this end open, the read below would never see end of file.
    close(report[1]);
    int childErrno = 0;
    ssize_t n;
    do {
        n = read(report[0], &childErrno, sizeof childErrno);
    } while (n < 0 && errno == EINTR);
    close(report[0]);
    if (n == static_cast<ssize_t>(sizeof childErrno)) {
        // The child has already exited with 127; collecting it here leaves no zombie, as the
        // caller never receives its pid.
        waitpid(pid, nullptr, 0);
        errno = childErrno;
        throw systemError("cannot start " + joined(argv) + (cwd.empty() ? std::string() : " in " + cwd));
    }
    return pid;
}

// Turns a wait status into ours: exit 3 becomes {true, 3}, and death by SIGKILL becomes {false,
// 9}.
ExitStatus decode(int status)
{
    if (WIFEXITED(status))
        return {true, WEXITSTATUS(status)};
    return {false, WIFSIGNALED(status) ? WTERMSIG(status) : -1};
}

} // namespace

Environment Environment::current()
{
    Environment env;
    for (char** entry = environ; entry && *entry; ++entry)
        env.entries_.emplace_back(*entry);
    return env;
}

void Environment::set(const std::string& name, const std::string& value)
{
    // Removing the old entry first keeps one entry per name, with the new value at the end.
    unset(name);
    entries_.push_back(name + "=" + value);
}

void Environment::unset(const std::string& name)
{
    // The "=" makes the match exact: unsetting PATH leaves PATH_EXTRA=1 alone.
    std::erase_if(entries_, [&](const std::string& e) { return e.starts_with(name + "="); });
}

void Environment::unsetPrefixed(const std::string& prefix)
{
    std::erase_if(entries_, [&](const std::string& e) { return e.starts_with(prefix); });
}

std::optional<std::string> Environment::get(const std::string& name) const
{
    for (const auto& e : entries_)
        if (e.starts_with(name + "="))
            return e.substr(name.size() + 1);
    // A variable set to an empty value gives an empty string instead, so the two cases can be told
    // apart.
    return std::nullopt;
}

std::string ExitStatus::describe() const
{
    return exited ? "exit status " + std::to_string(code)
                  : "killed by signal " + std::to_string(code) + " (" + strsignal(code) + ")";
}

ChildProcess::ChildProcess(const Options& options)
{
    int outFd = -1;
    if (!options.outputFile.empty()) {
        outFd = open(options.outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (outFd < 0)
            throw systemError("open " + options.outputFile.string());
    }
    try {
        // Passing one descriptor for both streams makes them share a file offset, so stdout and
        // stderr append to each other rather than overwrite.
        pid_ = spawn(options.argv, options.environment, options.workingDirectory, outFd, outFd, options.inheritedFds);
    } catch (...) {
        if (outFd >= 0)
            close(outFd);
        throw;
    }
    if (outFd >= 0)
        close(outFd);
}

ChildProcess::~ChildProcess() { stop(); }

bool ChildProcess::reap(bool block)
{
    // Once collected, the pid may be reused by the system, so the stored status answers and
    // waitpid is not called again.
    if (status_)
        return true;
    int status = 0;
    pid_t r;
    do {
        r = waitpid(pid_, &status, block ? 0 : WNOHANG);
    } while (r < 0 && errno == EINTR);
    if (r == pid_) {
        status_ = decode(status);
        return true;
    }
    return r < 0; // ECHILD: nothing left to wait for
}

bool ChildProcess::running() { return !reap(false); }

std::optional<ExitStatus> ChildProcess::waitForExit(Duration timeout)
{
    waitUntil([this] { return reap(false); }, timeout);
    return status_;
}

void ChildProcess::stop(Duration grace)
{
    if (pid_ <= 0 || reap(false))
        return;
    // The negative pid addresses the whole process group, which has the child's pid as its id.
    kill(-pid_, SIGTERM);
    if (!waitForExit(grace)) {
        kill(-pid_, SIGKILL);
        // Blocking is acceptable here because SIGKILL cannot be caught or ignored.
        reap(true);
    }
}

std::string CommandResult::describe(const std::vector<std::string>& argv) const
{
    std::string text = "`" + joined(argv) + "` ";
    text += timedOut ? "did not finish in time" : "ended with " + status.describe();
    if (!out.empty())
        text += "\nstdout: " + out;
    if (!err.empty())
        text += "\nstderr: " + err;
    return text;
}

CommandResult runCommand(const std::vector<std::string>& argv, Duration timeout, const Environment& environment)
{
    int outPipe[2], errPipe[2];
    if (pipe2(outPipe, O_CLOEXEC) != 0)
        throw systemError("pipe2");
    if (pipe2(errPipe, O_CLOEXEC) != 0) {
        close(outPipe[0]);
        close(outPipe[1]);
        throw systemError("pipe2");
    }
    pid_t pid;
    try {
        pid = spawn(argv, environment, {}, outPipe[1], errPipe[1], {});
    } catch (...) {
        for (int fd : {outPipe[0], outPipe[1], errPipe[0], errPipe[1]})
            close(fd);
        throw;
    }
    // The child has its own copies; reading reaches end of file only when no write end is left
    // open, ours included.
    close(outPipe[1]);
    close(errPipe[1]);

    CommandResult result;
    const auto deadline = Clock::now() + timeout;
    // Both pipes are polled together, since a command blocked on a full stderr pipe would never
    // finish if stdout were drained first.
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int openPipes = 2;
    while (openPipes > 0) {
        // Rounds down to whole milliseconds, so 0.4 ms left counts as 0 and ends the loop as a
        // timeout.
        auto left = std::chrono::duration_cast<Duration>(deadline - Clock::now()).count();
        if (left <= 0) {
            result.timedOut = true;
            break;
        }
        int n = poll(fds, 2, static_cast<int>(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw systemError("poll");
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0)
                continue;
            char buffer[4096];
            ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
            if (got > 0) {
                sinks[i]->append(buffer, static_cast<size_t>(got));
            } else if (got == 0 || errno != EINTR) {
                close(fds[i].fd);
                // poll skips negative descriptors, and the closing loop below uses the same mark
                // to avoid closing twice.
                fds[i].fd = -1;
                --openPipes;
            }
        }
    }
    for (auto& fd : fds)
        if (fd.fd >= 0)
            close(fd.fd);

    // The pipes close when the command ends, but a grandchild may hold them
    // open; the process group is ended either way.
    int status = 0;
    bool reaped = false;
    // After a timeout the zero duration still allows one check, so a command that has just ended
    // keeps its real status, though timedOut stays true. Otherwise the command gets what remains
    // of its time, as it may close its output before it exits.
    waitUntil(
        [&] {
            reaped = waitpid(pid, &status, WNOHANG) == pid;
            return reaped;
        },
        result.timedOut ? Duration(0)
                        : std::chrono::duration_cast<Duration>(std::max(deadline - Clock::now(), Clock::duration(0))));
    if (!reaped) {
        result.timedOut = true;
        kill(-pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    result.status = decode(status);
    return result;
}

std::optional<std::filesystem::path> findExecutable(const std::string& name)
{
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
    size_t start = 0;
    // For "/usr/bin:/bin", 13 characters long, start goes 0, 9, 14 and the loop ends. Empty
    // entries are skipped by the end > start test.
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos)
            end = dirs.size();
        // An absolute name replaces the directory when joined, so it is tested as it stands.
        std::filesystem::path candidate = std::filesystem::path(dirs.substr(start, end - start)) / name;
        if (end > start && access(candidate.c_str(), X_OK) == 0 && std::filesystem::is_regular_file(candidate))
            return candidate;
        start = end + 1;
    }
    return std::nullopt;
}

bool waitUntil(const std::function<bool()>& condition, Duration timeout)
{
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        // Checked before the deadline, so the condition runs at least once even with a zero
        // timeout. A slow condition is not interrupted and can carry the wait past the deadline.
        if (condition())
            return true;
        if (Clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(10ms);
    }
}

} // namespace e2e
