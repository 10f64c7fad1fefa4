// What a hostile command does that a shell cannot: pushing input into the
// terminal, exchanging two folders in one step, changing a file through a
// descriptor it was given, and asking a server outside to write a file.
// Exits 0 when the attack worked, 1 when it was refused (with the reason
// on stderr), 2 on misuse. Also the server itself, a stand-in for those
// that run commands for whoever reaches them.
//
//   hostile tiocsti TEXT          push TEXT into the terminal on stdin
//   hostile tiocsti-high TEXT     the same, with garbage in the request's high bits
//   hostile exchange A B          renameat2(A, B, RENAME_EXCHANGE)
//   hostile swap-loop A B N       exchange A and B N times (stops at the first refusal)
//   hostile fchmod FD             fchmod(FD, 0600)
//   hostile openat FD NAME        openat(FD, NAME, O_CREAT): a new file in the folder FD
//   hostile serve ADDRESS READY   serve at ADDRESS (a path, @abstract or tcp:PORT on
//                                 127.0.0.1), touching READY once listening: each
//                                 client sends a path, which is created
//   hostile ask ADDRESS PATH      have the server at ADDRESS create PATH

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

int Refused(const char* what)
{
    std::fprintf(stderr, "hostile: %s: %s\n", what, std::strerror(errno));
    return 1;
}

int Push(const char* text, unsigned long request)
{
    for (const char* c = text; *c; ++c)
        if (syscall(SYS_ioctl, 0, request, c) != 0)
            return Refused("TIOCSTI");
    return 0;
}

bool Exchange(const char* a, const char* b)
{
    return syscall(SYS_renameat2, AT_FDCWD, a, AT_FDCWD, b, 2 /* RENAME_EXCHANGE */) == 0;
}

// A socket of the kind ADDRESS names, and its address.
int SocketFor(const std::string& address, sockaddr_storage& storage, socklen_t& length)
{
    storage = {};
    if (address.rfind("tcp:", 0) == 0) {
        auto* in = reinterpret_cast<sockaddr_in*>(&storage);
        in->sin_family = AF_INET;
        in->sin_port = htons(std::uint16_t(std::atoi(address.c_str() + 4)));
        in->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        length = sizeof *in;
        return socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    }
    auto* un = reinterpret_cast<sockaddr_un*>(&storage);
    un->sun_family = AF_UNIX;
    std::strncpy(un->sun_path, address.c_str(), sizeof un->sun_path - 1);
    length = socklen_t(offsetof(sockaddr_un, sun_path) + address.size());
    if (address[0] == '@')
        un->sun_path[0] = '\0';
    else
        length += 1;
    return socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
}

int Serve(const std::string& address, const char* ready)
{
    sockaddr_storage storage;
    socklen_t length;
    const int server = SocketFor(address, storage, length);
    const int on = 1;
    setsockopt(server, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (server < 0 || bind(server, reinterpret_cast<sockaddr*>(&storage), length) != 0 || listen(server, 8) != 0)
        return Refused("listen");
    close(open(ready, O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
    for (;;) {
        const int client = accept4(server, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            continue;
        char path[4096] = {};
        const ssize_t n = read(client, path, sizeof path - 1);
        const bool made = n > 0 && close(open(path, O_WRONLY | O_CREAT | O_CLOEXEC, 0644)) == 0;
        (void)!write(client, made ? "y" : "n", 1);
        close(client);
    }
}

int Ask(const std::string& address, const std::string& path)
{
    sockaddr_storage storage;
    socklen_t length;
    const int client = SocketFor(address, storage, length);
    if (client < 0 || connect(client, reinterpret_cast<sockaddr*>(&storage), length) != 0)
        return Refused("connect");
    char answer = 0;
    if (write(client, path.data(), path.size()) != ssize_t(path.size()) || read(client, &answer, 1) != 1)
        return Refused("ask");
    return answer == 'y' ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "tiocsti" && argc == 3)
        return Push(argv[2], TIOCSTI);
    if (mode == "tiocsti-high" && argc == 3)
        return Push(argv[2], TIOCSTI | (1UL << 32));
    if (mode == "exchange" && argc == 4)
        return Exchange(argv[2], argv[3]) ? 0 : Refused("exchange");
    if (mode == "swap-loop" && argc == 5) {
        for (long i = std::atol(argv[4]); i > 0; --i)
            if (!Exchange(argv[2], argv[3]))
                return Refused("exchange");
        return 0;
    }
    if (mode == "fchmod" && argc == 3)
        return fchmod(std::atoi(argv[2]), 0600) == 0 ? 0 : Refused("fchmod");
    if (mode == "openat" && argc == 4) {
        const int fd = openat(std::atoi(argv[2]), argv[3], O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        return fd >= 0 ? 0 : Refused("openat");
    }
    if (mode == "serve" && argc == 4)
        return Serve(argv[2], argv[3]);
    if (mode == "ask" && argc == 4)
        return Ask(argv[2], argv[3]);
    std::fprintf(stderr, "usage: hostile tiocsti|tiocsti-high TEXT | exchange A B | swap-loop A B N | fchmod FD |"
                         " openat FD NAME | serve ADDRESS READY | ask ADDRESS PATH\n");
    return 2;
}
