// Runs inside each web process. Two duties the UI process cannot do itself:
//  - forward every console message of a page to its view, so the controller
//    can react to the page's own error reports;
//  - send the web application's own copy of the request hook script, which
//    would replace the injected one, to the client's intercept scheme, where
//    the view's controller answers with a stub.
#include <webkit2/webkit-web-extension.h>

#include <cstring>
#include <string>

namespace {

constexpr const char* kConsoleMessageName = "lorvane.console-message";
constexpr const char* kBlockedScriptName = "ajaxhook.ade23bc2.js";
constexpr const char* kInterceptScheme = "lorvane-intercept";

void onConsoleMessage(WebKitWebPage* page, WebKitConsoleMessage* message, gpointer) {
  const char* text = webkit_console_message_get_text(message);
  WebKitUserMessage* forward = webkit_user_message_new(kConsoleMessageName, g_variant_new("(s)", text ? text : ""));
  webkit_web_page_send_message_to_view(page, forward, nullptr, nullptr, nullptr);
}

gboolean onSendRequest(WebKitWebPage*, WebKitURIRequest* request, WebKitURIResponse*, gpointer) {
  const char* uri = webkit_uri_request_get_uri(request);
  if (!uri || !std::strstr(uri, kBlockedScriptName)) return FALSE;
  char* escaped = g_uri_escape_string(uri, nullptr, TRUE);
  const std::string redirected = std::string(kInterceptScheme) + ":///" + kBlockedScriptName + "?" + escaped;
  g_free(escaped);
  webkit_uri_request_set_uri(request, redirected.c_str());
  return FALSE;
}

void onPageCreated(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  g_signal_connect(page, "console-message-sent", G_CALLBACK(onConsoleMessage), nullptr);
  G_GNUC_END_IGNORE_DEPRECATIONS
  g_signal_connect(page, "send-request", G_CALLBACK(onSendRequest), nullptr);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
  g_signal_connect(extension, "page-created", G_CALLBACK(onPageCreated), nullptr);
}
