#pragma once
// Line syntax of INI files, shared by the reading and the writing side so that
// both agree on what is a section, a key and a value.
//
// The parser is fed the file in pieces and keeps only the current line's name;
// the first bytes of a value go, when asked for, straight into the caller's
// room: a huge or binary file costs no more memory than the caller gives.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace win32::profile {

// CR counts as a blank so that a CRLF file and stray CRs never leak into names
// or values.
inline bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

std::string_view TrimBlanks(std::string_view text);
std::string_view TrimTrailingBlanks(std::string_view text);
bool SameName(std::string_view a, std::string_view b); // ASCII case-insensitive

// Longer names are never matched nor listed; the writer refuses them.
constexpr std::size_t kMaxNameLength = 65536;

enum class LineKind { Other, Section, Key };

struct Line {
    LineKind kind = LineKind::Other;
    std::uint64_t start = 0;      // offset of the first byte
    std::uint64_t contentEnd = 0; // offset where the line ending begins
    std::uint64_t end = 0;        // offset just past the line ending
    bool crlf = false;            // ended by "\r\n" rather than "\n"
    std::string name;             // Section and Key: without surrounding blanks
    bool nameTooLong = false;
    // Key: the value without surrounding blanks is [valueStart, valueEnd). An
    // empty value has valueStart == valueEnd, where a new value would go.
    std::uint64_t valueStart = 0;
    std::uint64_t valueEnd = 0;
    char valueFirst = 0;
    char valueLast = 0;
    std::uint64_t captured = 0; // how many of the value's first bytes went to the sink's room
};

// Where the parser copies a value's first bytes, blanks after the value
// included; at most `size` of them.
struct ValueRoom {
    char* data = nullptr;
    std::uint64_t size = 0;
};

class LineSink {
public:
    virtual ~LineSink() = default;
    // Asked on every key line as soon as its name is known. The room must
    // stay valid until that line has been reported.
    virtual ValueRoom RoomForValue(const std::string& /*name*/, bool /*nameTooLong*/) { return {}; }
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
    enum class State { LineStart, SectionName, KeyName, ValueLead, Value, Skip };

    void AddNameByte(char c);
    void EndLine(std::uint64_t at, bool newline, char before);
    void ReplayHeldBytes(std::uint64_t count);

    LineSink& sink_;
    State state_ = State::LineStart;
    Line line_;
    std::string pendingBlanks_; // blanks inside a name, kept only if more name follows
    bool pendingOverflow_ = false;
    ValueRoom room_;
    std::uint64_t emptyValueAt_ = 0;
    std::uint64_t pos_ = 0;
    std::uint64_t lineStart_ = 0;
    bool bomDecided_ = false;
    char lastByte_ = 0;
    bool stopped_ = false;
};

} // namespace win32::profile
