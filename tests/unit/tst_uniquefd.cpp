// UniqueFd: a descriptor is closed exactly once, by its last owner, and
// closing it never changes the errno a failed call left behind.

#include <gtest/gtest.h>

#include "UniqueFd.h"

#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <unistd.h>

namespace {

// F_GETFD only reads the descriptor's flags, so asking changes nothing; it fails when the number
// is not open.
bool IsOpen(int fd) { return fcntl(fd, F_GETFD) != -1; }

int OpenNull() { return open("/dev/null", O_RDONLY | O_CLOEXEC); }

TEST(UniqueFd, EachWayOfLettingGoClosesOnlyWhatItShould)
{
    struct Case {
        const char* name;
        // The owner sits in an optional so that a case can destroy it: fd.reset() ends the
        // UniqueFd, while fd->Reset() calls the owner's own method.
        std::function<void(std::optional<UniqueFd>&)> letGo;
        bool closed;
    };
    int released = -1;
    const Case cases[] = {
        {"destroyed", [](std::optional<UniqueFd>& fd) { fd.reset(); }, true},
        {"reset", [](std::optional<UniqueFd>& fd) { fd->Reset(); }, true},
        {"reset to another", [](std::optional<UniqueFd>& fd) { fd->Reset(OpenNull()); }, true},
        {"closed", [](std::optional<UniqueFd>& fd) { EXPECT_TRUE(fd->Close()); }, true},
        {"moved over", [](std::optional<UniqueFd>& fd) { *fd = UniqueFd(OpenNull()); }, true},
        {"moved away and dropped", [](std::optional<UniqueFd>& fd) { UniqueFd other(std::move(*fd)); }, true},
        {"released", [&](std::optional<UniqueFd>& fd) { released = fd->Release(); }, false},
        {"reset to itself", [](std::optional<UniqueFd>& fd) { fd->Reset(fd->Get()); }, false},
        {"moved onto itself",
         [](std::optional<UniqueFd>& fd) {
             UniqueFd& same = *fd;
             *fd = std::move(same);
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<UniqueFd> owner(std::in_place, OpenNull());
        // Noted before letting go, because afterwards the owner may be gone, empty, or holding
        // another descriptor.
        const int fd = owner->Get();
        ASSERT_TRUE(IsOpen(fd));
        c.letGo(owner);
        EXPECT_EQ(IsOpen(fd), !c.closed);
        if (!c.closed) {
            // An owner that still holds the number must give it up before the close below, or its
            // destructor would close it a second time. After the "released" case it no longer
            // holds it, and the close alone is enough.
            if (owner && owner->Get() == fd)
                (void)owner->Release();
            close(fd);
        }
    }
    EXPECT_GE(released, 0);
}

TEST(UniqueFd, AMovedFromOwnerNeverClosesTheNumberAgain)
{
    // The number is handed out again by the next open; a second close by the
    // old owner would close someone else's file.
    UniqueFd first(OpenNull());
    const int number = first.Get();
    UniqueFd second(std::move(first));
    EXPECT_FALSE(first.Valid());
    second.Reset();
    const int reused = OpenNull();
    // open returns the lowest free number, so the one just closed comes back. Without this match
    // the checks below would prove nothing.
    ASSERT_EQ(reused, number);
    first.Reset();
    {
        UniqueFd gone(std::move(first));
    }
    EXPECT_TRUE(IsOpen(reused));
    close(reused);
}

TEST(UniqueFd, ClosingKeepsTheErrnoOfTheFailureBeingReported)
{
    for (const bool byReset : {false, true}) {
        SCOPED_TRACE(byReset ? "reset" : "destroyed");
        {
            UniqueFd fd(OpenNull());
            // The failing open sets errno while fd is still held. The inner block then ends, so
            // the descriptor is closed, by Reset or by the destructor, before errno is looked at
            // again.
            ASSERT_LT(open("/no/such/folder/file", O_RDONLY), 0);
            ASSERT_EQ(errno, ENOENT);
            if (byReset)
                fd.Reset();
        }
        EXPECT_EQ(errno, ENOENT);
    }
}

TEST(UniqueFd, CloseSaysWhetherCloseSucceeded)
{
    UniqueFd fd(OpenNull());
    const int number = fd.Get();
    close(number); // closed behind the owner's back
    EXPECT_FALSE(fd.Close());
    EXPECT_EQ(errno, EBADF);
    // Even a failed close makes the owner forget the number, so it is not tried again.
    EXPECT_FALSE(fd.Valid());
    EXPECT_TRUE(fd.Close()); // nothing held: nothing to fail
}

} // namespace
