// The test processes' main: a private environment first, then GoogleTest.
#include <gtest/gtest.h>

namespace lorvane::test {
void setUpTestEnvironment();
void tearDownTestEnvironment();
}  // namespace lorvane::test

int main(int argc, char** argv) {
  lorvane::test::setUpTestEnvironment();
  testing::InitGoogleTest(&argc, argv);
  const int status = RUN_ALL_TESTS();
  lorvane::test::tearDownTestEnvironment();
  return status;
}
