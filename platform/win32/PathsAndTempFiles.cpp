// Paths and temporary files for FileUpdate: where a file's folder and name
// are, which file a path finally names, and the temporary files written
// beside it.

#include "FileUpdateInternal.h"

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>
#include <utility>

namespace win32 {

namespace {

constexpr char kTempMarker[] = ".tmp-";
constexpr std::size_t kSuffixLength = 6;

// Each of the six bytes picks one of 62 letters and digits: 61 gives '9' and 62 starts again at
// 'a'. GRND_NONBLOCK makes getrandom fail rather than wait for the kernel's random pool, and the
// bytes are then worked out here. A name may come up twice; Create meets that with O_EXCL.
std::string RandomSuffix()
{
    static const char digits[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    unsigned char bytes[6];
    if (getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bytes)) {
        static thread_local std::uint64_t counter = 0;
        std::uint64_t mix = (std::uint64_t(getpid()) << 32) ^ ++counter
                            ^ std::uint64_t(std::chrono::steady_clock::now().time_since_epoch().count());
        for (unsigned char& b : bytes) {
            b = static_cast<unsigned char>(mix);
            mix = mix * 6364136223846793005ull + 1442695040888963407ull;
        }
    }
    std::string suffix;
    static_assert(sizeof bytes == kSuffixLength);
    for (unsigned char b : bytes)
        suffix += digits[b % (sizeof digits - 1)];
    return suffix;
}

} // namespace

// "/etc/a.ini" gives "/etc", "/a.ini" gives "/" and a bare "a.ini" gives ".", so the result is not
// empty for any of them.
std::string FolderOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

std::string NameOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Follows the last part of path from link to link; links among its folders are left to the kernel.
// A link to nothing is a success too, with target naming the place it points to.
bool ResolveLinks(const std::string& path, std::string& target)
{
    target = path;
    for (int hops = 0;; ++hops) {
        struct stat st;
        if (lstat(target.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return true; // whatever is wrong with it shows when it is opened
        // Forty links are followed; one more, as in a loop of links, is ELOOP.
        if (hops == 40) {
            errno = ELOOP;
            return false;
        }
        // One byte more than lstat reported, so that an answer filling the buffer shows a link
        // that has grown. Some file systems, such as /proc, report size 0 for links.
        std::string link(st.st_size > 0 ? std::size_t(st.st_size) + 1 : PATH_MAX, '\0');
        const ssize_t n = readlink(target.c_str(), link.data(), link.size());
        if (n < 0)
            return false;
        if (std::size_t(n) >= link.size()) {
            errno = ENAMETOOLONG; // the link changed while we looked; do not guess
            return false;
        }
        link.resize(std::size_t(n));
        // A relative link counts from the folder that holds the link: "/etc/a.ini" pointing to
        // "../b.ini" gives "/etc/../b.ini".
        if (!link.empty() && link[0] == '/')
            target = link;
        else
            target = FolderOf(target) + "/" + link;
    }
}

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

void SyncFolder(const std::string& folder)
{
    const UniqueFd dirFd(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dirFd.Valid())
        fsync(dirFd.Get());
}

// The fixed length keeps "a" from claiming the temporary files of "a.b".
bool IsTempFileOf(const std::string& entry, const std::string& name)
{
    // For "a.ini" the length is 1 + 5 + 5 + 6 = 17, as in ".a.ini.tmp-x7Kq2Z".
    const std::size_t markerLength = sizeof kTempMarker - 1;
    if (entry.size() != 1 + name.size() + markerLength + kSuffixLength || entry[0] != '.'
        || entry.compare(1, name.size(), name) != 0 || entry.compare(1 + name.size(), markerLength, kTempMarker) != 0)
        return false;
    for (std::size_t i = entry.size() - kSuffixLength; i < entry.size(); ++i) {
        const char c = entry[i];
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
            return false;
    }
    return true;
}

TempFile::~TempFile()
{
    if (path_.empty())
        return;
    const int err = errno;
    fd_.Reset();
    unlink(path_.c_str());
    errno = err;
}

bool TempFile::Create(const std::string& folder, const std::string& name)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string path = folder + "/." + name + kTempMarker + RandomSuffix();
        fd_.Reset(open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
        if (fd_.Valid()) {
            // Set only once O_EXCL has shown the file to be new, so the destructor does not remove
            // one that was there before.
            path_ = std::move(path);
            return true;
        }
        // Only a taken name is worth another suffix; other errors would come back each time.
        if (errno != EEXIST)
            return false;
    }
    return false;
}

bool TempFile::Close() { return fd_.Close(); }

} // namespace win32
