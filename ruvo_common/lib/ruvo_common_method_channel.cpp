/*
 * Turns each platform call into a message on one shared channel and decides what the reply may
 * look like. Text replies go through one helper that throws on a wrong type, the screen size is
 * handed back as it came, and the settings flag becomes nothing when the reply is not a bool.
 */
#include "ruvo_common_method_channel.h"

#include <stdexcept>

#include "platform/method_channel.h"

namespace lorvane {
namespace {

const MethodChannel& channel() {
  static const MethodChannel channel(MethodChannelRuvoCommon::kChannelName);
  return channel;
}

// A text reply, or nothing for null; any other shape is the plug-in
// breaking its contract.
Task<std::optional<std::string>> invokeForText(const char* method) {
  const EncodableValue reply = co_await channel().invokeMethod(method);
  // Null is tested before the type check, since it holds no text and would otherwise end in the
  // throw below.
  if (reply.isNull()) co_return std::nullopt;
  if (!reply.is<std::string>()) {
    throw std::runtime_error(std::string("The reply to ") + method + " on channel " +
                             MethodChannelRuvoCommon::kChannelName + " is not a text");
  }
  co_return reply.as<std::string>();
}

}  // namespace

Task<std::optional<std::string>> MethodChannelRuvoCommon::getPlatformVersion() {
  return invokeForText("getPlatformVersion");
}

Task<std::optional<std::string>> MethodChannelRuvoCommon::getSystemRegion() { return invokeForText("getSystemRegion"); }

Task<EncodableValue> MethodChannelRuvoCommon::getScreenSize() { return channel().invokeMethod("getScreenSize"); }

Task<void> MethodChannelRuvoCommon::showAbout() {
  Task<EncodableValue> reply = channel().invokeMethod(std::string("showAbout"));
  // The reply's value is dropped, but awaiting it keeps this task from finishing before the call
  // is answered.
  co_await reply;
}

Task<std::optional<bool>> MethodChannelRuvoCommon::openPrivacyAndSecurity(std::optional<std::string> type) {
  EncodableMap arguments;
  // The key is sent even without a type: the plug-in reads "" like a missing key, which on GNOME
  // opens "privacy" rather than "microphone".
  arguments.emplace_back(EncodableValue("type"), EncodableValue(type.value_or(std::string())));
  Task<EncodableValue> call =
      channel().invokeMethod(std::string("openPrivacyAndSecurity"), EncodableValue(std::move(arguments)));
  const EncodableValue reply = co_await call;
  // A flag says whether a settings application started; anything else says nothing.
  if (reply.is<bool>()) co_return reply.as<bool>();
  co_return std::nullopt;
}

}  // namespace lorvane
