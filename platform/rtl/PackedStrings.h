#pragma once
// The storage under the library's string lists: the strings end to end in one
// buffer, each followed by a terminator byte, and where each one starts.
//
// A list of 100,000 paths is then two allocations instead of 100,000: loading
// it from a text of that form takes the text over as it is, searching it
// walks memory in order, and the text of the whole list is one copy. A string
// may hold the terminator byte itself; the starts, not the terminators, say
// where strings begin.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

class PackedStrings {
public:
    std::size_t Count() const { return starts_.size(); }
    std::string_view At(std::size_t index) const;
    // Index of the first string equal to s, byte for byte; -1 when none.
    std::ptrdiff_t Find(std::string_view s) const;

    void Insert(std::size_t index, std::string_view s);
    void Erase(std::size_t index);
    // Erases every string unwanted says yes to, in one pass over the text and
    // within its buffer. unwanted sees each string once, in order.
    template <typename Unwanted> void EraseIf(Unwanted unwanted);
    void Clear();

    // Every string followed by lineBreak.
    std::string Text(char lineBreak) const;
    // The same text without a copy, when the strings are kept with that
    // terminator; nullptr otherwise. Valid until the next change.
    const std::string* KeptText(char lineBreak) const { return lineBreak == terminator_ ? &text_ : nullptr; }
    // Replaces the strings with the pieces of text, each ended by lineBreak;
    // a last piece without one counts too, and an empty text has none. The
    // text's buffer is taken over, not copied.
    void SetText(std::string text, char lineBreak);
    // Appends other's strings; into an empty list they are moved.
    void Append(PackedStrings&& other);

private:
    std::size_t End(std::size_t index) const; // offset of the string's terminator
    void Shift(std::size_t from, std::int64_t by);
    static void CheckSize(std::size_t textSize);

    std::string text_;
    // Offsets into text_: 32 bits halve the memory of the index, and a list
    // box of more than 4 GiB of text is refused (CheckSize).
    std::vector<std::uint32_t> starts_;
    char terminator_ = '\n';
};

template <typename Unwanted> void PackedStrings::EraseIf(Unwanted unwanted)
{
    char* text = text_.data();
    std::size_t kept = 0, write = 0;
    for (std::size_t i = 0, n = starts_.size(); i < n; ++i) {
        const std::size_t start = starts_[i];
        const std::size_t end = End(i);
        if (unwanted(std::string_view(text + start, end - start)))
            continue;
        const std::size_t length = end + 1 - start;
        if (write != start)
            std::memmove(text + write, text + start, length);
        starts_[kept++] = static_cast<std::uint32_t>(write);
        write += length;
    }
    text_.resize(write);
    starts_.resize(kept);
}
