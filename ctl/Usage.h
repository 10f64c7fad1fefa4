#pragma once
// What dudezadezctl says of itself.

#include "Options.h"

#include <string>

std::string UsageText();
std::string VersionText();

// The help and --version commands: the texts above on stdout.
int HelpCommand(const Options& options);
int VersionCommand(const Options& options);
