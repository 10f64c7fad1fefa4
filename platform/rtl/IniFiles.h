#pragma once
// INI files through the Win32 profile functions, as the class library does it.

#include "SysUtils.h"

#include <string>

class EIniFileException : public Exception {
public:
    using Exception::Exception;
};

class TIniFile {
public:
    explicit TIniFile(const std::string& FileName);

    std::string FileName() const;

    // The whole value, however long; Default when the file, section or key is missing.
    std::string ReadString(const std::string& Section, const std::string& Ident, const std::string& Default);

    // Raises EIniFileException "Unable to write to <FileName>" when the write fails.
    void WriteString(const std::string& Section, const std::string& Ident, const std::string& Value);

private:
    std::string fileName_;
};
