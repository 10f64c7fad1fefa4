/*
 * Builds what dudezadezctl prints about itself: the whole help, the help of one command and the
 * version. The whole help is one long text with the path of the system settings file put in near
 * its end. The help of one command has no text of its own: it is cut out of the whole help by the
 * layout of the lines, and the command table decides how --system appears in its usage lines. The
 * two command functions choose a text, print it to stdout and return the status for done.
 */
#include "Usage.h"

#include "CommandTable.h"
#include "ExitStatus.h"
#include "SystemPaths.h"

#include <cstdio>
#include <sstream>
#include <vector>

std::string UsageText()
{
    // CommandHelpText reads this text back, so its layout counts. A command's entry starts exactly
    // two columns in, its further lines at least three columns in, and two or more spaces part the
    // synopsis from the description. A blank or unindented line ends an entry; an indented note
    // right after one would become part of that command's help.
    return R"(Usage: dudezadezctl [--system] COMMAND [OPTIONS] [ARGUMENTS]

Examples:
  dudezadezctl add ~/Documents /srv/photos   protect two folders from commands
                                             started with dudezadezctl run
  dudezadezctl list                          the protected folders, one a line
  dudezadezctl list --json                   the same as JSON, with "exists"
  dudezadezctl remove ~/Documents            stop protecting a folder
  dudezadezctl check                         entries whose folder is gone
  dudezadezctl run -- make install           run a command with the folders read-only
  sudo dudezadezctl --system add /srv/data   protect a folder from every program
  sudo dudezadezctl --system allow /usr/bin/rsync
                                             let one program change them
  dudezadezctl --system guard status         whether the guard runs, and its last events
  dudezadezctl --system events --follow      denied operations as they happen

Edits the list of protected folders that the Dudezadez window edits: value
folderList of section [Dudezadez] in Dudezadez.ini, under the same lock.
That list protects its folders only from commands started with
dudezadezctl run; other programs can still change them. With --system, edits
the system list instead, which dudezadezd keeps in force for every program:
the same value of the system settings file.

Commands:
  list [-0|--null] [--json]   print the entries in order, bytes as stored;
                              -0 ends each with NUL instead of a newline
  add [--missing] PATH...     append folders (made absolute, . and .. taken
                              out); each must be an existing folder unless
                              --missing; entries already listed are skipped
                              with a note; an empty PATH is refused. Only
                              commands started with run see them read-only;
                              with --system, dudezadezd keeps every program
                              from changing them
  remove PATH...              remove every entry equal to PATH
  check                       print entries whose folder is missing, not a
                              folder or not readable, with the reason
  where                       print the settings file's path
  run [--strict] [--preserve-fds N] [--share-session|--isolate]
      [--] COMMAND [ARGS...]
                              run COMMAND with every listed folder, the
                              settings file and the list read-only (through
                              bubblewrap), no capabilities, its own processes
                              and no descriptors but 0-2 (those on protected
                              files read-only); in the current folder, and in
                              a process group of its own unless stdin is a
                              terminal; missing folders and entries that now
                              lead to another folder are warned about,
                              --strict refuses to run then; an entry that
                              leads to / is refused;
                              --preserve-fds N keeps descriptors 3..N+2 open;
                              the session's servers (D-Bus, systemd, tmux,
                              screen, Emacs, containers, $XDG_RUNTIME_DIR but
                              Wayland) are hidden: --share-session gives them
                              back; --isolate also takes away the network,
                              abstract sockets and the display (X11)

Commands of the system list (with --system; changes need root):
  allow PATH...               let these programs change the protected
                              folders: absolute paths of executable files,
                              stored as their real paths; warns about
                              interpreters and files others can change
  disallow PATH...            take programs off the allowed list
  guard status                whether dudezadezd runs, its mode, counts,
                              the kernel's BPF LSM and the last events
  guard off                   stop dudezadezd: nothing is protected then
  events [--follow] [--json]  the recorded denials, oldest first; --follow
                              keeps printing new ones, --json one object
                              a line
  merge-save                  the window's Save: two lists of NUL-ended
                              entries on stdin (the loaded one ended by an
                              empty entry, then the edited one); prints
                              the list now stored, NUL-ended

Options:
  --system                    the system list (before the command)
  -h, --help                  this text; after a command, its own help
  --version                   the version
  --                          ends the options: PATHs after it may start with -

Exit status:
  0   all done
  1   an operand refused or not in the list (the others done), merge-save's
      input refused (nothing changed); for check,
      an entry that is not a readable folder or now leads to another folder
  2   the command line is not understood
  3   the settings file could not be read or written, or a change of the
      system list without root; nothing changed. guard status and guard
      off: dudezadezd is not running
  run: the command's own status (a signal N as 128+N); 125 when the
      protection could not be set up, 127 when bwrap is not installed or
      COMMAND is not found, 126 when COMMAND cannot be executed

The settings file is Dudezadez.ini in $WINDIR, else $XDG_CONFIG_HOME, else
~/.config; the system settings file is )"
           + SystemSettingsPath() + ".\nSee dudezadezctl(1) and dudezadezd(8).\n";
}

// DUDEZADEZ_VERSION has to be a string literal, as the compiler joins it with the literals on
// either side.
std::string VersionText() { return "dudezadezctl " DUDEZADEZ_VERSION "\n"; }

// Works in two passes: the first gathers the command's synopses and the lines of its entries from
// UsageText, the second turns each synopsis into a usage line. For "guard" the first finds "guard
// status" and "guard off", so the help opens with two usage lines, followed by both entries.
std::string CommandHelpText(const std::string& name)
{
    // A command's entries are its lines of the list of commands above: the
    // line that starts with its name, two columns in, and the lines
    // indented further under it. "guard" has one entry per action.
    std::vector<std::string> synopses;
    std::string entries;
    bool inEntry = false;
    std::istringstream lines(UsageText());
    for (std::string line; std::getline(lines, line);) {
        // The examples and the exit statuses match this layout too. They stay out of a command's
        // help because their first word is another one: "dudezadezctl" or "sudo" in the examples,
        // and "run:" with its colon, which is not the name "run".
        const bool entryStart = line.size() > 2 && line.compare(0, 2, "  ") == 0 && line[2] != ' ';
        if (entryStart) {
            const std::string rest = line.substr(2);
            // The name must be followed by a space or the end of the line, so that the beginning
            // of a longer name does not match. The character after the name is looked at only once
            // the comparison has shown that the line is long enough. Each entry start decides
            // anew, which also ends the entry before it.
            inEntry
                = rest.compare(0, name.size(), name) == 0 && (rest.size() == name.size() || rest[name.size()] == ' ');
            // The options' list starts the same way; its entries begin with '-'.
            inEntry = inEntry && rest[0] != '-';
            // "list [-0|--null] [--json]   print the entries" gives "list [-0|--null] [--json]".
            // The first line of run has no double space, so find returns npos and the whole line
            // is taken.
            if (inEntry)
                synopses.push_back(rest.substr(0, rest.find("  ")));
        } else if (inEntry && !(line.size() > 2 && line.compare(0, 3, "   ") == 0)) {
            // Reached at a blank line or a heading. Without it, the text after the last command of
            // a list would be added to that command's entry.
            inEntry = false;
        }
        // Takes the line that starts the entry as well as those under it; getline removed the
        // newline, so it is put back.
        if (inEntry)
            entries += line + "\n";
    }
    // An unknown name gets the whole help instead of an error, and so does an option's name, as
    // entries starting with '-' are passed over.
    if (synopses.empty())
        return UsageText();
    std::string text;
    for (const std::string& synopsis : synopses) {
        // For a synopsis of one word, such as "check", find returns npos and the whole synopsis is
        // the command.
        std::string command = synopsis.substr(0, synopsis.find(' '));
        // The action belongs to the name looked up in the table. For "guard status" the search for
        // the next space starts at position 6, just past "guard ", and finds none, so both words
        // are kept; operands after an action would be cut off.
        if (IsCommandWithActions(command))
            command = synopsis.substr(0, synopsis.find(' ', command.size() + 1));
        // The row can be null. Both flags are then false and the usage line shows --system as
        // optional, as for a command that works on either list.
        const Command* row = FindCommand(command);
        const bool systemOnly = row && row->lists == Lists::SystemOnly;
        const bool userOnly = row && row->lists == Lists::UserOnly;
        // The seven spaces are as wide as "Usage: ", so that further usage lines stand under the
        // first.
        text += std::string(text.empty() ? "Usage: " : "       ") + "dudezadezctl "
                + (systemOnly ? "--system "
                   : userOnly ? ""
                              : "[--system] ")
                + synopsis + "\n";
    }
    return text + "\n" + entries + "\nEvery command: dudezadezctl --help. See dudezadezctl(1).\n";
}

int HelpCommand(const Options& options)
{
    // An empty helpFor means that help was asked for without a command.
    const std::string text = options.helpFor.empty() ? UsageText() : CommandHelpText(options.helpFor);
    std::fputs(text.c_str(), stdout);
    return kExitDone;
}

// Reads nothing from the options; the parameter gives it the same signature as HelpCommand.
int VersionCommand(const Options&)
{
    std::fputs(VersionText().c_str(), stdout);
    return kExitDone;
}
