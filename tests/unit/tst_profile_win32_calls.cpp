// Sequences of profile calls on files of every shape, each call with the
// result Win32's profile functions give for it: the cases in which this
// project once differed from Win32. A call that differs on purpose names the
// deviation (documented in windows.h) and gives this project's result.

#include "IniTestSupport.h"
#include "windows.h"

#include <optional>

namespace {

using namespace std::string_literals;
using testsupport::TempFolder;

// Tells the test loop which of two expected results holds for a read: with None it compares with
// Win32's result, with another value with the one stored in ours. For a write only the refused
// flag counts, and the enumerator there names the reason for the reader. Each enumerator below
// None is a difference kept on purpose, so a new mismatch is not to be silenced by adding one
// unless the behaviour is meant to stay.
enum class Deviation {
    // The default of a Call, so that a plain Read or Write expects exactly what Win32 does.
    None,
    // '=' in a key given a value is refused: it would move the value's start.
    EqualsInKeyRefused,
    // A write keeps every other byte, an empty header "[]" too; Win32 writes
    // the file anew without it, and so moves the keys after it into the
    // section before it.
    EmptyHeaderKept,
    // A file with a UTF-8 byte order mark is read as bytes; Win32 decodes it
    // and compares the caller's names in its ANSI code page.
    Utf8MarkReadAsBytes
};

// One step of a case, either a read or a write, with its arguments and the result expected of it.
// Tables build it with Read and Write, and wrap it in Deviates or Refused where the results part.
// The names and text are bare pointers that the Call does not own, so what they point to must
// outlive the run of the tests: string literals, or the constants at namespace scope.
struct Call {
    bool read = true;
    const char* section = nullptr;
    // Null in a read asks for the names of the section's keys instead of a value. Null in a write
    // removes the whole section, as Write("Main", nullptr, nullptr) does, while a null text with a
    // key removes that key alone.
    const char* key = nullptr;
    const char* text = nullptr; // the default read, or the value written
    // Counts the final NUL, so a read of a single value copies at most size - 1 bytes: with 1
    // nothing but the NUL fits and the result is empty, with 2 a value that starts with \xe9 comes
    // back as that one byte.
    DWORD size = 0;
    // A list of names must be written with the s suffix: "k 2\0"s has four bytes, the name and its
    // NUL, whereas the plain literal would be cut at the first NUL when it is turned into a
    // string.
    std::string copied; // what a read copies, NULs between names included, without its final NUL
    Deviation deviation = Deviation::None;
    // An empty string here is a real expectation and not a sign that nothing was set, since the
    // loop goes by the deviation and not by whether this is empty.
    std::string ours;     // what this project copies instead, or
    // Looked at for writes only; when set, the call must return FALSE with
    // ERROR_INVALID_PARAMETER.
    bool refused = false; // that it refuses the write
};

// The expected bytes are those the file gives at this point of the sequence, after the writes
// before it. A fallback is not always copied as it stands: with a key, " d " loses its trailing
// blank and gives " d", and "\"q\"" loses its quotes and gives q. When the names of a missing
// section are asked for, " d " comes back whole.
Call Read(const char* section, const char* key, const char* fallback, DWORD size, std::string copied)
{
    Call call;
    call.section = section;
    call.key = key;
    call.text = fallback;
    call.size = size;
    call.copied = std::move(copied);
    return call;
}

// Expects success, also where there is nothing to remove: deleting the section "a b" when there is
// no file at all must still return TRUE. Size and copied keep their defaults, because a write is
// checked by its return value alone and its effect on the file shows only in later reads.
Call Write(const char* section, const char* key, const char* value)
{
    Call call;
    // Needed because a Call is a read by default; left out, the loop would pass the value as the
    // fallback of a read with a buffer size of 0.
    call.read = false;
    call.section = section;
    call.key = key;
    call.text = value;
    return call;
}

// Wraps a Read whose result differs here. The Call comes in by value and goes back changed, so
// Win32's own result stays in copied, where the table shows both side by side although only ours
// is compared. In Rand0107 Win32 gives the value of "a", whose line has moved into [main]; here
// "a" stays below "[]", so the fallback "\"q\"" is used and the result is q.
Call Deviates(Call call, Deviation deviation, std::string ours)
{
    call.deviation = deviation;
    call.ours = std::move(ours);
    return call;
}

// Meant for a Write. Around a Read it would set the deviation without a result of its own, and the
// loop would then expect an empty string. Only a key that is given a value is refused for its '=':
// Write(" Main ", "x=y", nullptr) removes a key and is expected to succeed, and reads may ask for
// "x=y" freely.
Call Refused(Call call, Deviation deviation)
{
    call.deviation = deviation;
    call.refused = true;
    return call;
}

// "000000000.000000010.000000020." and on, cut to n bytes: a long value
// whose every place can be told from the others.
std::string Counting(std::size_t n)
{
    // Each piece is ten bytes, nine digits and a dot, and its number is the offset at which it
    // starts. A value that is cut short, shifted or joined wrongly therefore shows where it went
    // wrong, which a run of one repeated letter would not.
    std::string text;
    char piece[16];
    for (int k = 0; text.size() < n; k += 10) {
        std::snprintf(piece, sizeof piece, "%09d.", k);
        text += piece;
    }
    // The loop stops only once the text has at least n bytes, so this cuts and never pads with
    // NULs. For 2048 the loop runs 205 times and makes 2050 bytes; the last piece, "000002040.",
    // is cut to "00000204". For n = 0 the loop does not run and the text is empty.
    text.resize(n);
    return text;
}

// A named constant and not a temporary, because Write keeps only the pointer from c_str(), which
// would dangle by the time the test runs. File contents can call Counting directly, since they are
// copied into a string that the case owns.
const std::string kCounted2048 = Counting(2048);
// One byte longer than the constant above and otherwise the same: it ends in "000002040" where the
// other ends in "00000204".
const std::string kCounted2049 = Counting(2049);

// A starting file and the calls made on it in order. The calls share that one file, so removing,
// adding or moving a write can change what the later reads must give.
struct CallsCase {
    // Becomes the last part of the test's name, so it must be unique among the cases and hold only
    // letters, digits and underscores, as GoogleTest requires.
    const char* name;
    // An empty string is not the same as none: Rand0047 starts from an existing file of no bytes,
    // Rand0254 from a path where nothing exists. In the contents some literals are split after a
    // hex escape, as in "\xc3\x84" "a;b;", since the escape would otherwise take the following a
    // as one more hex digit.
    std::optional<std::string> file; // none: there is no file
    // Rand0294 shows how the order counts. At first "MAIN" means the first [Main], which has no
    // FolderList. Writing a null key removes that section only, so the next read of "MAIN" finds
    // the second one and gives its value with the leading blank off.
    std::vector<Call> calls;

    // GoogleTest finds this when it prints the parameter, and so names the case instead of dumping
    // the bytes of the object.
    friend void PrintTo(const CallsCase& c, std::ostream* os) { *os << c.name; }
};

class Win32CallsTest : public ::testing::TestWithParam<CallsCase> {
protected:
    // A member of the fixture, which GoogleTest builds anew for each case, so the folder is made
    // again for every case and not for every call.
    TempFolder dir;
};

// Plays the calls of a case one after the other against the same file. The checks do not stop the
// loop, so a first wrong write can make later reads fail as well: look at the earliest failing
// call first.
TEST_P(Win32CallsTest, EachCallGivesWhatWin32Gives)
{
    const CallsCase& c = GetParam();
    // A path with its folder, because a bare file name would be looked up in the Windows
    // directory.
    const std::string path = dir / "test.ini";
    if (c.file)
        initest::WriteBytes(path, *c.file);
    for (std::size_t i = 0; i < c.calls.size(); ++i) {
        const Call& call = c.calls[i];
        // Counts from 1, so "call 4" in a failure is the fourth entry of the case's list.
        SCOPED_TRACE("call " + std::to_string(i + 1));
        if (!call.read) {
            // Puts a known value in place of whatever an earlier call left, so that
            // ERROR_INVALID_PARAMETER seen after a refused write must have been set by that write.
            // After a successful write the last error is not checked.
            SetLastError(12345);
            const BOOL ok = WritePrivateProfileStringA(call.section, call.key, call.text, path.c_str());
            EXPECT_EQ(ok, call.refused ? FALSE : TRUE);
            if (call.refused) {
                EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
            }
            // A write fills no buffer, so the checks below are for reads only.
            continue;
        }
        const std::string& copied = call.deviation == Deviation::None ? call.copied : call.ours;
        // Eight bytes more than the function is told of, all '#', so that a write beyond the
        // stated size can be seen. For a size of 5 the buffer has 13 bytes and those from 5 to 12
        // must still be '#' afterwards.
        std::string buffer(call.size + 8, '#');
        const DWORD n
            = GetPrivateProfileStringA(call.section, call.key, call.text, buffer.data(), call.size, path.c_str());
        // The return value counts the bytes copied without the final NUL, though with the NULs
        // between names: the list "k 2\0" gives 4.
        EXPECT_EQ(n, copied.size());
        // Takes one byte more than the expected text, to see that the NUL follows it directly. For
        // "def" in a buffer of 5 the first four bytes are compared; the fifth is left unchecked,
        // as it may hold anything.
        EXPECT_EQ(initest::Printable(buffer.substr(0, copied.size() + 1)), initest::Printable(copied + '\0'));
        EXPECT_EQ(buffer.substr(call.size), std::string(8, '#')) << "written past the buffer";
    }
}

// BlankKeysValues fixes how blanks count. Those around a name are dropped, in the file and in the
// name asked for, so " k1 " finds k1; those inside it matter, so "k  9" and "k9" miss "k 9" and
// give the fallback. "k12 =" is a key with an empty value and gives "" and not the fallback. A
// line that starts with '=' has an empty name, and both "" and " " find the first such line, v14
// and not v15.
INSTANTIATE_TEST_SUITE_P(
    Profile, Win32CallsTest,
    ::testing::Values(
        CallsCase{"BlankKeysValues",
                  "[s]\r\n"
                  "k1=v1\r\n"
                  "k2 = v2\r\n"
                  "k3  =  v3  \r\n"
                  "\tk4\t=\tv4\t\r\n"
                  "  k5=v5\r\n"
                  "k6 =v6\r\n"
                  "k7= v7\r\n"
                  "k8=a  b\r\n"
                  "k 9=v9\r\n"
                  "  k10  =  a b  \r\n"
                  "k11=\t \tv11 \t \r\n"
                  "k12 =\r\n"
                  "k13=    \r\n"
                  " = v14\r\n"
                  "=v15\r\n",
                  {Read("s", "k1", "dflt", 2048, "v1"),
                   Read("s", "k2", "dflt", 2048, "v2"),
                   Read("s", "k3", "dflt", 2048, "v3"),
                   Read("s", "k4", "dflt", 2048, "v4"),
                   Read("s", "k5", "dflt", 2048, "v5"),
                   Read("s", "k6", "dflt", 2048, "v6"),
                   Read("s", "k7", "dflt", 2048, "v7"),
                   Read("s", "k8", "dflt", 2048, "a  b"),
                   Read("s", "k 9", "dflt", 2048, "v9"),
                   Read("s", "k  9", "dflt", 2048, "dflt"),
                   Read("s", "k9", "dflt", 2048, "dflt"),
                   Read("s", "k10", "dflt", 2048, "a b"),
                   Read("s", "k11", "dflt", 2048, "v11"),
                   Read("s", "k12", "dflt", 2048, ""),
                   Read("s", "k13", "dflt", 2048, ""),
                   Read("s", " k1 ", "dflt", 2048, "v1"),
                   Read("s", "k1 ", "dflt", 2048, "v1"),
                   Read("s", "\tk4", "dflt", 2048, "v4"),
                   Read("s", "", "dflt", 2048, "v14"),
                   Read("s", " ", "dflt", 2048, "v14"),
                   Read("s", nullptr, "", 500, "k1\0k2\0k3\0k4\0k5\0k6\0k7\0k8\0k 9\0k10\0k11\0k12\0k13\0\0"s)}},
        CallsCase{"Rand0023",
                  "a=\xe9\n",
                  {Read(" Main ", "KEY", "def", 2048, "def"), Write("Settings", "k 2", ""),
                   Read("a b", "a", "def", 5, "def"), Write("Main", "k 2", kCounted2048.c_str()),
                   Write("Main", nullptr, nullptr), Read("main", "\xe4\xb8\xad", "", 2048, ""),
                   Read("a b", " key ", "\"q\"", 1, ""), Read("main", "KEY", "def", 2048, "def"),
                   Read("\xd6\xd0", nullptr, " d ", 4096, " d "), Read("main", "x=y", " d ", 16, " d")}},
        CallsCase{"Rand0042",
                  "\xce\xc4=\r\n"
                  " [\xe8\xae\xbe\xe7\xbd\xae]\r\n"
                  "k1=  \xe4\xb8\xad\xe6\x96\x87\xc3\x96\xc3\x90\xc3\x8e\xc3\x84 0\r\n"
                  " [Main] \r\n"
                  " key =\\#\xd6\xd0\xce\xc4v\x80\r\n"
                  "\xe4\xb8\xad=\"value''\r\n"
                  " key =\r\n"
                  "\tk1\t=\x80\r\n"
                  " [a b]\r\n"
                  "=v\r\n",
                  {Write("\xd6\xd0", "KEY", nullptr), Write("a b", " key ", nullptr),
                   Read("\xd6\xd0", nullptr, " d ", 2048, " d "), Read("\xd6\xd0", "k 2", "\"q\"", 2048, "q"),
                   Write(" Main ", "k 2", ""), Write("Main", nullptr, nullptr)}},
        CallsCase{"Rand0047",
                  ""s,
                  {Read(" Main ", "a", "def", 2048, "def"), Read("a b", "a", "\"q\"", 2048, "q"),
                   Read("\xd6\xd0", nullptr, " d ", 2048, " d ")}},
        CallsCase{"Rand0053",
                  "[Dudezadez]\n"
                  "\tkey\t=\\0 \xd6\xd0\xce\xc4\n"
                  "  k = v  \n"
                  " k 2 ="s
                      + Counting(2049) + "\n",
                  {Read("Dudezadez", "x=y", "\"q\"", 2, ""), Write("\xd6\xd0", "\xce\xc4", nullptr),
                   Write(" Main ", "KEY", nullptr), Read("\xd6\xd0", nullptr, " d ", 2048, " d "),
                   Write("MAIN", "k 2", "#c\t\xe9")}},
        CallsCase{"Rand0060",
                  "[ Main ] \r\n"
                  "k 2=\x80\r\n"
                  " [Dudezadez] \r\n",
                  {Read("\xe8\xae\xbe\xe7\xbd\xae", "FolderList", "", 2, ""), Read("x", "x=y", "", 2048, ""),
                   Read("Main", " key ", "\"q\"", 4096, "q"), Read("\xe8\xae\xbe\xe7\xbd\xae", "KEY", "def", 1, ""),
                   Write(" Main ", nullptr, nullptr), Read("Main", nullptr, " d ", 2048, "k 2\0"s)}},
        CallsCase{"Rand0088",
                  ""s,
                  {Read("Main", nullptr, " d ", 4096, " d "), Read("a b", nullptr, "\"q\"", 2, ""),
                   Read("main", "\xce\xc4", "", 2048, ""), Read("main", "k1", "def", 5, "def"),
                   Read("\xd6\xd0", "\xe4\xb8\xad", " d ", 16, " d"), Read(" Main ", nullptr, "def", 1, ""),
                   Read("Main", "k 2", "def", 4096, "def"), Write("Settings", nullptr, nullptr)}},
        CallsCase{"Rand0106",
                  "\xef\xbb\xbf [ Main ] \r\n"
                  "x=y=;cv\r\n"
                  "[\r\n"
                  "x=y=a;b;\r\n"
                  " key =\x80;x y=\xd6\xd0\xce\xc4\r\n"
                  " k 2 =\tvalue\t\"\"\r\n"
                  "[\xe8\xae\xbe\xe7\xbd\xae] \r\n"
                  "\xe4\xb8\xad=\xc3\xa9x y\"\r\n"
                  "a=\x80\r\n"
                  "KEY="s
                      + Counting(2048)
                      + "\r\n"
                        "\tk1\t=   \r\n"
                        "[Main]\r\n"
                        " FolderList = ;'\r\n"
                        "KEY= #c[]value \r\n"
                        " [ Main ] \r\n"
                        "\xce\xc4=  '']\r\n"
                        "\xce\xc4= value\\C:\\dir]0\r\n"
                        " key =\r\n"
                        "k 2=  \xe4\xb8\xad\xe6\x96\x87=vx y\r\n"
                        "KEY=0[;\"\"\r\n",
                  {Read("x", "folderList", "def", 2048, "def"), Read("x", "\xce\xc4", "def", 4096, "def"),
                   Read("x", nullptr, " d ", 5, " d "), Write(" Main ", "FolderList", "]0"),
                   Write("Dudezadez", nullptr, nullptr), Read("Dudezadez", "x=y", "", 1, ""),
                   Read("Settings", "x=y", " d ", 2048, " d"), Write("Dudezadez", "KEY", "[\xe9")}},
        CallsCase{"Rand0107",
                  "[main]  \r\n"
                  "\xce\xc4=vvalue#\r\n"
                  "[\r\n"
                  "[]\r\n"
                  " a =  ''\x80\t=;\r\n"
                  " \xce\xc4 =0]\"\"v\r\n"
                  " [MAIN]  \r\n",
                  {Write("main", "KEY", "#c]C:\\dir"), Read("x", "FolderList", "def", 4096, "def"),
                   Write("Dudezadez", "KEY", "\x80]0x y]"), Read("MAIN", "KEY", "def", 2, "#"),
                   Write("main", "FolderList", nullptr), Read("x", "k 2", " d ", 2048, " d"),
                   Deviates(Read("main", "a", "\"q\"", 2048, "''\x80\t=;"), Deviation::EmptyHeaderKept, "q")}},
        CallsCase{"Rand0108",
                  "[ Main ]\t\r\n"
                  "FolderList=  #c\r\n"
                  "\tKEY\t=;c [\r\n"
                  "k 2=   \x80\\''\r\n"
                  "[x]\r\n"
                  " a =  \"\"\r\n"
                  "key=\r\n"
                  " [\xd6\xd0] \r\n"
                  " key =;c\xe9\t''\r\n"
                  "KEY= [\x80\xe9\r\n"
                  " [Dudezadez] \r\n"
                  "a= \t\\0#\r\n"
                  "  k = v  \r\n"
                  " k1 =#c''a;b;\"\"\r\n"
                  "\t\xe4\xb8\xad\t=  =\xe4\xb8\xad\xe6\x96\x87\r\n",
                  {Read("Dudezadez", "folderList", "\"q\"", 2048, "q"), Read("x", nullptr, " d ", 2, " "),
                   Read("x", " key ", "\"q\"", 4096, ""), Write("a b", " key ", kCounted2049.c_str()),
                   Read("\xe8\xae\xbe\xe7\xbd\xae", "k1", " d ", 1, ""), Read("MAIN", "x=y", " d ", 4096, " d"),
                   Read(" Main ", "FolderList", "", 5, "#c")}},
        CallsCase{"Rand0122",
                  "[Main]\t\r\n"
                  "  key  = '';c0]\r\n"
                  "[]\r\n"
                  "[ Main ]  \r\n"
                  "\xce\xc4=  "s
                      + Counting(2049)
                      + "\r\n"
                        "k1=  \r\n"
                        " key = 0''\r\n"
                        "\t\xe4\xb8\xad\t==\\\xc3\xa9\xc2\x80"
                        "a;b;\r\n"
                        "[Settings] \r\n"
                        "\xe4\xb8\xad=\r\n"
                        " key =\t\r\n"
                        "\tk1\t='\r\n"
                        "]\r\n"
                        "\r\n",
                  {Read("\xd6\xd0", "key", "", 4096, ""), Read(" Main ", nullptr, " d ", 16, " d "),
                   Read("MAIN", "a", "\"q\"", 2, ""), Read("Settings", nullptr, "\"q\"", 1, "")}},
        CallsCase{"Rand0148",
                  ""s,
                  {Write("\xd6\xd0", "\xe4\xb8\xad", "\tC:\\dir\xe9"), Read("x", "FolderList", "\"q\"", 2048, "q"),
                   Read("a b", nullptr, " d ", 16, " d "), Read("Settings", "a", "\"q\"", 2048, "q"),
                   Write("main", "a", nullptr)}},
        CallsCase{"Rand0177",
                  " [Settings] \r"
                  "\ta\t==\"[\xe4\xb8\xad\xe6\x96\x87v\n",
                  {Write("MAIN", "folderList", nullptr), Write("\xd6\xd0", "\xe4\xb8\xad", ";c'vvalue  "),
                   Read(" Main ", nullptr, " d ", 16, " d "), Write("Main", "key", "][\xd6\xd0\xce\xc4''\""),
                   Write("Dudezadez", "key", ""), Write("Dudezadez", "\xce\xc4", "a;b;'"),
                   Write("\xd6\xd0", "\xce\xc4", "=#\x80")}},
        CallsCase{"Rand0186",
                  "[MAIN]\t\r\n"
                  "\t key \t=  \xd6\xd0\xce\xc4'\x80\"  \r\n"
                  " k 2 =\r\n"
                  "folderList=#c;\xd6\xd0\xce\xc4;c\r\n"
                  " k 2 =  \r\n"
                  " key =\r\n",
                  {Read("Main", "folderList", "", 2048, "#c;\xd6\xd0\xce\xc4;c"), Write("x", "key", ""),
                   Write("a b", "folderList", ";"), Read(" Main ", nullptr, " d ", 2048, " d "),
                   Write("main", "k 2", "]"), Write("Dudezadez", "a", "[")}},
        CallsCase{"Rand0215",
                  "[main] \r\n"
                  "[]\r\n"
                  "\tFolderList\t=  \r\n"
                  "folderList= x yx y;ca;b;\r\n"
                  " KEY ="s
                      + Counting(2049)
                      + "\r\n"
                        "\t key \t= [\t#c;0\r\n"
                        "[ Main ]  \r\n"
                        " x=y ="
                      + Counting(2048)
                      + "\r\n"
                        "\tKEY\t=\"#\\'\xe4\xb8\xad\xe6\x96\x87\r\n"
                        "]\r\n"
                        "\t\xce\xc4\t=x y=\r\n",
                  {Read("Main", "a", " d ", 4096, " d"), Read("main", "k1", " d ", 2048, " d"),
                   Write("MAIN", "FolderList", "]"), Write("Settings", nullptr, nullptr),
                   Deviates(Read("Main", "KEY", "", 5, "0000"), Deviation::EmptyHeaderKept, ""),
                   Refused(Write("Settings", "x=y", ""), Deviation::EqualsInKeyRefused)}},
        CallsCase{"Rand0222",
                  " [ Main ]  \r\n"
                  "\xce\xc4=  \"\"\r"
                  "[]\r"
                  " k 2 =]\r\n"
                  " k1 = =#c\t\r",
                  {Read(" Main ", "folderList", "\"q\"", 2048, "q"), Read("x", "k 2", " d ", 1, ""),
                   Write("Main", "k 2", "'''[;ca;b;"),
                   Deviates(Read(" Main ", "k1", " d ", 2, "="), Deviation::EmptyHeaderKept, " "),
                   Read("Dudezadez", "k1", "", 4096, ""), Write("x", "k1", "value\t\\")}},
        CallsCase{"Rand0223",
                  "\xef\xbb\xbf[Dudezadez]\t\n"
                  "folderList=##c\x80\n"
                  "; comment\n"
                  " [a b]\n"
                  "\t\xe4\xb8\xad\t=\xc3\xa9;c'#\n"
                  "[Dudezadez]\t\n"
                  " [\xe8\xae\xbe\xe7\xbd\xae]\t\n"
                  "\xce\xc4=   value=\n"
                  "\tfolderList\t= \n"
                  "x=y==\n"
                  "folderList=  \n",
                  {Write("\xe8\xae\xbe\xe7\xbd\xae", "\xe4\xb8\xad", nullptr), Write("\xd6\xd0", "\xe4\xb8\xad", ""),
                   Deviates(Read("\xe8\xae\xbe\xe7\xbd\xae", "FolderList", " d ", 2048, " d"),
                            Deviation::Utf8MarkReadAsBytes, "")}},
        CallsCase{"Rand0232",
                  "\xef\xbb\xbf [x]\t\r\n"
                  "\ta\t= value#c\r\n"
                  "\xe4\xb8\xad= \r\n"
                  " k1 = v\"\xe9\xd6\xd0\xce\xc4#c\r\n"
                  "x=y=C:\\dir\"\"\xe4\xb8\xad\xe6\x96\x87\r\n"
                  "\tk 2\t=\r\n"
                  "[\xd6\xd0]\t\r\n"
                  "\tk1\t=  #''=\r\n",
                  {Write(" Main ", nullptr, nullptr), Read("Main", "folderList", "def", 1, ""),
                   Read("\xd6\xd0", "x=y", "\"q\"", 2, ""),
                   Deviates(Read("\xd6\xd0", "k1", "\"q\"", 2048, "q"), Deviation::Utf8MarkReadAsBytes, "#''="),
                   Write("\xd6\xd0", "k1", "\xd6\xd0\xce\xc4=x y")}},
        CallsCase{"Rand0240",
                  "x=y=\r\n"
                  " [\xe8\xae\xbe\xe7\xbd\xae]\r\n"
                  "a=v''\r\n"
                  "[ Main ]\r\n"
                  "no equals\r\n"
                  "a=  a;b;vvaluevalue''\r\n"
                  "\tFolderList\t=\xc3\x96\xc3\x90\xc3\x8e\xc3\x84"
                  "a;b;\xe4\xb8\xad\xe6\x96\x87[\r\n"
                  "\xe4\xb8\xad=  [\\\\'\r\n"
                  "[\xe8\xae\xbe\xe7\xbd\xae]\r\n"
                  " k 2 =  ' ]value\"\"\r\n"
                  "x=y= '' C:\\dir\r\n"
                  " [ Main ]\r\n"
                  " KEY = v[\r\n"
                  "\tx=y\t=  \xe9''\xe9x y\r\n"
                  "\ta\t=''\"\"\r\n"
                  "a=\r\n"
                  "\tk 2\t= '   a;b;\r\n",
                  {Write("Main", "\xce\xc4", "\\"), Read("\xd6\xd0", nullptr, "\"q\"", 16, "q"),
                   Read("Settings", nullptr, " d ", 4096, " d ")}},
        CallsCase{
            "Rand0254", std::nullopt, {Read("main", nullptr, " d ", 2048, " d "), Write("a b", nullptr, nullptr)}},
        CallsCase{"Rand0265",
                  " [Settings]\t\n"
                  "k1='#v\r"
                  "\xe4\xb8\xad=C:\\dir\t[\r",
                  {Read("a b", nullptr, " d ", 16, " d "), Write(" Main ", "x=y", nullptr),
                   Read("x", "x=y", "def", 16, "def"), Write("\xd6\xd0", nullptr, nullptr),
                   Read("main", "x=y", "", 5, "")}},
        CallsCase{"Rand0281",
                  " [main] \r\n"
                  "[\xe8\xae\xbe\xe7\xbd\xae] \r\n"
                  "\tx=y\t=]\r\n"
                  "\t\xe4\xb8\xad\t=  '\\;\"\"\r\n"
                  " \xce\xc4 =''''x y\r\n"
                  "\tk1\t= [x y[\"\xe9\r\n",
                  {Write("MAIN", "k1", "[C:\\dir"), Read("Settings", "k1", "\"q\"", 2048, "q"),
                   Write("\xd6\xd0", "key", ";c  "), Write("MAIN", "\xce\xc4", nullptr),
                   Read("Settings", "a", " d ", 4096, " d"), Write("MAIN", "FolderList", " \xe9#c"),
                   Read(" Main ", "k 2", "", 4096, ""), Read("Dudezadez", "\xe4\xb8\xad", "", 5, ""),
                   Read("MAIN", nullptr, " d ", 2, " ")}},
        CallsCase{"Rand0292",
                  "[x] \r\n"
                  "\tFolderList\t=C:\\dir\r\n"
                  "[\xe8\xae\xbe\xe7\xbd\xae] \r\n"
                  "  k = v  \r\n",
                  {Write("MAIN", "KEY", " ="), Write("Settings", "folderList", nullptr),
                   Read("Settings", nullptr, " d ", 2048, " d "), Write("\xd6\xd0", "k1", nullptr),
                   Read("a b", " key ", "", 2048, "")}},
        CallsCase{"Rand0294",
                  "[Main]\n"
                  "\t\n"
                  "k1=  \n"
                  "\tx=y\t= "s
                      + Counting(3000)
                      + "\n"
                        " [MAIN]\n"
                        "x=y=  \xe4\xb8\xad\xe6\x96\x87valuevalue[\n"
                        "\t\xe4\xb8\xad\t= \xc2\x80value\xc3\xa9;\n"
                        " key =C:\\dir;value  \n"
                        "k1= \x80value=\"\n"
                        "FolderList=[#c  \n"
                        " [ Main ]  \n"
                        " folderList =\\\n"
                        " \n"
                        "KEY=  value\n",
                  {Read("main", "FolderList", "", 2, ""), Read("main", "k1", "", 5, ""),
                   Write("MAIN", nullptr, nullptr), Read("Settings", "folderList", "\"q\"", 2048, "q"),
                   Read("MAIN", "\xe4\xb8\xad", " d ", 2048, "\xc2\x80value\xc3\xa9;"),
                   Refused(Write("\xd6\xd0", "x=y", ";C:\\dir\""), Deviation::EqualsInKeyRefused)}},
        CallsCase{"Rand0296",
                  " [x] \n"
                  "folderList='vC:\\dir\\\n"
                  "folderList=\"\"\n"
                  " folderList =\n"
                  "\t key \t= \xe9value';\x80\n"
                  " key =\xd6\xd0\xce\xc4value\"\"0\n"
                  " [Main]\t\n"
                  "x=y= #x y\"C:\\dir\n"
                  "\t key \t= #\n"
                  " k 2 =  \n"
                  " k1 =''a;b;\n"
                  " [ Main ]  \n"
                  "\tkey\t= \n"
                  " a = ==\n"
                  "\tk 2\t=  ''value\"\t\n"
                  "FolderList=  \t\t\n",
                  {Write("\xd6\xd0", "KEY", "=="),
                   Write("x", "a",
                         "\xd6\xd0\xce\xc4"
                         "0"),
                   Read("MAIN", "k 2", "", 2048, ""), Read("x", " key ", "\"q\"", 2, "\xe9"),
                   Write("\xd6\xd0", " key ", nullptr), Read("a b", nullptr, " d ", 5, " d "),
                   Write(" Main ", "a", ";;c")}}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
