/*
 * Passes one open descriptor between processes over a Unix socket, as control data beside a single
 * byte. Both functions build the same message layout, and the receiver accepts only a message with
 * exactly one descriptor. The receiver owns what it gets through UniqueFd; the sender's fd stays
 * open and remains the caller's.
 */
#include "DescriptorPassing.h"

#include <cerrno>
#include <cstring>
#include <sys/socket.h>

bool SendDescriptor(int socket, char byte, int fd)
{
    iovec io{&byte, 1};
    // The buffer is accessed as a cmsghdr, hence the alignment. CMSG_SPACE counts the padding
    // after the data, while cmsg_len below takes CMSG_LEN, which does not.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr message{};
    message.msg_iov = &io;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    cmsghdr* header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    header->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(header), &fd, sizeof fd);
    ssize_t n;
    do
        n = sendmsg(socket, &message, MSG_NOSIGNAL);
    while (n < 0 && errno == EINTR);
    if (n == 0)
        errno = EPIPE;
    return n == 1;
}

UniqueFd ReceiveDescriptor(int socket, char& byte)
{
    iovec io{&byte, 1};
    // Room for more than one, so that a message with too many is seen
    // whole and every descriptor in it closed.
    alignas(cmsghdr) char control[CMSG_SPACE(4 * sizeof(int))] = {};
    msghdr message{};
    message.msg_iov = &io;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    // The flag makes the descriptors close-on-exec as they arrive, leaving no moment in which
    // another thread's fork and exec could pass them on.
    const ssize_t n = recvmsg(socket, &message, MSG_CMSG_CLOEXEC);
    if (n < 0)
        return {};
    UniqueFd received;
    int count = 0;
    for (cmsghdr* header = CMSG_FIRSTHDR(&message); header; header = CMSG_NXTHDR(&message, header)) {
        if (header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_RIGHTS)
            continue;
        // The header's own length is taken off first: a cmsg_len of CMSG_LEN(8) with a 4-byte int
        // means two descriptors.
        const std::size_t fds = (header->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (std::size_t i = 0; i < fds; ++i) {
            int fd = -1;
            std::memcpy(&fd, CMSG_DATA(header) + i * sizeof(int), sizeof fd);
            // Each descriptor gets an owner at once. The first moves on to received, and any other
            // is closed at the end of its pass.
            UniqueFd owned(fd);
            if (count++ == 0)
                received = std::move(owned);
        }
    }
    if (n == 0) {
        errno = ECONNRESET;
        return {};
    }
    if (count != 1 || (message.msg_flags & MSG_CTRUNC)) {
        errno = EBADMSG;
        return {};
    }
    return received;
}
