// SQLite files the client keeps (the response cache) or hands to the web
// engine (the cookie store) can be damaged by a disk, a crash or a person.
// A damaged one is put aside under a name of its own and a new one starts
// in its place, so the client goes on working and the old file stays for
// whoever wants to look at it.
#pragma once

#include <optional>
#include <string>

namespace lorvane {

// Why the SQLite file at `path` cannot be used: not a database, or failing
// its quick check. Nothing when it is sound, absent, or cannot be read for
// another reason (permissions), which moving it would not mend. Reads the
// whole file: for small files, off the main loop.
std::optional<std::string> databaseDamage(const std::string& path);

// Renames the damaged file at `path` to "<path>.corrupt-<yyyyMMdd_HHmmss>"
// (with "-2", "-3", ... when that name is taken) and yields the new name.
// Its write-ahead log holds part of its data: it moves with it
// ("<aside>-wal"), so that the pair still opens together; the shared-memory
// index is only derived from the log and is dropped. Neither stays behind
// for the new file. Throws std::runtime_error when a file cannot be moved.
std::string moveDatabaseAside(const std::string& path);

}  // namespace lorvane
