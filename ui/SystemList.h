#pragma once
// The system-wide protected-folder list, which dudezadezd enforces on every
// program. Its file is root's and readable by all: the window reads it
// itself, as it reads the user's. Only root may write it, so Save goes
// through pkexec, which asks for an administrator's password and runs
// dudezadezctl --system merge-save as root; that does the same locked merge
// of the edits into what is stored by then as Save on the user's list.

#include <string>

#include "ListStore.h"
#include "StringLists.h"

// Whether the main window edits the system list instead of the user's. The
// program's entry sets it from the command line before the window is made.
extern bool EditingSystemList;

// Where the system list is and what its Save runs: fixed when the program is
// built (never looked up in PATH), the file as for dudezadezctl and the
// daemon (DUDEZADEZ_SYSTEM_SETTINGS), and the folder where the guard tells
// its state (DUDEZADEZ_GUARD_STATE_DIR). Tests point them at stand-ins.
struct TSystemListPlaces {
    std::string SettingsFile;
    std::string Pkexec;
    std::string Writer; // the system writer, which takes dudezadezctl's --system merge-save
    std::string GuardState;
};
extern TSystemListPlaces SystemListPlaces;

// The message shown when the window cannot read the system file: it names
// the file and the cause, and says that saving loses none of its entries.
std::string SystemListUnreadableMessage(const ESettingsReadError& error);

// Save of the system list: hands base (the list as loaded or last saved) and
// mine (the list as edited) to dudezadezctl --system merge-save through
// pkexec and waits for it modally, the windows painted meanwhile. Returns
// the list stored afterwards. Raises Exception with a message in the
// window's language when nothing was saved: the administrator dismissed the
// password dialog or was refused, pkexec or dudezadezctl could not run, or
// dudezadezctl failed (its message is quoted).
TStringList SaveSystemListMerging(const TStrings& base, const TStrings& mine);
