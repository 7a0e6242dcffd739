/*
 * Keeps the process's temporary root in one function-local string, which setup fills, the path
 * helpers read and teardown deletes. Setup has to come first: until then the root is empty and
 * teardown returns without doing anything. The file helpers at the end take full paths and do not
 * depend on the root.
 */
#include "support/test_environment.h"

#include <glib/gstdio.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace lorvane::test {
namespace {
std::string& rootSlot() {
  static std::string root;
  return root;
}
}  // namespace

void setUpTestEnvironment() {
  char* root = g_dir_make_tmp("lorvane-test-XXXXXX", nullptr);
  rootSlot() = root;
  g_free(root);
  const auto set = [](const char* name, const std::string& sub) {
    const std::string path = rootSlot() + "/" + sub;
    g_mkdir_with_parents(path.c_str(), 0700);
    g_setenv(name, path.c_str(), TRUE);
  };
  set("HOME", "home");
  set("XDG_DATA_HOME", "data");
  set("XDG_CONFIG_HOME", "config");
  // Tests make their own folders under the root; none may be named like these.
  set("XDG_CACHE_HOME", "cache");
  set("XDG_RUNTIME_DIR", "runtime");
  // Settings stay in the process's memory and the accessibility bus is not contacted, so neither
  // reaches the developer's session.
  g_setenv("GSETTINGS_BACKEND", "memory", TRUE);
  g_setenv("NO_AT_BRIDGE", "1", TRUE);
}

void tearDownTestEnvironment() {
  if (rootSlot().empty() || g_getenv("LORVANE_KEEP_TEST_FILES")) return;
  const std::string command = "rm -rf '" + rootSlot() + "'";
  if (std::system(command.c_str()) != 0) {
    // Leaving a temporary folder behind is harmless.
  }
}

const std::string& testRoot() { return rootSlot(); }

std::string supportDir() { return rootSlot() + "/data/Lorvane"; }

std::string freshDirectory(const std::string& parent, const std::string& name) {
  // g_mkdtemp replaces the six X's in this very string, so the returned path is the directory's
  // real name; `parent` has to exist already.
  std::string path = parent + "/" + name + "-XXXXXX";
  if (!g_mkdtemp(path.data())) throw std::runtime_error("cannot create a directory under " + parent);
  return path;
}

// A file that cannot be opened reads as an empty text, just like an empty one.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

void writeFile(const std::string& path, const std::string& text) {
  gchar* dir = g_path_get_dirname(path.c_str());
  g_mkdir_with_parents(dir, 0700);
  g_free(dir);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

bool exists(const std::string& path) { return g_file_test(path.c_str(), G_FILE_TEST_EXISTS); }

}  // namespace lorvane::test
