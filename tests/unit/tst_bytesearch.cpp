// Finding every place of a byte many bytes at a time, by every way the
// library has (the portable one runs on every processor, the vector one where
// there is SSE2), against a plain loop.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ByteSearch.h"

namespace {

using Places = std::vector<std::size_t>;

Places Plain(std::string_view text, char c)
{
    Places places;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (text[i] == c)
            places.push_back(i);
    return places;
}

template <typename Search> Places Found(Search search, std::string_view text, char c)
{
    Places places;
    search(text, c, [&](std::size_t at) { places.push_back(at); });
    return places;
}

// Texts of every length around the widths searched at once, the byte at
// every place in such a group, and bytes one bit or one value away from it.
std::vector<std::string> Texts(char c)
{
    const unsigned char u = static_cast<unsigned char>(c);
    const std::string near{char(u ^ 0x80), char(u ^ 0x01), char(u + 1), char(u - 1), char(u ^ 0x40), '\0'};
    std::vector<std::string> texts{"", std::string(1, c), std::string(200, c)};
    for (std::size_t length = 1; length <= 130; ++length) {
        std::string text;
        for (std::size_t k = 0; k < length; ++k)
            text += (k * 7 + length) % 5 == 0 ? c : near[(k + length) % near.size()];
        texts.push_back(text);
    }
    return texts;
}

TEST(ByteSearchTest, EveryWayFindsWhatAPlainLoopFinds)
{
    for (const char c : {';', '\n', '\x80', '\0', '\xFF'}) {
        for (const std::string& text : Texts(c)) {
            // Also from every offset into the text: loads need not be aligned.
            for (std::size_t from = 0; from < std::min<std::size_t>(text.size(), 9); ++from) {
                const std::string_view piece = std::string_view(text).substr(from);
                const Places expected = Plain(piece, c);
                SCOPED_TRACE("byte " + std::to_string(int(static_cast<unsigned char>(c))) + ", length "
                             + std::to_string(piece.size()));
                EXPECT_EQ(Found([](auto... a) { bytesearch::ForEachByteByWords(a...); }, piece, c), expected);
#if defined(__SSE2__)
                EXPECT_EQ(Found([](auto... a) { bytesearch::ForEachByteByVectors(a...); }, piece, c), expected);
#endif
                EXPECT_EQ(Found([](auto... a) { bytesearch::ForEachByte(a...); }, piece, c), expected);
            }
        }
    }
}

TEST(ByteSearchTest, AppendedPlacesAreWhatAPlainLoopFinds)
{
    using Append = void (*)(std::string_view, char, std::uint32_t, std::vector<std::uint32_t>&);
    std::vector<std::pair<const char*, Append>> ways
        = {{"by bytes", bytesearch::AppendPlacesByBytes}, {"chosen", bytesearch::AppendPlaces}};
    if (bytesearch::WideAppendPlacesRuns())
        ways.push_back({"wide", bytesearch::AppendPlacesWide});
    // Long texts too: every count of matches a round, from none to all 64.
    std::vector<std::string> texts = Texts(';');
    for (std::size_t every = 1; every <= 70; ++every) {
        std::string text(64 * 40 + every, 'x');
        for (std::size_t k = 0; k < text.size(); k += every)
            text[k] = ';';
        texts.push_back(text);
    }
    for (const auto& [name, append] : ways) {
        for (const std::string& text : texts) {
            for (std::size_t from = 0; from < std::min<std::size_t>(text.size(), 3); ++from) {
                const std::string_view piece = std::string_view(text).substr(from);
                SCOPED_TRACE(std::string(name) + ", length " + std::to_string(piece.size()));
                // Appended after what is there, each offset moved by add.
                std::vector<std::uint32_t> expected = {7, 9};
                for (const std::size_t at : Plain(piece, ';'))
                    expected.push_back(static_cast<std::uint32_t>(at) + 100);
                std::vector<std::uint32_t> places = {7, 9};
                append(piece, ';', 100, places);
                EXPECT_EQ(places, expected);
            }
        }
    }
}

} // namespace
