// The host's side of the platform channels: which handler answers each
// channel name, and delivery of messages to them with their replies.
//
// Handlers are installed through the C interface of plugin_registrar_abi.h
// (the messenger() pointer), the only way a plug-in library reaches us.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/plugin_registrar_abi.h"
#include "platform/task.h"

namespace lorvane {

using ByteBuffer = std::vector<std::uint8_t>;

class BinaryMessenger {
 public:
  BinaryMessenger();
  // Destroys the installed handlers. A message still waiting for its reply
  // then never completes, so the process-wide messenger lives until exit.
  ~BinaryMessenger();
  BinaryMessenger(const BinaryMessenger&) = delete;
  BinaryMessenger& operator=(const BinaryMessenger&) = delete;

  // The messenger the program's channels use and the plug-ins register on.
  static BinaryMessenger& instance();

  // Hands the message to the channel's handler on a later main-loop
  // iteration (never inside the caller's own call) and yields the reply.
  // An empty reply means no handler, or a handler without the method.
  Task<ByteBuffer> send(std::string channel, ByteBuffer message);

  bool hasHandler(const std::string& channel) const;

  // The C views handed to plug-ins; valid as long as this messenger.
  LorvaneBinaryMessenger* messenger() { return &cMessenger_; }
  LorvanePluginRegistrar* registrar() { return &cRegistrar_; }

 private:
  struct Handler;
  struct PendingReply;
  class ReplyAwaiter;

  void setHandler(const char* channel, LorvaneMessageHandler handler, void* userData, LorvaneDestroyNotify destroy);
  bool respond(LorvaneResponseId id, const std::uint8_t* data, std::size_t size);

  static void setHandlerThunk(LorvaneBinaryMessenger* self, const char* channel, LorvaneMessageHandler handler,
                              void* userData, LorvaneDestroyNotify destroy);
  static int respondThunk(LorvaneBinaryMessenger* self, LorvaneResponseId id, const std::uint8_t* data,
                          std::size_t size);
  static LorvaneBinaryMessenger* messengerThunk(LorvanePluginRegistrar* self);

  std::map<std::string, std::shared_ptr<Handler>> handlers_;
  std::unordered_map<LorvaneResponseId, std::shared_ptr<PendingReply>> pending_;
  LorvaneResponseId nextResponseId_ = 1;
  LorvaneBinaryMessenger cMessenger_{};
  LorvanePluginRegistrar cRegistrar_{};
};

}  // namespace lorvane
