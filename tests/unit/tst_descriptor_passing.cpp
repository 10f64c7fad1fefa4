// A descriptor handed over a real socket pair, and the messages that must
// not pass for one: nothing attached, too many attached, the other end gone.

#include "DescriptorPassing.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sys/socket.h>
#include <sys/stat.h>

namespace {

struct SocketPair {
    SocketPair()
    {
        int fds[2];
        EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
        one.Reset(fds[0]);
        other.Reset(fds[1]);
    }
    // Each end closes when the pair goes, or earlier through Reset, which is how a test makes one
    // side disappear.
    UniqueFd one, other;
};

// Descriptor numbers differ for the same file, so device and inode together decide; a failed fstat
// counts as not the same.
bool SameFile(int a, int b)
{
    struct stat sa {
    }, sb{};
    return fstat(a, &sa) == 0 && fstat(b, &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// F_GETFD fails on a number that is not open, so this counts the open ones below 1024. New
// descriptors take the lowest free number, so a leaked one falls in that range.
int OpenDescriptors()
{
    int count = 0;
    for (int fd = 0; fd < 1024; ++fd)
        count += fcntl(fd, F_GETFD) != -1;
    return count;
}

TEST(DescriptorPassing, TheDescriptorArrivesWithItsByteAndClosesOnExec)
{
    testsupport::TempFolder temp;
    std::ofstream(temp.Path() + "/f") << "x";
    const UniqueFd file(open((temp.Path() + "/f").c_str(), O_RDONLY));
    SocketPair pair;
    ASSERT_TRUE(SendDescriptor(pair.one.Get(), 's', file.Get())) << std::strerror(errno);
    char byte = 0;
    const UniqueFd received = ReceiveDescriptor(pair.other.Get(), byte);
    ASSERT_TRUE(received.Valid()) << std::strerror(errno);
    EXPECT_EQ(byte, 's');
    // The original is still open in this same process, so a descriptor that really was passed must
    // have a number of its own.
    EXPECT_NE(received.Get(), file.Get());
    EXPECT_TRUE(SameFile(received.Get(), file.Get()));
    EXPECT_EQ(fcntl(received.Get(), F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
}

TEST(DescriptorPassing, AMessageWithoutExactlyOneDescriptorIsRefusedAndLeavesNoneOpen)
{
    struct Case {
        const char* name;
        int attached;
    };
    for (const Case& c : {Case{"a byte alone", 0}, Case{"two descriptors", 2}}) {
        SCOPED_TRACE(c.name);
        SocketPair pair;
        char byte = 's';
        iovec io{&byte, 1};
        // Room for the larger case, aligned because the header is written through a cmsghdr
        // pointer.
        alignas(cmsghdr) char control[CMSG_SPACE(2 * sizeof(int))] = {};
        msghdr message{};
        message.msg_iov = &io;
        message.msg_iovlen = 1;
        // For the byte alone, msg_control stays null and the message carries no control data at
        // all.
        if (c.attached) {
            message.msg_control = control;
            message.msg_controllen = CMSG_SPACE(c.attached * sizeof(int));
            cmsghdr* header = CMSG_FIRSTHDR(&message);
            header->cmsg_level = SOL_SOCKET;
            header->cmsg_type = SCM_RIGHTS;
            header->cmsg_len = CMSG_LEN(c.attached * sizeof(int));
            const int fds[2] = {0, 1};
            std::memcpy(CMSG_DATA(header), fds, c.attached * sizeof(int));
        }
        ASSERT_EQ(sendmsg(pair.one.Get(), &message, 0), 1);
        // Taken after sending: descriptors in transit hold no number here, so only what
        // ReceiveDescriptor leaves open can change the count.
        const int before = OpenDescriptors();
        errno = 0;
        const UniqueFd received = ReceiveDescriptor(pair.other.Get(), byte);
        EXPECT_FALSE(received.Valid());
        EXPECT_EQ(errno, EBADMSG);
        EXPECT_EQ(OpenDescriptors(), before) << "a descriptor that came along was left open";
    }
}

TEST(DescriptorPassing, TheOtherEndGoneIsAnErrorWithItsCause)
{
    SocketPair pair;
    pair.one.Reset();
    char byte = 0;
    errno = 0;
    EXPECT_FALSE(ReceiveDescriptor(pair.other.Get(), byte).Valid());
    // Nothing was sent, so the kernel reports a plain end of data without setting errno; the cause
    // has to come from ReceiveDescriptor itself.
    EXPECT_EQ(errno, ECONNRESET);
    errno = 0;
    // Writing to a closed stream raises SIGPIPE by default, which would end the test program
    // before EPIPE could be checked.
    EXPECT_FALSE(SendDescriptor(pair.other.Get(), 's', 0));
    EXPECT_EQ(errno, EPIPE);
}

} // namespace
