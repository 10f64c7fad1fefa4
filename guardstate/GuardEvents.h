#pragma once
// The operations the guard denied or recorded, as it appends them to the
// events file of its state folder: one JSON object a line, the older lines
// moved to events.1 once the file passes a size.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct GuardEventRecord {
    std::int64_t time = 0; // Unix time
    long pid = 0;
    long uid = 0;
    std::string executable; // empty when it could not be had
    std::string command;    // the process's name as the kernel keeps it
    std::string operation;  // "mkdir", "open-write", ...
    std::string path;       // absolute
    bool denied = true;     // false: audit mode, only recorded
    bool tooDeep = false;   // deeper than the guard looks: counted as protected
};

std::string EventsFilePath(const std::string& stateFolder);
std::string OlderEventsFilePath(const std::string& stateFolder);

// {"time": "2026-01-02T03:04:05Z", "pid": 42, ...}, without a line end.
std::string EventJson(const GuardEventRecord& event);

// The record in a line of the events file; nothing when the line is not one.
std::optional<GuardEventRecord> ParseEventJson(std::string_view line);

// The guard's words: "denied mkdir /srv/data/new: pid 42 uid 0
// /usr/bin/mkdir (mkdir)".
std::string EventText(const GuardEventRecord& event);

// Time as "2026-01-02T03:04:05Z".
std::string UtcTime(std::int64_t time);

// The recorded events, oldest first, from events.1 and events; lines that
// are not events are skipped. A missing file holds none; false with error
// set when one exists and cannot be read.
bool ReadEvents(const std::string& stateFolder, std::vector<GuardEventRecord>& events, std::string& error);

// Appends events to the events file, moving it to events.1 (replacing the
// one before) when a line would take it past maxBytes.
class EventLog {
public:
    explicit EventLog(std::string stateFolder, std::size_t maxBytes = 1u << 20);
    ~EventLog();
    EventLog(const EventLog&) = delete;
    EventLog& operator=(const EventLog&) = delete;

    // False with error set when the line cannot be written.
    bool Append(const GuardEventRecord& event, std::string& error);

private:
    bool Open(std::string& error);

    std::string folder_;
    std::size_t maxBytes_;
    int fd_ = -1;
    std::size_t size_ = 0;
};
