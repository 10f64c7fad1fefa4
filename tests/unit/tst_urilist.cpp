// Local file names out of URI lists and pasted text: exact bytes, local
// files only.

#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>

#include "UriList.h"

namespace {

struct UriCase {
    const char* uri;
    // Without a value when the URI names no local file.
    std::optional<std::string> path;
};

TEST(UriList, AFileUriGivesTheBytesItEncodes)
{
    // One byte is kept back from gethostname and the array starts zeroed, so the name is
    // terminated even if it was cut short.
    char host[HOST_NAME_MAX + 1] = {};
    ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
    // Must live as long as the cases, since UriCase stores only the pointer from c_str().
    const std::string ownHost = std::string("file://") + host + "/srv/x";
    // A trailing slash is dropped except for the root, '?' and '#' end the path, and a broken
    // escape such as "%2" or "%zz" stays as written. "%00" is refused, since a file name cannot
    // hold a zero byte. Of the hosts, none, localhost and this machine's own name count as local.
    const UriCase cases[] = {
        {"file:///home/ann/Documents", "/home/ann/Documents"},
        {"file:///home/ann/my%20docs/", "/home/ann/my docs"},
        {"FILE:///a%3Bb", "/a;b"},
        {"file:///caf%E9-%ff", std::string("/caf\xe9-\xff")},
        {"file:///%E5%A2%A8%E6%A1%90", "/墨桐"},
        {"file://localhost/srv", "/srv"},
        {ownHost.c_str(), "/srv/x"},
        {"file:/srv/short", "/srv/short"},
        {"file:///", "/"},
        {"file:///a%2", "/a%2"},
        {"file:///a%zz", "/a%zz"},
        {"file:///q?x=1#frag", "/q"},
        {"file:///nul%00byte", std::nullopt},
        {"file://elsewhere.example/srv", std::nullopt},
        {"file:relative/path", std::nullopt},
        {"http://example.com/a", std::nullopt},
        {"smb://server/share", std::nullopt},
        {"/plain/path", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LocalPathOfUri(c.uri), c.path) << c.uri;
}

TEST(UriList, AListKeepsItsOrderAndSkipsCommentsAndOtherSchemes)
{
    const std::string list = "# copied from a file manager\r\n"
                             "file:///b\r\n"
                             "http://example.com/x\r\n"
                             "\r\n"
                             "file:///a\r\n"
                             "file:///b\r\n"
                             "file:///last-without-line-break";
    // Repeats are kept: /b comes twice, in its places.
    EXPECT_EQ(LocalPathsOfUriList(list), (std::vector<std::string>{"/b", "/a", "/b", "/last-without-line-break"}));
    EXPECT_TRUE(LocalPathsOfUriList("").empty());
    EXPECT_TRUE(LocalPathsOfUriList("just some words\n").empty());
}

TEST(UriList, PastedTextGivesPathsAndFileUrisOnePerLine)
{
    const std::string text = "/srv/one\n  file:///srv/two%20x  \nnotes.txt\nhttps://example.com/\n/srv/three/\r\n";
    // Blanks around a line are trimmed and the trailing slash goes, so "/srv/three/" gives
    // "/srv/three". A relative name such as notes.txt is skipped, as is a web address.
    EXPECT_EQ(LocalPathsOfText(text), (std::vector<std::string>{"/srv/one", "/srv/two x", "/srv/three"}));
}

TEST(UriList, CopiedFilesOfAFileManagerGiveTheirPaths)
{
    // The first line must be "copy" or "cut", ended by LF or CRLF; only the lines after it are
    // files.
    EXPECT_EQ(LocalPathsOfCopiedFiles("copy\nfile:///srv/a%20b\nfile:///srv/c/"),
              (std::vector<std::string>{"/srv/a b", "/srv/c"}));
    EXPECT_EQ(LocalPathsOfCopiedFiles("cut\r\nfile:///srv/a\n"), std::vector<std::string>{"/srv/a"});
    // Without the action line it is not that list: a path on the first line
    // must not be taken for one.
    for (const char* list : {"file:///srv/a\nfile:///srv/b", "", "copy", "move\nfile:///srv/a"})
        EXPECT_TRUE(LocalPathsOfCopiedFiles(list).empty()) << list;
}

TEST(UriList, AFileUriOfAPathComesBackAsTheSameBytes)
{
    for (const std::string& path :
         {std::string("/srv/plain-name_1.0~"), std::string("/srv/a b#c?d%e;f"), std::string("/srv/中文"),
          std::string("/srv/\xff\xfe not utf-8"), std::string("/srv/line\nbreak")}) {
        const std::string uri = FileUriOfPath(path);
        EXPECT_TRUE(uri.starts_with("file:///")) << uri;
        // These have to be escaped. A bare '#' would end the path when read back, turning "/srv/a
        // b#c?d%e;f" into "/srv/a b"; a line feed would split an entry of a URI list in two.
        EXPECT_EQ(uri.find_first_of(" #?\n;"), std::string::npos) << uri;
        EXPECT_EQ(LocalPathOfUri(uri), path) << uri;
    }
    // Escapes work byte by byte with upper-case digits, and slashes stay as they are.
    EXPECT_EQ(FileUriOfPath("/a b/中"), "file:///a%20b/%E4%B8%AD");
}

} // namespace
