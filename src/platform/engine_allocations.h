// The sanitizer build's leak checker and the web engine's own objects.
//
// A web view's engine-side objects (its page proxy, back and forward list,
// input and accessibility state) are made while the view is constructed and
// owned through reference counts that the engine's processes drop over IPC;
// the engine never drops them for the last views before the process ends.
// Debian's engine library keeps no names for its internal functions (only
// its API is named), so no suppression can tell those objects from an
// engine object the client made and lost: a user script, a user message or
// a content manager is allocated through the same unnamed frames. So what
// is allocated while a view is constructed is declared the engine's here,
// at that one call, and every other engine object the client makes stays
// under the leak check (LeakCheckDeathTest shows one lost).
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace lorvane {

// For its lifetime, this thread's allocations are not reported as leaks.
// Only around the construction of a web view (g_object_new of the view
// type, webkit_web_view_new*), nothing else.
class WebViewConstruction {
 public:
#if defined(__SANITIZE_ADDRESS__)
  WebViewConstruction() { __lsan_disable(); }
  ~WebViewConstruction() { __lsan_enable(); }
#else
  // Not trivial, so that a scope of it reads as used in every build.
  WebViewConstruction() {}
  ~WebViewConstruction() {}
#endif
  WebViewConstruction(const WebViewConstruction&) = delete;
  WebViewConstruction& operator=(const WebViewConstruction&) = delete;
};

}  // namespace lorvane
