/*
 * Runs a private Xvfb and drives it mostly through command line tools: xdotool for pointer, keys
 * and window queries, import for screenshots. The constructor returns only after Xvfb has written
 * its display number to a pipe; that number then leads the tools to the server through DISPLAY,
 * and XConnection through the socket path. Numbers come back as text from the tools, and missing
 * or malformed ones become exceptions. Only requestClose speaks the X protocol itself, over a
 * connection that lasts for one message.
 */
#include "xserver.h"

#include "FileBytes.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace e2e {
namespace {

using Clock = std::chrono::steady_clock;

// Accepts text only if stoi consumes all of it: "12" gives 12, while "12abc" stops after two
// characters and is rejected. Empty or overflowing text makes stoi throw, and ends in the same
// error naming what was being read.
int toInt(const std::string& text, const std::string& what)
{
    try {
        size_t used = 0;
        int value = std::stoi(text, &used);
        if (used == text.size())
            return value;
    } catch (const std::exception&) {
    }
    throw std::runtime_error("cannot read " + what + " from \"" + text + "\"");
}

// Lines of KEY=value as printed by `xdotool ... --shell`.
int shellValue(const std::string& output, const std::string& key)
{
    // The key has to start the line and be followed by "=", so X finds "X=209" but not a line that
    // merely contains an X.
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);)
        if (line.starts_with(key + "="))
            return toInt(line.substr(key.size() + 1), key);
    throw std::runtime_error("xdotool printed no " + key + " in:\n" + output);
}

// Just enough of the X11 wire protocol to send one client message, so the
// tests need neither Xlib nor a window manager. Little-endian throughout.
class XConnection {
public:
    explicit XConnection(int displayNumber)
    {
        fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd_ < 0)
            throw std::system_error(errno, std::generic_category(), "socket");
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::string path = "/tmp/.X11-unix/X" + std::to_string(displayNumber);
        // The struct was zeroed and the last byte is left alone, so the path stays terminated.
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        if (connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            // Saved first, because close may overwrite errno before the exception is built.
            int error = errno;
            close(fd_);
            throw std::system_error(error, std::generic_category(), "connect " + path);
        }

        // Connection setup without authorisation data: protocol 11.0.
        send({'l', 0, 11, 0, 0, 0, 0, 0, 0, 0, 0, 0});
        // The last two of these 8 bytes give the length of the rest in 4-byte units: a value of 3
        // means 12 more bytes. On a refusal, head[1] is the length of the reason at the start of
        // that rest.
        auto head = receive(8);
        auto more = receive(4u * u16(head, 6));
        if (head[0] != 1)
            throw std::runtime_error("the X server refused the connection: "
                                     + std::string(more.begin(), more.begin() + head[1]));
    }
    ~XConnection() { close(fd_); }

    std::uint32_t internAtom(const std::string& name)
    {
        std::vector<std::uint8_t> request = {16, 0};
        // Request lengths count 4-byte units: two for the header plus the name rounded up.
        // WM_DELETE_WINDOW has 16 characters, so 2 + 4 = 6 units, or 24 bytes. The resize below
        // must pad to the same total, or the server would misread where the next request starts.
        put16(request, static_cast<std::uint16_t>(2 + (name.size() + 3) / 4));
        put16(request, static_cast<std::uint16_t>(name.size()));
        put16(request, 0);
        request.insert(request.end(), name.begin(), name.end());
        request.resize((request.size() + 3) / 4 * 4, 0);
        send(request);
        return u32(reply("InternAtom " + name), 8);
    }

    void sendClientMessage(std::uint32_t window, std::uint32_t type, std::initializer_list<std::uint32_t> data)
    {
        std::vector<std::uint8_t> request = {25, 0}; // SendEvent, propagate = false
        // 11 units are 44 bytes: 12 of SendEvent header and the 32 bytes that every X event takes.
        put16(request, 11);
        put32(request, window);
        put32(request, 0);     // event mask 0: deliver to the window's owner
        request.push_back(33); // ClientMessage
        request.push_back(32); // format: 32-bit data
        put16(request, 0);
        put32(request, window);
        put32(request, type);
        for (auto value : data)
            put32(request, value);
        // Two data values bring the request to 32 bytes, and zeros fill it up to 44. There is room
        // for five values; further ones would be cut off here.
        request.resize(12 + 32, 0);
        send(request);
        // GetInputFocus as a round trip: an error for SendEvent arrives first.
        send({43, 0, 1, 0});
        reply("SendEvent");
    }

private:
    static std::uint16_t u16(const std::vector<std::uint8_t>& b, size_t at)
    {
        return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
    }
    static std::uint32_t u32(const std::vector<std::uint8_t>& b, size_t at)
    {
        // Each byte is widened before its shift, since a byte promoted to int could overflow into
        // the sign bit when shifted by 24.
        return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8
               | static_cast<std::uint32_t>(b[at + 2]) << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
    }
    static void put16(std::vector<std::uint8_t>& b, std::uint16_t v)
    {
        b.push_back(v & 0xff);
        b.push_back(v >> 8);
    }
    static void put32(std::vector<std::uint8_t>& b, std::uint32_t v)
    {
        for (int shift = 0; shift < 32; shift += 8)
            b.push_back((v >> shift) & 0xff);
    }

    // Returns the fixed 32 bytes of the next reply. Errors and events come in packets of that size
    // too, told apart by the first byte: 0 is an error, 1 a reply, anything else an event.
    std::vector<std::uint8_t> reply(const std::string& what)
    {
        auto packet = receive(32);
        if (packet[0] == 0)
            throw std::runtime_error(what + ": X error " + std::to_string(packet[1]));
        if (packet[0] != 1)
            throw std::runtime_error(what + ": unexpected X event " + std::to_string(packet[0]));
        // Extra reply data is read and dropped, so that the next receive starts at a packet
        // boundary.
        receive(4u * u32(packet, 4));
        return packet;
    }

    void send(const std::vector<std::uint8_t>& bytes)
    {
        size_t done = 0;
        while (done < bytes.size()) {
            // MSG_NOSIGNAL turns a connection closed by the server into an error for the throw
            // below; otherwise SIGPIPE could end the test process. A short write just continues
            // from done.
            ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                throw std::system_error(errno, std::generic_category(), "write to X server");
            done += static_cast<size_t>(n);
        }
    }

    std::vector<std::uint8_t> receive(size_t count)
    {
        std::vector<std::uint8_t> bytes(count);
        size_t done = 0;
        // One deadline covers the whole packet, so data trickling in cannot extend the wait. A
        // count of 0 skips the loop and returns at once.
        const auto deadline = Clock::now() + 10s;
        while (done < count) {
            auto left = std::chrono::duration_cast<Duration>(deadline - Clock::now()).count();
            pollfd p{fd_, POLLIN, 0};
            // The sign of left is tested first, because poll takes a negative timeout as "wait
            // forever".
            if (left <= 0 || poll(&p, 1, static_cast<int>(left)) == 0)
                throw std::runtime_error("the X server did not answer");
            ssize_t n = read(fd_, bytes.data() + done, count - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                throw std::runtime_error("the X server closed the connection");
            done += static_cast<size_t>(n);
        }
        return bytes;
    }

    int fd_ = -1;
};

} // namespace

void PrintTo(const Point& p, std::ostream* os) { *os << "(" << p.x << ", " << p.y << ")"; }

void PrintTo(const Rect& r, std::ostream* os)
{
    *os << "(" << r.x << ", " << r.y << ") " << r.width << "x" << r.height;
}

std::string missingTools()
{
    struct Tool {
        const char* program;
        const char* package;
    };
    std::string missing;
    // With only Xvfb and import absent, the list reads "Xvfb (Debian package xvfb), import (Debian
    // package imagemagick)".
    for (Tool tool : {Tool{"Xvfb", "xvfb"}, Tool{"xdotool", "xdotool"}, Tool{"import", "imagemagick"}}) {
        if (!findExecutable(tool.program))
            missing
                += std::string(missing.empty() ? "" : ", ") + tool.program + " (Debian package " + tool.package + ")";
    }
    if (missing.empty())
        return {};
    return "end-to-end tests need " + missing + "; tools/install-deps.sh installs them";
}

XServer::XServer() : dir_(std::make_unique<testsupport::TempFolder>("dudezadez-xvfb"))
{
    int pipeFds[2];
    // Both ends are close-on-exec so that other children do not hold them open; inheritedFds names
    // the one end meant for Xvfb.
    if (pipe2(pipeFds, O_CLOEXEC) != 0)
        throw std::system_error(errno, std::generic_category(), "pipe2");
    const std::filesystem::path log = *dir_ / "xvfb.log";
    try {
        ChildProcess::Options options;
        options.argv
            = {"Xvfb",      "-displayfd", std::to_string(pipeFds[1]), "-noreset", "-screen", "0", "1024x768x24",
               "-nolisten", "tcp"};
        options.outputFile = log;
        options.inheritedFds = {pipeFds[1]};
        xvfb_ = std::make_unique<ChildProcess>(options);
    } catch (...) {
        close(pipeFds[0]);
        close(pipeFds[1]);
        throw;
    }
    // With our copy of the write end closed, an Xvfb that dies early shows up as end of file in
    // the loop below, not as a 30 second wait.
    close(pipeFds[1]);

    // Xvfb writes the display number and a newline once it accepts clients.
    std::string text;
    const auto deadline = Clock::now() + 30s;
    // Reads until the newline because the number may arrive in pieces: "1" alone could be the
    // start of "12". Timeout, error and end of file all leave the loop without a newline, which
    // the check after it reports.
    while (text.find('\n') == std::string::npos) {
        auto left = std::chrono::duration_cast<Duration>(deadline - Clock::now()).count();
        pollfd p{pipeFds[0], POLLIN, 0};
        if (left <= 0 || poll(&p, 1, static_cast<int>(left)) == 0)
            break;
        char buffer[32];
        ssize_t n = read(pipeFds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        text.append(buffer, static_cast<size_t>(n));
    }
    close(pipeFds[0]);
    if (text.find('\n') == std::string::npos) {
        // The destructor does not run for an object whose constructor throws, so the server is
        // stopped here.
        xvfb_->stop();
        throw std::runtime_error("Xvfb did not report a display; its output:\n" + testsupport::ReadFile(log));
    }
    number_ = toInt(text.substr(0, text.find('\n')), "Xvfb display number");
}

// Runs before the members are destroyed; dir_, which holds the log, goes last as it is declared
// first.
XServer::~XServer() { xvfb_->stop(); }

Environment XServer::environment() const
{
    auto env = Environment::current();
    env.set("DISPLAY", display());
    return env;
}

std::string XServer::run(const std::vector<std::string>& argv, Duration timeout) const
{
    auto result = runCommand(argv, timeout, environment());
    if (!result.ok())
        throw std::runtime_error(result.describe(argv));
    return result.out;
}

std::vector<WindowId> XServer::visibleWindowsOf(pid_t pid) const
{
    // Without --sync: callers poll, so a dead program is noticed at once.
    const std::vector<std::string> argv = {"xdotool", "search", "--onlyvisible", "--pid", std::to_string(pid)};
    // Not run(), which would throw on the exit code that only means "no window yet". A timeout or
    // an abnormal end still throws.
    auto result = runCommand(argv, 10s, environment());
    if (result.timedOut || !result.status.exited)
        throw std::runtime_error(result.describe(argv));
    std::vector<WindowId> windows;
    std::istringstream lines(result.out);
    for (std::string line; std::getline(lines, line);)
        if (!line.empty())
            windows.push_back(static_cast<WindowId>(std::stoul(line)));
    return windows; // xdotool exits 1 when it finds none
}

Rect XServer::geometry(WindowId window) const
{
    auto out = run({"xdotool", "getwindowgeometry", "--shell", std::to_string(window)});
    return {shellValue(out, "X"), shellValue(out, "Y"), shellValue(out, "WIDTH"), shellValue(out, "HEIGHT")};
}

std::string XServer::title(WindowId window) const
{
    auto out = run({"xdotool", "getwindowname", std::to_string(window)});
    // Removes just the one newline that xdotool adds, so a title that ends in a newline itself
    // keeps it.
    if (out.ends_with('\n'))
        out.pop_back();
    return out;
}

Point XServer::pointer() const
{
    auto out = run({"xdotool", "getmouselocation", "--shell"});
    return {shellValue(out, "X"), shellValue(out, "Y")};
}

void XServer::moveTo(Point at) const
{
    // `mousemove --sync` waits for the pointer to move and so never returns
    // when it already is at the target.
    if (pointer() == at)
        return;
    run({"xdotool", "mousemove", "--sync", std::to_string(at.x), std::to_string(at.y)});
}

void XServer::click(Point at) const
{
    // The click below names no position and lands wherever the pointer is.
    moveTo(at);
    run({"xdotool", "click", "1"});
}

void XServer::key(const std::string& keys) const { run({"xdotool", "key", keys}); }

void XServer::drag(Point from, Point to, int steps) const
{
    moveTo(from);
    run({"xdotool", "mousedown", "1"});
    // Multiplying before dividing keeps the steps even and the last one exact: from x = 10 to 30
    // in 8 steps, the first is 10 + 20 / 8 = 12, the fourth 20 and the eighth 30. With steps at 0
    // or below, the button is released where it was pressed.
    for (int i = 1; i <= steps; ++i)
        moveTo({from.x + (to.x - from.x) * i / steps, from.y + (to.y - from.y) * i / steps});
    run({"xdotool", "mouseup", "1"});
}

void XServer::screenshot(const std::filesystem::path& file) const
{
    run({"import", "-display", display(), "-window", "root", file.string()}, 30s);
}

void XServer::requestClose(WindowId window) const
{
    XConnection x(number_);
    // Returns after a round trip, so the server has handled the message before x closes its
    // socket. The window may still be there at that point; callers wait for it to go.
    x.sendClientMessage(window, x.internAtom("WM_PROTOCOLS"), {x.internAtom("WM_DELETE_WINDOW"), 0 /* CurrentTime */});
}

} // namespace e2e
