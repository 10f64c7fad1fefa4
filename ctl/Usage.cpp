#include "Usage.h"

#include "ExitStatus.h"

#include <cstdio>

std::string UsageText()
{
    return R"(Usage: dudezadezctl COMMAND [OPTIONS] [ARGUMENTS]

Examples:
  dudezadezctl add ~/Documents /srv/photos   protect two folders
  dudezadezctl list                          the protected folders, one a line
  dudezadezctl list --json                   the same as JSON, with "exists"
  dudezadezctl remove ~/Documents            stop protecting a folder
  dudezadezctl check                         entries whose folder is gone
  dudezadezctl run -- make install           run a command with the folders read-only

Edits the list of protected folders that the Dudezadez window edits: value
folderList of section [Dudezadez] in Dudezadez.ini, under the same lock.

Commands:
  list [-0|--null] [--json]   print the entries in order, bytes as stored;
                              -0 ends each with NUL instead of a newline
  add [--missing] PATH...     append folders (made absolute, . and .. taken
                              out); each must be an existing folder unless
                              --missing; entries already listed are skipped
  remove PATH...              remove every entry equal to PATH
  check                       print entries whose folder is missing, not a
                              folder or not readable, with the reason
  where                       print the settings file's path
  run [--strict] [--preserve-fds N] [--share-session] [--] COMMAND [ARGS...]
                              run COMMAND with every listed folder, the
                              settings file and the list read-only (through
                              bubblewrap), no capabilities, its own processes
                              and no descriptors but 0-2; missing folders and
                              entries that now lead to another folder are
                              warned about, --strict refuses to run then;
                              --preserve-fds N keeps descriptors 3..N+2 open;
                              --share-session lets COMMAND reach the session
                              bus and the systemd user manager

Options:
  -h, --help                  this text
  --version                   the version
  --                          ends the options: PATHs after it may start with -

Exit status:
  0   all done
  1   an operand refused or not in the list (the others done); for check,
      an entry that is not a readable folder or now leads to another folder
  2   the command line is not understood
  3   the settings file could not be read or written; nothing changed
  run: the command's own status (a signal N as 128+N); 125 when the
      protection could not be set up, 127 when bwrap is not installed or
      COMMAND is not found, 126 when COMMAND cannot be executed

The settings file is Dudezadez.ini in $WINDIR, else $XDG_CONFIG_HOME, else
~/.config. See dudezadezctl(1).
)";
}

std::string VersionText() { return "dudezadezctl " DUDEZADEZ_VERSION "\n"; }

int HelpCommand(const Options&)
{
    std::fputs(UsageText().c_str(), stdout);
    return kExitDone;
}

int VersionCommand(const Options&)
{
    std::fputs(VersionText().c_str(), stdout);
    return kExitDone;
}
