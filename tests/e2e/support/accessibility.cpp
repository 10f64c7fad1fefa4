/*
 * Starts a private D-Bus session and an accessibility bus launcher as child processes, then reads
 * a program's accessible objects through them by running a Python script repeatedly. The
 * constructor fills one environment step by step, and that environment is later handed to the
 * script. The script's tab-separated output becomes a flat vector in which depth alone carries the
 * nesting, and the search and text functions work on that vector.
 */
#include "accessibility.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace e2e {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

const std::string kReadScript = std::string(DUDEZADEZ_SOURCE_DIR) + "/tests/e2e/helpers/read_accessibility.py";

} // namespace

AccessibilityBus::AccessibilityBus(const XServer& x, const fs::path& dir) : env_(x.environment())
{
    const fs::path runtime = dir / "runtime";
    fs::create_directories(runtime);
    fs::permissions(runtime, fs::perms::owner_all);
    env_.set("XDG_RUNTIME_DIR", runtime.string());
    const fs::path address = dir / "bus-address";
    ChildProcess::Options bus;
    // With --nofork the daemon stays our direct child, so stopping bus_ ends it; the address it
    // prints on stdout lands in the output file.
    bus.argv = {"dbus-daemon", "--session", "--nofork", "--print-address=1"};
    bus.environment = env_;
    bus.outputFile = address;
    bus_ = std::make_unique<ChildProcess>(bus);
    std::string line;
    waitUntil(
        [&] {
            std::ifstream in(address);
            return std::getline(in, line) && !line.empty();
        },
        10s);
    // Must precede the launcher's options, which copy env_ as it is at that moment.
    env_.set("DBUS_SESSION_BUS_ADDRESS", line);
    ChildProcess::Options launcher;
    launcher.argv = {"/usr/libexec/at-spi-bus-launcher", "--launch-immediately"};
    launcher.environment = env_;
    launcher_ = std::make_unique<ChildProcess>(launcher);
}

std::vector<Accessible> AccessibilityBus::read(pid_t pid,
                                               const std::function<bool(const std::vector<Accessible>&)>& pred)
{
    std::vector<Accessible> tree;
    waitUntil(
        [&] {
            const auto r = runCommand({"/usr/bin/python3", kReadScript, std::to_string(pid)}, 30s, env_);
            tree.clear();
            std::istringstream lines(r.out);
            for (std::string line; std::getline(lines, line);) {
                std::vector<std::string> f;
                std::istringstream fields(line);
                for (std::string field; std::getline(fields, field, '\t');)
                    f.push_back(field);
                // getline yields no field after a final tab, so "2\tlabel\tOK\t" gives three
                // fields; padding to five leaves description and text empty.
                f.resize(5);
                tree.push_back({std::atoi(f[0].c_str()), f[1], f[2], f[3], f[4]});
            }
            // After a failed script run pred is not asked and polling goes on.
            return r.ok() && pred(tree);
        },
        30s);
    return tree;
}

std::string AccessibilityMissing()
{
    for (const char* tool : {"dbus-daemon", "/usr/libexec/at-spi-bus-launcher", "/usr/bin/python3"})
        if (!findExecutable(tool) && !fs::exists(tool))
            return std::string(tool) + " is missing (Debian packages dbus-daemon, at-spi2-core, python3-pyatspi)";
    if (runCommand({"/usr/bin/python3", "-c", "import pyatspi"}, 30s).status.code != 0)
        return "pyatspi is missing (Debian package python3-pyatspi)";
    return {};
}

// The result points into tree, so the vector must outlive it unchanged.
const Accessible* find(const std::vector<Accessible>& tree, const std::string& role, const std::string& name)
{
    for (const auto& a : tree)
        if (a.role == role && (name.empty() || a.name == name))
            return &a;
    return nullptr;
}

std::string dump(const std::vector<Accessible>& tree)
{
    std::string out;
    for (const auto& a : tree)
        out += std::string(static_cast<size_t>(a.depth) * 2, ' ') + a.role + " \"" + a.name + "\" (" + a.description
               + ")" + (a.text.empty() ? "" : " text \"" + a.text + "\"") + "\n";
    return out;
}

} // namespace e2e
