#include "IniFiles.h"
#include "LargeBuffers.h"

#include "windows.h"

#include <cerrno>
#include <limits>
#include <sys/stat.h>

namespace {

bool HasNul(const std::string& text) { return text.find('\0') != std::string::npos; }

} // namespace

TIniFile::TIniFile(const std::string& FileName) : fileName_(FileName) {}

std::string TIniFile::FileName() const { return fileName_; }

std::string TIniFile::ReadString(const std::string& Section, const std::string& Ident, const std::string& Default)
{
    // A name with a NUL in it cannot be passed on, and no file line can match it.
    if (HasNul(Section) || HasNul(Ident) || HasNul(fileName_))
        return Default;

    constexpr DWORD kMaxSize = std::numeric_limits<DWORD>::max();
    // No value is longer than the file that holds it: sized so, the first
    // call nearly always returns the whole value and the file is parsed once.
    // A page more lets a long value that is then added to (a list of folders
    // gets a new entry) grow without being moved.
    constexpr off_t kRoomToGrow = 4096;
    DWORD size = 2048;
    struct stat info {};
    if (stat(fileName_.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size + 3 > size) {
        const off_t wanted = info.st_size + 3 + kRoomToGrow;
        size = wanted < static_cast<off_t>(kMaxSize) ? static_cast<DWORD>(wanted) : kMaxSize;
    }
    for (;;) {
        std::string buffer = ZeroedString(size);
        const DWORD n = GetPrivateProfileStringA(Section.c_str(), Ident.c_str(), Default.c_str(), buffer.data(), size,
                                                 fileName_.c_str());
        // A value cut to fit returns size - 1, as does one that just fits,
        // and a quoted value that just fits loses its last byte (size - 2):
        // only a shorter answer is known to be whole.
        if (n + 2 < size || size == kMaxSize) {
            buffer.resize(n);
            return buffer;
        }
        size = size > kMaxSize / 4 ? kMaxSize : size * 4;
    }
}

void TIniFile::WriteString(const std::string& Section, const std::string& Ident, const std::string& Value)
{
    // The C interface would cut the text at a NUL and store less than was given.
    const bool passable = !HasNul(Section) && !HasNul(Ident) && !HasNul(Value) && !HasNul(fileName_);
    if (!passable) {
        SetLastError(ERROR_INVALID_PARAMETER);
        errno = EINVAL;
    }
    if (!passable || !WritePrivateProfileStringA(Section.c_str(), Ident.c_str(), Value.c_str(), fileName_.c_str())) {
        const int err = errno;
        throw EIniFileException(Format("Unable to write to %s", fileName_), err);
    }
}
