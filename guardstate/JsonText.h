#pragma once
// Names and texts as JSON strings, and back.

#include <string>
#include <string_view>

// bytes as a JSON string, quotes included. Valid UTF-8 stays as it is (with
// the escapes JSON requires); every byte that is not part of valid UTF-8
// becomes the escape \udcXX (XX its value), the lone low surrogate that
// Python's "surrogateescape" and os.fsencode turn back into that byte. A
// name that is valid UTF-8 never yields such an escape, so the two cannot be
// confused.
std::string JsonString(std::string_view bytes);

// The string value of JSON text starting at a quote, turning every escape
// back into its bytes (\udcXX into the byte XX). Advances text past the
// closing quote; false when it is not a well-formed string.
bool ParseJsonString(std::string_view& text, std::string& value);
