#include "GuardStatus.h"

#include "StateFiles.h"

#include <map>
#include <sstream>

std::string StatusFilePath(const std::string& stateFolder) { return stateFolder + "/status"; }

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
    return text.str();
}

namespace {

template <class Number> bool ParseNumber(const std::string& text, Number& number)
{
    if (text.empty() || text.size() > 19 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    number = static_cast<Number>(std::stoull(text));
    return true;
}

} // namespace

std::optional<GuardStatus> ParseStatus(const std::string& text)
{
    std::map<std::string, std::string> values;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        const std::size_t equals = line.find('=');
        if (equals != std::string::npos)
            values[line.substr(0, equals)] = line.substr(equals + 1);
    }
    GuardStatus status;
    const auto number = [&](const char* key, auto& field) {
        const auto found = values.find(key);
        return found != values.end() && ParseNumber(found->second, field);
    };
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
