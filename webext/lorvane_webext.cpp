// Runs inside each web process. What the UI process cannot do itself:
//  - forward every console message of a page to its view, so the controller
//    can react to the page's own error reports;
//  - send the web application's own copy of the request hook script, which
//    would replace the injected one, to the client's intercept scheme, where
//    the view's controller answers with a stub;
//  - keep the page bridge to the top-level document. The engine offers the
//    message handlers to every frame of a page and tells the client nothing
//    of the frame a message came from, so a frame of another site inside a
//    service page would otherwise speak for that page;
//  - stamp each top-level document, so that the client judges a message by
//    the document that posted it. The engine tells the client nothing of
//    that either, and the view's address moves to a redirect's target while
//    the old document still posts; after a load that changed web process,
//    the old process's last messages may even arrive after the new document
//    committed (see web_process_protocol.h);
//  - while the view shows a kept copy of a page (no network), send the
//    requests for the copy's scripts, styles, fonts and images to the
//    client's kept-copy scheme, where the view answers from the copy;
//  - hand the memory a page load freed back to the system once the page has
//    settled, and collect the script heap when the view asks (after a burst
//    of bridge traffic).
#include <JavaScriptCore/JSBase.h>
#include <dlfcn.h>
#include <malloc.h>
#include <webkit2/webkit-web-extension.h>

#include <sys/random.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <string>

#include "webview/web_process_protocol.h"

namespace {

using lorvane::web_process::kBlockedScriptName;
using lorvane::web_process::kConsoleMessageName;
using lorvane::web_process::kDocumentCreatedName;
using lorvane::web_process::kDocumentStampProperty;
using lorvane::web_process::kInterceptScheme;
using lorvane::web_process::kKeptScheme;
using lorvane::web_process::kServeKeptName;
using lorvane::web_process::kReleaseMemoryName;

void onConsoleMessage(WebKitWebPage* page, WebKitConsoleMessage* message, gpointer) {
  const char* text = webkit_console_message_get_text(message);
  WebKitUserMessage* forward = webkit_user_message_new(kConsoleMessageName, g_variant_new("(s)", text ? text : ""));
  webkit_web_page_send_message_to_view(page, forward, nullptr, nullptr, nullptr);
}

constexpr const char* kKeptKey = "lorvane-kept-addresses";

using Addresses = std::set<std::string>;

const Addresses* keptAddresses(WebKitWebPage* page) {
  return static_cast<const Addresses*>(g_object_get_data(G_OBJECT(page), kKeptKey));
}

gboolean onSendRequest(WebKitWebPage* page, WebKitURIRequest* request, WebKitURIResponse*, gpointer) {
  const char* uri = webkit_uri_request_get_uri(request);
  if (!uri) return FALSE;
  if (const Addresses* kept = keptAddresses(page); kept && !std::strstr(uri, kBlockedScriptName) && kept->count(uri)) {
    const char* rest = std::strstr(uri, "://");
    const std::string redirected = std::string(kKeptScheme) + rest;
    webkit_uri_request_set_uri(request, redirected.c_str());
    return FALSE;
  }
  if (!std::strstr(uri, kBlockedScriptName)) return FALSE;
  char* escaped = g_uri_escape_string(uri, nullptr, TRUE);
  const std::string redirected = std::string(kInterceptScheme) + ":///" + kBlockedScriptName + "?" + escaped;
  g_free(escaped);
  webkit_uri_request_set_uri(request, redirected.c_str());
  return FALSE;
}

// Runs in each frame's new window before the frame's own scripts: takes the
// message handlers away for good, on the namespace object and on its
// prototype, so that neither `webkit.messageHandlers` nor the prototype's
// getter reaches them.
constexpr const char* kHideBridge = R"((function () {
  var namespace = window.webkit;
  if (!namespace) return;
  var hidden = {get: function () { return undefined; }, configurable: false};
  Object.defineProperty(Object.getPrototypeOf(namespace), 'messageHandlers', hidden);
  Object.defineProperty(namespace, 'messageHandlers', hidden);
})();)";

// 128 random bits from the kernel, as hex: a stamp no other document can
// guess. Empty when the kernel gives none.
std::string randomStamp() {
  unsigned char bytes[16];
  std::size_t got = 0;
  while (got < sizeof bytes) {
    const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n <= 0) return "";
    got += static_cast<std::size_t>(n);
  }
  std::string stamp;
  char hex[3];
  for (unsigned char byte : bytes) {
    std::snprintf(hex, sizeof hex, "%02x", byte);
    stamp += hex;
  }
  return stamp;
}

// A new top-level document, before its own scripts: its stamp, fixed on its
// window, and the view told which address the stamp stands for. A window
// that keeps the stamp of an earlier document (the engine reuses a window
// for a document of the same origin) keeps it: that document's address
// has the same origin. No stamp, no bridge: the client refuses what comes
// without one.
void stampDocument(WebKitWebPage* page, WebKitFrame* frame, WebKitScriptWorld* world) {
  const std::string stamp = randomStamp();
  if (stamp.empty()) {
    g_warning("no random stamp for the page bridge: the document has no bridge");
    return;
  }
  const std::string define = std::string("Object.defineProperty(window, '") + kDocumentStampProperty +
                             "', {value: '" + stamp + "', writable: false, enumerable: false, configurable: false});";
  JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
  JSCValue* result = jsc_context_evaluate(context, define.c_str(), -1);
  const bool defined = !jsc_context_get_exception(context);
  jsc_context_clear_exception(context);
  if (result) g_object_unref(result);
  g_object_unref(context);
  if (!defined) return;
  const char* uri = webkit_frame_get_uri(frame);
  WebKitUserMessage* created =
      webkit_user_message_new(kDocumentCreatedName, g_variant_new("(ss)", stamp.c_str(), uri ? uri : ""));
  webkit_web_page_send_message_to_view(page, created, nullptr, nullptr, nullptr);
}

void onWindowObjectCleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
  if (webkit_frame_is_main_frame(frame)) {
    stampDocument(page, frame, world);
    return;
  }
  JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
  JSCValue* result = jsc_context_evaluate(context, kHideBridge, -1);
  if (JSCException* exception = jsc_context_get_exception(context)) {
    g_warning("the page bridge stays in a frame: %s", jsc_exception_get_message(exception));
    jsc_context_clear_exception(context);
  }
  if (result) g_object_unref(result);
  g_object_unref(context);
}

// A page load frees most of what it allocated through the C allocator (the
// text, images and script sources of the page it replaced, the parser's and
// the loader's buffers) only once it is over, and the allocator keeps those
// pages for itself: a session of reloads would hold the high-water mark of
// every load. Two seconds after the last document load in this process, when
// the page has settled, they go back to the system. The engine's own allocator
// returns its pages by itself.
constexpr guint kReleaseDelayMs = 2000;
guint releaseSource = 0;

// On a thread of its own: walking the allocator's arenas takes some
// milliseconds, which the page's thread need not wait for.
gpointer releaseFreedMemory(gpointer) {
  malloc_trim(0);
  return nullptr;
}

// Now, in place of any release still planned.
void releaseFreedMemoryNow() {
  if (releaseSource) g_source_remove(releaseSource);
  releaseSource = 0;
  if (GThread* releasing = g_thread_try_new("lorvane-release", releaseFreedMemory, nullptr, nullptr)) {
    g_thread_unref(releasing);
  }
}

gboolean onReleaseDue(gpointer) {
  releaseSource = 0;  // this source ends by returning
  releaseFreedMemoryNow();
  return G_SOURCE_REMOVE;
}

void onDocumentLoaded(WebKitWebPage*, gpointer) {
  if (releaseSource) g_source_remove(releaseSource);
  releaseSource = g_timeout_add(kReleaseDelayMs, onReleaseDue, nullptr);
}

// A full collection, now. The public call only hints that a collection
// would pay off and leaves the timing to the collector, which waits for the
// heap to grow again: a page idle in the tray would keep its garbage. The
// engine's synchronous collection is exported, though not in its public
// headers; without it the hint is all there is.
void collectScriptHeap(WebKitWebPage* page) {
  using Collect = void (*)(JSContextRef);
  static const auto synchronous = reinterpret_cast<Collect>(dlsym(RTLD_DEFAULT, "JSSynchronousGarbageCollectForDebugging"));
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  JSGlobalContextRef context = webkit_frame_get_javascript_global_context(webkit_web_page_get_main_frame(page));
  G_GNUC_END_IGNORE_DEPRECATIONS
  if (!context) return;
  if (synchronous) {
    synchronous(context);
  } else {
    JSGarbageCollect(context);
  }
}

// The addresses of the kept copy about to be shown, or none.
void serveKept(WebKitWebPage* page, WebKitUserMessage* message) {
  GVariant* parameters = webkit_user_message_get_parameters(message);
  auto* addresses = new Addresses();
  if (parameters && g_variant_is_of_type(parameters, G_VARIANT_TYPE("as"))) {
    GVariantIter iter;
    const char* address = nullptr;
    g_variant_iter_init(&iter, parameters);
    while (g_variant_iter_next(&iter, "&s", &address)) addresses->insert(address);
  }
  if (addresses->empty()) {
    delete addresses;
    g_object_set_data(G_OBJECT(page), kKeptKey, nullptr);
  } else {
    g_object_set_data_full(G_OBJECT(page), kKeptKey, addresses, [](gpointer data) { delete static_cast<Addresses*>(data); });
  }
  // Answered, so that the view can load the copy after this has arrived.
  webkit_user_message_send_reply(message, webkit_user_message_new(kServeKeptName, nullptr));
}

gboolean onUserMessage(WebKitWebPage* page, WebKitUserMessage* message, gpointer) {
  if (g_strcmp0(webkit_user_message_get_name(message), kServeKeptName) == 0) {
    serveKept(page, message);
    return TRUE;
  }
  if (g_strcmp0(webkit_user_message_get_name(message), kReleaseMemoryName) != 0) return FALSE;
  collectScriptHeap(page);
  // What the collection freed through the C allocator goes back too.
  releaseFreedMemoryNow();
  return TRUE;
}

void onPageCreated(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  g_signal_connect(page, "console-message-sent", G_CALLBACK(onConsoleMessage), nullptr);
  G_GNUC_END_IGNORE_DEPRECATIONS
  g_signal_connect(page, "send-request", G_CALLBACK(onSendRequest), nullptr);
  g_signal_connect(page, "document-loaded", G_CALLBACK(onDocumentLoaded), nullptr);
  g_signal_connect(page, "user-message-received", G_CALLBACK(onUserMessage), nullptr);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
  g_signal_connect(extension, "page-created", G_CALLBACK(onPageCreated), nullptr);
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(onWindowObjectCleared),
                   nullptr);
}
