/* Built as C so that windows.h is compiled as C on every build. A unit test
 * calls this function: it links only if the library's functions really have
 * C linkage, and compiles only if their types are the Win32 ones. */
#include "windows.h"

#include <stddef.h>

typedef char DwordHas32Bits[sizeof(DWORD) == 4 ? 1 : -1];
typedef char UintHas32Bits[sizeof(UINT) == 4 ? 1 : -1];

int Win32CLinkageCheck(void)
{
    UINT (*volatile windowsDirectory)(LPSTR, UINT) = GetWindowsDirectoryA;
    DWORD (*volatile readProfile)(LPCSTR, LPCSTR, LPCSTR, LPSTR, DWORD, LPCSTR) = GetPrivateProfileStringA;
    BOOL (*volatile writeProfile)(LPCSTR, LPCSTR, LPCSTR, LPCSTR) = WritePrivateProfileStringA;
    DWORD saved = GetLastError();
    int ok;

    SetLastError(ERROR_MORE_DATA);
    ok = GetLastError() == ERROR_MORE_DATA;
    SetLastError(saved);
    return ok && windowsDirectory != NULL && readProfile != NULL && writeProfile != NULL;
}
