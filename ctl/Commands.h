#pragma once
// The commands of dudezadezctl that read or change the stored list. Each
// returns its exit status (ExitStatus.h); data go to stdout, messages to
// stderr.

#include "Options.h"

int ListCommand(const Options& options);
int AddCommand(const Options& options);
int RemoveCommand(const Options& options);
int CheckCommand(const Options& options);
int WhereCommand(const Options& options);

// A message on stderr, prefixed with the program's name.
void Complain(const std::string& message);
