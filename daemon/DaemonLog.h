#pragma once
// Where the daemon's messages and events go: the journal, with structured
// fields, when systemd started it with its output there; stderr otherwise.

#include <string>
#include <utility>
#include <vector>

enum class LogLevel {
    Error = 3,
    Warning = 4,
    Notice = 5,
    Info = 6
};

// fields are extra journal fields ("DUDEZADEZ_PATH", "/srv/x"); on stderr
// only message is written.
void Log(LogLevel level, const std::string& message,
         const std::vector<std::pair<std::string, std::string>>& fields = {});
