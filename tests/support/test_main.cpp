// The test processes' main: a private environment first, then GoogleTest.
// A library of its own, linked by the test executables only: the benches
// link the rest of the support and bring their own main.
#include <gtest/gtest.h>

#include "support/test_environment.h"

int main(int argc, char** argv) {
  lorvane::test::setUpTestEnvironment();
  testing::InitGoogleTest(&argc, argv);
  const int status = RUN_ALL_TESTS();
  lorvane::test::tearDownTestEnvironment();
  return status;
}
