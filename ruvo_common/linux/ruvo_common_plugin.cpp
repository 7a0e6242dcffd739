// The native plug-in: answers the channel "ruvo_common" with the platform
// facts and system actions the program cannot reach by itself.
#include "ruvo_common/ruvo_common_plugin.h"

#include <glib.h>

#include <memory>

#include "launcher.h"
#include "platform/encodable_value.h"
#include "platform/method_channel_handler.h"
#include "platform_services.h"

namespace ruvo_common {

using lorvane::EncodableMap;
using lorvane::EncodableValue;
using lorvane::MethodCall;
using lorvane::MethodResult;

constexpr const char* kChannelName = "ruvo_common";

// Holds nothing: every answer is read from the system when asked. One
// instance per registration; the channel's handler owns it.
class RuvoCommonPlugin {
 public:
  static void registerWithRegistrar(LorvanePluginRegistrar* registrar) {
    LorvaneBinaryMessenger* messenger = registrar->messenger(registrar);
    auto plugin = std::make_shared<RuvoCommonPlugin>();
    lorvane::setMethodCallHandler(messenger, kChannelName, [plugin](const MethodCall& call, MethodResult& result) {
      plugin->handle(call, result);
    });
  }

  // Answers exactly once, before returning. Names match exactly.
  void handle(const MethodCall& call, MethodResult& result) {
    const std::string& method = call.method;
    if (method == "getPlatformVersion") {
      result.success(EncodableValue(platformVersionText()));
    } else if (method == "getSystemRegion") {
      result.success(EncodableValue(systemRegion()));
    } else if (method == "getScreenSize") {
      const ScreenSize size = mainScreenSize();
      result.success(EncodableValue(EncodableMap{{EncodableValue("width"), EncodableValue(size.width)},
                                                 {EncodableValue("height"), EncodableValue(size.height)}}));
    } else if (method == "showAbout") {
      showAboutPanel();
      result.success();
    } else if (method == "openPrivacyAndSecurity") {
      // Whether a settings application started: the program tells the person
      // what to open when none did.
      const char* desktop = g_getenv("XDG_CURRENT_DESKTOP");
      const auto command = privacySettingsCommand(privacyAnchor(call.arguments), desktop ? desktop : "");
      result.success(EncodableValue(command.has_value() && launch(*command)));
    } else {
      result.notImplemented();
    }
  }
};

}  // namespace ruvo_common

extern "C" {

RUVO_COMMON_EXPORT void ruvo_common_plugin_register_with_registrar(LorvanePluginRegistrar* registrar) {
  if (!registrar || registrar->abi_version != LORVANE_PLUGIN_ABI_VERSION) {
    g_critical("ruvo_common: the host's registrar speaks another interface version (%u, expected %u)",
               registrar ? registrar->abi_version : 0u, static_cast<unsigned>(LORVANE_PLUGIN_ABI_VERSION));
    return;
  }
  ruvo_common::RuvoCommonPlugin::registerWithRegistrar(registrar);
}

RUVO_COMMON_EXPORT void ruvo_common_plugin_set_launcher(RuvoCommonLauncher launcher, void* user_data) {
  ruvo_common::setLauncher(launcher, user_data);
}

}  // extern "C"
