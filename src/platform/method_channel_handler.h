// The answering side of a named platform channel, as a plug-in library sees
// it: decodes each method call that arrives through the host's C messenger
// and encodes the answer as a reply envelope.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "platform/encodable_value.h"
#include "platform/plugin_registrar_abi.h"
#include "platform/standard_method_codec.h"

namespace lorvane {

// The one answer to one method call. Answering again is ignored; a result
// dropped without an answer replies with an error, so the caller never
// waits forever.
class MethodResult {
 public:
  MethodResult(LorvaneBinaryMessenger* messenger, LorvaneResponseId response, std::string method);
  MethodResult(MethodResult&& other) noexcept;
  MethodResult& operator=(MethodResult&&) = delete;
  MethodResult(const MethodResult&) = delete;
  ~MethodResult();

  void success(const EncodableValue& value = EncodableValue());
  void error(const std::string& code, std::optional<std::string> message = std::nullopt,
             const EncodableValue& details = EncodableValue());
  void notImplemented();

  // True once answered, or once moved into another result.
  bool answered() const { return messenger_ == nullptr; }

 private:
  void send(const ByteBuffer& bytes);

  LorvaneBinaryMessenger* messenger_;
  LorvaneResponseId response_;
  std::string method_;
};

// Receives the decoded call and its result. To answer later, the handler
// moves the result into whatever lives on. An exception the handler lets
// escape before answering becomes an error reply carrying its text.
using MethodCallHandler = std::function<void(const MethodCall& call, MethodResult& result)>;

// Installs the handler of the channel on the messenger, replacing any
// earlier one; an empty handler removes it.
void setMethodCallHandler(LorvaneBinaryMessenger* messenger, const std::string& channel, MethodCallHandler handler);

}  // namespace lorvane
