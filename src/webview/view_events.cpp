/*
 * Stores a shared pointer to the events' owner as keyed data on the view's GObject, and looks it
 * up there.
 */
#include "webview/view_events.h"

namespace lorvane {
namespace {

constexpr const char* kViewEventsKey = "lorvane-view-events";

using Holder = std::shared_ptr<ViewEvents>;

}  // namespace

void keepViewEvents(WebKitWebView* view, std::shared_ptr<ViewEvents> events) {
  // Setting the key again, or the view's finalization, deletes the holder and drops its share.
  g_object_set_data_full(G_OBJECT(view), kViewEventsKey, new Holder(std::move(events)),
                         [](gpointer data) { delete static_cast<Holder*>(data); });
}

std::shared_ptr<ViewEvents> viewEventsOf(WebKitWebView* view) {
  if (!view) return nullptr;
  auto* holder = static_cast<Holder*>(g_object_get_data(G_OBJECT(view), kViewEventsKey));
  // The caller gets its own share, valid even if the view goes.
  return holder ? *holder : nullptr;
}

}  // namespace lorvane
