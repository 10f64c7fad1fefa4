/*
 * Converts a GuardStatus to key=value lines and back, and hands the text to ReplaceStateFile for
 * writing. StatusText and ParseStatus must agree on the keys: a key that the parser requires and
 * the writer lacks would make every status unreadable. Notes are the only key that may repeat or
 * be absent.
 */
#include "GuardStatus.h"

#include "StateFiles.h"

#include <map>
#include <sstream>

std::string StatusFilePath(const std::string& stateFolder) { return stateFolder + "/status"; }

namespace {

// A path in a note may hold any byte but NUL: a line end would start a line
// of its own.
std::string OneLine(std::string text)
{
    // Only line ends matter here: an equals sign in a note does no harm, because ParseStatus
    // splits at the first one.
    for (char& c : text)
        if (c == '\n' || c == '\r')
            c = '?';
    return text;
}

} // namespace

std::string StatusText(const GuardStatus& status)
{
    std::ostringstream text;
    text << "pid=" << status.pid << "\n"
         << "mode=" << status.mode << "\n"
         << "started=" << status.started << "\n"
         << "folders=" << status.folders << "\n"
         << "programs=" << status.programs << "\n"
         << "left_out=" << status.leftOut << "\n"
         << "denied=" << status.denied << "\n"
         << "audited=" << status.audited << "\n"
         << "lsm=" << status.lsmList << "\n";
    for (const std::string& note : status.notes)
        text << "note=" << OneLine(note) << "\n";
    return text.str();
}

namespace {

template <class Number> bool ParseNumber(const std::string& text, Number& number)
{
    // Nineteen digits always fit an unsigned 64-bit number, so stoull cannot throw. Signs, blanks
    // and an empty text are refused.
    if (text.empty() || text.size() > 19 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    number = static_cast<Number>(std::stoull(text));
    return true;
}

} // namespace

std::optional<GuardStatus> ParseStatus(const std::string& text)
{
    std::map<std::string, std::string> values;
    GuardStatus status;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        const std::size_t equals = line.find('=');
        if (equals == std::string::npos)
            continue;
        // Notes are collected in order, while any other key goes into the map, where a later line
        // replaces an earlier one.
        if (line.compare(0, equals, "note") == 0)
            status.notes.push_back(line.substr(equals + 1));
        else
            values[line.substr(0, equals)] = line.substr(equals + 1);
    }
    const auto number = [&](const char* key, auto& field) {
        const auto found = values.find(key);
        return found != values.end() && ParseNumber(found->second, field);
    };
    // ReadGuardCondition passes the pid to kill, where zero or a negative number would mean a
    // process group instead of one process, so such a status is refused.
    if (!number("pid", status.pid) || status.pid <= 0 || !number("started", status.started)
        || !number("folders", status.folders) || !number("programs", status.programs)
        || !number("left_out", status.leftOut) || !number("denied", status.denied) || !number("audited", status.audited)
        || !values.count("mode") || !values.count("lsm"))
        return std::nullopt;
    status.mode = values["mode"];
    status.lsmList = values["lsm"];
    return status;
}

bool WriteStatusFile(const std::string& stateFolder, const GuardStatus& status, std::string& error)
{
    return ReplaceStateFile(stateFolder, StatusFilePath(stateFolder), StatusText(status), error);
}
