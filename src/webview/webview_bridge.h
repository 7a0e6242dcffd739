// The client's end of the page bridge (WebViewController::answerBridgeMessage,
// in webview_bridge.cpp): one message of a page in, one reply out. What the
// page sends is read once into the handler's argument list (long texts in
// parts, see bridge_transfer.h), the handler of the controller's table
// answers it, and its reply is written once and goes back, long ones in
// parts again.
#pragma once

#include <string_view>

namespace lorvane {

// The deepest nesting of arrays and objects in a JSON text.
int jsonNestingDepth(std::string_view text);

}  // namespace lorvane
