#pragma once
// The guard's state folder and the files in it: root's, readable by
// everyone, changed only by the guard.

#include <string>

// Makes folder (0755) when it is missing; false with error set otherwise.
bool MakeStateFolder(const std::string& folder, std::string& error);

// Replaces path, in folder, with text: a new file (0644) renamed over it.
bool ReplaceStateFile(const std::string& folder, const std::string& path, const std::string& text, std::string& error);

// The whole file; false with error set when it cannot be read (errno kept).
bool ReadStateFile(const std::string& path, std::string& text, std::string& error);
