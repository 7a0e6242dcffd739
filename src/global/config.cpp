// Placeholder: implementation in progress.
#include "global/config.h"

#include <glib.h>
#include <glib/gstdio.h>

#include "platform/g_ref_ptr.h"

namespace lorvane {
namespace {
std::string dir(const char* name) {
  GUniquePtr<char> p(g_build_filename(g_get_user_data_dir(), "Lorvane", name, nullptr));
  g_mkdir_with_parents(p.get(), 0700);
  return p.get();
}
}  // namespace
Task<void> Config::init() { co_return; }
std::string Config::getIniConfig(const std::string&) { return ""; }
std::string Config::logDir() { return dir("logs"); }
std::string Config::webviewDataDir() { return dir("webview"); }
std::string Config::userDataDir() { return dir("data"); }
std::string Config::httpCacheDir() { return dir("cache"); }
}  // namespace lorvane
