// The stack trace of the caller, with source lines for the frames of the
// running program's own executable.
//
// Only the executable's own frames are looked up in its debug information
// (with elfutils' libdw), and only its own: a reader that indexes every
// loaded library (the web engine's symbol table alone is tens of megabytes)
// held the main loop for about a second at the first trace of a run and kept
// tens of megabytes for the rest of it. Frames of libraries read
// "<unknown> ??".
//
// Taking a trace has two halves: the return addresses are taken where the
// trace is asked for (microseconds), and named later, on whichever thread
// has the time (the first naming of a run reads the debug information, tens
// of milliseconds).
#pragma once

#include <string>
#include <vector>

namespace lorvane {

// The return addresses of a stack, the caller's first.
struct CapturedStack {
  std::vector<void*> returns;
};

// The caller's stack, unnamed. Safe on any thread.
CapturedStack captureStack();

// One "#N <file>:<line> <function>" line per frame of `stack`, the
// innermost first; an inlined call is a frame of its own, as in a debugger.
// Safe on any thread.
std::string describeStack(const CapturedStack& stack);

// describeStack(captureStack()) for the caller.
std::string currentStackTrace();

}  // namespace lorvane
