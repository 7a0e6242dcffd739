// The test processes' main: a private environment first, then GoogleTest.
#include <glib.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

namespace lorvane::test {
void setUpTestEnvironment();
void tearDownTestEnvironment();
}  // namespace lorvane::test

int main(int argc, char** argv) {
  lorvane::test::setUpTestEnvironment();
  // Tests that need the toolkit run under a (virtual) display.
  if (g_getenv("DISPLAY")) gtk_init_check(nullptr, nullptr);
  testing::InitGoogleTest(&argc, argv);
  const int status = RUN_ALL_TESTS();
  lorvane::test::tearDownTestEnvironment();
  return status;
}
