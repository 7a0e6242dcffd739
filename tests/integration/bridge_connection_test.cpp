// The page bridge's handlers go with the bridge: the view and its content
// manager may outlive it (a window holds its view a moment longer), and a
// message must not reach a bridge that is gone.
#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/engine_allocations.h"
#include "platform/g_ref_ptr.h"
#include "webview/webview_bridge.h"

namespace lorvane {
namespace {

WebViewBridge::Handler answeringNull(std::string name) {
  return {std::move(name), [](std::string, nlohmann::json) -> Task<nlohmann::ordered_json> { co_return nullptr; }};
}

TEST(WebViewBridgeConnectionTest, TheHandlersOfABridgeThatWentAreNoLongerConnectedToTheViewThatStays) {
  GRefPtr<WebKitWebView> view = [] {
    WebViewConstruction construction;
    return GRefPtr<WebKitWebView>(WEBKIT_WEB_VIEW(webkit_web_view_new()));
  }();
  WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(view.get());
  const guint signal = g_signal_lookup("script-message-with-reply-received", WEBKIT_TYPE_USER_CONTENT_MANAGER);
  const auto connected = [&](const char* handler) {
    return g_signal_has_handler_pending(manager, signal, g_quark_from_string(handler), FALSE) != FALSE;
  };
  {
    auto owner = std::make_shared<int>(0);
    WebViewBridge bridge({answeringNull("first"), answeringNull("second")});
    bridge.attach(view.get(), owner);
    EXPECT_TRUE(connected("first"));
    EXPECT_TRUE(connected("second"));
    EXPECT_FALSE(connected("third"));
  }
  EXPECT_FALSE(connected("first"));
  EXPECT_FALSE(connected("second"));
}

}  // namespace
}  // namespace lorvane
