/*
 * Checks, repairs and writes UTF-8 text. Decoding one sequence at a time is the core: validation
 * and repair both walk the text by the length it reports, which is at least 1 even for bad bytes,
 * so their loops end. Repair copies valid sequences byte for byte and encodes U+FFFD for each
 * invalid stretch. No state is kept between calls.
 */
#include "Utf8.h"

#include <cstdint>
#include <cstring>

namespace utf8 {

Sequence Decode(std::string_view text, std::size_t at)
{
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[at + k]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80)
        return {lead, 1, true};
    std::size_t count;
    char32_t cp;
    // The second byte's range rules out overlong forms, surrogates and code
    // points past U+10FFFF, so that a bad sequence is known at its first
    // bad byte.
    unsigned char low = 0x80, high = 0xBF;
    // C0 and C1 could only begin overlong forms of ASCII, so two-byte leads start at C2.
    if (lead >= 0xC2 && lead <= 0xDF) {
        count = 2, cp = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        count = 3, cp = lead & 0x0F;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        count = 4, cp = lead & 0x07;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return {kReplacement, 1, false};
    }
    for (std::size_t k = 1; k < count; ++k) {
        if (at + k >= text.size())
            return {kReplacement, k, false};
        const unsigned char b = byte(k);
        // The offending byte is not consumed: E2 41 gives length 1, and the next call reads 41 as
        // the letter A.
        if (b < (k == 1 ? low : 0x80) || b > (k == 1 ? high : 0xBF))
            return {kReplacement, k, false};
        // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
        cp = (cp << 6) | (b & 0x3F);
    }
    return {cp, count, true};
}

bool IsValid(std::string_view text)
{
    for (std::size_t at = 0; at < text.size();) {
        // Most text is ASCII: eight bytes at a time while it is.
        if (at + 8 <= text.size()) {
            std::uint64_t chunk;
            std::memcpy(&chunk, text.data() + at, 8);
            // A set top bit in any of the eight bytes means non-ASCII; the mask reads the same in
            // either byte order.
            if ((chunk & 0x8080808080808080ull) == 0) {
                at += 8;
                continue;
            }
        }
        const Sequence s = Decode(text, at);
        if (!s.valid)
            return false;
        at += s.length;
    }
    return true;
}

std::string Repaired(std::string_view text)
{
    std::string out;
    // Only a starting size: a single bad byte grows to the three bytes of U+FFFD.
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const Sequence s = Decode(text, at);
        if (s.valid)
            out.append(text.substr(at, s.length));
        else
            Append(out, kReplacement);
        at += s.length;
    }
    return out;
}

void Append(std::string& out, char32_t cp)
{
    // Has to come before the length is chosen, since the replacement itself takes three bytes.
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        cp = kReplacement;
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

} // namespace utf8
