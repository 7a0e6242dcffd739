/* The native plug-in ruvo_common: its registration entry point and the seam
 * through which tests watch what it would start. */
#ifndef RUVO_COMMON_PLUGIN_H_
#define RUVO_COMMON_PLUGIN_H_

#include "platform/plugin_registrar_abi.h"

#ifdef __cplusplus
extern "C" {
#endif

#define RUVO_COMMON_EXPORT __attribute__((visibility("default")))

/* The library's file and entry point, for the host's registrant. */
#define RUVO_COMMON_LIBRARY_FILE "libruvo_common.so"
#define RUVO_COMMON_REGISTER_SYMBOL "ruvo_common_plugin_register_with_registrar"
#define RUVO_COMMON_SET_LAUNCHER_SYMBOL "ruvo_common_plugin_set_launcher"

/* Installs the handler of the channel "ruvo_common" on the registrar's
 * messenger. */
RUVO_COMMON_EXPORT void ruvo_common_plugin_register_with_registrar(LorvanePluginRegistrar* registrar);

/* Starts a program: argv is NULL-terminated, argv[0] the program's name.
 * Returns non-zero when the program started. */
typedef int (*RuvoCommonLauncher)(const char* const* argv, void* user_data);

/* Replaces how the plug-in starts programs (the system settings); NULL
 * restores the real start. Meant for tests. */
RUVO_COMMON_EXPORT void ruvo_common_plugin_set_launcher(RuvoCommonLauncher launcher, void* user_data);

#ifdef __cplusplus
}
#endif

#endif /* RUVO_COMMON_PLUGIN_H_ */
