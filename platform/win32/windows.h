/*
 * The part of the Win32 API that this program uses, implemented for Linux.
 *
 * Plain C on purpose: this header must compile as C as well as C++ (see
 * CLinkageCheck.c), and every function has C linkage.
 *
 * Strings are byte strings, and the ANSI code page is UTF-8. Nothing here
 * converts between encodings but for UTF-16 profile files: otherwise what a
 * file holds is what a caller gets, and the other way round.
 */
#ifndef DUDEZADEZ_WIN32_WINDOWS_H
#define DUDEZADEZ_WIN32_WINDOWS_H

#ifdef __cplusplus
extern "C" {
#endif

/* Win32 sizes, not the host's: DWORD is 32 bits even where long is 64. */
typedef unsigned int DWORD;
typedef int BOOL;
typedef unsigned int UINT;
typedef char CHAR;
typedef const char* LPCSTR;
typedef char* LPSTR;
typedef int INT;
typedef struct HWND__* HWND;
typedef struct HINSTANCE__* HINSTANCE;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

/* The values of these codes are those of Win32, so that code written against
 * Win32 compares them unchanged. */
#define ERROR_SUCCESS 0u
#define ERROR_FILE_NOT_FOUND 2u
#define ERROR_PATH_NOT_FOUND 3u
#define ERROR_TOO_MANY_OPEN_FILES 4u
#define ERROR_ACCESS_DENIED 5u
#define ERROR_NOT_ENOUGH_MEMORY 8u
#define ERROR_WRITE_PROTECT 19u
#define ERROR_GEN_FAILURE 31u
#define ERROR_SHARING_VIOLATION 32u
#define ERROR_NOT_SUPPORTED 50u
#define ERROR_INVALID_PARAMETER 87u
#define ERROR_DISK_FULL 112u
#define ERROR_BUSY 170u
#define ERROR_ENVVAR_NOT_FOUND 203u
#define ERROR_FILENAME_EXCED_RANGE 206u
#define ERROR_FILE_TOO_LARGE 223u
#define ERROR_MORE_DATA 234u
#define ERROR_CANT_RESOLVE_FILENAME 1921u

/* The calling thread's last error. Functions below set it when they fail;
 * on failure errno also still holds the system's own error number. */
DWORD GetLastError(void);
void SetLastError(DWORD dwErrCode);

/*
 * The Windows directory: $WINDIR when set and not empty, else
 * $XDG_CONFIG_HOME when it is an absolute path, else $HOME/.config. It is
 * created (with any missing parents, mode 0700) when missing.
 *
 * Returns the length copied, not counting the NUL. When uSize is too small,
 * returns the size needed including the NUL and leaves lpBuffer untouched.
 * Returns 0 on failure (GetLastError tells why).
 */
UINT GetWindowsDirectoryA(LPSTR lpBuffer, UINT uSize);

/*
 * Reads a value from an INI file, as Win32 does.
 *
 * Lines end with LF, CR LF or a lone CR. A line whose first non-blank byte
 * is '[' and that holds a ']' is a section header, named by what lies up to
 * its last ']'; what follows that ']' is read as a line of its own, so that
 * "[s] k=v" is the header of s and its first key k. Other lines holding '='
 * are keys, named by what comes before the first '=' ("=v" is the key "");
 * ';' starts no comment: ";k=v" is the key ";k". Keys before the first
 * header belong to the section "". A NUL ends the text of its line, as in a
 * C string, and a line whose text is empty so is nothing ("<NUL>=v" is no
 * key); after a NUL inside a name, the '=' or ']' that follows still makes
 * the line a key or a header. A UTF-8 byte order mark is skipped; a UTF-16
 * one (either byte order) makes the file UTF-16, whose text is given as
 * UTF-8.
 *
 * Section and key names match without regard to ASCII case and are trimmed
 * of blanks (space, tab, vertical tab and form feed: C's white space, but
 * for CR and LF, which end lines); so are values. The first section of a
 * name is the section, and within it the first key of a name is the key. A
 * missing file, section or key gives lpDefault (NULL for ""), with its
 * trailing spaces (spaces only) removed (one stays of a default of spaces
 * only).
 *
 * A value (or default) in matching quotes (" or ') loses the opening quote;
 * what fits of the rest, closing quote included, is copied and its last byte
 * dropped when nSize is at least the length of that rest, so that a quoted
 * value that just fills the buffer loses its last byte, as on Win32. Other
 * values that do not fit are cut to nSize - 1 bytes. Returns the number of
 * bytes copied, not counting the NUL.
 *
 * With lpKeyName NULL the names of the section's keys are copied (but not
 * those starting with ';'; the key "" as an empty name, except where it
 * follows another key "" with only blank lines between); with lpAppName NULL
 * the section names (but not empty ones). Names are listed as they stand,
 * duplicates included, each followed by a NUL, and the list by one more; an
 * empty list is a single NUL. A list that does not fit is cut to nSize - 2
 * bytes and ended by two NULs, as Win32 documents, and nSize - 2 is
 * returned. For a key list lpAppName is matched as given, untrimmed; the
 * keys of a section that is not there (or of a file that is not), and keys
 * that have no room at all (nSize of 2 or less), are lpDefault as given:
 * copied as a missing value's default is, but with its trailing spaces. The
 * section "" is always there.
 *
 * Nothing after the terminating NUL(s) is written. A file name without a
 * folder is looked for in the Windows directory. GetLastError afterwards:
 * ERROR_SUCCESS when found, ERROR_MORE_DATA when cut, ERROR_FILE_NOT_FOUND
 * when the default was used, or why the file could not be read (the default
 * is used then too).
 *
 * Unlike Win32, whose callers pass and get text in their ANSI code page,
 * text is UTF-8, as on Linux, and a file's bytes are given as they are: a
 * file with a UTF-8 byte order mark is read as bytes like any other. Win32
 * decodes such a file from UTF-8 and converts names and values to and from
 * the code page: with a legacy one (1252, 936) a name with bytes above 0x7F
 * there matches only the code page's spelling of it, not the same bytes,
 * and a value may come back changed, characters the code page lacks lost.
 */
DWORD GetPrivateProfileStringA(LPCSTR lpAppName, LPCSTR lpKeyName, LPCSTR lpDefault, LPSTR lpReturnedString,
                               DWORD nSize, LPCSTR lpFileName);

/*
 * Writes a value to an INI file: creates the file or section when missing,
 * replaces an existing value where it stands, appends a new key after the
 * section's last key. lpString NULL deletes the key (each of its lines in
 * the section), so that no duplicate shows through afterwards. lpKeyName
 * NULL deletes the first section of that name, as Win32 does: a later
 * section of the same name is read from then. That name is matched as
 * given, untrimmed, as on Win32, so that one with blanks around it deletes
 * nothing (headers are read without them). A key that follows its
 * header on the header's line is taken off that line, which stays; given a
 * value holding ']', which would join it to the header's name there, it
 * moves to a line of its own right after the header. Every other byte of the
 * file stays as it was; new lines get the file's own line ending, and a file
 * without a final line ending keeps lacking one. Lines are found as
 * GetPrivateProfileStringA finds them.
 *
 * The file is replaced as a whole (written beside it, then renamed over it),
 * so readers see either the old or the new file, and it keeps its mode and,
 * where the process may set them, its owner and group; a new file gets mode
 * 0600. A file that cannot be replaced so without loss (several hard links,
 * a folder the process may not write, an owner or group it could not keep)
 * is rewritten in place instead, with its old bytes put back on failure; a
 * file the process may not write is not written at all (ERROR_ACCESS_DENIED).
 * Writers of the same file take turns through advisory locks on
 * "<file>.lock" and on the file; one that cannot get its turn within about
 * 5 seconds fails with ERROR_SHARING_VIOLATION. GetPrivateProfileStringA
 * waits (as long, at most) for a rewrite in place to finish.
 *
 * The section "" is the lines before the first header; its new keys go at
 * the top of the file when it has none. A UTF-16 file stays UTF-16.
 * lpAppName NULL with a key fails with ERROR_FILE_NOT_FOUND, as on Win32;
 * with everything NULL (Win32's request to flush its cache) nothing is done
 * and FALSE returned, as Win32 does after a flush, with GetLastError
 * ERROR_SUCCESS. Deleting from a file whose folder does not exist fails
 * with ERROR_PATH_NOT_FOUND; from a missing file in an existing folder it
 * succeeds and creates nothing.
 *
 * Unlike Win32, text that could not be read back as written is refused with
 * ERROR_INVALID_PARAMETER and the file left alone: a line break (CR or LF)
 * in the section, key or value; '=' in a key that gets a value; ']' in a
 * section name; a key that starts with '[' and holds, or gets a value
 * holding, a ']' (the line would be a section header); names longer than
 * 65536 bytes; a key that would start a file without a byte order mark with
 * bytes that read as one. Win32 writes such
 * text raw, which can add sections and keys that the caller never asked
 * for. Also unlike Win32, which writes the whole file anew from what it
 * read, every other byte stays: Win32 leaves out an empty header "[]" then,
 * so that the keys after it join the section before it; here they stay in
 * the section "[]" begins, as every reader, Win32's too, read them before.
 * Returns FALSE on failure, with GetLastError and errno set and the
 * file as it was.
 */
BOOL WritePrivateProfileStringA(LPCSTR lpAppName, LPCSTR lpKeyName, LPCSTR lpString, LPCSTR lpFileName);

/* Show commands, and ShellExecuteA's own error results (all <= 32). */
#define SW_SHOWNORMAL 1
#define SE_ERR_ACCESSDENIED 5
#define SE_ERR_NOASSOC 31

/*
 * Asks the desktop to carry out an operation on a file. What Linux can do
 * of it: the operation "open" (or NULL) on the Windows shell program
 * "Explorer.exe" with one web address (http or https) as lpParameters, or
 * on such an address as lpFile, opens the address with the desktop's URL
 * opener, xdg-open. The opener is started directly with the address as its
 * only argument, never through a shell, and detached: the call does not
 * wait for it and leaves no zombie behind. hwnd, lpDirectory and nShowCmd
 * are accepted and not needed.
 *
 * Returns a value greater than 32 when the opener was started; otherwise an
 * error value of 32 or less: SE_ERR_NOASSOC for anything it cannot map,
 * ERROR_FILE_NOT_FOUND when no opener is installed, SE_ERR_ACCESSDENIED or
 * ERROR_GEN_FAILURE when it could not be started.
 */
HINSTANCE ShellExecuteA(HWND hwnd, LPCSTR lpOperation, LPCSTR lpFile, LPCSTR lpParameters, LPCSTR lpDirectory,
                        INT nShowCmd);

#ifdef __cplusplus
}
#endif

#endif
