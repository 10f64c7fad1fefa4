#pragma once
// The commands that only the system list has: the programs the guard lets
// change protected folders, and the window's Save of the system list.

#include "Options.h"

// allow PATH...: each an absolute path to an executable regular file,
// stored as its real path; warns about interpreters and files a user other
// than root can change.
int AllowCommand(const Options& options);
int DisallowCommand(const Options& options);

// merge-save: two lists on stdin, each entry ended by NUL, the first (the
// list as the window loaded it) ended by an empty entry; saves the second
// with the window's merge and prints what is stored, each entry ended by
// NUL.
int MergeSaveCommand(const Options& options);

// Makes the system settings file (empty, readable by everyone) and its
// folder when they are missing, for a command that is about to write it.
void PrepareSystemSettingsFile();
