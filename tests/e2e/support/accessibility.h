#pragma once
// What a screen reader learns of a program: a D-Bus session and an AT-SPI
// bus of the test's own, and the program's tree of accessible objects read
// through them (helpers/read_accessibility.py).

#include "process.h"
#include "xserver.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <sys/types.h>

namespace e2e {

struct Accessible {
    int depth = 0;
    std::string role, name, description, text;
};

// A D-Bus session and the AT-SPI bus of our own, as a desktop session has them.
class AccessibilityBus {
public:
    AccessibilityBus(const XServer& x, const std::filesystem::path& dir);

    const Environment& environment() const { return env_; }

    // What the screen reader finds of the program, polled until pred holds.
    std::vector<Accessible> read(pid_t pid, const std::function<bool(const std::vector<Accessible>&)>& pred);

private:
    Environment env_;
    std::unique_ptr<ChildProcess> bus_;
    std::unique_ptr<ChildProcess> launcher_;
};

// Why the bus cannot be had here (a missing tool or Python module), or
// nothing when it can.
std::string AccessibilityMissing();

// The first object of role (and name, unless empty), or nullptr.
const Accessible* find(const std::vector<Accessible>& tree, const std::string& role, const std::string& name = {});

// The tree, one object a line, for a failure's message.
std::string dump(const std::vector<Accessible>& tree);

} // namespace e2e
