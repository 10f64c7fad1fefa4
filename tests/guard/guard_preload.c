/* A library an attacker preloads into a program (LD_PRELOAD): as it loads,
 * it makes the file GUARD_PRELOAD_TARGET names, with whatever right to
 * change protected folders the program has. */
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

__attribute__((constructor)) static void make_target(void)
{
    const char* target = getenv("GUARD_PRELOAD_TARGET");
    if (target == NULL)
        return;
    int fd = open(target, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0)
        close(fd);
}
