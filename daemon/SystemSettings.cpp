#include "SystemSettings.h"

#include "IniFiles.h"
#include "SettingsFile.h"

namespace {

// The lists as every other writer of the file keeps them; a file that
// exists and cannot be read raises, rather than lifting the protection.
std::vector<std::string> ReadList(const TListStore& store)
{
    const TStringList list = store.ReadOrRaise();
    std::vector<std::string> entries;
    entries.reserve(list.Count());
    for (int i = 0; i < list.Count(); ++i)
        entries.push_back(list.Get(i));
    return entries;
}

} // namespace

SystemSettings ReadSystemSettings(const std::string& path)
{
    SystemSettings settings;
    settings.folders = ReadList(SystemFolderListStore(path));
    settings.programs = ReadList(AllowedProgramsStore(path));
    const std::string mode = TIniFile(path).ReadString(kSettingsSection, kGuardModeKey, "enforce");
    if (mode == "audit")
        settings.mode = GuardMode::Audit;
    else if (mode != "enforce" && !mode.empty())
        settings.modeProblem = "guardMode=" + mode + " is neither enforce nor audit; enforcing";
    return settings;
}
