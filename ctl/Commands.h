#pragma once
// The commands of dudezadezctl that read or change the stored list. Each
// returns its exit status (ExitStatus.h); data go to stdout, messages to
// stderr.

#include "ListStore.h"
#include "Options.h"

#include <functional>
#include <string>

int ListCommand(const Options& options);
int AddCommand(const Options& options);
int RemoveCommand(const Options& options);
int CheckCommand(const Options& options);
int WhereCommand(const Options& options);

// A message on stderr, prefixed with the program's name.
void Complain(const std::string& message);

// Runs a command's work and turns the settings file's failures into their
// message and exit status (nothing has been written then); otherwise the
// work's own status.
int Guarded(const std::function<int()>& work);

// The list the command works on: the system file's with --system, else the
// user's.
TListStore ChosenListStore(const Options& options);
// The same for a command about to change it: a missing system file is made
// first, readable by everyone (SystemCommands.h).
TListStore ListStoreToChange(const Options& options);

// bytes to stdout; false when they could not all be written.
bool WriteOut(const std::string& bytes);

// Each entry followed by terminator, to stdout.
bool WriteEntries(const PackedStrings& entries, char terminator);
