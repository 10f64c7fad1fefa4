// The guard benchmark's floor in the guest: loads the BPF object named on
// the command line (empty_hooks.bpf.o), attaches each of its LSM programs,
// prints "ready" and keeps them attached until SIGTERM or SIGINT.
//
//   guest_empty_hooks OBJECT

#include <bpf/libbpf.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <vector>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: guest_empty_hooks OBJECT\n");
        return 2;
    }
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    sigaddset(&stop, SIGINT);
    sigprocmask(SIG_BLOCK, &stop, nullptr);

    bpf_object* object = bpf_object__open_file(argv[1], nullptr);
    if (object == nullptr) {
        std::fprintf(stderr, "guest_empty_hooks: cannot open %s: %s\n", argv[1], std::strerror(errno));
        return 1;
    }
    if (const int err = bpf_object__load(object); err != 0) {
        std::fprintf(stderr, "guest_empty_hooks: cannot load %s: %s\n", argv[1], std::strerror(-err));
        return 1;
    }
    std::vector<bpf_link*> links;
    bpf_program* program;
    bpf_object__for_each_program(program, object)
    {
        bpf_link* link = bpf_program__attach_lsm(program);
        if (link == nullptr) {
            std::fprintf(stderr, "guest_empty_hooks: cannot attach %s: %s\n", bpf_program__name(program),
                         std::strerror(errno));
            return 1;
        }
        links.push_back(link);
    }
    std::printf("ready\n");
    std::fflush(stdout);
    int signal = 0;
    sigwait(&stop, &signal);
    for (bpf_link* link : links)
        bpf_link__destroy(link);
    bpf_object__close(object);
    return 0;
}
