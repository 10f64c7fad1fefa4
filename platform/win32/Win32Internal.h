#pragma once
// Helpers shared by the files of this library; not part of its API.

#include "windows.h"

#include <string>

namespace win32 {

DWORD ErrorFromErrno(int err);

// Sets the last error from err and leaves err in errno, where callers that
// know POSIX look for it.
void FailWith(int err);
void FailWith(int err, DWORD code);

// Where a profile function looks for lpFileName: a bare file name is in the
// Windows directory, as on Win32. False (last error set) when that fails.
bool ProfilePath(const char* fileName, std::string& path);

// The Windows directory, created when missing. False with *err set on failure.
bool WindowsDirectory(std::string& dir, int& err, DWORD& code);

} // namespace win32
