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
  co_await reply;
}

Task<void> MethodChannelRuvoCommon::openPrivacyAndSecurity(std::optional<std::string> type) {
  // The reply (a flag or null) tells the program nothing it acts on.
  EncodableMap arguments;
  arguments.emplace_back(EncodableValue("type"), EncodableValue(type.value_or(std::string())));
  Task<EncodableValue> reply =
      channel().invokeMethod(std::string("openPrivacyAndSecurity"), EncodableValue(std::move(arguments)));
  co_await reply;
}

}  // namespace lorvane
