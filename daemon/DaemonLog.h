#pragma once
// Where the daemon's messages and events go: the journal, with structured
// fields, when systemd started it with its output there; stderr otherwise.

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

constexpr std::size_t kLogTextMost = 4096;

// text, or its start and end with "…" between them when it is longer than
// most bytes; never cut inside a UTF-8 sequence.
std::string CutText(const std::string& text, std::size_t most = kLogTextMost);

enum class LogLevel {
    Error = 3,
    Warning = 4,
    Notice = 5,
    Info = 6
};

// fields are extra journal fields ("DUDEZADEZ_PATH", "/srv/x"); on stderr
// only message is written. The message and each field are cut to
// kLogTextMost bytes in the middle (a path can be far longer).
void Log(LogLevel level, const std::string& message,
         const std::vector<std::pair<std::string, std::string>>& fields = {});
