/*
 * Turns denied or audited operations into lines of JSON, appends them to a file of limited size
 * and reads them back. EventLog::Append formats a record with EventJson, opens the file when
 * needed and moves it aside when it is full. ReadEvents goes the other way, passing each line of
 * both files to ParseEventJson. The two sides share the key names and the rule of one record a
 * line, so a change to the format has to be made in both. EventText is a separate form for people
 * and is not parsed back here.
 */
#include "GuardEvents.h"

#include "JsonText.h"
#include "StateFiles.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

std::string EventsFilePath(const std::string& stateFolder) { return stateFolder + "/events"; }

std::string OlderEventsFilePath(const std::string& stateFolder) { return stateFolder + "/events.1"; }

std::string UtcTime(std::int64_t time)
{
    const std::time_t t = static_cast<std::time_t>(time);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char text[32];
    // A four-digit year gives 20 characters and a NUL, well within the buffer.
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return text;
}

namespace {

std::optional<std::int64_t> ParseUtcTime(const std::string& text)
{
    std::tm tm{};
    const char* end = strptime(text.c_str(), "%Y-%m-%dT%H:%M:%SZ", &tm);
    if (end == nullptr || *end != '\0')
        return std::nullopt;
    // timegm reads the fields as UTC, the reverse of gmtime_r in UtcTime; mktime would shift the
    // time by the local zone.
    return static_cast<std::int64_t>(timegm(&tm));
}

void SkipSpace(std::string_view& text)
{
    while (!text.empty() && (text[0] == ' ' || text[0] == '\t'))
        text.remove_prefix(1);
}

// Consumes c when it comes next after any blanks. On a mismatch only the blanks are gone, so the
// caller can go on to try another character.
bool Take(std::string_view& text, char c)
{
    SkipSpace(text);
    if (text.empty() || text[0] != c)
        return false;
    text.remove_prefix(1);
    return true;
}

// A value of the flat objects the log holds: a string, a number or a
// boolean, kept as text (a string without its quotes).
bool ParseValue(std::string_view& text, std::string& value, bool& isString)
{
    SkipSpace(text);
    isString = !text.empty() && text[0] == '"';
    if (isString)
        return ParseJsonString(text, value);
    // A bare value runs up to a comma, a closing brace or a space and is not checked here;
    // ParseLong and ParseBool decide whether it is one. An empty run, as in "pid": , is refused.
    std::size_t n = 0;
    while (n < text.size() && text[n] != ',' && text[n] != '}' && text[n] != ' ')
        ++n;
    value.assign(text.substr(0, n));
    text.remove_prefix(n);
    return !value.empty();
}

bool ParseLong(const std::string& text, long& number)
{
    // Eighteen digits stay below the largest 64-bit long (about 9.2e18), so stol does not throw
    // there. A sign is not a digit, so negative numbers are refused.
    if (text.empty() || text.size() > 18 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    number = std::stol(text);
    return true;
}

bool ParseBool(const std::string& text, bool& value)
{
    if (text != "true" && text != "false")
        return false;
    value = text == "true";
    return true;
}

} // namespace

std::string EventJson(const GuardEventRecord& event)
{
    return "{\"time\": " + JsonString(UtcTime(event.time)) + ", \"pid\": " + std::to_string(event.pid)
           + ", \"uid\": " + std::to_string(event.uid) + ", \"executable\": " + JsonString(event.executable)
           + ", \"command\": " + JsonString(event.command) + ", \"operation\": " + JsonString(event.operation)
           + ", \"path\": " + JsonString(event.path) + ", \"denied\": " + (event.denied ? "true" : "false")
           + ", \"too_deep\": " + (event.tooDeep ? "true" : "false") + "}";
}

std::optional<GuardEventRecord> ParseEventJson(std::string_view line)
{
    GuardEventRecord event;
    std::set<std::string> seen;
    if (!Take(line, '{'))
        return std::nullopt;
    for (bool first = true;; first = false) {
        // The closing brace is tried before the comma, so {} ends at once, while a comma just
        // before the brace fails below, where a key must follow.
        if (Take(line, '}'))
            break;
        if (!first && !Take(line, ','))
            return std::nullopt;
        SkipSpace(line);
        std::string key, value;
        bool isString = false;
        if (!ParseJsonString(line, key) || !Take(line, ':') || !ParseValue(line, value, isString))
            return std::nullopt;
        bool ok = true;
        // Each branch checks the kind of value first and then stores it; the comma expressions
        // assign and yield true. A key given twice keeps its last value.
        if (key == "time")
            ok = isString && [&] {
                const auto time = ParseUtcTime(value);
                return time && (event.time = *time, true);
            }();
        else if (key == "pid")
            ok = !isString && ParseLong(value, event.pid);
        else if (key == "uid")
            ok = !isString && ParseLong(value, event.uid);
        else if (key == "executable")
            ok = isString && (event.executable = value, true);
        else if (key == "command")
            ok = isString && (event.command = value, true);
        else if (key == "operation")
            ok = isString && (event.operation = value, true);
        else if (key == "path")
            ok = isString && (event.path = value, true);
        else if (key == "denied")
            ok = !isString && ParseBool(value, event.denied);
        else if (key == "too_deep")
            ok = !isString && ParseBool(value, event.tooDeep);
        else
            continue; // a newer guard's field
        if (!ok)
            return std::nullopt;
        seen.insert(key);
    }
    SkipSpace(line);
    if (!line.empty())
        return std::nullopt;
    // executable, command and too_deep may be absent and then keep the defaults of the record:
    // empty, empty and false.
    for (const char* key : {"time", "pid", "uid", "operation", "path", "denied"})
        if (!seen.count(key))
            return std::nullopt;
    return event;
}

std::string EventText(const GuardEventRecord& event)
{
    std::string line = event.denied ? "denied " : "audit: would deny ";
    line += event.operation + " " + event.path;
    if (event.tooDeep)
        line += " (too deep to tell whether it is protected)";
    line += ": pid " + std::to_string(event.pid) + " uid " + std::to_string(event.uid);
    line += " " + (event.executable.empty() ? std::string("?") : event.executable);
    line += " (" + event.command + ")";
    return line;
}

// Adds to events without clearing it. When the second file cannot be read, the records of the
// first are already in the vector.
bool ReadEvents(const std::string& stateFolder, std::vector<GuardEventRecord>& events, std::string& error)
{
    // Append moves the full file to events.1, so reading that one first gives the oldest records
    // first.
    for (const std::string& path : {OlderEventsFilePath(stateFolder), EventsFilePath(stateFolder)}) {
        std::string text;
        if (!ReadStateFile(path, text, error)) {
            if (errno == ENOENT)
                continue;
            return false;
        }
        std::istringstream lines(text);
        for (std::string line; std::getline(lines, line);)
            if (auto event = ParseEventJson(line))
                events.push_back(std::move(*event));
    }
    // A missing file may have left its message here although the call succeeds.
    error.clear();
    return true;
}

// Touches no file; the first Append opens it.
EventLog::EventLog(std::string stateFolder, std::size_t maxBytes) : folder_(std::move(stateFolder)), maxBytes_(maxBytes)
{
}

EventLog::~EventLog()
{
    if (fd_ >= 0)
        close(fd_);
}

// Expects fd_ to be closed, since it overwrites it. On failure fd_ is -1 again, so the next Append
// retries.
bool EventLog::Open(std::string& error)
{
    if (!MakeStateFolder(folder_, error))
        return false;
    const std::string path = EventsFilePath(folder_);
    // O_NOFOLLOW makes the open fail when the events file itself is a symbolic link. The umask can
    // take bits from the mode given here, hence the fchmod below.
    fd_ = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0644);
    struct stat st;
    if (fd_ < 0 || fchmod(fd_, 0644) != 0 || fstat(fd_, &st) != 0) {
        // The message is built before close, which could change errno.
        error = "cannot write " + path + ": " + std::strerror(errno);
        if (fd_ >= 0)
            close(fd_);
        fd_ = -1;
        return false;
    }
    // Lines left by an earlier run count towards the limit too.
    size_ = std::size_t(st.st_size);
    return true;
}

bool EventLog::Append(const GuardEventRecord& event, std::string& error)
{
    const std::string line = EventJson(event) + "\n";
    if (fd_ < 0 && !Open(error))
        return false;
    // With a limit of 100 and 80 bytes in the file, a 30-byte line moves the file first, while a
    // 20-byte line still fits. An empty file is never moved, so a line longer than the limit is
    // written whole.
    if (size_ > 0 && size_ + line.size() > maxBytes_) {
        close(fd_);
        fd_ = -1;
        // fd_ is already -1, so a failed rename makes the next Append reopen the file. ENOENT
        // means the file is gone, and Open then creates a new one.
        if (rename(EventsFilePath(folder_).c_str(), OlderEventsFilePath(folder_).c_str()) != 0 && errno != ENOENT) {
            error = "cannot move " + EventsFilePath(folder_) + " aside: " + std::strerror(errno);
            return false;
        }
        if (!Open(error))
            return false;
    }
    if (write(fd_, line.data(), line.size()) != ssize_t(line.size())) {
        error = "cannot write " + EventsFilePath(folder_) + ": " + std::strerror(errno);
        return false;
    }
    size_ += line.size();
    return true;
}
