#include "webview/webview_signals.h"

#include <glib.h>

#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <utility>

#include "helpers/logger_helper.h"
#include "i18n/i18n.h"
#include "platform/dialog_response.h"
#include "platform/g_ref_ptr.h"
#include "webview/web_process_protocol.h"
#include "webview/webview_bridge.h"
#include "webview/webview_controller.h"
#include "webview/webview_error_page.h"
#include "webview/webview_helper.h"
#include "webview/webview_urls.h"

namespace lorvane {
namespace {

PermissionAsker& permissionAsker() {
  static PermissionAsker asker;
  return asker;
}

MonotonicClock& crashLoopClock() {
  static MonotonicClock clock;
  return clock;
}

std::string uriOf(WebKitWebView* view) {
  const char* uri = webkit_web_view_get_uri(view);
  return uri ? uri : "";
}

// --- load life-cycle -------------------------------------------------------

// What a view's load events mean, per view. The engine reports the end of a
// failed load as a finished load (carrying the address of the page still
// shown), and the page shown for a failure or a crash is a load of its own.
// Neither is a page load: the error rules decide what a failure ends, and
// the error page neither starts nor stops loading.
struct LoadState {
  bool failed = false;            // the current load failed; its finish is not a load stop
  bool errorPagePending = false;  // the error page was asked for and has not started yet
  std::string errorPageUrl;       // the address it stands in for
  bool showingErrorPage = false;  // the events of that load are not reported
};

constexpr const char* kLoadStateKey = "lorvane-load-state";

LoadState& loadState(WebKitWebView* view) {
  auto* state = static_cast<LoadState*>(g_object_get_data(G_OBJECT(view), kLoadStateKey));
  if (!state) {
    state = new LoadState();
    g_object_set_data_full(G_OBJECT(view), kLoadStateKey, state, [](gpointer p) { delete static_cast<LoadState*>(p); });
  }
  return *state;
}

void showErrorPage(WebKitWebView* view, const std::string& url, const std::string& heading,
                   const std::string& reason) {
  LoadState& state = loadState(view);
  state.errorPagePending = true;
  state.errorPageUrl = url;
  webkit_web_view_load_alternate_html(view, webViewErrorPage(url, heading, reason).c_str(), url.c_str(), nullptr);
}

void onLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  auto controller = WebViewController::fromView(view);
  if (!controller) return;
  LoadState& state = loadState(view);
  if (event == WEBKIT_LOAD_STARTED) {
    // A navigation that starts before the error page does replaces it: only
    // a load of the address the error page stands in for is the error page.
    const std::string url = uriOf(view);
    state.showingErrorPage = std::exchange(state.errorPagePending, false) && url == state.errorPageUrl;
    if (!state.showingErrorPage) controller->onLoadStart(url);
  } else if (event == WEBKIT_LOAD_FINISHED) {
    if (std::exchange(state.failed, false) || state.showingErrorPage) return;
    controller->onLoadStop(uriOf(view));
  }
}

void onProgress(WebKitWebView* view, GParamSpec*, gpointer) {
  if (loadState(view).showingErrorPage) return;
  if (auto controller = WebViewController::fromView(view)) {
    controller->onProgressChanged(static_cast<int>(webkit_web_view_get_estimated_load_progress(view) * 100.0 + 0.5));
  }
}

gboolean onLoadFailed(WebKitWebView* view, WebKitLoadEvent, const char* uri, GError* error, gpointer) {
  const std::string url = uri ? uri : "";
  if (auto controller = WebViewController::fromView(view)) {
    controller->onReceivedError(url, loadErrorKind(error), error->message);
  }
  // A load that was stopped on purpose (a newer navigation, or a response
  // the client turned into a download) leaves the view on its page, loaded:
  // its finish is reported as usual and no error page is shown.
  if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
      g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE) ||
      g_error_matches(error, WEBKIT_PLUGIN_ERROR, WEBKIT_PLUGIN_ERROR_WILL_HANDLE_LOAD) ||
      g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
    return FALSE;
  }
  loadState(view).failed = true;
  showErrorPage(view, url, I18N::tr("This page could not be loaded"), error->message);
  return TRUE;
}

// --- navigation --------------------------------------------------------------

Task<void> decideNavigation(GRefPtr<WebKitWebView> view, GRefPtr<WebKitPolicyDecision> decision,
                            NavigationAction action) {
  NavigationDecision answer = NavigationDecision::allow;
  try {
    if (auto controller = WebViewController::fromView(view.get())) {
      answer = co_await controller->shouldOverrideUrlLoading(action);
    }
  } catch (...) {
    // A failing rule must not leave the engine waiting for an answer.
    webkit_policy_decision_ignore(decision.get());
    throw;
  }
  if (answer == NavigationDecision::cancel) webkit_policy_decision_ignore(decision.get());
  else webkit_policy_decision_use(decision.get());
}

gboolean onDecidePolicy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  auto controller = WebViewController::fromView(view);
  if (!controller) return FALSE;
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    WebKitNavigationAction* navigation =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    WebKitURIRequest* request = webkit_navigation_action_get_request(navigation);
    const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    NavigationAction action{uri ? uri : ""};
    Task<void> task = decideNavigation(GRefPtr<WebKitWebView>(view), GRefPtr<WebKitPolicyDecision>(decision), action);
    (void)task;
    return TRUE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    auto* responseDecision = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    WebKitURIResponse* response = webkit_response_policy_decision_get_response(responseDecision);
    const char* uri = webkit_uri_response_get_uri(response);
    const char* filename = webkit_uri_response_get_suggested_filename(response);
    const char* mime = webkit_uri_response_get_mime_type(response);
    const bool show = controller->onNavigationResponse(
        uri ? uri : "", filename ? std::optional<std::string>(filename) : std::nullopt,
        mime ? std::optional<std::string>(mime) : std::nullopt);
    if (!show) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    return FALSE;
  }
  return FALSE;
}

GtkWidget* onCreate(WebKitWebView* view, WebKitNavigationAction* navigation, gpointer) {
  if (auto controller = WebViewController::fromView(view)) {
    WebKitURIRequest* request = webkit_navigation_action_get_request(navigation);
    const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    controller->onCreateWindow(uri ? uri : "");
  }
  return nullptr;  // the requesting view stays where it is
}

// --- console, permissions, context menu ------------------------------------

gboolean onUserMessage(WebKitWebView* view, WebKitUserMessage* message, gpointer) {
  if (g_strcmp0(webkit_user_message_get_name(message), web_process::kConsoleMessageName) != 0) return FALSE;
  GVariant* parameters = webkit_user_message_get_parameters(message);
  if (!parameters || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(s)"))) return TRUE;
  const char* text = nullptr;
  g_variant_get(parameters, "(&s)", &text);
  if (auto controller = WebViewController::fromView(view)) controller->onConsoleMessage(text ? text : "");
  return TRUE;
}

std::string permissionQuestion(WebKitWebView* view, WebKitPermissionRequest* request) {
  const char* question = "%1 wants to use a device.";
  if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
    auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
    const bool audio = webkit_user_media_permission_is_for_audio_device(media);
    const bool video = webkit_user_media_permission_is_for_video_device(media);
    question = audio && video ? "%1 wants to use your microphone and camera."
               : audio        ? "%1 wants to use your microphone."
                              : "%1 wants to use your camera.";
  } else if (WEBKIT_IS_GEOLOCATION_PERMISSION_REQUEST(request)) {
    question = "%1 wants to know your location.";
  } else if (WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request)) {
    question = "%1 wants to show notifications.";
  } else if (WEBKIT_IS_CLIPBOARD_PERMISSION_REQUEST(request)) {
    question = "%1 wants to read the clipboard.";
  }
  const std::string host = hostOf(uriOf(view));
  return I18N::tr(question, host.empty() ? I18N::tr("This page") : host);
}

Task<bool> askWithDialog(WebKitWebView* view, const std::string& question) {
  GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(view));
  GtkWindow* parent = GTK_IS_WINDOW(toplevel) ? GTK_WINDOW(toplevel) : nullptr;
  GtkWidget* dialog = gtk_message_dialog_new(parent, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                             GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE, "%s", question.c_str());
  gtk_dialog_add_buttons(GTK_DIALOG(dialog), I18N::tr("Deny").c_str(), GTK_RESPONSE_REJECT, I18N::tr("Allow").c_str(),
                         GTK_RESPONSE_ACCEPT, nullptr);
  const int response = co_await runDialog(GTK_DIALOG(dialog));
  co_return response == GTK_RESPONSE_ACCEPT;
}

Task<void> promptForPermission(GRefPtr<WebKitWebView> view, GRefPtr<WebKitPermissionRequest> request) {
  const std::string question = permissionQuestion(view.get(), request.get());
  auto& asker = permissionAsker();
  // No co_await inside a conditional expression: GCC 12 frees the awaited
  // value of such an expression too early (a use after free).
  bool allowed = false;
  if (asker) allowed = co_await asker(view.get(), question);
  else allowed = co_await askWithDialog(view.get(), question);
  if (allowed) webkit_permission_request_allow(request.get());
  else webkit_permission_request_deny(request.get());
}

gboolean onPermissionRequest(WebKitWebView* view, WebKitPermissionRequest* request, gpointer) {
  auto controller = WebViewController::fromView(view);
  if (!controller) return FALSE;
  switch (controller->onPermissionRequest(uriOf(view))) {
    case PermissionAnswer::grant:
      webkit_permission_request_allow(request);
      return TRUE;
    case PermissionAnswer::deny:
      webkit_permission_request_deny(request);
      return TRUE;
    case PermissionAnswer::prompt: {
      Task<void> task = promptForPermission(GRefPtr<WebKitWebView>(view), GRefPtr<WebKitPermissionRequest>(request));
      (void)task;
      return TRUE;
    }
  }
  return FALSE;
}

gboolean onContextMenu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer) {
  return TRUE;  // no context menu
}

// --- web process recovery ----------------------------------------------------

constexpr const char* kLastCrashKey = "lorvane-last-web-process-crash";
constexpr gint64 kCrashLoopWindowUs = 10 * G_USEC_PER_SEC;

void onWebProcessTerminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer) {
  const char* why = reason == WEBKIT_WEB_PROCESS_CRASHED              ? "the web process crashed"
                    : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "the web process exceeded its memory limit"
                                                                         : "the web process was terminated";
  const std::string url = uriOf(view);
  const gint64 now = crashLoopClock() ? crashLoopClock()() : g_get_monotonic_time();
  auto* last = static_cast<gint64*>(g_object_get_data(G_OBJECT(view), kLastCrashKey));
  const bool crashLoop = last && now - *last < kCrashLoopWindowUs;
  g_object_set_data_full(G_OBJECT(view), kLastCrashKey, new gint64(now), [](gpointer p) { delete static_cast<gint64*>(p); });
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) {
    logger().w(std::string("onWebProcessTerminated: ") + why + ", url: " + url);
    return;
  }
  logger().e(std::string("onWebProcessTerminated: ") + why + (crashLoop ? ", again within 10 s" : "") + ", url: " + url);
  if (crashLoop) {
    showErrorPage(view, url, I18N::tr("This page stopped working"),
                  I18N::tr("The page was reloaded once and stopped working again."));
  } else if (!url.empty()) {
    webkit_web_view_load_uri(view, url.c_str());
  }
}

// --- page bridge -------------------------------------------------------------

gboolean onScriptMessageWithReply(WebKitUserContentManager* manager, JSCValue* value, WebKitScriptMessageReply* reply,
                                  gpointer data) {
  auto* handler = static_cast<const char*>(data);
  auto* weakView = static_cast<GWeakPtr<WebKitWebView>*>(g_object_get_data(G_OBJECT(manager), "lorvane-view"));
  WebKitWebView* view = weakView ? weakView->get() : nullptr;
  if (!view) return FALSE;
  Task<void> task = answerBridgeCall(GRefPtr<WebKitWebView>(view), handler, GRefPtr<JSCValue>(value), reply);
  (void)task;
  return TRUE;
}

// --- context: downloads and intercepted requests ----------------------------

std::optional<std::string> mimeTypeOfDataUrl(const std::string& url) {
  if (url.rfind("data:", 0) != 0) return std::nullopt;
  const auto end = url.find_first_of(";,", 5);
  if (end == std::string::npos || end == 5) return std::nullopt;
  return url.substr(5, end - 5);
}

void onDownloadStarted(WebKitWebContext*, WebKitDownload* download, gpointer) {
  WebKitURIRequest* request = webkit_download_get_request(download);
  const std::string url = request ? webkit_uri_request_get_uri(request) : "";
  WebKitWebView* view = webkit_download_get_web_view(download);
  // The client saves exports itself; the engine downloads nothing.
  webkit_download_cancel(download);
  if (auto controller = WebViewController::fromView(view)) {
    Task<void> task = controller->onDownloadStartRequest(url, mimeTypeOfDataUrl(url));
    (void)task;
  }
}

void onInterceptScheme(WebKitURISchemeRequest* request, gpointer) {
  // The extension rewrote the address to this scheme with the original in
  // the query; the controller of the requesting view decides the answer.
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  std::string original;
  if (const char* query = uri ? std::strchr(uri, '?') : nullptr) {
    GUniquePtr<char> decoded(g_uri_unescape_string(query + 1, nullptr));
    if (decoded) original = decoded.get();
  }
  auto controller = WebViewController::fromView(webkit_uri_scheme_request_get_web_view(request));
  std::optional<LocalResponse> local = controller ? controller->shouldInterceptRequest(original) : std::nullopt;
  if (!local) {
    GUniquePtr<GError> error(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not intercepted"));
    webkit_uri_scheme_request_finish_error(request, error.get());
    return;
  }
  auto bytes = adoptGRef(g_bytes_new(local->body.data(), local->body.size()));
  auto stream = adoptGRef(g_memory_input_stream_new_from_bytes(bytes.get()));
  auto response = adoptGRef(webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(local->body.size())));
  std::string contentType = local->contentType;
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : local->headers) {
    soup_message_headers_append(headers, name.c_str(), value.c_str());
    if (contentType.empty() && g_ascii_strcasecmp(name.c_str(), "Content-Type") == 0) contentType = value;
  }
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes ownership
  webkit_uri_scheme_response_set_content_type(response.get(), contentType.c_str());
  webkit_uri_scheme_response_set_status(response.get(), 200, nullptr);
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

}  // namespace

LoadErrorKind loadErrorKind(const GError* error) {
  if (!error) return LoadErrorKind::other;
  if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED)) return LoadErrorKind::cancelled;
  if (error->domain == G_RESOLVER_ERROR) return LoadErrorKind::hostLookupFailed;
  if (error->domain == G_IO_ERROR) {
    switch (error->code) {
      case G_IO_ERROR_NETWORK_UNREACHABLE:
      case G_IO_ERROR_HOST_UNREACHABLE:
        return LoadErrorKind::notConnectedToInternet;
      // The peer went away before the answer was complete: reset
      // (also G_IO_ERROR_BROKEN_PIPE), or closed in the middle ("Connection
      // terminated unexpectedly"). Which of the two a closing server causes
      // depends on whether the request had been read.
      case G_IO_ERROR_CONNECTION_CLOSED:
      case G_IO_ERROR_PARTIAL_INPUT:
        return LoadErrorKind::connectionAborted;
      case G_IO_ERROR_CANCELLED:
        return LoadErrorKind::cancelled;
      default:
        break;
    }
  }
  return LoadErrorKind::other;
}

void setPermissionAskerForTesting(PermissionAsker asker) { permissionAsker() = std::move(asker); }

void setCrashLoopClockForTesting(MonotonicClock clock) { crashLoopClock() = std::move(clock); }

void wireWebViewSignals(WebKitWebView* view) {
  g_signal_connect(view, "load-changed", G_CALLBACK(onLoadChanged), nullptr);
  g_signal_connect(view, "notify::estimated-load-progress", G_CALLBACK(onProgress), nullptr);
  g_signal_connect(view, "load-failed", G_CALLBACK(onLoadFailed), nullptr);
  g_signal_connect(view, "decide-policy", G_CALLBACK(onDecidePolicy), nullptr);
  g_signal_connect(view, "create", G_CALLBACK(onCreate), nullptr);
  g_signal_connect(view, "user-message-received", G_CALLBACK(onUserMessage), nullptr);
  g_signal_connect(view, "permission-request", G_CALLBACK(onPermissionRequest), nullptr);
  g_signal_connect(view, "context-menu", G_CALLBACK(onContextMenu), nullptr);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(onWebProcessTerminated), nullptr);
}

void wireBridgeHandlers(WebKitUserContentManager* manager, WebKitWebView* view) {
  // The manager belongs to this one view, so a message on it is the view's.
  g_object_set_data_full(G_OBJECT(manager), "lorvane-view", new GWeakPtr<WebKitWebView>(view),
                         [](gpointer p) { delete static_cast<GWeakPtr<WebKitWebView>*>(p); });
  for (const char* name : {WebViewController::kHandlerDownloadBob, WebViewController::kHandlerInterceptRequest,
                           WebViewController::kHandlerOpenPrivacyAndSecurity}) {
    const std::string signal = std::string("script-message-with-reply-received::") + name;
    g_signal_connect(manager, signal.c_str(), G_CALLBACK(onScriptMessageWithReply), const_cast<char*>(name));
  }
}

void wireWebContext(WebKitWebContext* context) {
  g_signal_connect(context, "download-started", G_CALLBACK(onDownloadStarted), nullptr);
  webkit_web_context_register_uri_scheme(context, web_process::kInterceptScheme, onInterceptScheme, nullptr, nullptr);
}

}  // namespace lorvane
