#include "platform/method_channel_handler.h"

#include <glib.h>

#include <exception>
#include <utility>

namespace lorvane {

MethodResult::MethodResult(LorvaneBinaryMessenger* messenger, LorvaneResponseId response, std::string method)
    : messenger_(messenger), response_(response), method_(std::move(method)) {}

MethodResult::MethodResult(MethodResult&& other) noexcept
    : messenger_(std::exchange(other.messenger_, nullptr)),
      response_(other.response_),
      method_(std::move(other.method_)) {}

MethodResult::~MethodResult() {
  if (answered()) return;
  try {
    error("no_reply", "The handler of " + method_ + " did not reply");
  } catch (...) {
    // A destructor must not throw; the reply is lost either way.
  }
}

void MethodResult::success(const EncodableValue& value) {
  if (answered()) return;
  send(StandardMethodCodec::encodeSuccessEnvelope(value));
}

void MethodResult::error(const std::string& code, std::optional<std::string> message, const EncodableValue& details) {
  if (answered()) return;
  send(StandardMethodCodec::encodeErrorEnvelope(ErrorEnvelope{code, std::move(message), details}));
}

void MethodResult::notImplemented() {
  if (answered()) return;
  send(ByteBuffer());
}

void MethodResult::send(const ByteBuffer& bytes) {
  LorvaneBinaryMessenger* messenger = std::exchange(messenger_, nullptr);
  messenger->send_response(messenger, response_, bytes.data(), bytes.size());
}

namespace {

// Exception texts are not promised to be UTF-8, and a text that is not could
// not be encoded into the error reply.
std::string validText(const char* text) {
  gchar* valid = g_utf8_make_valid(text, -1);
  std::string result(valid);
  g_free(valid);
  return result;
}

void deliver(LorvaneBinaryMessenger* messenger, const std::uint8_t* message, std::size_t size,
             LorvaneResponseId response, void* userData) noexcept {
  const auto& handler = *static_cast<MethodCallHandler*>(userData);
  try {
    MethodCall call;
    try {
      call = StandardMethodCodec::decodeMethodCall({message, size});
    } catch (const std::exception& e) {
      MethodResult(messenger, response, "(undecodable call)").error("bad_call", validText(e.what()));
      return;
    }
    MethodResult result(messenger, response, call.method);
    try {
      handler(call, result);
    } catch (const std::exception& e) {
      result.error("error", validText(e.what()));
    } catch (...) {
      result.error("error", "The handler of " + call.method + " failed");
    }
  } catch (...) {
    // Nothing may unwind into the host through the C interface; a result
    // that could not answer has answered "no_reply" on its way out.
  }
}

}  // namespace

void setMethodCallHandler(LorvaneBinaryMessenger* messenger, const std::string& channel, MethodCallHandler handler) {
  if (!handler) {
    messenger->set_message_handler(messenger, channel.c_str(), nullptr, nullptr, nullptr);
    return;
  }
  messenger->set_message_handler(messenger, channel.c_str(), &deliver, new MethodCallHandler(std::move(handler)),
                                 [](void* data) { delete static_cast<MethodCallHandler*>(data); });
}

}  // namespace lorvane
