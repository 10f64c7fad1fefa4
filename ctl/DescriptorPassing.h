#pragma once
// One descriptor sent over a Unix socket with a byte (SCM_RIGHTS): how the
// step inside the sandbox hands the supervisor a pidfd of itself, since the
// pids inside its PID namespace mean nothing outside.

#include "UniqueFd.h"

// Sends byte with a copy of fd attached. False with errno set when it was
// not sent whole (EPIPE when the other end has gone; no SIGPIPE is raised).
bool SendDescriptor(int socket, char byte, int fd);

// Receives one byte with exactly one descriptor attached and returns that
// descriptor (close-on-exec), the byte in byte. Invalid with errno set when
// the receive fails (EINTR included: the caller may try again), when the
// other end has gone before sending (ECONNRESET), or when the byte came
// without exactly one descriptor (EBADMSG; any that came are closed).
UniqueFd ReceiveDescriptor(int socket, char& byte);
