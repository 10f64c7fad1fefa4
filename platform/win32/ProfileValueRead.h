#pragma once
// One value of a profile file together with what reading the file showed:
// whether it could be read and whether it holds NUL bytes, from one pass
// over it. Win32 has no such call; it is ours, for callers that must not act
// on a file that is not plain text and should not read the file twice to
// know.

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace win32 {

struct ProfileValue {
    // errno of what failed, 0 when the file was read to its end: ENOENT when
    // there is no file, EISDIR for a folder and EACCES for anything else that
    // is not a regular file (a pipe, a device), which the profile functions
    // do not read either.
    int error = 0;
    // A NUL byte was among the file's bytes (a UTF-16 file holds them in
    // most characters). Bytes after a read error are not seen.
    bool holdsNul = false;
    // The key is in the section, and value is what GetPrivateProfileStringA
    // gives for it with a buffer large enough: blanks around it and a pair
    // of enclosing quotes taken off.
    bool found = false;
    std::string value;
};

// Several keys of one section from one pass over the file: one version of
// the file, whichever writer replaces it meanwhile.
struct ProfileValues {
    int error = 0;         // as in ProfileValue
    bool holdsNul = false; // as in ProfileValue
    struct Value {
        bool found = false;
        std::string value;
    };
    // One for each key asked for, in the order asked, each as ProfileValue's
    // found and value would be for that key alone.
    std::vector<Value> values;
};

// Memory for a value of at most size bytes: a string of at least that size,
// all of which the value may fill; the value is returned in it, shrunk to
// its length, never copied. Callers with long values give memory of their
// own kind, or more than asked for so that the value can grow in place.
// Asked for once a key, when the section is seen to hold a key of its name;
// a key asked for twice gets memory of its own and a copy of the value.
using ValueMemory = std::string (*)(std::size_t size);

// Reads fileName once, after waiting as the profile functions do for a
// rewrite in place to finish, and looks key up in section as
// GetPrivateProfileStringA does (a bare file name is in the Windows
// directory). A file changed during the read by a writer that does not wait
// its turn is read again. std::bad_alloc when the memory cannot be had.
ProfileValue ReadProfileValue(const std::string& fileName, std::string_view section, std::string_view key,
                              ValueMemory memory = nullptr);

// The same for several keys of section, from one read of the file.
ProfileValues ReadProfileValues(const std::string& fileName, std::string_view section,
                                std::span<const std::string_view> keys, ValueMemory memory = nullptr);

} // namespace win32
