#pragma once
// A program run as a child with its standard input fed from memory and its
// output and error output collected, for a caller that has other work to do
// while it waits (a window that must keep painting while an administrator
// types a password into another program's dialog). No shell, no PATH search:
// the program is started by the path given, with the argument vector given.

#include <string>
#include <sys/types.h>
#include <vector>

#include "UniqueFd.h"

class PipedChild {
public:
    PipedChild() = default;
    // A child still running is killed and reaped.
    ~PipedChild();
    PipedChild(const PipedChild&) = delete;
    PipedChild& operator=(const PipedChild&) = delete;

    // Starts program (argv[0] first in argv) with input waiting on its
    // standard input, which is closed after it. The child gets the default
    // disposition of every signal, an empty signal mask, and no descriptor
    // of ours but the three. False with errno set when it could not be
    // started (a missing program gives ENOENT).
    bool Start(const std::string& program, const std::vector<std::string>& argv, std::string input);

    // Feeds input and collects output for at most timeoutMs milliseconds;
    // true once the child has ended and its output has been read. A child
    // that stops reading its input before the end does not make this fail.
    bool Wait(int timeoutMs);

    // After Wait has returned true: the exit status, or 128 + the signal's
    // number for a child that a signal ended (as a shell reports it).
    int ExitStatus() const { return status_; }
    bool KilledBySignal() const { return signalled_; }
    const std::string& Output() const { return output_; }
    const std::string& ErrorOutput() const { return errorOutput_; }

private:
    void Feed();
    static bool Drain(UniqueFd& fd, std::string& into);
    bool Reap(bool block);

    pid_t pid_ = -1;
    UniqueFd pidfd_;
    UniqueFd input_;
    UniqueFd outputFd_;
    UniqueFd errorFd_;
    std::string pending_;
    std::size_t fed_ = 0;
    std::string output_;
    std::string errorOutput_;
    int status_ = -1;
    bool signalled_ = false;
    bool ended_ = false;
};
