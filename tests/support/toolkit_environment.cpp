// Linked into the integration tests only: they use the toolkit, which needs
// the (virtual) display; the unit tests must run without one.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

namespace {

class ToolkitEnvironment : public testing::Environment {
 public:
  void SetUp() override { ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display: run under xvfb-run"; }
};

[[maybe_unused]] testing::Environment* const toolkit = testing::AddGlobalTestEnvironment(new ToolkitEnvironment);

}  // namespace
