#pragma once
// The desktop's clipboard.

#include <string>

#include "Classes.h"

class TClipboard {
public:
    // The clipboard's text, UTF-8; empty when it holds none.
    std::string AsText() const;
    void SetAsText(const std::string& Value);
    // The local files the clipboard names, as bytes: the file: URIs of a
    // copied file list (what file managers put there, as text/uri-list or
    // only as x-special/gnome-copied-files), else each line of its text that
    // is a file: URI or an absolute path. Returns the count.
    int GetFiles(TStrings* Files) const;
    // Puts files on the clipboard, as a file manager does: as a URI list
    // for programs that take files, and as their paths, one a line, for
    // those that take text.
    void SetFiles(TStrings* Files);
};

// The one clipboard of the program.
TClipboard* Clipboard();
