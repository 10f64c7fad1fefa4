/*
 * Writes any bytes as a JSON string and reads such strings back to the same bytes. Linux paths
 * need not be UTF-8, so JsonString writes each byte outside a valid sequence as a lone low
 * surrogate, and ParseJsonString turns that range back into single bytes. The two must change
 * together.
 */
#include "JsonText.h"

#include <cstdio>

#include "SysUtils.h"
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

namespace {

// Reads the first four characters and ignores the rest. It does not advance the text; the caller
// does.
bool Hex4(std::string_view text, unsigned& code)
{
    if (text.size() < 4)
        return false;
    code = 0;
    for (int i = 0; i < 4; ++i) {
        const int digit = HexDigitValue(text[i]);
        if (digit < 0)
            return false;
        code = code * 16 + unsigned(digit);
    }
    return true;
}

// The ranges give one to four bytes: 0xE9 becomes C3 A9 and 0x20AC becomes E2 82 AC. The caller
// passes no surrogates and nothing above 0x10FFFF.
void AppendUtf8(std::string& out, unsigned code)
{
    if (code < 0x80) {
        out += char(code);
    } else if (code < 0x800) {
        out += char(0xC0 | (code >> 6));
        out += char(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += char(0xE0 | (code >> 12));
        out += char(0x80 | ((code >> 6) & 0x3F));
        out += char(0x80 | (code & 0x3F));
    } else {
        out += char(0xF0 | (code >> 18));
        out += char(0x80 | ((code >> 12) & 0x3F));
        out += char(0x80 | ((code >> 6) & 0x3F));
        out += char(0x80 | (code & 0x3F));
    }
}

} // namespace

// Moves text past the closing quote on success. On failure text stays where it was, but value may
// hold the part read so far.
bool ParseJsonString(std::string_view& text, std::string& value)
{
    if (text.empty() || text[0] != '"')
        return false;
    value.clear();
    std::size_t i = 1;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '"') {
            text.remove_prefix(i + 1);
            return true;
        }
        if (static_cast<unsigned char>(c) < 0x20)
            return false;
        if (c != '\\') {
            value += c;
            ++i;
            continue;
        }
        if (++i == text.size())
            return false;
        const char e = text[i++];
        switch (e) {
        case '"': value += '"'; break;
        case '\\': value += '\\'; break;
        case '/': value += '/'; break;
        case 'b': value += '\b'; break;
        case 'f': value += '\f'; break;
        case 'n': value += '\n'; break;
        case 'r': value += '\r'; break;
        case 't': value += '\t'; break;
        case 'u': {
            unsigned code;
            if (!Hex4(text.substr(i), code))
                return false;
            i += 4;
            if (code >= 0xDC00 && code <= 0xDCFF && code - 0xDC00 >= 0x80) {
                // A byte that was not part of valid UTF-8.
                value += char(code - 0xDC00);
            } else if (code >= 0xD800 && code <= 0xDBFF) {
                unsigned low;
                // The order matters: substr(i + 2) would throw past the end, and the test for the
                // two characters before it rules that out.
                if (text.substr(i, 2) != "\\u" || !Hex4(text.substr(i + 2), low) || low < 0xDC00 || low > 0xDFFF)
                    return false;
                i += 6;
                AppendUtf8(value, 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00));
            } else if (code >= 0xDC00 && code <= 0xDFFF) {
                return false;
            } else {
                AppendUtf8(value, code);
            }
            break;
        }
        default: return false;
        }
    }
    // The text ended before a closing quote, as in a line cut short.
    return false;
}
