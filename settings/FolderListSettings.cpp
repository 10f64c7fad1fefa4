#include "FolderListSettings.h"

#include "FolderListFormat.h"
#include "IniFiles.h"
#include "SysUtils.h"
#include "windows.h"

#include <cerrno>
#include <sys/stat.h>
#include <cstring>

namespace {

const char kSection[] = "Dudezadez";
const char kKey[] = "folderList";

std::string Reason(DWORD code)
{
    switch (code) {
    case ERROR_ENVVAR_NOT_FOUND:
        return "环境变量 WINDIR、XDG_CONFIG_HOME 和 HOME 都没有给出可用的文件夹";
    case ERROR_PATH_NOT_FOUND:
        return "路径中有一级不是文件夹";
    case ERROR_ACCESS_DENIED:
        return "没有权限创建或打开该文件夹";
    case ERROR_WRITE_PROTECT:
        return "该文件夹所在的磁盘是只读的";
    case ERROR_DISK_FULL:
        return "磁盘空间不足";
    case ERROR_FILENAME_EXCED_RANGE:
        return "路径太长";
    case ERROR_CANT_RESOLVE_FILENAME:
        return "路径中的符号链接形成了循环";
    case ERROR_NOT_ENOUGH_MEMORY:
        return "内存不足";
    default:
        return "未知错误";
    }
}

[[noreturn]] void RaiseNoWindowsDirectory()
{
    const DWORD code = GetLastError();
    const int err = errno;
    throw Exception("无法确定设置文件所在的文件夹：" + Reason(code) + "（错误代码 " + std::to_string(code)
                    + "，" + std::strerror(err) + "）");
}

} // namespace

std::string SettingsFilePath()
{
    // Asked first with the room the program has always given it; a longer
    // directory is then asked for again with the size the call reports.
    UINT size = 50;
    for (;;) {
        std::string buffer(size, '\0');
        const UINT n = GetWindowsDirectoryA(buffer.data(), size);
        if (n == 0)
            RaiseNoWindowsDirectory();
        if (n < size) {
            buffer.resize(n);
            return buffer + "/Dudezadez.ini";
        }
        size = n; // the directory may change between the calls: ask until it fits
    }
}

TStringList ReadFolderList()
{
    TIniFile ini(SettingsFilePath());
    return SplitFolderList(ini.ReadString(kSection, kKey, ""));
}

void WriteFolderList(const TStrings& entries)
{
    TIniFile ini(SettingsFilePath());
    // A list read from the file keeps its entries in the stored form already:
    // a long one is written from where it is, not copied first.
    if (const std::string* stored = entries.KeptText(';'))
        ini.WriteString(kSection, kKey, *stored);
    else
        ini.WriteString(kSection, kKey, JoinFolderList(entries));
}

std::string SettingsFileStamp()
{
    struct stat st;
    if (stat(SettingsFilePath().c_str(), &st) != 0)
        return {};
    const auto number = [](auto n) { return std::to_string(n) + ":"; };
    return number(st.st_dev) + number(st.st_ino) + number(st.st_size) + number(st.st_mtim.tv_sec)
           + number(st.st_mtim.tv_nsec) + number(st.st_ctim.tv_sec) + number(st.st_ctim.tv_nsec);
}
