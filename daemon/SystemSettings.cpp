#include "SystemSettings.h"

#include "SettingsFile.h"

namespace {

std::vector<std::string> Entries(const TStringList& list)
{
    std::vector<std::string> entries;
    entries.reserve(list.Count());
    for (int i = 0; i < list.Count(); ++i)
        entries.push_back(list.Get(i));
    return entries;
}

} // namespace

PackedStrings FolderList(const std::vector<std::string>& folders)
{
    PackedStrings list;
    for (const std::string& folder : folders)
        list.Insert(list.Count(), folder);
    return list;
}

SystemSettings ReadSystemSettings(const std::string& path)
{
    // One read: the lists and the mode of one version of the file. A file
    // that exists and cannot be read raises, rather than lifting the
    // protection.
    SystemListsAndMode read = ReadSystemListsAndMode(path);
    SystemSettings settings;
    settings.folders = read.folders.TakeStrings();
    settings.programs = Entries(read.programs);
    const std::string& mode = read.guardMode;
    if (mode == "audit")
        settings.mode = GuardMode::Audit;
    else if (mode != "enforce" && !mode.empty())
        settings.modeProblem = "guardMode=" + mode + " is neither enforce nor audit; enforcing";
    return settings;
}
