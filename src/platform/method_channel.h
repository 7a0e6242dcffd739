// The calling side of a named platform channel: invokes a method on the
// handler that a plug-in installed for the channel and yields its result.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>

#include "platform/binary_messenger.h"
#include "platform/encodable_value.h"
#include "platform/task.h"

namespace lorvane {

// The handler answered with an error envelope.
class MethodCallError : public std::runtime_error {
 public:
  MethodCallError(std::string code, std::optional<std::string> message, EncodableValue details);
  const std::string& code() const { return code_; }
  const std::optional<std::string>& message() const { return message_; }
  const EncodableValue& details() const { return details_; }

 private:
  std::string code_;
  std::optional<std::string> message_;
  EncodableValue details_;
};

// Nobody answers the method on the channel: no handler, or a handler that
// does not implement it.
class MissingImplementationError : public std::runtime_error {
 public:
  MissingImplementationError(const std::string& method, const std::string& channel);
};

class MethodChannel {
 public:
  // On the process-wide messenger unless another is given; the messenger
  // must outlive the channel's calls.
  explicit MethodChannel(std::string name, BinaryMessenger* messenger = nullptr);

  const std::string& name() const { return name_; }

  // Yields the success value. Throws MethodCallError for an error reply,
  // MissingImplementationError for the not-implemented answer and
  // CodecError for a reply (or arguments) that cannot be encoded or decoded.
  // The call does not depend on this channel object staying alive.
  Task<EncodableValue> invokeMethod(std::string method, EncodableValue arguments = EncodableValue()) const;

 private:
  std::string name_;
  BinaryMessenger* messenger_;
};

}  // namespace lorvane
