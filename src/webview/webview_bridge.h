// The client's end of the page bridge: one message of a page in, one reply
// out. What the page sends is read into the handler's argument list (long
// texts in parts, see bridge_transfer.h), the view's controller handles it,
// and its reply goes back, long ones in parts again.
#pragma once

#include <webkit2/webkit2.h>

#include <string>

#include "platform/g_ref_ptr.h"
#include "platform/task.h"

namespace lorvane {

// Answers `reply` exactly once, with the handler's reply, null or an error.
Task<void> answerBridgeCall(GRefPtr<WebKitWebView> view, std::string handler, GRefPtr<JSCValue> value,
                            WebKitScriptMessageReply* reply);

// The deepest nesting of arrays and objects in a JSON text.
int jsonNestingDepth(std::string_view text);

}  // namespace lorvane
