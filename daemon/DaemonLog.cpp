/*
 * Writes a message as one line on stderr or as one structured journal entry, with long texts cut
 * in the middle.
 */
#include "DaemonLog.h"

#include <cstdio>
#include <cstdlib>
#include <sys/uio.h>
#include <systemd/sd-journal.h>

namespace {

bool ToJournal()
{
    // systemd sets JOURNAL_STREAM when it connects stderr to the journal.
    static const bool journal = std::getenv("JOURNAL_STREAM") != nullptr;
    // The environment is read on the first call only; the answer then holds for the whole run.
    return journal;
}

// UTF-8 bytes of the form 10xxxxxx continue a character begun earlier.
bool Continues(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

} // namespace

std::string CutText(const std::string& text, std::size_t most)
{
    static const std::string kElided = "…";
    if (text.size() <= most)
        return text;
    // For most = 4096 and the three bytes of "…", the head gets 2046 bytes and the tail 2047.
    std::size_t head = (most - kElided.size()) / 2;
    std::size_t tail = text.size() - (most - kElided.size() - head);
    // Both ends move away from the cut, so the result can only get shorter.
    while (head > 0 && Continues(text[head]))
        --head;
    while (tail < text.size() && Continues(text[tail]))
        ++tail;
    return text.substr(0, head) + kElided + text.substr(tail);
}

void Log(LogLevel level, const std::string& message, const std::vector<std::pair<std::string, std::string>>& fields)
{
    if (!ToJournal()) {
        std::fprintf(stderr, "dudezadezd: %s\n", CutText(message).c_str());
        return;
    }
    std::vector<std::string> items;
    items.push_back("MESSAGE=" + CutText(message));
    items.push_back("PRIORITY=" + std::to_string(static_cast<int>(level)));
    items.push_back("SYSLOG_IDENTIFIER=dudezadezd");
    for (const auto& [name, value] : fields)
        items.push_back(name + "=" + CutText(value));
    // The entries point into the strings of items, which must not change until the send.
    std::vector<iovec> vector;
    for (std::string& item : items)
        vector.push_back({item.data(), item.size()});
    sd_journal_sendv(vector.data(), static_cast<int>(vector.size()));
}
