// SQLite files the client keeps (the response cache) or hands to the web
// engine (the cookie store) can be damaged by a disk, a crash or a person.
// A damaged one is put aside under a name of its own and a new one starts
// in its place, so the client goes on working and the old file stays for
// whoever wants to look at it.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace lorvane {

// Why the SQLite file at `path` cannot be used: not a database or damaged
// (sqlite::meansDamagedFile), or failing its quick check. Nothing when it is sound, absent, or cannot be read for
// another reason (permissions), which moving it would not mend. Reads the
// whole file: for small files, off the main loop.
std::optional<std::string> databaseDamage(const std::string& path);

// How a file is renamed: 0 on success, else -1 with errno set (g_rename).
using RenameFile = std::function<int(const std::string& from, const std::string& to)>;

// Renames the damaged file at `path` to "<path>.corrupt-<yyyyMMdd_HHmmss>"
// (with "-2", "-3", ... when that name is taken) and yields the new name.
// Its write-ahead log holds part of its data and its shared-memory index
// belongs to that log: they move with it ("<aside>-wal", "<aside>-shm"), so
// that the three still open together and none stays behind for the new
// file (an empty log and its index hold nothing and are removed once the
// main file has moved). All of them or none: when one cannot be moved, those already moved
// go back, and the std::runtime_error thrown says so (or, should a file not
// go back either, where each one now is).
std::string moveDatabaseAside(const std::string& path, const RenameFile& rename = {});

}  // namespace lorvane
