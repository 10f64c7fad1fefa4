#include "SystemCommands.h"

#include "Commands.h"
#include "ExitStatus.h"
#include "FolderEntry.h"
#include "SettingsFile.h"
#include "SysUtils.h"
#include "UniqueFd.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fnmatch.h>
#include <optional>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// More than any list of folders a person keeps; a bigger input is a mistake.
constexpr std::size_t kMaxMergeInput = 16u << 20;

// Programs that run whatever script or command they are handed: allowing
// one allows every script it runs, whoever wrote it. By name, as installed
// (python3.11, perl5.36, node18 and so on).
constexpr const char* kInterpreters[] = {
    "sh",      "bash",    "dash",    "zsh",     "ksh*",      "mksh",   "csh",      "tcsh",       "fish",   "busybox",
    "env",     "python*", "pypy*",   "perl*",   "ruby*",     "irb*",   "node",     "node[0-9]*", "nodejs", "deno",
    "bun",     "lua*",    "luajit*", "php*",    "tclsh*",    "wish*",  "expect",   "java",       "jshell", "guile*",
    "Rscript", "R",       "awk",     "gawk",    "mawk",      "nawk",   "pwsh",     "gdb",        "xargs",  "sudo",
    "doas",    "su",      "pkexec",  "setpriv", "ld-linux*", "ld.so*", "ld-musl*",
};

std::string InterpreterKind(const std::string& path)
{
    const std::string name = std::filesystem::path(path).filename().string();
    for (const char* pattern : kInterpreters)
        if (fnmatch(pattern, name.c_str(), 0) == 0)
            return pattern;
    return {};
}

// Why a user other than root can change the file at realPath, or put
// another file in its place: the file or a folder above it is not root's,
// or its group or others may write it (a folder with the sticky bit keeps
// others from replacing what root owns in it).
std::optional<std::string> WritableByOthers(const std::filesystem::path& realPath)
{
    std::filesystem::path at = realPath;
    for (bool file = true;; file = false) {
        struct stat st;
        if (stat(at.c_str(), &st) != 0)
            return at.string() + ": " + std::strerror(errno);
        const std::string what = (file ? "the file " : "the folder ") + at.string();
        if (st.st_uid != 0)
            return what + " belongs to uid " + std::to_string(st.st_uid);
        if ((st.st_mode & (S_IWGRP | S_IWOTH)) && (file || !(st.st_mode & S_ISVTX)))
            return what + " is writable by " + ((st.st_mode & S_IWOTH) ? "everyone" : "its group");
        if (at == at.root_path())
            return std::nullopt;
        at = at.parent_path();
    }
}

// The real path of an executable regular file, or nothing with the reason
// said.
// The interpreter a "#!" line names, or nothing for a file the kernel runs
// itself. The guard judges the file the kernel executes, which for a script
// is its interpreter, so a script on the list would never be allowed.
std::optional<std::string> ScriptInterpreter(const char* path)
{
    const UniqueFd fd(open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY));
    if (!fd.Valid())
        return std::nullopt;
    char head[256];
    const ssize_t n = read(fd.Get(), head, sizeof head);
    if (n < 2 || head[0] != '#' || head[1] != '!')
        return std::nullopt;
    const std::string_view line(head + 2, std::find(head + 2, head + n, '\n') - (head + 2));
    const std::size_t start = line.find_first_not_of(" \t");
    if (start == std::string_view::npos)
        return std::string("(none named)");
    return std::string(line.substr(start, line.find_first_of(" \t", start) - start));
}

std::optional<std::string> ExecutablePath(const std::string& operand)
{
    if (operand.empty() || operand[0] != '/') {
        Complain(operand + ": not an absolute path (name the program by its full path, such as /usr/bin/rsync)");
        return std::nullopt;
    }
    char real[PATH_MAX];
    if (!realpath(operand.c_str(), real)) {
        Complain(operand + ": " + std::strerror(errno));
        return std::nullopt;
    }
    struct stat st;
    if (stat(real, &st) != 0) {
        Complain(operand + ": " + std::strerror(errno));
        return std::nullopt;
    }
    if (!S_ISREG(st.st_mode)) {
        Complain(operand + ": not a program (not a regular file)");
        return std::nullopt;
    }
    if (!(st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH))) {
        Complain(operand + ": not a program (not executable)");
        return std::nullopt;
    }
    if (!IsStorableFolder(real)) {
        Complain(operand + ": its path holds a semicolon (;) or a control character, which the list cannot hold");
        return std::nullopt;
    }
    if (const auto interpreter = ScriptInterpreter(real)) {
        Complain(operand + ": a script, which the kernel runs through its interpreter " + *interpreter
                 + "; the guard judges that program, so a script cannot be allowed (allowing the interpreter "
                   "allows every script it runs)");
        return std::nullopt;
    }
    return std::string(real);
}

void WarnAbout(const std::string& operand, const std::string& real)
{
    std::string kind = InterpreterKind(operand);
    if (kind.empty())
        kind = InterpreterKind(real);
    if (!kind.empty())
        Complain("warning: " + real + " runs other programs or scripts (" + kind
                 + "): allowing it lets every script or command it runs change the protected folders, "
                   "whoever wrote it");
    if (const auto why = WritableByOthers(real))
        Complain("warning: a user other than root can change or replace " + real + " (" + *why
                 + "): whoever does gets its right to change the protected folders");
}

// The entries of a NUL-ended list; false when one is empty or breaks the
// entry rules, with the reason set.
bool SplitEntries(std::string_view bytes, TStringList& list, std::string& error)
{
    list.BeginUpdate();
    while (!bytes.empty()) {
        const std::size_t end = bytes.find('\0');
        const std::string entry(bytes.substr(0, end));
        if (!IsStorableFolder(entry)) {
            error = entry.empty() ? "an empty entry" : UnstorableFolderMessageInEnglish(entry);
            return false;
        }
        list.Add(entry);
        bytes.remove_prefix(end + 1);
    }
    list.EndUpdate();
    return true;
}

// The window's two lists from input; false with the reason when it is not
// two lists of entries each ended by NUL, the first ended by an empty entry.
bool ParseMergeInput(std::string_view input, TStringList& base, TStringList& mine, std::string& error)
{
    std::size_t separator;
    if (!input.empty() && input[0] == '\0')
        separator = 0;
    else if ((separator = input.find(std::string_view("\0\0", 2))) != std::string_view::npos)
        separator += 1;
    else {
        error = "the first list is not ended by an empty entry (two NUL bytes)";
        return false;
    }
    const std::string_view second = input.substr(separator + 1);
    if (!second.empty() && second.back() != '\0') {
        error = "the last entry is not ended by a NUL byte";
        return false;
    }
    if (!SplitEntries(input.substr(0, separator), base, error) || !SplitEntries(second, mine, error)) {
        error = "an entry cannot be stored: " + error;
        return false;
    }
    return true;
}

// All of stdin, up to limit bytes; false when it is longer or unreadable.
bool ReadInput(std::string& input, std::size_t limit, std::string& error)
{
    char block[65536];
    for (;;) {
        const std::size_t n = std::fread(block, 1, sizeof block, stdin);
        input.append(block, n);
        if (input.size() > limit) {
            error = "the input is longer than " + std::to_string(limit >> 20) + " MiB";
            return false;
        }
        if (n < sizeof block) {
            if (std::ferror(stdin)) {
                error = std::string("cannot read standard input: ") + std::strerror(errno);
                return false;
            }
            return true;
        }
    }
}

} // namespace

void PrepareSystemSettingsFile()
{
    // A file the writers make is their own user's alone; the system file is
    // for every user's window to read. Failures show as the write's own
    // error, with the file's name.
    const std::string path = SystemSettingsPath();
    std::error_code failed;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), failed);
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd >= 0) {
        fchmod(fd, 0644);
        close(fd);
    }
}

int AllowCommand(const Options& options)
{
    bool refused = false;
    std::vector<std::string> wanted;
    for (const std::string& operand : options.operands) {
        if (const auto real = ExecutablePath(operand)) {
            WarnAbout(operand, *real);
            wanted.push_back(*real);
        } else {
            refused = true;
        }
    }
    if (wanted.empty())
        return kExitNotDone;
    const int status = Guarded([&] {
        PrepareSystemSettingsFile();
        AllowedProgramsStore().LockedUpdate([&](TStringList& list) {
            bool changed = false;
            for (const std::string& program : wanted)
                if (list.IndexOf(program) < 0) {
                    list.Add(program);
                    changed = true;
                }
            return changed;
        });
        return int(kExitDone);
    });
    return status != kExitDone ? status : refused ? kExitNotDone : kExitDone;
}

int DisallowCommand(const Options& options)
{
    bool refused = false;
    const int status = Guarded([&] {
        PrepareSystemSettingsFile();
        AllowedProgramsStore().LockedUpdate([&](TStringList& list) {
            bool changed = false;
            for (const std::string& operand : options.operands) {
                // Stored as real paths: the name given, or where it leads.
                std::vector<std::string> names{NormalizeFolderPath(operand, GetCurrentDir())};
                if (char real[PATH_MAX]; realpath(operand.c_str(), real) && names[0] != real)
                    names.push_back(real);
                bool found = false;
                for (const std::string& name : names)
                    for (int i; (i = list.IndexOf(name)) >= 0;) {
                        list.Delete(i);
                        found = true;
                    }
                if (!found) {
                    Complain(operand + ": not an allowed program");
                    refused = true;
                }
                changed = changed || found;
            }
            return changed;
        });
        return int(kExitDone);
    });
    return status != kExitDone ? status : refused ? kExitNotDone : kExitDone;
}

int MergeSaveCommand(const Options& options)
{
    std::string input, error;
    TStringList base, mine;
    if (!ReadInput(input, kMaxMergeInput, error) || !ParseMergeInput(input, base, mine, error)) {
        Complain("merge-save: " + error + "; nothing changed");
        return kExitNotDone;
    }
    input = std::string();
    return Guarded([&] {
        const TListStore store = ListStoreToChange(options);
        // A damaged file is said so, not merged over as if it were empty.
        store.ReadOrRaise();
        const TStringList stored = store.LockedSaveMerging(base, mine);
        if (!WriteEntries(*stored.Packed(), '\0') || std::fflush(stdout) != 0) {
            Complain(std::string("the list is saved, but it cannot be written to standard output: ")
                     + std::strerror(errno));
            return int(kExitNotDone);
        }
        return int(kExitDone);
    });
}
