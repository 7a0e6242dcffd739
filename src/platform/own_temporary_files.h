// Hidden files the client makes beside a person's files while it writes
// them (an export's `.<name>.XXXXXX` until it takes its name). Each one is
// listed, in memory and in a record on disk, from its creation until it has
// its name or is removed: quitting removes those still listed, and the next
// start removes what a client that died left listed. Nothing else in a
// person's folders is touched: a file is removed only when it is listed
// and still looks like one of these.
#pragma once

#include <string>
#include <vector>

namespace lorvane {

class OwnTemporaryFiles {
 public:
  // Keeps the list in the file at `recordPath` from now on. What an earlier
  // run left listed there is removed first (see looksLikeOne); yields the
  // files removed.
  static std::vector<std::string> useRecord(const std::string& recordPath);
  // `path` was created, or has been renamed or removed (main loop).
  static void add(const std::string& path);
  static void forget(const std::string& path);
  // Removes every file still listed (quitting).
  static void removeAll();

  // A regular file (not a link) whose name is `.<name>.XXXXXX`, X a letter
  // or a digit: the form g_mkstemp gives the hidden files.
  static bool looksLikeOne(const std::string& path);

  static void resetForTesting();
};

}  // namespace lorvane
