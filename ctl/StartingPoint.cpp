/*
 * Carries the caller's working folder and those standard descriptors that are open on protected
 * files across to the step inside the sandbox. FindStartingPoint records each with its device and
 * inode, and EncodeStartingPoint and DecodeStartingPoint pass the records as bytes.
 * TakeStartingPoint must run once the read-only binds are made: a descriptor or folder opened
 * earlier still refers to the mount underneath. The path serves to find the file through the new
 * mounts, and device and inode prove that it is the same one.
 */
#include "StartingPoint.h"

#include "SysUtils.h"
#include "UniqueFd.h"

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Indexed by descriptor, so Reopen needs an fd from 0 to 2; DecodeStartingPoint refuses any other
// after the first record.
const char* const kStandardNames[] = {"standard input", "standard output", "standard error"};

// Reads one number and the single space that must follow it, and moves p only on success: from "12
// /a" it takes 12 and leaves p at "/a". A number that runs up to last is refused before *after is
// read.
template <typename Number> bool ReadNumber(const char*& p, const char* last, Number& number)
{
    const auto [after, error] = std::from_chars(p, last, number);
    if (error != std::errc() || after == last || *after != ' ')
        return false;
    p = after + 1;
    return true;
}

bool SameFile(int fd, const PlacedFile& file)
{
    struct stat st;
    return fstat(fd, &st) == 0 && std::uint64_t(st.st_dev) == file.device && std::uint64_t(st.st_ino) == file.inode;
}

// Opens file again through the view at its path onto its descriptor.
std::optional<std::string> Reopen(const PlacedFile& file)
{
    const std::string what = std::string(kStandardNames[file.fd]) + " (" + file.path + ", in a protected folder)";
    // O_PATH only pins the place: nothing is opened for data yet, so a FIFO cannot block here and
    // the identity can be checked first.
    const UniqueFd at(open(file.path.c_str(), O_PATH | O_CLOEXEC));
    if (!at.Valid())
        return what + " cannot be opened again read-only: " + std::strerror(errno);
    struct stat st;
    if (fstat(at.Get(), &st) != 0 || !SameFile(at.Get(), file))
        return what + " is no longer the file it was when run started";
    // Reopened through the descriptor just checked, not by the path again.
    const bool data = S_ISREG(st.st_mode) || S_ISDIR(st.st_mode);
    // Regular files and folders come back read-only whatever mode they had. Others, such as a
    // FIFO, keep their access mode, since a read-only mount does not stop writes into them;
    // O_NONBLOCK keeps the open from waiting for the other end and is cleared below.
    const int flags = (data ? O_RDONLY : file.accessMode | O_NONBLOCK) | O_NOCTTY | O_CLOEXEC;
    const UniqueFd reopened(open(("/proc/self/fd/" + std::to_string(at.Get())).c_str(), flags));
    if (!reopened.Valid())
        return what + " cannot be opened again read-only: " + std::strerror(errno);
    if (!data && fcntl(reopened.Get(), F_SETFL, fcntl(reopened.Get(), F_GETFL) & ~O_NONBLOCK) != 0)
        return what + ": " + std::strerror(errno);
    // A fresh open starts at 0: input already read up to byte 512 would otherwise be read again
    // from the beginning.
    if (S_ISREG(st.st_mode) && file.offset > 0 && lseek(reopened.Get(), off_t(file.offset), SEEK_SET) < 0)
        return what + ": " + std::strerror(errno);
    // Replaces the old descriptor in one step. The copy does not inherit O_CLOEXEC, so it survives
    // the exec of the command.
    if (dup2(reopened.Get(), file.fd) != file.fd)
        return what + ": " + std::strerror(errno);
    return std::nullopt;
}

} // namespace

std::string DescriptorPath(int fd)
{
    std::string buffer(4096, '\0');
    const ssize_t n = readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), buffer.data(), buffer.size());
    // A result that fills the whole buffer may have been cut short, so it counts as no path.
    if (n <= 0 || std::size_t(n) >= buffer.size())
        return {};
    buffer.resize(std::size_t(n));
    return buffer;
}

std::optional<StartingPoint> FindStartingPoint(const std::vector<std::string>& readOnly, std::string& error)
{
    StartingPoint start;
    struct stat st;
    char* here = getcwd(nullptr, 0);
    if (!here || here[0] != '/' || stat(".", &st) != 0) {
        error = std::string("cannot tell which folder to start in: ")
                + (here ? "the working folder is not reachable from /" : std::strerror(errno));
        std::free(here);
        return std::nullopt;
    }
    // The fd of -1 marks the record as the working folder, which DecodeStartingPoint expects
    // first.
    start.workingFolder = {-1, std::uint64_t(st.st_dev), std::uint64_t(st.st_ino), O_RDONLY, -1, here};
    std::free(here);
    for (int fd = 0; fd <= 2; ++fd) {
        // Pipes, sockets and terminals have no path ("pipe:[…]") or none in
        // a protected folder.
        if (fstat(fd, &st) != 0 || S_ISCHR(st.st_mode) || S_ISSOCK(st.st_mode))
            continue;
        std::string path = DescriptorPath(fd);
        if (path.empty() || path[0] != '/')
            continue;
        bool within = false;
        for (const std::string& folder : readOnly)
            within = within || IsPathWithin(path, folder);
        if (!within)
            continue;
        // Only the access mode is kept from the flags; if they cannot be read, the file counts as
        // opened for reading.
        const int flags = fcntl(fd, F_GETFL);
        const off_t offset = S_ISREG(st.st_mode) ? lseek(fd, 0, SEEK_CUR) : -1;
        start.onProtected.push_back({fd, std::uint64_t(st.st_dev), std::uint64_t(st.st_ino),
                                     flags < 0 ? O_RDONLY : flags & O_ACCMODE, std::int64_t(offset), std::move(path)});
    }
    return start;
}

std::string EncodeStartingPoint(const StartingPoint& start)
{
    std::string bytes;
    const auto add = [&](const PlacedFile& file) {
        // The path comes last and ends at the NUL, so it may contain spaces. Standard output
        // opened write-only at offset 512 gives "1 2049 77 1 512 /srv/log" for device 2049 and
        // inode 77.
        bytes += std::to_string(file.fd) + ' ' + std::to_string(file.device) + ' ' + std::to_string(file.inode) + ' '
                 + std::to_string(file.accessMode) + ' ' + std::to_string(file.offset) + ' ' + file.path;
        bytes += '\0';
    };
    add(start.workingFolder);
    for (const PlacedFile& file : start.onProtected)
        add(file);
    return bytes;
}

std::optional<StartingPoint> DecodeStartingPoint(std::string_view bytes)
{
    std::vector<PlacedFile> files;
    while (!bytes.empty()) {
        const std::size_t end = bytes.find('\0');
        if (end == std::string_view::npos)
            return std::nullopt;
        const char* p = bytes.data();
        const char* const last = bytes.data() + end;
        PlacedFile file;
        if (!ReadNumber(p, last, file.fd) || !ReadNumber(p, last, file.device) || !ReadNumber(p, last, file.inode)
            || !ReadNumber(p, last, file.accessMode) || !ReadNumber(p, last, file.offset) || p == last || *p != '/')
            return std::nullopt;
        file.path.assign(p, last);
        bytes.remove_prefix(end + 1);
        const bool first = files.empty();
        // The first record must be the working folder and the later ones standard descriptors;
        // anything else makes the whole list invalid.
        if (first ? file.fd != -1 : file.fd < 0 || file.fd > 2)
            return std::nullopt;
        files.push_back(std::move(file));
    }
    if (files.empty())
        return std::nullopt;
    StartingPoint start;
    start.workingFolder = std::move(files.front());
    start.onProtected.assign(std::make_move_iterator(files.begin() + 1), std::make_move_iterator(files.end()));
    return start;
}

std::optional<std::string> TakeStartingPoint(const StartingPoint& start)
{
    for (const PlacedFile& file : start.onProtected)
        if (auto failed = Reopen(file))
            return failed;
    const PlacedFile& folder = start.workingFolder;
    if (chdir(folder.path.c_str()) != 0)
        return "cannot enter the working folder " + folder.path + " inside: " + std::strerror(errno);
    struct stat st;
    // Looks at the folder actually entered, not at the path again: an empty tmpfs covering it has
    // another device, so chdir alone would succeed in the wrong place.
    if (stat(".", &st) != 0 || std::uint64_t(st.st_dev) != folder.device || std::uint64_t(st.st_ino) != folder.inode)
        return "the working folder " + folder.path + " is another folder inside (hidden, or renamed meanwhile)";
    return std::nullopt;
}
