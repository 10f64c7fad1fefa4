#pragma once
// The texts the settings layer shows the user, in one place.

// Why the folder of the settings file cannot be had, by the error code the
// Windows directory call reports.
inline constexpr char SNoFolderFromEnvironment[] = "环境变量 WINDIR、XDG_CONFIG_HOME 和 HOME 都没有给出可用的文件夹";
inline constexpr char SPathPartNotAFolder[] = "路径中有一级不是文件夹";
inline constexpr char SNoRightToFolder[] = "没有权限创建或打开该文件夹";
inline constexpr char SReadOnlyDisk[] = "该文件夹所在的磁盘是只读的";
inline constexpr char SDiskFull[] = "磁盘空间不足";
inline constexpr char SPathTooLong[] = "路径太长";
inline constexpr char SLinkLoop[] = "路径中的符号链接形成了循环";
inline constexpr char SOutOfMemory[] = "内存不足";
inline constexpr char SUnknownError[] = "未知错误";

// "<reason>（错误代码 <code>，<system text>）" follows it.
inline constexpr char SNoSettingsFolder[] = "无法确定设置文件所在的文件夹：";
inline constexpr char SErrorCode[] = "（错误代码 ";
inline constexpr char SErrorCodeSeparator[] = "，";
inline constexpr char SErrorCodeEnd[] = "）";

// A folder whose name the list cannot hold; " (<path>)" follows it.
inline constexpr char SUnstorableFolder[]
    = "不能保护这个文件夹：它的名称含有分号（;）或控制字符，保存后会被拆成别的文件夹";
