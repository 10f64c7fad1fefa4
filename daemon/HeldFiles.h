#pragma once
// Files the daemon holds open (O_PATH) so that it keeps them whatever their
// paths do: whether one is gone, where it is now, and what a path leads to
// instead, in the words the log uses.

#include "FileIdentity.h"

#include <string>

// True once the file held by fd has no name left (deleted), or cannot be
// looked at.
bool HeldFileDeleted(int fd);

// The path of the file held by fd, when that path leads to it; empty when
// nothing does (a mount covers a folder above it, or took it away).
std::string HeldFilePath(int fd, const FileIdentity& identity);

// What path leads to now: "to" the file it resolves to, or "nowhere" with
// the reason; a link also says where it points.
std::string WherePathLeads(const char* path);
