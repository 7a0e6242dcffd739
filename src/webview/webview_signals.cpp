#include "webview/webview_signals.h"

#include <glib.h>

#include <cstring>
#include <optional>
#include <string>
#include <utility>

#include "i18n/i18n.h"
#include "platform/message_dialog.h"
#include "platform/g_ref_ptr.h"
#include "webview/web_notifications.h"
#include "webview/view_events.h"
#include "webview/web_process_protocol.h"
#include "webview/webview_urls.h"

namespace lorvane {
namespace {

ViewEvents& eventsOf(gpointer data) { return *static_cast<ViewEvents*>(data); }

// Holds an empty function until one is set, and promptForPermission takes empty to mean the
// built-in dialog. Returning a reference lets the setter below replace the stored value.
PermissionAsker& permissionAsker() {
  static PermissionAsker asker;
  return asker;
}

// --- load life-cycle -------------------------------------------------------

void onViewLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer events) {
  eventsOf(events).onLoadChanged(event);
}

void onProgress(WebKitWebView* view, GParamSpec*, gpointer events) {
  eventsOf(events).onEstimatedLoadProgress(webkit_web_view_get_estimated_load_progress(view));
}

gboolean onViewLoadFailed(WebKitWebView*, WebKitLoadEvent, const char* uri, GError* error, gpointer events) {
  return eventsOf(events).onLoadFailed(uri ? uri : "", error);
}

void onViewWebProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer events) {
  eventsOf(events).onWebProcessTerminated(reason);
}

// --- navigation --------------------------------------------------------------

// `events` is held until the answer is given: the view may go meanwhile.
Task<void> decideNavigation(std::shared_ptr<ViewEvents> events, GRefPtr<WebKitPolicyDecision> decision,
                            NavigationAction action) {
  NavigationDecision answer = NavigationDecision::allow;
  try {
    answer = co_await events->shouldOverrideUrlLoading(action);
  } catch (...) {
    // A failing rule must not leave the engine waiting for an answer.
    webkit_policy_decision_ignore(decision.get());
    throw;
  }
  if (answer == NavigationDecision::cancel) webkit_policy_decision_ignore(decision.get());
  else webkit_policy_decision_use(decision.get());
}

gboolean onDecidePolicy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                        gpointer events) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    WebKitNavigationAction* navigation =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    WebKitURIRequest* request = webkit_navigation_action_get_request(navigation);
    const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    detach(decideNavigation(viewEventsOf(view), GRefPtr<WebKitPolicyDecision>(decision),
                            NavigationAction{uri ? uri : ""}));
    return TRUE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    auto* responseDecision = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    WebKitURIResponse* response = webkit_response_policy_decision_get_response(responseDecision);
    const char* uri = webkit_uri_response_get_uri(response);
    const char* filename = webkit_uri_response_get_suggested_filename(response);
    const char* mime = webkit_uri_response_get_mime_type(response);
    const bool show = eventsOf(events).onNavigationResponse(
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

GtkWidget* onCreate(WebKitWebView*, WebKitNavigationAction* navigation, gpointer events) {
  WebKitURIRequest* request = webkit_navigation_action_get_request(navigation);
  const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
  eventsOf(events).onCreateWindow(uri ? uri : "");
  return nullptr;  // the requesting view stays where it is
}

// --- console, permissions, context menu ------------------------------------

gboolean onUserMessage(WebKitWebView*, WebKitUserMessage* message, gpointer events) {
  GVariant* parameters = webkit_user_message_get_parameters(message);
  if (g_strcmp0(webkit_user_message_get_name(message), web_process::kDocumentCreatedName) == 0) {
    if (!parameters || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ss)"))) return TRUE;
    const char* stamp = nullptr;
    const char* uri = nullptr;
    g_variant_get(parameters, "(&s&s)", &stamp, &uri);
    eventsOf(events).onDocumentCreated(stamp ? stamp : "", uri ? uri : "");
    return TRUE;
  }
  if (g_strcmp0(webkit_user_message_get_name(message), web_process::kConsoleMessageName) != 0) return FALSE;
  if (!parameters || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(s)"))) return TRUE;
  const char* text = nullptr;
  g_variant_get(parameters, "(&s)", &text);
  eventsOf(events).onConsoleMessage(text ? text : "");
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
  auto events = viewEventsOf(view);
  const std::string host = hostOf(events ? events->committedPageUrl() : "");
  return I18N::tr(question, host.empty() ? I18N::tr("This page") : host);
}

// Takes the view and the question without owning them; promptForPermission keeps both alive in its
// own frame until this task has finished.
Task<bool> askWithDialog(WebKitWebView* view, const std::string& question) {
  GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(view));
  // For a view that is not inside a window, GTK returns the topmost widget it finds, possibly the
  // view itself, so the type is checked before it serves as the parent.
  GtkWindow* parent = GTK_IS_WINDOW(toplevel) ? GTK_WINDOW(toplevel) : nullptr;
  const MessageDialogContent content{
      .parent = parent,
      .heading = question,
      .buttons = {{I18N::tr("Deny"), GTK_RESPONSE_REJECT}, {I18N::tr("Allow"), GTK_RESPONSE_ACCEPT}}};
  const int response = co_await askWithMessageDialog(content);
  // Only the Allow button grants. Any other response, such as the one GTK gives when a dialog is
  // closed, counts as a refusal.
  co_return response == GTK_RESPONSE_ACCEPT;
}

// Both arguments are owning references because the signal handler has returned long before the
// person answers.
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

gboolean onViewPermissionRequest(WebKitWebView* view, WebKitPermissionRequest* request, gpointer events) {
  // Judged by the document that asks, the last one committed: the view's
  // address moves to a redirect's target while the old document is still
  // shown and can still ask. (A request of a document whose web process was
  // replaced does not reach the view after the new one committed.)
  switch (eventsOf(events).onPermissionRequest(eventsOf(events).committedPageUrl())) {
    case PermissionAnswer::grant:
      webkit_permission_request_allow(request);
      return TRUE;
    case PermissionAnswer::prompt:
      detach(promptForPermission(GRefPtr<WebKitWebView>(view), GRefPtr<WebKitPermissionRequest>(request)));
      return TRUE;
  }
  return FALSE;
}

gboolean onContextMenu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer) {
  return TRUE;  // no context menu
}

// --- context: downloads and intercepted requests ----------------------------

void onDownloadStarted(WebKitWebContext*, WebKitDownload* download, gpointer) {
  WebKitURIRequest* request = webkit_download_get_request(download);
  // A request may carry no address at all (the engine answers null then).
  const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
  const std::string url = uri ? uri : "";
  WebKitWebView* view = webkit_download_get_web_view(download);
  // The client saves exports itself; the engine downloads nothing.
  webkit_download_cancel(download);
  if (auto events = viewEventsOf(view)) detach(events->onDownloadStartRequest(url));
}

void finishWithLocalResponse(WebKitURISchemeRequest* request, LocalResponse local) {
  auto bytes = adoptGRef(g_bytes_new_take(g_memdup2(local.body.data(), local.body.size()), local.body.size()));
  local.body.clear();
  auto stream = adoptGRef(g_memory_input_stream_new_from_bytes(bytes.get()));
  auto response = adoptGRef(webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(g_bytes_get_size(bytes.get()))));
  std::string contentType = local.contentType;
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : local.headers) {
    soup_message_headers_append(headers, name.c_str(), value.c_str());
    if (contentType.empty() && g_ascii_strcasecmp(name.c_str(), "Content-Type") == 0) contentType = value;
  }
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes ownership
  webkit_uri_scheme_response_set_content_type(response.get(), contentType.c_str());
  webkit_uri_scheme_response_set_status(response.get(), 200, nullptr);
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void onInterceptScheme(WebKitURISchemeRequest* request, gpointer) {
  // The extension rewrote the address to this scheme with the original in
  // the query; the owner of the requesting view decides the answer.
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  std::string original;
  if (const char* query = uri ? std::strchr(uri, '?') : nullptr) {
    GUniquePtr<char> decoded(g_uri_unescape_string(query + 1, nullptr));
    if (decoded) original = decoded.get();
  }
  auto events = viewEventsOf(webkit_uri_scheme_request_get_web_view(request));
  std::optional<LocalResponse> local = events ? events->shouldInterceptRequest(original) : std::nullopt;
  if (!local) {
    GUniquePtr<GError> error(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not intercepted"));
    webkit_uri_scheme_request_finish_error(request, error.get());
    return;
  }
  finishWithLocalResponse(request, std::move(*local));
}

// A resource of the kept copy the requesting view shows (see
// web_process_protocol.h).
void onKeptScheme(WebKitURISchemeRequest* request, gpointer) {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  auto events = viewEventsOf(webkit_uri_scheme_request_get_web_view(request));
  std::optional<LocalResponse> kept = events && uri ? events->keptResource(uri) : std::nullopt;
  if (!kept) {
    GUniquePtr<GError> error(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not in the kept copy"));
    webkit_uri_scheme_request_finish_error(request, error.get());
    return;
  }
  finishWithLocalResponse(request, std::move(*kept));
}

}  // namespace

// Affects prompts that start afterwards; passing an empty function brings the built-in dialog
// back.
void setPermissionAskerForTesting(PermissionAsker asker) { permissionAsker() = std::move(asker); }

// Every signal of the view, with the owner of its events as the user data.
// The view keeps that owner alive (keepViewEvents), so the handlers never
// outlive it and need no disconnecting. (The content manager's bridge
// messages are the bridge's.)
void connectViewSignals(WebKitWebView* view) {
  ViewEvents* events = viewEventsOf(view).get();
  g_return_if_fail(events);
  g_signal_connect(view, "load-changed", G_CALLBACK(onViewLoadChanged), events);
  g_signal_connect(view, "notify::estimated-load-progress", G_CALLBACK(onProgress), events);
  g_signal_connect(view, "load-failed", G_CALLBACK(onViewLoadFailed), events);
  g_signal_connect(view, "decide-policy", G_CALLBACK(onDecidePolicy), events);
  g_signal_connect(view, "create", G_CALLBACK(onCreate), events);
  g_signal_connect(view, "user-message-received", G_CALLBACK(onUserMessage), events);
  g_signal_connect(view, "permission-request", G_CALLBACK(onViewPermissionRequest), events);
  g_signal_connect(view, "context-menu", G_CALLBACK(onContextMenu), events);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(onViewWebProcessTerminated), events);
  connectNotifications(view);
}

void wireWebContext(WebKitWebContext* context) {
  g_signal_connect(context, "download-started", G_CALLBACK(onDownloadStarted), nullptr);
  webkit_web_context_register_uri_scheme(context, web_process::kInterceptScheme, onInterceptScheme, nullptr, nullptr);
  // A kept copy's resources stand in for the service's own: a page over
  // HTTPS may load them, and read them across origins (fonts) as it would
  // the service's.
  webkit_web_context_register_uri_scheme(context, web_process::kKeptScheme, onKeptScheme, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, web_process::kKeptScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, web_process::kKeptScheme);
}

}  // namespace lorvane
