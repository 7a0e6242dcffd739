// The checks of a test that runs the client in a child process (a death
// test), where the test framework reports nothing: the child collects its
// checks' outcomes and prints the failed ones before it ends.
#pragma once

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdio>

namespace lorvane::test {

// Where the child's collector puts its checks' outcomes.
inline testing::TestPartResultArray& childCheckResults() {
  static testing::TestPartResultArray results;
  return results;
}

// Prints the child's failed checks to stderr; true when there was one.
inline bool reportChildFailures() {
  bool failed = false;
  for (int i = 0; i < childCheckResults().size(); ++i) {
    const testing::TestPartResult& result = childCheckResults().GetTestPartResult(i);
    if (!result.failed()) continue;
    failed = true;
    std::fprintf(stderr, "%s:%d: %s\n", result.file_name() ? result.file_name() : "?", result.line_number(),
                 result.message());
  }
  std::fflush(stderr);
  return failed;
}

}  // namespace lorvane::test
