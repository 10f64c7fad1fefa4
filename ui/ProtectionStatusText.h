#pragma once
// The main window's status line: what keeps the list it edits in force. The
// user's list is applied only to commands started with dudezadezctl run;
// the system list by the guard dudezadezd, for every program, while it runs.

#include <string>

#include "GuardCondition.h"

struct TProtectionStatus {
    std::string Text; // the status line, short enough for the window's width
    std::string Hint; // its tooltip: the longer story and what to do
};

TProtectionStatus UserListProtectionStatus();
TProtectionStatus SystemListProtectionStatus(const GuardCondition& condition);
