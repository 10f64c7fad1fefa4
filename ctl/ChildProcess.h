#pragma once
// Starting a program without a shell, and waiting for it or signalling it
// through a process file descriptor, which cannot be mistaken for a later
// process that reuses the pid.

#include <optional>
#include <signal.h>
#include <string>
#include <sys/types.h>
#include <vector>

// The executable file PATH lookup (as execvp does it) finds for name, or
// nothing. A name with a '/' is taken as it is.
std::optional<std::string> FindProgram(const std::string& name);

// What a child gets other than its parent's: descriptors opened on
// /dev/null in place of the parent's, and a process group of its own.
struct SpawnChanges {
    std::vector<int> onDevNull;
    bool ownProcessGroup = false;
};

// Starts program with argv, no shell, inheriting every descriptor that is not
// close-on-exec, with childMask as its signal mask. Signal dispositions pass
// as exec passes them: ignored stays ignored, caught becomes default.
// Returns the pid, or -1 with errno set.
pid_t SpawnProgram(const std::string& program, const std::vector<std::string>& argv, const sigset_t& childMask,
                   const SpawnChanges& changes = {});

// pidfd_open(2): a descriptor (close-on-exec) that refers to that process
// alone, or -1 with errno set.
int OpenProcess(pid_t pid);

// pidfd_send_signal(2) through such a descriptor; false with errno set.
bool SignalProcess(int pidfd, int signo);
