#include "SystemSettings.h"

#include "FolderListFormat.h"
#include "IniFiles.h"

namespace {

std::vector<std::string> ReadList(TIniFile& ini, const char* key)
{
    const TStringList list = SplitFolderList(ini.ReadString("Dudezadez", key, ""));
    std::vector<std::string> entries;
    entries.reserve(list.Count());
    for (int i = 0; i < list.Count(); ++i)
        entries.push_back(list.Get(i));
    return entries;
}

} // namespace

SystemSettings ReadSystemSettings(const std::string& path)
{
    TIniFile ini(path);
    SystemSettings settings;
    settings.folders = ReadList(ini, "folderList");
    settings.programs = ReadList(ini, "allowedPrograms");
    const std::string mode = ini.ReadString("Dudezadez", "guardMode", "enforce");
    if (mode == "audit")
        settings.mode = GuardMode::Audit;
    else if (mode != "enforce" && !mode.empty())
        settings.modeProblem = "guardMode=" + mode + " is neither enforce nor audit; enforcing";
    return settings;
}
