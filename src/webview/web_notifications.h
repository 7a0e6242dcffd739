// The pages' notifications (the web Notification API) on the desktop. Each
// goes out as the application's GNotification, which reaches the desktop's
// notification service (GNOME Shell's own, the freedesktop service
// elsewhere, the portal inside a sandbox) under the product's name and icon.
// A click on one brings the window of its page back, out of the tray if it
// was there, raised and focused, and then runs the page's own click handler.
// Without a registered application (nothing to send through) the engine
// shows the notification itself.
#pragma once

#include <webkit2/webkit2.h>

#include <string>

namespace lorvane {

// Takes over the notifications of `view`'s pages.
void connectNotifications(WebKitWebView* view);

// The id a page's notification is sent under, while it is on the desktop;
// "" when none is.
std::string desktopNotificationId(WebKitNotification* notification);

// The name of the application's action a click runs (its target: the id).
inline constexpr const char* kNotificationClickedAction = "web-notification-clicked";

}  // namespace lorvane
