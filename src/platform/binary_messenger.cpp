/*
 * Carries messages from coroutines to handlers behind a C interface and brings the replies back. A
 * send files a pending reply under a fresh id and calls the handler; respond finds that entry by
 * id, fills it and wakes the sender. The C tables hold static thunks that recover the messenger
 * from host_data. The handler and reply maps have no lock, so sends, replies and registrations
 * must not run concurrently.
 */
#include "platform/binary_messenger.h"

#include <glib.h>

#include <coroutine>
#include <exception>
#include <utility>

#include "platform/main_loop.h"

namespace lorvane {

struct BinaryMessenger::Handler {
  LorvaneMessageHandler function = nullptr;
  void* userData = nullptr;
  LorvaneDestroyNotify destroy = nullptr;

  Handler(LorvaneMessageHandler f, void* data, LorvaneDestroyNotify d) : function(f), userData(data), destroy(d) {}
  // A copy would run destroy on the same userData a second time.
  Handler(const Handler&) = delete;
  Handler& operator=(const Handler&) = delete;
  // A handler replaced while it runs is destroyed once that call returns:
  // the delivery holds its own reference.
  ~Handler() {
    if (destroy) destroy(userData);
  }
};

// Shared between the pending_ map and the awaiting sender, so the bytes survive when respond
// erases the map entry.
struct BinaryMessenger::PendingReply {
  bool answered = false;
  ByteBuffer bytes;
  std::coroutine_handle<> waiter;
};

class BinaryMessenger::ReplyAwaiter {
 public:
  explicit ReplyAwaiter(std::shared_ptr<PendingReply> pending) : pending_(std::move(pending)) {}
  // True when the handler replied within its own call: the sender then goes on without suspending,
  // and waiter stays null.
  bool await_ready() const noexcept { return pending_->answered; }
  void await_suspend(std::coroutine_handle<> handle) { pending_->waiter = handle; }
  ByteBuffer await_resume() { return std::move(pending_->bytes); }

 private:
  std::shared_ptr<PendingReply> pending_;
};

BinaryMessenger::BinaryMessenger() {
  cMessenger_.abi_version = LORVANE_PLUGIN_ABI_VERSION;
  cMessenger_.set_message_handler = &BinaryMessenger::setHandlerThunk;
  cMessenger_.send_response = &BinaryMessenger::respondThunk;
  cMessenger_.host_data = this;
  cRegistrar_.abi_version = LORVANE_PLUGIN_ABI_VERSION;
  cRegistrar_.messenger = &BinaryMessenger::messengerThunk;
  cRegistrar_.host_data = this;
}

BinaryMessenger::~BinaryMessenger() = default;

BinaryMessenger& BinaryMessenger::instance() {
  // Never destroyed: plug-ins keep pointers to it until the process ends.
  static BinaryMessenger* messenger = new BinaryMessenger();
  return *messenger;
}

bool BinaryMessenger::hasHandler(const std::string& channel) const { return handlers_.contains(channel); }

Task<ByteBuffer> BinaryMessenger::send(std::string channel, ByteBuffer message) {
  co_await nextIteration();
  // Looked up after the wait, so a handler installed or removed in the meantime counts.
  const auto found = handlers_.find(channel);
  if (found == handlers_.end()) co_return ByteBuffer();
  // Keep the handler alive through its call even if it replaces itself.
  const std::shared_ptr<Handler> handler = found->second;
  const LorvaneResponseId id = nextResponseId_++;
  auto pending = std::make_shared<PendingReply>();
  // Must precede the handler call: a handler may reply before it returns, and respond would drop a
  // reply whose id is not yet filed.
  pending_.emplace(id, pending);
  handler->function(&cMessenger_, message.data(), message.size(), id, handler->userData);
  // Until a reply comes, the entry stays in pending_ and the sender stays suspended.
  co_return co_await ReplyAwaiter(std::move(pending));
}

void BinaryMessenger::setHandler(const char* channel, LorvaneMessageHandler function, void* userData,
                                 LorvaneDestroyNotify destroy) {
  if (!channel) {
    if (destroy) destroy(userData);
    return;
  }
  // A null function uninstalls the channel's handler; the userData passed along has no Handler to
  // own it, so it is released here.
  if (!function) {
    handlers_.erase(channel);
    if (destroy) destroy(userData);
    return;
  }
  handlers_[channel] = std::make_shared<Handler>(function, userData, destroy);
}

bool BinaryMessenger::respond(LorvaneResponseId id, const std::uint8_t* data, std::size_t size) {
  const auto found = pending_.find(id);
  if (found == pending_.end()) {
    g_warning("A channel reply to message %" G_GUINT64_FORMAT " was dropped: it was already answered or never sent",
              static_cast<guint64>(id));
    return false;
  }
  const std::shared_ptr<PendingReply> pending = std::move(found->second);
  // Erasing before the wake-up makes each id good for one reply: a first respond for id 1 returns
  // true, a second finds nothing and returns false.
  pending_.erase(found);
  if (size > 0) pending->bytes.assign(data, data + size);
  pending->answered = true;
  // A reply that comes after the sender suspended resumes it from the main
  // loop, not from inside the plug-in's call.
  if (std::coroutine_handle<> waiter = std::exchange(pending->waiter, nullptr)) {
    resumeOnNextIteration(waiter);
  }
  return true;
}

void BinaryMessenger::setHandlerThunk(LorvaneBinaryMessenger* self, const char* channel, LorvaneMessageHandler handler,
                                      void* userData, LorvaneDestroyNotify destroy) {
  // Exceptions are caught here so that none unwinds into the C caller.
  try {
    static_cast<BinaryMessenger*>(self->host_data)->setHandler(channel, handler, userData, destroy);
  } catch (const std::exception& e) {
    g_critical("Cannot install the handler of channel %s: %s", channel ? channel : "(null)", e.what());
  }
}

int BinaryMessenger::respondThunk(LorvaneBinaryMessenger* self, LorvaneResponseId id, const std::uint8_t* data,
                                  std::size_t size) {
  // Null data is accepted with size 0, which makes an empty reply; the sender cannot tell it from
  // a missing handler.
  if (size > 0 && !data) return 0;
  try {
    return static_cast<BinaryMessenger*>(self->host_data)->respond(id, data, size) ? 1 : 0;
  } catch (const std::exception& e) {
    g_critical("Cannot deliver a channel reply: %s", e.what());
    return 0;
  }
}

LorvaneBinaryMessenger* BinaryMessenger::messengerThunk(LorvanePluginRegistrar* self) {
  return static_cast<BinaryMessenger*>(self->host_data)->messenger();
}

}  // namespace lorvane
