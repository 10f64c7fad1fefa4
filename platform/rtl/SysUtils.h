#pragma once
// Errors of the class library. Handlers catch nothing: whatever escapes an
// event handler reaches TApplication's default error handler (Forms.h).

#include <exception>
#include <string>

class Exception : public std::exception {
public:
    explicit Exception(std::string message) : Message(std::move(message)) {}
    const char* what() const noexcept override { return Message.c_str(); }

    std::string Message;
};

// A list index out of range or a list too long to hold.
class EListError : public Exception {
public:
    using Exception::Exception;
};

// printf-style formatting of a message, the way the library's error texts are built.
std::string Format(const char* format, const std::string& arg);

// The current folder; "/" when it has no name any more (it was removed), the
// only safe anchor then.
std::string GetCurrentDir();

// FileName made absolute against Folder (an absolute path; the current
// folder when none is given), with "." dropped and ".." removing the
// component before it lexically (never climbing above "/"), and without
// doubled or trailing '/' except for "/" itself. Symbolic links are not
// resolved: the path stays the one the user gave or navigated.
std::string ExpandFileName(const std::string& FileName);
std::string ExpandFileName(const std::string& FileName, const std::string& Folder);

// Whether Path names a folder (a symbolic link to one counts).
bool DirectoryExists(const std::string& Path);

// True when path is folder itself or lies below it, comparing whole components:
// "/mnt/a/x" is within "/mnt/a", "/mnt/ab" is not. Both must be absolute and
// in the form ExpandFileName gives; "/" holds every absolute path.
bool IsPathWithin(const std::string& path, const std::string& folder);

// The value of a hexadecimal digit in either case, or -1 for any other byte.
constexpr int HexDigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}
