/*
 * Carries out the commands on the stored list and holds the helpers for output, messages and
 * failures. Work that touches the settings runs inside Guarded, so an exception from the store
 * ends as a message and kExitSettings. Adding and removing first turn the operands into normalised
 * entries, then change the list in one LockedUpdate, and only after that update the folder
 * identities, which are kept for the user's list alone. Checking reads those identities back to
 * notice an entry that now leads to a different folder.
 */
#include "Commands.h"

#include "ExitStatus.h"
#include "FolderEntry.h"
#include "FolderIdentities.h"
#include "IniFiles.h"
#include "JsonText.h"
#include "SettingsFile.h"
#include "SysUtils.h"
#include "SystemCommands.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

// stdout is buffered, so true means only that stdio took the bytes; an error of the device may not
// show until fflush.
bool WriteOut(const std::string& bytes) { return std::fwrite(bytes.data(), 1, bytes.size(), stdout) == bytes.size(); }

// A block at a time: a long list is not copied whole first.
bool WriteEntries(const PackedStrings& entries, char terminator)
{
    constexpr std::size_t kBlock = 64 * 1024;
    std::string block;
    block.reserve(kBlock);
    for (std::size_t i = 0; i < entries.Count(); ++i) {
        block += entries.At(i);
        block += terminator;
        // Writing starts 4096 bytes before the reserve is full, so an entry of up to 4095 bytes
        // and its terminator still fit without a new allocation. A longer entry only makes the
        // string grow.
        if (block.size() >= kBlock - 4096) {
            if (!WriteOut(block))
                return false;
            block.clear();
        }
    }
    // Writes what is left. For an empty list that is zero bytes, which counts as success.
    return WriteOut(block);
}

int Guarded(const std::function<int()>& work)
{
    // The handlers are tried in order, so the general Exception has to stay last: placed earlier,
    // it would take the types derived from it and their own messages would be lost. Exceptions of
    // unrelated types pass through to the caller.
    try {
        return work();
    } catch (const ESettingsReadError& e) {
        Complain(e.Message);
    } catch (const EIniFileException& e) {
        // A code of 0 means there is no system error to describe. With EACCES the message gains ":
        // Permission denied" before "; nothing changed".
        const int err = e.ErrorCode();
        Complain(e.Message + (err ? std::string(": ") + std::strerror(err) : std::string()) + "; nothing changed");
    } catch (const Exception& e) {
        Complain(e.Message);
    }
    return kExitSettings;
}

TListStore ChosenListStore(const Options& options)
{
    return options.system ? SystemFolderListStore() : FolderListStore();
}

TListStore ListStoreToChange(const Options& options)
{
    if (options.system)
        PrepareSystemSettingsFile();
    return ChosenListStore(options);
}

namespace {

// An empty word would be the working folder, which a script's unset
// variable makes without meaning it.
constexpr char kEmptyPath[] = "an empty PATH names no folder (write . for the working folder); nothing done with it";

// Why path cannot be added as an existing folder, or nothing when it can.
std::optional<std::string> NotAFolder(const std::string& path)
{
    // stat follows symbolic links, so a link to a folder is accepted, and a link whose target is
    // gone counts as no such folder. Only ENOENT suggests --missing.
    struct stat st;
    if (stat(path.c_str(), &st) != 0)
        return errno == ENOENT ? std::string("no such folder (--missing adds it anyway)")
                               : std::string(std::strerror(errno));
    if (!S_ISDIR(st.st_mode))
        return std::string("not a folder");
    return std::nullopt;
}

// Why an entry's folder cannot be used, or nothing when it can.
std::optional<std::string> FolderProblem(const std::string& path)
{
    struct stat st;
    if (stat(path.c_str(), &st) != 0)
        return errno == ENOENT ? std::string("missing") : std::string("missing: ") + std::strerror(errno);
    if (!S_ISDIR(st.st_mode))
        return std::string("not a folder");
    // Listing a folder needs read permission and reaching what is in it needs execute permission,
    // so lacking either one is a problem.
    if (access(path.c_str(), R_OK | X_OK) != 0)
        return std::string("not readable: ") + std::strerror(errno);
    return std::nullopt;
}

// Whether path is a way to "/", through symbolic links or "..".
bool LeadsToRoot(const std::string& path)
{
    // realpath allocates the result, which is freed here; free accepts the null it returns on
    // failure. A path that cannot be resolved, such as a missing folder, is not taken for the
    // root, so --missing can still add it.
    char* real = realpath(path.c_str(), nullptr);
    const bool root = real && std::strcmp(real, "/") == 0;
    std::free(real);
    return root;
}

// The operands as entries: normalised, with the refused ones reported.
std::vector<std::string> Entries(const Options& options, bool mustExist, bool& refused)
{
    // Read once, so that all relative operands are resolved against the same folder.
    const std::string here = GetCurrentDir();
    std::vector<std::string> entries;
    for (const std::string& operand : options.operands) {
        const std::string path = NormalizeFolderPath(operand, here);
        // The operand itself is tested for emptiness, not path, because normalising has already
        // happened. The first test that applies gives the only message for that operand, and
        // whether the folder exists is asked last and only when mustExist is set.
        if (operand.empty())
            Complain(kEmptyPath);
        else if (!IsStorableFolder(path))
            Complain(UnstorableFolderMessageInEnglish(path));
        else if (IsFileSystemRoot(path))
            Complain("cannot protect the whole file system (/): name the folders to protect");
        else if (LeadsToRoot(path))
            Complain(path + " leads to /: cannot protect the whole file system; name the folders to protect");
        else if (const auto problem = mustExist ? NotAFolder(path) : std::nullopt)
            Complain(path + ": " + *problem);
        else {
            entries.push_back(path);
            continue;
        }
        // Reached only after a complaint, since an accepted entry has already continued. The flag
        // is never cleared here, so one refused operand is enough to change the exit status while
        // the others are still handled.
        refused = true;
    }
    return entries;
}

// After add or remove: the identities of the entries it added, or the
// forgetting of those it removed. A failure is only a warning: the list
// itself is changed.
void ChangeIdentities(const std::vector<std::string>& added, const std::vector<std::string>& removed)
{
    std::string error;
    if (!ChangeFolderIdentities(FolderIdentitiesPath(), added, removed, error))
        Complain("warning: cannot remember which folders are listed: " + error);
}

} // namespace

void Complain(const std::string& message) { std::fprintf(stderr, "dudezadezctl: %s\n", message.c_str()); }

int ListCommand(const Options& options)
{
    return Guarded([&] {
        const TStringList entries = ChosenListStore(options).ReadOrRaise();
        bool written;
        if (options.json) {
            // The separator goes before each entry, so no comma follows the last one. An empty
            // list gives "[]" and a newline.
            std::string out = "[";
            for (int i = 0; i < entries.Count(); ++i) {
                const std::string path = entries.Get(i);
                out += i ? ",\n " : "\n ";
                out += "{\"path\": " + JsonString(path) + ", \"exists\": " + (DirectoryExists(path) ? "true" : "false")
                       + "}";
            }
            out += entries.Count() ? "\n]\n" : "]\n";
            written = WriteOut(out);
        } else {
            written = WriteEntries(*entries.Packed(), options.null ? '\0' : '\n');
        }
        // The flush comes before the verdict because a full disk or a closed pipe may be noticed
        // only when the buffer is really written. Without it a cut-off list could end with status
        // 0.
        if (!written || std::fflush(stdout) != 0) {
            Complain(std::string("cannot write the list: ") + std::strerror(errno));
            return int(kExitNotDone);
        }
        return int(kExitDone);
    });
}

int AddCommand(const Options& options)
{
    bool refused = false;
    // If no operand is left, the list is not opened at all.
    const std::vector<std::string> wanted = Entries(options, !options.missing, refused);
    if (wanted.empty())
        return kExitNotDone;
    const int status = Guarded([&] {
        // The search runs inside the update, on the list being changed, and the callback returns
        // whether it altered anything. An operand given twice is added once and reported the
        // second time. An entry that is already listed gets a message but does not set refused, so
        // the status can still be 0.
        ListStoreToChange(options).LockedUpdate([&](TStringList& list) {
            bool changed = false;
            for (const std::string& entry : wanted) {
                if (list.IndexOf(entry) < 0) {
                    list.Add(entry);
                    changed = true;
                } else {
                    Complain(entry + ": already in the list");
                }
            }
            return changed;
        });
        // The identities are the user's own record; the guard follows the
        // system list's folders by itself.
        if (!options.system)
            ChangeIdentities(wanted, {});
        return int(kExitDone);
    });
    // A failure of the settings outranks a refused operand. Adding an existing /a and a missing /b
    // stores /a and returns kExitNotDone.
    return status != kExitDone ? status : refused ? kExitNotDone : kExitDone;
}

int RemoveCommand(const Options& options)
{
    bool refused = false;
    const std::string here = GetCurrentDir();
    std::vector<std::string> unwanted;
    // Operands are only normalised here, without the checks that adding makes, so an entry whose
    // folder has vanished can still be removed.
    for (const std::string& operand : options.operands) {
        if (operand.empty()) {
            Complain(kEmptyPath);
            refused = true;
        } else {
            unwanted.push_back(NormalizeFolderPath(operand, here));
        }
    }
    if (unwanted.empty())
        return kExitNotDone;
    const int status = Guarded([&] {
        ListStoreToChange(options).LockedUpdate([&](TStringList& list) {
            bool changed = false;
            for (const std::string& entry : unwanted) {
                bool found = false;
                // Removes every copy of the entry and searches afresh after each deletion, because
                // the later indexes have moved. In the list a, b, a the entry a is found at 0,
                // then at 1, then no more.
                for (int i; (i = list.IndexOf(entry)) >= 0;) {
                    list.Delete(i);
                    found = true;
                }
                // Unlike adding an entry that is already there, this counts against the exit
                // status. Naming the same folder twice also ends here, since the first pass has
                // removed it.
                if (!found) {
                    Complain(entry + ": not in the list");
                    refused = true;
                }
                changed = changed || found;
            }
            return changed;
        });
        if (!options.system)
            ChangeIdentities({}, unwanted);
        return int(kExitDone);
    });
    return status != kExitDone ? status : refused ? kExitNotDone : kExitDone;
}

int CheckCommand(const Options& options)
{
    return Guarded([&] {
        const TStringList entries = ChosenListStore(options).ReadOrRaise();
        // For the system list this stays empty, so the comparison of identities below is skipped
        // and only FolderProblem applies.
        const FolderIdentities known
            = options.system ? FolderIdentities() : ReadFolderIdentities(FolderIdentitiesPath());
        bool problems = false;
        std::string out;
        for (int i = 0; i < entries.Count(); ++i) {
            const std::string path = entries.Get(i);
            // The identity is compared only for a folder that can be used, so an entry gets at
            // most one line of output.
            if (const auto problem = FolderProblem(path)) {
                out += path + ": " + *problem + "\n";
                problems = true;
            } else if (const auto was = known.find(path); was != known.end()) {
                const auto now = CurrentIdentity(path);
                // An inode number is unique only within its file system, so the device must match
                // as well. A link moved from one folder to another keeps its path but fails this
                // test. If the current identity cannot be had, nothing is reported.
                if (now && (now->device != was->second.device || now->inode != was->second.inode)) {
                    out += path + ": now leads to " + now->realPath + ", not to the folder it was listed for ("
                           + was->second.realPath + ")\n";
                    problems = true;
                }
            }
        }
        WriteOut(out);
        std::fflush(stdout);
        return int(problems ? kExitNotDone : kExitDone);
    });
}

int WhereCommand(const Options& options)
{
    return Guarded([&] {
        WriteOut((options.system ? SystemSettingsPath() : SettingsFilePath()) + "\n");
        return int(kExitDone);
    });
}
