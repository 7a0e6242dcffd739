/* The C interface between the host and a native plug-in library.
 *
 * The host loads the library and calls its registration entry point (a
 * LorvanePluginRegisterFunc) with a registrar. Through the registrar's
 * messenger the plug-in installs one message handler per channel name. The
 * host delivers each message as bytes (in the standard method codec) with a
 * response id, and the plug-in answers that id exactly once with
 * send_response, before the handler returns or later. An empty response
 * (size 0) means "no implementation of this method".
 *
 * Plain C on purpose: the host and the plug-in each carry their own copy of
 * the C++ helpers, so only bytes and C function pointers cross the border.
 * Every function here is called on the host's main thread, and so must the
 * plug-in call them.
 */
#ifndef LORVANE_PLATFORM_PLUGIN_REGISTRAR_ABI_H_
#define LORVANE_PLATFORM_PLUGIN_REGISTRAR_ABI_H_

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Raised whenever a struct below changes shape; a plug-in refuses a
 * registrar of another version. */
#define LORVANE_PLUGIN_ABI_VERSION 1

typedef uint64_t LorvaneResponseId;

typedef struct LorvaneBinaryMessenger LorvaneBinaryMessenger;

/* Receives one message of a channel. The bytes are valid only during the
 * call; respond to `response` through the messenger exactly once. */
typedef void (*LorvaneMessageHandler)(LorvaneBinaryMessenger* messenger, const uint8_t* message,
                                      size_t message_size, LorvaneResponseId response, void* user_data);

typedef void (*LorvaneDestroyNotify)(void* user_data);

struct LorvaneBinaryMessenger {
  uint32_t abi_version;
  /* Installs the handler of a channel, replacing (and destroying) any
   * earlier one; a NULL handler removes it. The messenger keeps user_data
   * until the handler is replaced or removed, or the messenger ends, and
   * then calls destroy_notify(user_data) when it is not NULL. */
  void (*set_message_handler)(LorvaneBinaryMessenger* self, const char* channel, LorvaneMessageHandler handler,
                              void* user_data, LorvaneDestroyNotify destroy_notify);
  /* Answers a message. The bytes are copied. Returns 1, or 0 when the id is
   * unknown or was already answered (the answer is then dropped). */
  int (*send_response)(LorvaneBinaryMessenger* self, LorvaneResponseId response, const uint8_t* data, size_t size);
  /* The host's own pointer; plug-ins leave it alone. */
  void* host_data;
};

typedef struct LorvanePluginRegistrar {
  uint32_t abi_version;
  LorvaneBinaryMessenger* (*messenger)(struct LorvanePluginRegistrar* self);
  void* host_data;
} LorvanePluginRegistrar;

/* The registration entry point each plug-in library exports. */
typedef void (*LorvanePluginRegisterFunc)(LorvanePluginRegistrar* registrar);

#ifdef __cplusplus
}
#endif

#endif /* LORVANE_PLATFORM_PLUGIN_REGISTRAR_ABI_H_ */
