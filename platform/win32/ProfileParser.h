#pragma once
// Line syntax of INI files, shared by the reading and the writing side so that
// both agree on what is a section, a key and a value.
//
// The parser is fed the file in pieces and keeps only the current line's name;
// the first bytes of a value go, when asked for, straight into the caller's
// room: a huge or binary file costs no more memory than the caller gives.
//
// A file that starts with a UTF-16 byte order mark is read as UTF-16: sinks
// see its names and values as UTF-8, and its offsets as offsets in the file.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace win32::profile {

// Blanks around names and values: C's white space, but for CR and LF, which
// end a line.
inline bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; }

std::string_view TrimBlanks(std::string_view text);
std::string_view TrimTrailingBlanks(std::string_view text);
bool SameName(std::string_view a, std::string_view b); // ASCII case-insensitive

// Longer names are never matched nor listed; the writer refuses them.
constexpr std::size_t kMaxNameLength = 65536;

enum class Encoding {
    Bytes,
    Utf16Le,
    Utf16Be
};

// UTF-8 with each byte of an invalid sequence replaced by U+FFFD: how UTF-8
// text comes back from a UTF-16 file.
std::string ValidUtf8(std::string_view text);
// The text (UTF-8, invalid sequences as U+FFFD) as UTF-16 bytes.
std::string EncodeUtf16(std::string_view text, Encoding encoding);

enum class LineKind {
    Other,
    Section,
    Key
};
enum class LineEnd {
    None,
    Lf,
    CrLf,
    Cr
};

struct Line {
    LineKind kind = LineKind::Other;
    std::uint64_t start = 0;      // offset of the first byte
    std::uint64_t contentEnd = 0; // offset where the line ending begins
    std::uint64_t end = 0;        // offset just past the line ending
    LineEnd ending = LineEnd::None;
    // Section and Key: without surrounding blanks, and up to a NUL if the
    // name holds one. A key's name may be empty (a line "=v").
    std::string name;
    bool nameTooLong = false;
    // Other: the line has text, which is neither blanks only nor cut to
    // nothing by a NUL at its start (a line without '=', or a '[' without
    // ']'). Win32 keeps such a line among a section's entries, where it
    // parts two keys named "".
    bool holdsText = false;
    // Key: it follows a section header on the same line ("[s] k=v"), and
    // starts at `start`; that line was reported just before as the section.
    // Taking the key out leaves the header and the line's ending.
    bool afterHeader = false;
    // Key: the value without surrounding blanks, and up to a NUL if it holds
    // one, is [valueStart, valueEnd) of the file. An empty value has
    // valueStart == valueEnd, where a new value would go.
    std::uint64_t valueStart = 0;
    std::uint64_t valueEnd = 0;
    std::uint64_t valueLength = 0; // in bytes as the sink sees them (UTF-8 for UTF-16 files)
    char valueFirst = 0;
    char valueLast = 0;
    // How many of the value's bytes went to the sink's room: the value after
    // its first byte when that is a quote (" or '), else from its first byte.
    std::uint64_t captured = 0;
};

// Where the parser copies a value's bytes; at most `size` of them.
struct ValueRoom {
    char* data = nullptr;
    std::uint64_t size = 0;
};

// A key as soon as its '=' is read, before its value.
struct KeyStart {
    const std::string& name;
    bool nameTooLong = false;
    // A ']' later on the line may still unmake the key: a line that starts
    // with '[' becomes a section header, and a key after a header becomes
    // part of that header's name. Its value's bytes must not count for
    // anything until the key is reported.
    bool provisional = false;
    // A key after a header on the same line belongs to that header's
    // section, named here as it stands; null for other keys.
    const std::string* section = nullptr;
    bool sectionTooLong = false;
    // Offset in the file just past the key's '=': its value's bytes, if
    // any, are after it.
    std::uint64_t valueAt = 0;
};

class LineSink {
public:
    virtual ~LineSink() = default;
    // Once it is known how the file is written, before any line; content
    // starts after the byte order mark.
    virtual void OnTextStart(Encoding /*encoding*/, std::uint64_t /*contentStart*/) {}
    // Asked on every key as soon as its name is known. The room must stay
    // valid until that key's line has been reported.
    virtual ValueRoom RoomForValue(const KeyStart& /*key*/) { return {}; }
    // Returns false to stop the parse.
    virtual bool OnLine(const Line& line) = 0;
};

class Parser {
public:
    explicit Parser(LineSink& sink) : sink_(sink) {}

    // Returns false once the sink has stopped the parse.
    bool Feed(const char* data, std::size_t size);
    // Reports a last line that has no line ending.
    void Finish();

private:
    enum class State {
        LineStart,
        KeyName,
        Void,         // the line's text is empty as a C string: nothing
        Bracket,      // after '[': a header once a ']' shows, else a key name
        BracketLead,  // a provisional key's value, before its first non-blank
        BracketValue, // a provisional key's value
        Header,       // a header, after a ']', before any text after it
        TailName,     // text after a header's ']': a key name until '='
        TailVoid,     // text after a header's ']' that starts with a NUL
        ValueLead,
        Value,
        Skip
    };

    void Decide(Encoding encoding, std::size_t bomLength);
    void FeedUtf16(const unsigned char* data, std::size_t size);
    void Emit(std::uint32_t codePoint, std::uint64_t at);
    void Run(const char* text, std::size_t size, std::uint64_t base, const std::uint64_t* map);
    void EndLine(std::uint64_t contentEnd, std::uint64_t end, LineEnd ending);
    void StartKey(std::uint64_t valueAt, State next);
    void ExtendHeader();
    void DropKey();
    void StartValue(char c, std::uint64_t at, std::uint64_t next, std::uint64_t textAt);
    void Capture(const char* bytes, std::size_t count);
    void HoldBlanks(const char* bytes, std::size_t count);

    LineSink& sink_;
    State state_ = State::LineStart;
    Line line_;

    // Names as they are read. In a '[' line both the section name and the
    // key name grow until the line shows which it is.
    struct Name {
        std::string text;
        std::string pendingBlanks; // kept only if more name follows
        bool pendingOverflow = false;
        bool tooLong = false;
        void Add(char c);
        void Clear();
    };
    Name keyName_;
    Name sectionName_;
    std::size_t sectionNameEnd_ = 0; // at the last ']'
    bool cut_ = false;               // a NUL ended the line's text: no more name
    bool valueCut_ = false;          // and, after the '=', the value's
    // Text after a header's last ']' is read as a line of its own: a key of
    // that section when it holds '='.
    bool tail_ = false;        // the key being read is such a text's
    bool tailNameCut_ = false; // a NUL ended that key's name
    std::uint64_t tailStart_ = 0;
    std::string headerName_; // the header's name when the key started

    ValueRoom room_;
    std::string heldBlanks_; // blanks inside a value, copied if more value follows
    std::uint64_t emptyValueAt_ = 0;
    std::uint64_t textValueStart_ = 0;
    std::uint64_t textValueEnd_ = 0;

    bool pendingCr_ = false; // a CR ended the line; a LF may follow it
    std::uint64_t crAt_ = 0;
    std::uint64_t crEnd_ = 0;

    std::uint64_t pos_ = 0;     // file bytes fed so far
    std::uint64_t textPos_ = 0; // text bytes run so far
    std::uint64_t lineStart_ = 0;
    std::uint64_t textEnd_ = 0; // file offset after the last whole character run
    bool stopped_ = false;

    // Before the encoding is known: the first bytes, which may be a byte
    // order mark.
    bool decided_ = false;
    std::string head_;
    Encoding encoding_ = Encoding::Bytes;

    // UTF-16: a byte and a high surrogate waiting for the rest of their
    // character, and a piece converted to UTF-8 with each byte's offset.
    bool haveHalf_ = false;
    unsigned char half_ = 0;
    std::uint64_t halfAt_ = 0;
    bool haveHigh_ = false;
    std::uint32_t high_ = 0;
    std::uint64_t highAt_ = 0;
    std::string text_;
    std::vector<std::uint64_t> map_;
};

} // namespace win32::profile
