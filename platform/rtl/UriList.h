#pragma once
// Local file names out of what the desktop hands over in drag and drop and
// on the clipboard: a text/uri-list (RFC 2483) of file: URIs, or plain text
// with one path or URI a line. Names come back as the exact bytes the URIs
// encode, so names that are not valid UTF-8 survive.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The local path a file: URI names ("file:///a%20b", "file://localhost/a",
// "file:/a"); nullopt for any other scheme, another host, or no absolute path.
std::optional<std::string> LocalPathOfUri(std::string_view uri);

// The local paths of a URI list, in order; comments and other URIs skipped.
std::vector<std::string> LocalPathsOfUriList(std::string_view list);

// Each line of the text that is a file: URI or an absolute path.
std::vector<std::string> LocalPathsOfText(std::string_view text);

// The local paths of the list file managers put on the clipboard for copied
// files as x-special/gnome-copied-files: "copy" or "cut" on the first line,
// then one URI a line.
std::vector<std::string> LocalPathsOfCopiedFiles(std::string_view list);

// The file: URI of a local path: every byte but letters, digits, "/" and
// "-._~" percent-encoded, so that any name, even one that is not UTF-8,
// comes back whole through LocalPathOfUri.
std::string FileUriOfPath(std::string_view path);
