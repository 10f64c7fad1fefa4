#pragma once
// INI files through the Win32 profile functions, as the class library does it.

#include "SysUtils.h"

#include <string>

class EIniFileException : public Exception {
public:
    explicit EIniFileException(std::string message, int errorCode = 0)
        : Exception(std::move(message)),
          errorCode_(errorCode)
    {
    }
    // errno of the call that failed, 0 when none is known.
    int ErrorCode() const { return errorCode_; }

private:
    int errorCode_;
};

class TIniFile {
public:
    explicit TIniFile(const std::string& FileName);

    std::string FileName() const;

    // The whole value, however long; Default when the file, section or key is missing.
    std::string ReadString(const std::string& Section, const std::string& Ident, const std::string& Default);

    // Raises EIniFileException "Unable to write to <FileName>", with the
    // write's errno, when the write fails.
    void WriteString(const std::string& Section, const std::string& Ident, const std::string& Value);

private:
    std::string fileName_;
};
