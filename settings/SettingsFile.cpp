#include "SettingsFile.h"

#include "SysUtils.h"
#include "windows.h"

#include <cerrno>
#include <cstring>

namespace {

std::string Reason(DWORD code)
{
    switch (code) {
    case ERROR_ENVVAR_NOT_FOUND: return "环境变量 WINDIR、XDG_CONFIG_HOME 和 HOME 都没有给出可用的文件夹";
    case ERROR_PATH_NOT_FOUND: return "路径中有一级不是文件夹";
    case ERROR_ACCESS_DENIED: return "没有权限创建或打开该文件夹";
    case ERROR_WRITE_PROTECT: return "该文件夹所在的磁盘是只读的";
    case ERROR_DISK_FULL: return "磁盘空间不足";
    case ERROR_FILENAME_EXCED_RANGE: return "路径太长";
    case ERROR_CANT_RESOLVE_FILENAME: return "路径中的符号链接形成了循环";
    case ERROR_NOT_ENOUGH_MEMORY: return "内存不足";
    default: return "未知错误";
    }
}

[[noreturn]] void RaiseNoWindowsDirectory()
{
    const DWORD code = GetLastError();
    const int err = errno;
    throw Exception("无法确定设置文件所在的文件夹：" + Reason(code) + "（错误代码 " + std::to_string(code) + "，"
                    + std::strerror(err) + "）");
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

TListStore FolderListStore() { return TListStore(SettingsFilePath(), "Dudezadez", "folderList"); }
