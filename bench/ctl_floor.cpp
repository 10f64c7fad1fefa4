// ctl_floor FILE
//
// The least a command that changes the settings file can cost, in a process of
// its own: read the whole file, then replace it atomically with the same bytes
// (write a new file beside it, fsync, rename over it). dudezadezctl's add and
// remove are measured against this.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fputs("usage: ctl_floor FILE\n", stderr);
        return 2;
    }
    const std::string path = argv[1];
    const std::string temp = path + ".floor-new";
    const int in = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st;
    if (in < 0 || fstat(in, &st) != 0) {
        std::fprintf(stderr, "ctl_floor: cannot open %s: %s\n", path.c_str(), std::strerror(errno));
        return 1;
    }
    const size_t size = size_t(st.st_size);
    const std::unique_ptr<char[]> bytes(new char[size]);
    if (read(in, bytes.get(), size) != ssize_t(size)) {
        std::fprintf(stderr, "ctl_floor: short read of %s\n", path.c_str());
        return 1;
    }
    close(in);
    const int out = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (out < 0 || write(out, bytes.get(), size) != ssize_t(size) || fsync(out) != 0 || close(out) != 0
        || rename(temp.c_str(), path.c_str()) != 0) {
        std::fprintf(stderr, "ctl_floor: cannot write %s: %s\n", path.c_str(), std::strerror(errno));
        return 1;
    }
    return 0;
}
