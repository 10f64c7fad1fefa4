// SplitListValue and JoinListValue on any text and any list.
//
// Checks: the entries split from a value are not empty and hold no ';';
// joined again they give the value up to where splitting stopped (the first
// empty entry, or text after the last ';'), and nothing of the value is
// dropped before that; entries without ';' and not empty come back from
// join then split exactly as they were (the input's lines are taken as such
// entries).

#include "FuzzSupport.h"
#include "ListFormat.h"

#include <string_view>

namespace {

TStringList ListOf(const std::vector<std::string>& strings)
{
    TStringList list;
    for (const std::string& s : strings)
        list.Add(s);
    return list;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string value(reinterpret_cast<const char*>(data), size);
    const std::vector<std::string> entries = SplitListValue(value).ToVector();
    for (const std::string& entry : entries)
        FUZZ_CHECK(!entry.empty() && entry.find(';') == std::string::npos);
    const std::string joined = JoinListValue(ListOf(entries));
    FUZZ_CHECK(value.compare(0, joined.size(), joined) == 0);
    const std::string_view rest = std::string_view(value).substr(joined.size());
    FUZZ_CHECK(rest.empty() || rest.front() == ';' || rest.find(';') == std::string_view::npos);
    FUZZ_CHECK(SplitListValue(joined).ToVector() == entries);

    std::vector<std::string> lines;
    std::string_view text = value;
    while (!text.empty()) {
        const std::size_t nl = text.find('\n');
        const std::string_view line = text.substr(0, nl);
        if (!line.empty() && line.find(';') == std::string_view::npos)
            lines.emplace_back(line);
        text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    }
    FUZZ_CHECK(SplitListValue(JoinListValue(ListOf(lines))).ToVector() == lines);
    return 0;
}
