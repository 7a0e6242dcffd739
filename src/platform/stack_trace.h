// The stack trace of the caller, with source lines for the frames of the
// running program's own executable.
//
// Only the executable's own frames are looked up in its debug information
// (with elfutils' libdw), and only its own: a reader that indexes every
// loaded library (the web engine's symbol table alone is tens of megabytes)
// held the main loop for about a second at the first trace of a run and kept
// tens of megabytes for the rest of it. Frames of libraries read
// "<unknown> ??".
#pragma once

#include <string>

namespace lorvane {

// One "#N <file>:<line> <function>" line per frame, the caller's first;
// an inlined call is a frame of its own, as in a debugger. Safe on any
// thread.
std::string currentStackTrace();

}  // namespace lorvane
