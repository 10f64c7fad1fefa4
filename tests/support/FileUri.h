#pragma once
// A path as a file manager puts it on the clipboard or in a drag: a file URI
// with every byte outside the unreserved set percent-encoded. Written here,
// not taken from the program, so that tests of its decoder check it against
// an encoder of their own.

#include <cctype>
#include <string>

namespace testsupport {

inline std::string FileUri(const std::string& path)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string uri = "file://";
    for (unsigned char c : path) {
        if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
            uri += static_cast<char>(c);
        } else {
            uri += '%';
            uri += hex[c >> 4];
            uri += hex[c & 15];
        }
    }
    return uri;
}

} // namespace testsupport
