#pragma once
// What dudezadezctl says of itself.

#include <string>

std::string UsageText();
std::string VersionText();
