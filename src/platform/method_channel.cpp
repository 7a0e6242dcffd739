/*
 * Turns a method call into one request and one reply. The channel passes its messenger and name to
 * a free coroutine, which encodes the call, waits for the reply bytes and sorts them into a value
 * or an exception. An empty reply is told apart before any decoding.
 */
#include "platform/method_channel.h"

#include <utility>

#include "platform/standard_method_codec.h"

namespace lorvane {
namespace {

// Code "bad_call" with message "no name" reads "bad_call: no name"; without a message the code
// stands alone.
std::string describeError(const std::string& code, const std::optional<std::string>& message) {
  return message ? code + ": " + *message : code;
}

Task<EncodableValue> invoke(BinaryMessenger& messenger, std::string channel, std::string method,
                            EncodableValue arguments) {
  // The method name is copied, not moved, because the error for an empty reply names it again.
  ByteBuffer request = StandardMethodCodec::encodeMethodCall(MethodCall{method, std::move(arguments)});
  const ByteBuffer reply = co_await messenger.send(channel, std::move(request));
  if (reply.empty()) throw MissingImplementationError(method, channel);
  Envelope envelope = StandardMethodCodec::decodeEnvelope(reply);
  if (auto* error = std::get_if<ErrorEnvelope>(&envelope)) {
    throw MethodCallError(std::move(error->code), std::move(error->message), std::move(error->details));
  }
  co_return std::move(std::get<EncodableValue>(envelope));
}

}  // namespace

// The base class is initialized first, so the text is built before code and message are moved into
// the members.
MethodCallError::MethodCallError(std::string code, std::optional<std::string> message, EncodableValue details)
    : std::runtime_error(describeError(code, message)),
      code_(std::move(code)),
      message_(std::move(message)),
      details_(std::move(details)) {}

MissingImplementationError::MissingImplementationError(const std::string& method, const std::string& channel)
    : std::runtime_error("No implementation found for method " + method + " on channel " + channel) {}

MethodChannel::MethodChannel(std::string name, BinaryMessenger* messenger)
    : name_(std::move(name)), messenger_(messenger ? messenger : &BinaryMessenger::instance()) {}

Task<EncodableValue> MethodChannel::invokeMethod(std::string method, EncodableValue arguments) const {
  // A free coroutine with copies, so the call survives this object.
  return invoke(*messenger_, name_, std::move(method), std::move(arguments));
}

}  // namespace lorvane
