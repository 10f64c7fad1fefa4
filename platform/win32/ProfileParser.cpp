/*
 * Reads headers, keys and values from a file fed in pieces of any size and reports them to a sink
 * line by line, with their file offsets. Feed settles the encoding from the byte order mark, then
 * gives bytes straight to Run, or UTF-16 by way of FeedUtf16, which makes UTF-8 and a map back to
 * file offsets. Run is a state machine; StartKey asks the sink for room for the value, and EndLine
 * reports the line and resets what belongs to it. Finish must follow the last piece, or a last
 * line without an ending goes unreported. Once the sink answers false, parsing stops.
 */
#include "ProfileParser.h"

#include "Utf8.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

static char FoldAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Only A to Z are folded, whatever the locale: "Size" equals "SIZE", but accented letters in UTF-8
// must match byte for byte.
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

namespace {

constexpr std::uint32_t kReplacement = utf8::kReplacement;

void AppendUnit(std::string& out, std::uint32_t unit, Encoding encoding)
{
    const char low = static_cast<char>(unit & 0xFF);
    const char high = static_cast<char>(unit >> 8);
    if (encoding == Encoding::Utf16Be) {
        out += high;
        out += low;
    } else {
        out += low;
        out += high;
    }
}

bool IsQuote(char c) { return c == '"' || c == '\''; }

// Where a value's run stops: the first LF, CR or NUL, or n. Values are the
// long part of a settings file, so they are searched 64 bytes at a time.
std::size_t FindLineStop(const char* p, std::size_t n)
{
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i nul = _mm_setzero_si128();
    const auto stops = [&](std::size_t at) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at));
        return _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, lf), _mm_cmpeq_epi8(v, cr)), _mm_cmpeq_epi8(v, nul));
    };
    for (; i + 64 <= n; i += 64) {
        const __m128i any
            = _mm_or_si128(_mm_or_si128(stops(i), stops(i + 16)), _mm_or_si128(stops(i + 32), stops(i + 48)));
        // A hit leaves i at the start of the 64 bytes and the next loop finds the place: for an LF
        // at 70 it starts at 64, the lowest set bit is 6, and 64 + 6 is returned.
        if (_mm_movemask_epi8(any) != 0)
            break;
    }
    for (; i + 16 <= n; i += 16) {
        const int mask = _mm_movemask_epi8(stops(i));
        if (mask != 0)
            return i + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
    }
#endif
    for (; i < n; ++i) {
        if (p[i] == '\n' || p[i] == '\r' || p[i] == '\0')
            return i;
    }
    return n;
}

} // namespace

std::string ValidUtf8(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const utf8::Sequence s = utf8::Decode(text, at);
        if (s.valid) {
            out.append(text.substr(at, s.length));
            at += s.length;
        } else {
            utf8::Append(out, utf8::kReplacement);
            // Only one byte is skipped, so a valid character right after a broken one is still
            // found.
            ++at;
        }
    }
    return out;
}

std::string EncodeUtf16(std::string_view text, Encoding encoding)
{
    std::string out;
    out.reserve(text.size() * 2);
    for (std::size_t at = 0; at < text.size();) {
        const utf8::Sequence s = utf8::Decode(text, at);
        at += s.valid ? s.length : 1;
        const char32_t cp = s.codePoint;
        // Such a character takes two units: U+1F600 less 0x10000 is 0xF600, whose upper ten bits
        // give D83D and lower ten DE00.
        if (cp >= 0x10000) {
            AppendUnit(out, 0xD800 + ((cp - 0x10000) >> 10), encoding);
            AppendUnit(out, 0xDC00 + ((cp - 0x10000) & 0x3FF), encoding);
        } else {
            AppendUnit(out, cp, encoding);
        }
    }
    return out;
}

// Builds a name without the blanks around it. Blanks after the first character wait in
// pendingBlanks until another character shows them to be inside the name: "a b " leaves text as "a
// b". A character that would take the name past kMaxNameLength sets tooLong, and text then stays
// as it is until Clear.
void Parser::Name::Add(char c)
{
    if (IsBlank(c)) {
        if (text.empty() && !tooLong)
            return;
        // Blanks beyond this could not fit in a name anyway, so a long run of them costs no more
        // memory.
        if (pendingBlanks.size() <= kMaxNameLength)
            pendingBlanks += c;
        else
            pendingOverflow = true;
        return;
    }
    if (tooLong)
        return;
    if (pendingOverflow || text.size() + pendingBlanks.size() + 1 > kMaxNameLength) {
        tooLong = true;
        return;
    }
    text += pendingBlanks;
    pendingBlanks.clear();
    text += c;
}

void Parser::Name::Clear()
{
    text.clear();
    pendingBlanks.clear();
    pendingOverflow = false;
    tooLong = false;
}

void Parser::Capture(const char* bytes, std::size_t count)
{
    // The held blanks have turned out to be inside the value and go in first. heldBlanks_ is
    // emptied before the inner call, which would otherwise come back here without end.
    if (!heldBlanks_.empty()) {
        const std::string held = std::move(heldBlanks_);
        heldBlanks_.clear();
        Capture(held.data(), held.size());
    }
    // Bytes past the room are dropped, but valueLength still counts them.
    if (line_.captured >= room_.size)
        return;
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(count, room_.size - line_.captured));
    std::memcpy(room_.data + line_.captured, bytes, n);
    line_.captured += n;
}

// Blanks at the end of what has been read of a value are part of it only if
// more of the value follows: held until then, so that the room never gets
// bytes that the value turns out not to have.
void Parser::HoldBlanks(const char* bytes, std::size_t count)
{
    const std::uint64_t used = line_.captured + heldBlanks_.size();
    if (used >= room_.size)
        return;
    heldBlanks_.append(bytes, static_cast<std::size_t>(std::min<std::uint64_t>(count, room_.size - used)));
}

// c is the first byte of the value that is not blank. at and next are file offsets, while textAt
// counts bytes of UTF-8 text; in a UTF-16 file they differ, "ab" being 2 bytes of text and 4 of
// the file.
void Parser::StartValue(char c, std::uint64_t at, std::uint64_t next, std::uint64_t textAt)
{
    line_.valueStart = at;
    line_.valueEnd = next;
    line_.valueFirst = line_.valueLast = c;
    textValueStart_ = textAt;
    textValueEnd_ = textAt + 1;
    // An opening quote stays out of the room but counts in valueFirst and valueLength: for ab in
    // double quotes the room gets ab and the closing quote, 3 bytes, while valueLength is 4.
    if (!IsQuote(c))
        Capture(&c, 1);
}

// Makes the line a key at its '=' and asks the sink where the value should go; valueAt is the
// offset just after the '='. With BracketLead as next the key is provisional: a later ']' on the
// line takes it back through DropKey, so the sink may be asked for room for a key that OnLine
// never reports.
void Parser::StartKey(std::uint64_t valueAt, State next)
{
    line_.kind = LineKind::Key;
    line_.name = std::move(keyName_.text);
    line_.nameTooLong = keyName_.tooLong;
    keyName_.Clear();
    emptyValueAt_ = valueAt;
    KeyStart key{line_.name, line_.nameTooLong};
    key.provisional = next == State::BracketLead;
    key.valueAt = valueAt;
    // The header on this line has not been reported yet, so the key carries its section's name
    // along.
    if (tail_) {
        headerName_.assign(sectionName_.text, 0, sectionNameEnd_);
        key.section = &headerName_;
        key.sectionTooLong = sectionName_.tooLong && sectionNameEnd_ >= sectionName_.text.size();
    }
    room_ = sink_.RoomForValue(key);
    state_ = next;
}

// A key begun on a header's line is no key after all.
void Parser::DropKey()
{
    line_ = Line{};
    keyName_.Clear();
    room_ = {};
    heldBlanks_.clear();
    textValueStart_ = textValueEnd_ = 0;
    valueCut_ = tail_ = tailNameCut_ = false;
}

// Another ']': the header's name runs up to it, and what came before it on
// the line is part of that name.
void Parser::ExtendHeader()
{
    // Unless the line is cut by a NUL, the caller adds the ']' to sectionName_ after this, so the
    // end set here leaves it out, and it joins the name only if another follows: "[a]b]" sets the
    // end to 1, then to 3, and the name is a]b.
    sectionNameEnd_ = sectionName_.text.size();
    DropKey();
    state_ = State::Header;
}

// Reports the line from lineStart_ to end, whose text stops at contentEnd, and starts the next one
// at end, so lines follow each other without gaps.
void Parser::EndLine(std::uint64_t contentEnd, std::uint64_t end, LineEnd ending)
{
    line_.start = lineStart_;
    line_.contentEnd = contentEnd;
    line_.end = end;
    line_.ending = ending;
    const auto header = [&](Line& line) {
        line.kind = LineKind::Section;
        line.name.assign(sectionName_.text, 0, sectionNameEnd_);
        // tooLong may come from text after the last ']'. If text has grown past sectionNameEnd_,
        // the name up to there did fit.
        line.nameTooLong = sectionName_.tooLong && sectionNameEnd_ >= sectionName_.text.size();
    };
    // The state reached tells what the line was: "abc" without '=' is Other but holds text, "[a=b"
    // is a key named [a, and "[a] b" is just a header. For keys, StartKey has set the kind
    // already.
    switch (state_) {
    case State::Header:
    case State::TailName:
    case State::TailVoid: header(line_); break;
    case State::LineStart:
    case State::Void: line_.kind = LineKind::Other; break;
    case State::KeyName:
    case State::Bracket:
        line_.kind = LineKind::Other;
        line_.holdsText = true;
        break;
    case State::ValueLead:
    case State::BracketLead: line_.valueStart = line_.valueEnd = emptyValueAt_; break;
    case State::Skip:
        // No value byte came before the NUL, so the value is empty and sits where one would have
        // begun.
        if (textValueEnd_ == 0)
            line_.valueStart = line_.valueEnd = emptyValueAt_;
        break;
    case State::Value:
    case State::BracketValue: break;
    }
    if (line_.kind == LineKind::Key) {
        line_.valueLength = textValueEnd_ - textValueStart_;
        if (tail_) {
            // The header first, then its key.
            Line section;
            section.start = lineStart_;
            section.contentEnd = contentEnd;
            section.end = end;
            section.ending = ending;
            header(section);
            if (!sink_.OnLine(section))
                stopped_ = true;
            line_.start = tailStart_;
            line_.afterHeader = true;
        }
    }
    if (!stopped_ && !sink_.OnLine(line_))
        stopped_ = true;

    lineStart_ = end;
    state_ = State::LineStart;
    line_ = Line{};
    keyName_.Clear();
    sectionName_.Clear();
    sectionNameEnd_ = 0;
    cut_ = valueCut_ = tail_ = tailNameCut_ = false;
    room_ = {};
    heldBlanks_.clear();
    textValueStart_ = textValueEnd_ = 0;
}

// Takes UTF-8 text through the states, which live in members so that a line may be split between
// pieces anywhere. map, when given, holds size + 1 file offsets: at(i + 1) on the last byte needs
// the extra one.
void Parser::Run(const char* text, std::size_t size, std::uint64_t base, const std::uint64_t* map)
{
    const auto at = [&](std::size_t k) { return map ? map[k] : base + k; };
    // Text offsets start at 1, so that 0 means "no value byte yet".
    const std::uint64_t textBase = textPos_ + 1;
    for (std::size_t i = 0; i < size && !stopped_; ++i) {
        const char c = text[i];
        // A CR waits for the next byte, perhaps in the next piece, to show whether an LF belongs
        // to it. Its offsets were saved because the map of its piece may be gone by now. A byte
        // other than LF goes on below as the first of a new line.
        if (pendingCr_) {
            pendingCr_ = false;
            if (c == '\n') {
                EndLine(crAt_, at(i + 1), LineEnd::CrLf);
                continue;
            }
            EndLine(crAt_, crEnd_, LineEnd::Cr);
            if (stopped_)
                break;
        }
        if (c == '\n') {
            EndLine(at(i), at(i + 1), LineEnd::Lf);
            continue;
        }
        if (c == '\r') {
            pendingCr_ = true;
            crAt_ = at(i);
            crEnd_ = at(i + 1);
            continue;
        }
        if (c == '\0') {
            // The rest of the line's text is gone, as from a C string; what
            // makes it a header or a key still counts. A line whose text is
            // empty so is nothing, and so is the text after a header.
            cut_ = true;
            switch (state_) {
            case State::LineStart: state_ = State::Void; break;
            case State::Header: state_ = State::TailVoid; break;
            case State::TailName: tailNameCut_ = true; break;
            case State::ValueLead:
            case State::Value: state_ = State::Skip; break;
            case State::BracketLead:
            case State::BracketValue: valueCut_ = true; break;
            default: break;
            }
            continue;
        }
        switch (state_) {
        case State::LineStart:
            if (IsBlank(c))
                break;
            // This may be a header or a key whose name begins with '[', so both names are
            // collected until a ']' or an '=' comes.
            if (c == '[') {
                keyName_.Add(c);
                state_ = State::Bracket;
            } else if (c == '=') {
                StartKey(at(i + 1), State::ValueLead); // the key ""
            } else {
                keyName_.Add(c);
                state_ = State::KeyName;
            }
            break;
        case State::KeyName:
            if (c == '=')
                StartKey(at(i + 1), State::ValueLead);
            else if (!cut_)
                keyName_.Add(c);
            break;
        case State::Void:
        // c is no stop byte, so FindLineStop gives at least 1 and the subtraction cannot wrap; the
        // loop's ++i then lands on the stop.
        case State::Skip: i += FindLineStop(text + i, size - i) - 1; break;
        case State::Bracket:
            if (c == ']')
                ExtendHeader();
            else if (c == '=')
                StartKey(at(i + 1), State::BracketLead);
            else if (!cut_)
                keyName_.Add(c);
            if (!cut_)
                sectionName_.Add(c);
            break;
        case State::Header:
            if (c == ']') {
                ExtendHeader();
            } else if (!IsBlank(c)) {
                // Text after a header, as in "[a] k=v", may be a key on the same line, or more of
                // the header's name if another ']' comes, so both names go on growing.
                tail_ = true;
                tailStart_ = at(i);
                if (c == '=') {
                    StartKey(at(i + 1), State::BracketLead);
                } else {
                    keyName_.Add(c);
                    state_ = State::TailName;
                }
            }
            if (!cut_)
                sectionName_.Add(c);
            break;
        case State::TailName:
            if (c == ']')
                ExtendHeader();
            else if (c == '=')
                StartKey(at(i + 1), State::BracketLead);
            else if (!tailNameCut_)
                keyName_.Add(c);
            if (!cut_)
                sectionName_.Add(c);
            break;
        case State::TailVoid:
            if (c == ']')
                ExtendHeader();
            break;
        case State::BracketLead:
        case State::BracketValue:
            // In "[a=b]" a key [a with the value b was begun at the '='; this ']' drops it and
            // leaves the header a=b.
            if (c == ']') {
                ExtendHeader();
                if (!cut_)
                    sectionName_.Add(c);
                break;
            }
            if (!cut_)
                sectionName_.Add(c);
            if (valueCut_)
                break;
            if (IsBlank(c)) {
                if (state_ == State::BracketLead && emptyValueAt_ == at(i))
                    emptyValueAt_ = at(i + 1);
                else if (state_ == State::BracketValue)
                    HoldBlanks(&c, 1);
            } else if (state_ == State::BracketLead) {
                StartValue(c, at(i), at(i + 1), textBase + i);
                state_ = State::BracketValue;
            } else {
                Capture(&c, 1);
                line_.valueEnd = at(i + 1);
                textValueEnd_ = textBase + i + 1;
                line_.valueLast = c;
            }
            break;
        case State::ValueLead:
            if (IsBlank(c)) {
                // Moves the place of a still empty value past the blanks: for "k=  " at the start
                // of a file of plain bytes it goes from 2 to 3 to 4.
                if (emptyValueAt_ == at(i))
                    emptyValueAt_ = at(i + 1);
                break;
            }
            StartValue(c, at(i), at(i + 1), textBase + i);
            state_ = State::Value;
            break;
        case State::Value: {
            // The rest of the value in this piece is one run up to the line's
            // end: copied as a whole, up to its last non-blank byte.
            const std::size_t stop = i + FindLineStop(text + i, size - i);
            std::size_t last = stop;
            while (last > i && IsBlank(text[last - 1]))
                --last;
            if (last > i) {
                Capture(text + i, last - i);
                line_.valueEnd = at(last);
                textValueEnd_ = textBase + last;
                line_.valueLast = text[last - 1];
            }
            // At the end of a piece the blanks may yet turn out to be inside the value: "a " and
            // then "b" must give "a b". Before a line end or a NUL they are trailing, and are
            // dropped.
            if (stop == size)
                HoldBlanks(text + last, stop - last);
            i = stop - 1;
            break;
        }
        }
    }
    // Text offsets run on from piece to piece, so valueLength is right for a value split between
    // them.
    textPos_ += size;
}

void Parser::Decide(Encoding encoding, std::size_t bomLength)
{
    decided_ = true;
    encoding_ = encoding;
    // The first line starts after the mark, which belongs to no line.
    pos_ = lineStart_ = textEnd_ = bomLength;
    sink_.OnTextStart(encoding, bomLength);
}

void Parser::Emit(std::uint32_t codePoint, std::uint64_t at)
{
    const std::size_t before = text_.size();
    utf8::Append(text_, codePoint);
    // Each UTF-8 byte gets the file offset where its character starts.
    map_.insert(map_.end(), text_.size() - before, at);
}

// Turns UTF-16 into UTF-8 for Run. Half a unit, or a high surrogate whose partner has not come,
// waits in members for the next piece. Straight after a two byte mark, E9 00 0A 00 in Utf16Le
// gives the text C3 A9 0A and the map 2, 2, 4, 6.
void Parser::FeedUtf16(const unsigned char* data, std::size_t size)
{
    text_.clear();
    map_.clear();
    for (std::size_t k = 0; k < size; ++k) {
        const std::uint64_t at = pos_ + k;
        if (!haveHalf_) {
            half_ = data[k];
            halfAt_ = at;
            haveHalf_ = true;
            continue;
        }
        haveHalf_ = false;
        std::uint32_t unit = encoding_ == Encoding::Utf16Le ? (half_ | (std::uint32_t(data[k]) << 8))
                                                            : ((std::uint32_t(half_) << 8) | data[k]);
        if (haveHigh_) {
            haveHigh_ = false;
            // D83D and DE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600, placed where the first of the
            // two units began.
            if (unit >= 0xDC00 && unit <= 0xDFFF) {
                Emit(0x10000 + ((high_ - 0xD800) << 10) + (unit - 0xDC00), highAt_);
                continue;
            }
            // The high surrogate had no partner; the unit just read still has to be handled below.
            Emit(kReplacement, highAt_);
        }
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            haveHigh_ = true;
            high_ = unit;
            highAt_ = halfAt_;
            continue;
        }
        if (unit >= 0xDC00 && unit <= 0xDFFF)
            unit = kReplacement;
        Emit(unit, halfAt_);
    }
    pos_ += size;
    // The text stops before whatever is still waiting, and the earlier of the two comes first
    // here.
    textEnd_ = haveHigh_ ? highAt_ : haveHalf_ ? halfAt_ : pos_;
    map_.push_back(textEnd_);
    Run(text_.data(), text_.size(), 0, map_.data());
}

bool Parser::Feed(const char* data, std::size_t size)
{
    if (stopped_)
        return false;
    if (!decided_) {
        // A byte order mark may come in pieces: the first bytes wait until
        // it is known whether they are one.
        std::size_t used = 0;
        while (!decided_ && used < size) {
            head_ += data[used++];
            const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(head_[k]); };
            const std::size_t n = head_.size();
            if (byte(0) == 0xEF) {
                // A file that starts EF BB 41 has no mark, and all three bytes are text.
                if (n >= 2 && byte(1) != 0xBB)
                    Decide(Encoding::Bytes, 0);
                else if (n == 3)
                    Decide(Encoding::Bytes, byte(2) == 0xBF ? 3 : 0);
            } else if (byte(0) == 0xFF || byte(0) == 0xFE) {
                if (n == 2) {
                    const bool mark = byte(1) == (byte(0) == 0xFF ? 0xFE : 0xFF);
                    Decide(!mark             ? Encoding::Bytes
                           : byte(0) == 0xFF ? Encoding::Utf16Le
                                             : Encoding::Utf16Be,
                           mark ? 2 : 0);
                }
            } else {
                Decide(Encoding::Bytes, 0);
            }
        }
        if (!decided_)
            return true;
        // pos_ is now the mark's length, so this leaves just the held bytes that are text.
        // decided_ is set, so the inner call does not come through here again.
        const std::string head = head_.substr(static_cast<std::size_t>(pos_));
        if (!Feed(head.data(), head.size()))
            return false;
        data += used;
        size -= used;
    }
    if (encoding_ == Encoding::Bytes) {
        Run(data, size, pos_, nullptr);
        pos_ += size;
        textEnd_ = pos_;
    } else {
        FeedUtf16(reinterpret_cast<const unsigned char*>(data), size);
    }
    return !stopped_;
}

void Parser::Finish()
{
    // The file ended before its first bytes could settle the encoding, as with a lone EF or no
    // bytes at all; what was held is text.
    if (!decided_) {
        Decide(Encoding::Bytes, 0);
        const std::string head = std::move(head_);
        Feed(head.data(), head.size());
    }
    if (stopped_)
        return;
    if (haveHigh_) {
        // A character cut short by the end of the file. A last odd byte is
        // no character at all: it stays outside every line.
        text_.clear();
        map_.clear();
        Emit(kReplacement, highAt_);
        haveHigh_ = false;
        textEnd_ = haveHalf_ ? halfAt_ : pos_;
        map_.push_back(textEnd_);
        Run(text_.data(), text_.size(), 0, map_.data());
        if (stopped_)
            return;
    }
    // After a final LF textEnd_ equals lineStart_, so no empty line is reported behind it. A CR
    // still waiting can no longer be joined by an LF and ends its line alone.
    if (pendingCr_) {
        pendingCr_ = false;
        EndLine(crAt_, crEnd_, LineEnd::Cr);
    } else if (textEnd_ > lineStart_) {
        EndLine(textEnd_, textEnd_, LineEnd::None);
    }
}

} // namespace win32::profile
