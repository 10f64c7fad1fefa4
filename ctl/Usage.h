#pragma once
// What dudezadezctl says of itself.

#include "Options.h"

#include <string>

std::string UsageText();
// The help of one command ("add", "guard"): its synopsis and its lines of
// UsageText; all of UsageText for a name it does not list.
std::string CommandHelpText(const std::string& name);
std::string VersionText();

// The help and --version commands: the texts above on stdout.
int HelpCommand(const Options& options);
int VersionCommand(const Options& options);
