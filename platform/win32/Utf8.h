#pragma once
// UTF-8 decoding and encoding, for every layer: plain C++, no Qt.
//
// Valid means what the Unicode standard calls well-formed: no overlong form,
// no surrogate (U+D800 to U+DFFF), nothing past U+10FFFF, nothing cut short.

#include <cstddef>
#include <string>
#include <string_view>

namespace utf8 {

constexpr char32_t kReplacement = 0xFFFD;

struct Sequence {
    char32_t codePoint = 0; // kReplacement when not valid
    std::size_t length = 0; // bytes taken, at least 1
    bool valid = false;
};

// The character that starts text[at] (at < text.size()). An invalid sequence
// takes the bytes of its longest valid beginning, at least one: the stretch
// that one U+FFFD stands for, as the Unicode standard recommends. Callers
// that want one U+FFFD per invalid byte step on by one byte instead.
Sequence Decode(std::string_view text, std::size_t at = 0);

bool IsValid(std::string_view text);

// The text with each invalid stretch (as Decode takes them) replaced by
// U+FFFD; valid text comes back as it was.
std::string Repaired(std::string_view text);

// A code point as UTF-8; a surrogate or a value past U+10FFFF, which UTF-8
// cannot hold, as U+FFFD.
void Append(std::string& out, char32_t codePoint);

} // namespace utf8
