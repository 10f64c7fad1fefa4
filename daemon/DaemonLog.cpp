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
    return journal;
}

} // namespace

void Log(LogLevel level, const std::string& message, const std::vector<std::pair<std::string, std::string>>& fields)
{
    if (!ToJournal()) {
        std::fprintf(stderr, "dudezadezd: %s\n", message.c_str());
        return;
    }
    std::vector<std::string> items;
    items.push_back("MESSAGE=" + message);
    items.push_back("PRIORITY=" + std::to_string(static_cast<int>(level)));
    items.push_back("SYSLOG_IDENTIFIER=dudezadezd");
    for (const auto& [name, value] : fields)
        items.push_back(name + "=" + value);
    std::vector<iovec> vector;
    for (std::string& item : items)
        vector.push_back({item.data(), item.size()});
    sd_journal_sendv(vector.data(), static_cast<int>(vector.size()));
}
