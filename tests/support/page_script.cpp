#include "support/page_script.h"

#include <stdexcept>

#include "platform/gio_async.h"

namespace lorvane::test {
namespace {

nlohmann::json valueOrThrow(JSCValue* value, GError* error) {
  if (!value) throw std::runtime_error(std::string("script failed: ") + (error ? error->message : "?"));
  GUniquePtr<char> text(jsc_value_to_json(value, 0));
  return text ? nlohmann::json::parse(text.get(), nullptr, false) : nlohmann::json(nullptr);
}

}  // namespace

WebKitWebView* webViewIn(GtkWidget* widget) {
  if (WEBKIT_IS_WEB_VIEW(widget)) return WEBKIT_WEB_VIEW(widget);
  if (!GTK_IS_CONTAINER(widget)) return nullptr;
  WebKitWebView* found = nullptr;
  GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
  for (GList* child = children; child && !found; child = child->next) found = webViewIn(GTK_WIDGET(child->data));
  g_list_free(children);
  return found;
}

Task<nlohmann::json> evaluateScript(GRefPtr<WebKitWebView> view, std::string script) {
  GRefPtr<GAsyncResult> result = co_await gioAsync([&](GAsyncReadyCallback callback, gpointer data) {
    webkit_web_view_evaluate_javascript(view.get(), script.c_str(), -1, nullptr, nullptr, nullptr, callback, data);
  });
  GUniqueOutPtr<GError> error;
  auto value = adoptGRef(webkit_web_view_evaluate_javascript_finish(view.get(), result.get(), error.outPtr()));
  co_return valueOrThrow(value.get(), error.get());
}

Task<nlohmann::json> callAsyncFunction(GRefPtr<WebKitWebView> view, std::string body) {
  GRefPtr<GAsyncResult> result = co_await gioAsync([&](GAsyncReadyCallback callback, gpointer data) {
    webkit_web_view_call_async_javascript_function(view.get(), body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                                   callback, data);
  });
  GUniqueOutPtr<GError> error;
  auto value =
      adoptGRef(webkit_web_view_call_async_javascript_function_finish(view.get(), result.get(), error.outPtr()));
  co_return valueOrThrow(value.get(), error.get());
}

}  // namespace lorvane::test
