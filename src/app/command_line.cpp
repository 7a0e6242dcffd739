#include "app/command_line.h"

#include <cstdio>
#include <string>

#include "generated/build_settings.h"
#include "platform/g_ref_ptr.h"

namespace lorvane {
namespace {

// Runs before the application registers on the bus: returning a status ends
// the process with it, -1 carries on with the normal start.
gint onLocalOptions(GApplication*, GVariantDict* options, gpointer) {
  // The client opens no files or addresses: a stray word is a mistake.
  gchar** words = nullptr;
  if (g_variant_dict_lookup(options, G_OPTION_REMAINING, "^as", &words)) {
    GUniqueStrv remaining(words);
    if (remaining.get()[0]) {
      std::fprintf(stderr, "%s: unexpected argument \"%s\" (see --help)\n", g_get_prgname(), remaining.get()[0]);
      return 1;
    }
  }
  if (g_variant_dict_contains(options, "version")) {
    std::printf("%s %s\n", std::string(settings::kAppName).c_str(), std::string(settings::kAppVersion).c_str());
    return 0;
  }
  return -1;
}

}  // namespace

void addCommandLineOptions(GApplication* application) {
  g_application_add_main_option(application, "version", 0, G_OPTION_FLAG_NONE, G_OPTION_ARG_NONE,
                                "Print the version and exit", nullptr);
  g_application_add_main_option(application, G_OPTION_REMAINING, 0, G_OPTION_FLAG_HIDDEN, G_OPTION_ARG_STRING_ARRAY,
                                "", nullptr);
  const std::string summary = std::string(settings::kAppName) +
                              " Desktop, the desktop client of the " + std::string(settings::kAppName) +
                              " mind-map and document service.\n"
                              "Starting it while it runs brings the running client's window to the front.";
  g_application_set_option_context_summary(application, summary.c_str());
  g_signal_connect(application, "handle-local-options", G_CALLBACK(onLocalOptions), nullptr);
}

}  // namespace lorvane
