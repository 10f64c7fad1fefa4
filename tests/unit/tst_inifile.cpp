// TIniFile over real files.

#include "IniFiles.h"
#include "IniTestSupport.h"

#include <type_traits>

namespace {

using initest::WindirTest;

// The application's default error handler catches Exception.
static_assert(std::is_base_of_v<Exception, EIniFileException>);

// Lengths on both sides of every power of two a growing buffer might stop at.
std::vector<std::size_t> LengthsAroundPowersOfTwo()
{
    std::vector<std::size_t> lengths{0, 1};
    for (std::size_t p = 1 << 8; p <= 1 << 21; p <<= 1) {
        for (std::size_t d : {p - 2, p - 1, p, p + 1})
            lengths.push_back(d);
    }
    lengths.push_back(3 << 20);
    return lengths;
}

class IniFileTest : public WindirTest {};

TEST_F(IniFileTest, ReadStringGivesTheWholeValue)
{
    TIniFile ini(dir / "long.ini");
    for (std::size_t length : LengthsAroundPowersOfTwo()) {
        std::string value(length, 'a');
        for (std::size_t i = 0; i < length; ++i)
            value[i] = char('a' + i % 23);
        if (length > 0)
            value.back() = ';'; // the end is where a cut would show
        ini.WriteString("s", "k", value);
        EXPECT_EQ(ini.ReadString("s", "k", "default"), value) << "length " << length;
    }
}

TEST_F(IniFileTest, ReadStringGivesTheDefaultWhenMissing)
{
    TIniFile ini(dir / "missing.ini");
    EXPECT_EQ(ini.ReadString("s", "k", "fallback"), "fallback");
    EXPECT_EQ(ini.ReadString("s", "k", ""), "");
    EXPECT_FALSE(initest::Exists(dir / "missing.ini"));
}

TEST_F(IniFileTest, FileNameIsKeptAsGiven)
{
    EXPECT_EQ(TIniFile("relative.ini").FileName(), "relative.ini");
    EXPECT_EQ(TIniFile(dir / "x.ini").FileName(), dir / "x.ini");
}

// Each way a write can fail raises the class library's own message with the
// file name, and leaves the file alone.
TEST_F(IniFileTest, FailedWriteRaisesUnableToWrite)
{
    const std::string good = dir / "good.ini";
    initest::WriteBytes(good, "[s]\nk=old\n");
    ASSERT_EQ(mkdir((dir / "folder.ini").c_str(), 0700), 0);

    struct Case {
        std::string file;
        std::string section, key, value;
    };
    const std::vector<Case> cases{
        {dir / "folder.ini", "s", "k", "v"},      {dir / "good.ini/x.ini", "s", "k", "v"},
        {good, "s", "k", "two\nlines"},           {good, "s", "k", std::string("nul\0inside", 10)},
        {good, "s", std::string("k\0j", 3), "v"},
    };
    for (const Case& c : cases) {
        TIniFile ini(c.file);
        try {
            ini.WriteString(c.section, c.key, c.value);
            ADD_FAILURE() << "no exception for " << c.file;
        } catch (const EIniFileException& e) {
            EXPECT_EQ(e.Message, "Unable to write to " + c.file);
            EXPECT_STREQ(e.what(), ("Unable to write to " + c.file).c_str());
        }
    }
    EXPECT_EQ(initest::ReadBytes(good), "[s]\nk=old\n");
    EXPECT_EQ(initest::FolderEntries(dir.Path()), (std::vector<std::string>{"folder.ini", "good.ini"}));
}

} // namespace
