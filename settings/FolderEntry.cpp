#include "FolderEntry.h"

bool IsStorableFolder(const std::string& path)
{
    if (path.empty())
        return false;
    for (unsigned char c : path)
        if (c == ';' || c < 0x20 || c == 0x7F)
            return false;
    return true;
}

std::string UnstorableFolderMessage(const std::string& path)
{
    std::string shown;
    for (unsigned char c : path)
        shown += c < 0x20 || c == 0x7F ? '?' : static_cast<char>(c);
    // Ends with ")" so that the error box adds no "." after the Chinese text.
    return "不能保护这个文件夹：它的名称含有分号（;）或控制字符，保存后会被拆成别的文件夹 (" + shown + ")";
}
