// What a hostile command does that a shell cannot: pushing input into the
// terminal, and exchanging two folders in one step. Exits 0 when the attack
// worked, 1 when it was refused (with the reason on stderr), 2 on misuse.
//
//   hostile tiocsti TEXT          push TEXT into the terminal on stdin
//   hostile tiocsti-high TEXT     the same, with garbage in the request's high bits
//   hostile exchange A B          renameat2(A, B, RENAME_EXCHANGE)
//   hostile swap-loop A B N       exchange A and B N times (stops at the first refusal)

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/syscall.h>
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
    std::fprintf(stderr, "usage: hostile tiocsti|tiocsti-high TEXT | exchange A B | swap-loop A B N\n");
    return 2;
}
