#pragma once
// What the running guard says about itself, in the status file it keeps in
// its state folder (GuardStateFolder(), /run/dudezadez unless built
// otherwise): one "key=value" line each, replaced whole at every change and
// removed when the guard stops cleanly.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct GuardStatus {
    long pid = 0;
    std::string mode;           // "enforce" or "audit"
    std::int64_t started = 0;   // Unix time
    std::uint64_t folders = 0;  // listed folders in force
    std::uint64_t programs = 0; // allowed programs in force
    std::uint64_t leftOut = 0;  // listed entries left out (missing, refused)
    std::uint64_t denied = 0;   // operations denied since the start
    std::uint64_t audited = 0;  // operations only recorded (audit) since the start
    std::string lsmList;        // the active LSMs as the kernel lists them
    // What needs an administrator's eye, one line each: a listed path that
    // leads elsewhere now, a list not put in force.
    std::vector<std::string> notes;
};

std::string StatusFilePath(const std::string& stateFolder);

std::string StatusText(const GuardStatus& status);

// The status in text; nothing when a key is missing or a number is not one.
// Unknown keys are skipped, for a newer daemon's status.
std::optional<GuardStatus> ParseStatus(const std::string& text);

// Writes the status file atomically (a new file renamed over the old one),
// readable by everyone, making the folder (0755) when it is missing. False
// with error set to the cause when it cannot.
bool WriteStatusFile(const std::string& stateFolder, const GuardStatus& status, std::string& error);
