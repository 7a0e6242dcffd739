// How many times slower the client's own code runs in this build than in a
// release build: the sanitizer build checks every memory access. A bound on
// the processor time the client itself spends is multiplied by it; bounds on
// wall-clock time, which are mostly the web engine's, are not.
#pragma once

namespace lorvane::test {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr int kOwnCodeSlowdown = 4;
#else
inline constexpr int kOwnCodeSlowdown = 1;
#endif

}  // namespace lorvane::test
