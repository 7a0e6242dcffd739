// The test processes' main: a private environment first, then GoogleTest.
// A library of its own, linked by the test executables only: the benches
// link the rest of the support and bring their own main.
#include <glib.h>
#include <gtest/gtest.h>

#include "support/test_environment.h"

int main(int argc, char** argv) {
  lorvane::test::setUpTestEnvironment();
  // The virtual display has no graphics processor, so the engine's
  // accelerated compositing runs in software there: every web process
  // compiles its shaders through LLVM, a quarter of the local round's
  // processor time and a tenth of the sanitizer round's. What the tests show
  // (the client's windows, pages, bridge, store and dialogs) is the same
  // without it, and the client leaves the engine's choice alone. The benches
  // keep the engine's default: they compare the client with the bare engine
  // as a person's desktop runs both.
  g_setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", TRUE);
  testing::InitGoogleTest(&argc, argv);
  const int status = RUN_ALL_TESTS();
  lorvane::test::tearDownTestEnvironment();
  return status;
}
