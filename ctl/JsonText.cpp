/*
 * Writes any bytes as a quoted JSON string, even where they are not valid UTF-8, as file names may
 * be. Valid sequences are copied unless JSON or readability calls for an escape.
 */
#include "JsonText.h"

#include <cstdio>

#include "Utf8.h"

std::string JsonString(std::string_view bytes)
{
    std::string out = "\"";
    char escape[8];
    while (!bytes.empty()) {
        const utf8::Sequence sequence = utf8::Decode(bytes);
        const std::size_t n = sequence.valid ? sequence.length : 0;
        const unsigned char c = static_cast<unsigned char>(bytes[0]);
        if (n == 0) {
            std::snprintf(escape, sizeof escape, "\\udc%02x", c);
            out += escape;
            bytes.remove_prefix(1);
            continue;
        }
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c == 0x7F) {
            std::snprintf(escape, sizeof escape, "\\u%04x", c);
            out += escape;
        } else {
            out.append(bytes.substr(0, n));
        }
        bytes.remove_prefix(n);
    }
    return out + "\"";
}
