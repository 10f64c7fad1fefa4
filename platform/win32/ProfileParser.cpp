#include "ProfileParser.h"

#include <algorithm>
#include <cstring>

namespace win32::profile {

std::string_view TrimTrailingBlanks(std::string_view text)
{
    while (!text.empty() && IsBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

std::string_view TrimBlanks(std::string_view text)
{
    while (!text.empty() && IsBlank(text.front()))
        text.remove_prefix(1);
    return TrimTrailingBlanks(text);
}

namespace {
constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";
}

static char FoldAscii(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool SameName(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (FoldAscii(a[i]) != FoldAscii(b[i]))
            return false;
    }
    return true;
}

void Parser::AddNameByte(char c)
{
    if (IsBlank(c)) {
        if (line_.name.empty() && !line_.nameTooLong)
            return;
        if (pendingBlanks_.size() <= kMaxNameLength)
            pendingBlanks_ += c;
        else
            pendingOverflow_ = true;
        return;
    }
    if (line_.nameTooLong)
        return;
    if (pendingOverflow_ || line_.name.size() + pendingBlanks_.size() + 1 > kMaxNameLength) {
        line_.nameTooLong = true;
        return;
    }
    line_.name += pendingBlanks_;
    pendingBlanks_.clear();
    line_.name += c;
}

void Parser::EndLine(std::uint64_t at, bool newline, char before)
{
    line_.start = lineStart_;
    if (newline) {
        line_.crlf = before == '\r' && at > lineStart_;
        line_.contentEnd = line_.crlf ? at - 1 : at;
        line_.end = at + 1;
    } else {
        line_.crlf = false;
        line_.contentEnd = at;
        line_.end = at;
    }
    switch (state_) {
    case State::SectionName:
        line_.kind = LineKind::Section;
        break;
    case State::KeyName:
        line_.kind = LineKind::Other; // no '=': not a key
        break;
    case State::ValueLead:
        line_.valueStart = line_.valueEnd = emptyValueAt_;
        break;
    default:
        break;
    }
    if (!sink_.OnLine(line_))
        stopped_ = true;

    lineStart_ = line_.end;
    state_ = State::LineStart;
    line_.kind = LineKind::Other;
    line_.name.clear();
    line_.nameTooLong = false;
    line_.captured = 0;
    line_.valueStart = line_.valueEnd = 0;
    line_.valueFirst = line_.valueLast = 0;
    pendingBlanks_.clear();
    pendingOverflow_ = false;
    room_ = {};
}

bool Parser::Feed(const char* data, std::size_t size)
{
    if (stopped_)
        return false;
    for (std::size_t i = 0; i < size; ++i) {
        const char c = data[i];
        const std::uint64_t at = pos_ + i;
        if (at < 3 && !bomDecided_) {
            // A UTF-8 byte order mark is kept, but does not hide the first
            // line. It may come in pieces, so its bytes are held back until
            // it is whole, or turn out to begin the first line after all.
            if (c == kByteOrderMark[at]) {
                bomDecided_ = at == 2;
                continue;
            }
            bomDecided_ = true;
            ReplayHeldBytes(at);
        }
        if (c == '\n') {
            EndLine(at, true, i > 0 ? data[i - 1] : lastByte_);
            if (stopped_) {
                pos_ += i + 1;
                return false;
            }
            continue;
        }
        switch (state_) {
        case State::LineStart:
            if (IsBlank(c))
                break;
            if (c == '[') {
                line_.kind = LineKind::Section;
                state_ = State::SectionName;
            } else if (c == ';') {
                state_ = State::Skip;
            } else {
                state_ = State::KeyName;
                AddNameByte(c);
            }
            break;
        case State::SectionName:
            if (c == ']')
                state_ = State::Skip;
            else
                AddNameByte(c);
            break;
        case State::KeyName:
            if (c == '=') {
                line_.kind = LineKind::Key;
                emptyValueAt_ = at + 1;
                room_ = sink_.RoomForValue(line_.name, line_.nameTooLong);
                state_ = State::ValueLead;
            } else {
                AddNameByte(c);
            }
            break;
        case State::ValueLead:
            if (IsBlank(c)) {
                if (c != '\r' && emptyValueAt_ == at)
                    emptyValueAt_ = at + 1;
                break;
            }
            line_.valueStart = at;
            line_.valueFirst = c;
            state_ = State::Value;
            [[fallthrough]];
        case State::Value: {
            // The rest of the value in this piece is one run up to the line's
            // end: copied as a whole, then looked back on for where the value
            // stops (blanks after it do not count).
            const void* nl = std::memchr(data + i, '\n', size - i);
            const std::size_t stop = nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - data) : size;
            if (line_.captured < room_.size) {
                const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(stop - i, room_.size - line_.captured));
                std::memcpy(room_.data + line_.captured, data + i, n);
                line_.captured += n;
            }
            for (std::size_t k = stop; k > i; --k) {
                if (!IsBlank(data[k - 1])) {
                    line_.valueEnd = pos_ + k;
                    line_.valueLast = data[k - 1];
                    break;
                }
            }
            i = stop - 1;
            break;
        }
        case State::Skip: {
            const void* nl = std::memchr(data + i, '\n', size - i);
            if (nl == nullptr) {
                i = size - 1;
            } else {
                i = static_cast<std::size_t>(static_cast<const char*>(nl) - data) - 1;
            }
            break;
        }
        }
    }
    if (size > 0)
        lastByte_ = data[size - 1];
    pos_ += size;
    return true;
}

// Bytes held back as a possible byte order mark are at the start of the
// first line, where none of them means anything: they begin a name.
void Parser::ReplayHeldBytes(std::uint64_t count)
{
    if (count == 0)
        return;
    state_ = State::KeyName;
    for (std::uint64_t k = 0; k < count; ++k)
        AddNameByte(kByteOrderMark[k]);
}

void Parser::Finish()
{
    if (!bomDecided_) {
        bomDecided_ = true;
        ReplayHeldBytes(pos_);
    }
    if (!stopped_ && pos_ > lineStart_)
        EndLine(pos_, false, lastByte_);
}

} // namespace win32::profile
