/*
 * Keeps a list of strings in one buffer, text_, with the offset of each in starts_. The strings
 * lie end to end without gaps, so a string's end follows from the next start, and every edit must
 * keep both members in step. Sizes pass CheckSize before offsets are stored, so that each offset
 * fits 32 bits.
 */
#include "PackedStrings.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "ByteSearch.h"
#include "SysUtils.h"

// For "ab\ncde\n" the starts are 0 and 3: End(0) is 3 - 1 = 2, and End(1), having no next start,
// is 7 - 1 = 6.
std::size_t PackedStrings::End(std::size_t index) const
{
    return (index + 1 < starts_.size() ? starts_[index + 1] : text_.size()) - 1;
}

std::string_view PackedStrings::At(std::size_t index) const
{
    const std::size_t start = starts_[index];
    return std::string_view(text_).substr(start, End(index) - start);
}

std::ptrdiff_t PackedStrings::Find(std::string_view s) const
{
    // Lengths first, from the starts alone: only strings of the same length
    // have their bytes compared. The ends are worked out here rather than by
    // End(), which measured several times slower in this loop.
    const std::size_t n = starts_.size();
    const char* text = text_.data();
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t start = starts_[i];
        const std::size_t end = i + 1 < n ? starts_[i + 1] - 1 : text_.size() - 1;
        if (end - start == s.size() && std::memcmp(text + start, s.data(), s.size()) == 0)
            return static_cast<std::ptrdiff_t>(i);
    }
    return -1;
}

void PackedStrings::CheckSize(std::size_t textSize)
{
    if (textSize > std::numeric_limits<std::uint32_t>::max())
        throw EListError("The list is too long: more than 4 GiB of text");
}

void PackedStrings::Shift(std::size_t from, std::int64_t by)
{
    // The sum is made in 64 bits, so a negative by works on the unsigned offsets.
    for (std::size_t i = from; i < starts_.size(); ++i)
        starts_[i] = static_cast<std::uint32_t>(starts_[i] + by);
}

void PackedStrings::Insert(std::size_t index, std::string_view s)
{
    CheckSize(text_.size() + s.size() + 1);
    const std::size_t at = index < starts_.size() ? starts_[index] : text_.size();
    // Room first: nothing below may throw once text_ has changed. Grown by
    // half again, so that appending one by one stays cheap.
    if (starts_.size() == starts_.capacity())
        starts_.reserve(starts_.size() + starts_.size() / 2 + 16);
    text_.insert(at, s.size() + 1, terminator_);
    std::memcpy(text_.data() + at, s.data(), s.size());
    starts_.insert(starts_.begin() + static_cast<std::ptrdiff_t>(index), static_cast<std::uint32_t>(at));
    // Inserting "xy" at index 1 of "ab\ncde\n" makes the starts 0, 3, 3; moving those after the
    // new one by 3 gives 0, 3, 6.
    Shift(index + 1, static_cast<std::int64_t>(s.size() + 1));
}

void PackedStrings::Erase(std::size_t index)
{
    const std::size_t start = starts_[index];
    // Worked out before starts_ changes, because End reads the next start. The terminator goes
    // too.
    const std::size_t length = End(index) + 1 - start;
    text_.erase(start, length);
    starts_.erase(starts_.begin() + static_cast<std::ptrdiff_t>(index));
    Shift(index, -static_cast<std::int64_t>(length));
}

void PackedStrings::Clear()
{
    text_.clear();
    starts_.clear();
}

std::string PackedStrings::Text(char lineBreak) const
{
    std::string text = text_;
    if (lineBreak != terminator_) {
        // Goes by the starts and does not search for terminator_, which may also occur inside a
        // string.
        for (std::size_t i = 0; i < starts_.size(); ++i)
            text[End(i)] = lineBreak;
    }
    return text;
}

void PackedStrings::SetText(std::string text, char lineBreak)
{
    if (!text.empty() && text.back() != lineBreak)
        text += lineBreak;
    CheckSize(text.size());
    // A string starts at 0 and after each terminator but the last.
    std::vector<std::uint32_t> starts;
    starts.reserve(text.size() / 32 + 1);
    starts.push_back(0);
    bytesearch::AppendPlaces(text, lineBreak, 1, starts);
    // "a\nb\n" gives 0, 2, 4, and 4 is the end of the text, not a string. For an empty text the 0
    // itself goes, leaving no strings.
    starts.pop_back();
    // Whatever may throw is done by now, so a refused text leaves the old list whole.
    text_ = std::move(text);
    starts_ = std::move(starts);
    terminator_ = lineBreak;
}

void PackedStrings::Append(PackedStrings&& other)
{
    if (starts_.empty()) {
        *this = std::move(other);
        // A moved-from object has no promised content; clearing it makes text_ and starts_ agree
        // again.
        other.Clear();
        return;
    }
    CheckSize(text_.size() + other.text_.size());
    const std::size_t base = text_.size();
    starts_.reserve(starts_.size() + other.starts_.size());
    text_ += other.text_;
    for (std::size_t i = 0; i < other.starts_.size(); ++i) {
        // other may have kept its strings with a different terminator.
        text_[base + other.End(i)] = terminator_;
        starts_.push_back(static_cast<std::uint32_t>(base + other.starts_[i]));
    }
    other.Clear();
}
