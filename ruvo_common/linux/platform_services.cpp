#include "platform_services.h"

#include <gtk/gtk.h>

#include <array>
#include <fstream>
#include <optional>

#include "generated/build_settings.h"
#include "launcher.h"
#include "platform/ascii_text.h"
#include "platform/g_ref_ptr.h"

namespace ruvo_common {
namespace {

using lorvane::GUniqueOutPtr;
using lorvane::GUniquePtr;

// Texts from the system are shown to people and crossed over the channel as
// UTF-8; odd bytes become replacement characters instead of failing the call.
std::string validUtf8(std::string_view text) {
  GUniquePtr<gchar> valid(g_utf8_make_valid(text.data(), static_cast<gssize>(text.size())));
  return valid.get();
}

// The value of `key` in an os-release file, unquoted; nullopt when the file
// or the key is missing.
std::optional<std::string> osReleaseValue(const char* path, std::string_view key) {
  std::ifstream in(path);
  if (!in) return std::nullopt;
  std::string line;
  while (std::getline(in, line)) {
    if (line.size() <= key.size() || line.compare(0, key.size(), key) != 0 || line[key.size()] != '=') continue;
    const std::string raw = line.substr(key.size() + 1);
    // Values follow shell quoting rules.
    GUniqueOutPtr<GError> error;
    GUniquePtr<gchar> unquoted(g_shell_unquote(raw.c_str(), error.outPtr()));
    return unquoted ? std::string(unquoted.get()) : raw;
  }
  return std::nullopt;
}

constexpr const char* kAboutDialogTag = "ruvo-common-about";

GtkWindow* openAboutDialog() {
  GList* toplevels = gtk_window_list_toplevels();
  GtkWindow* found = nullptr;
  for (GList* item = toplevels; item; item = item->next) {
    if (GTK_IS_ABOUT_DIALOG(item->data) && g_object_get_data(G_OBJECT(item->data), kAboutDialogTag)) {
      found = GTK_WINDOW(item->data);
      break;
    }
  }
  g_list_free(toplevels);
  return found;
}

}  // namespace

std::string platformVersionText() {
  // The system's own file first, the vendor's default second; "Linux" is
  // the documented default of PRETTY_NAME.
  std::optional<std::string> pretty = osReleaseValue("/etc/os-release", "PRETTY_NAME");
  if (!pretty) pretty = osReleaseValue("/usr/lib/os-release", "PRETTY_NAME");
  return "Linux " + validUtf8(pretty.value_or("Linux"));
}

std::string territoryOfLocale(std::string_view locale) {
  // language[_territory][.codeset][@modifier]
  const std::string_view base = locale.substr(0, locale.find_first_of(".@"));
  const std::size_t underscore = base.find('_');
  if (underscore == std::string_view::npos) return "";
  return validUtf8(base.substr(underscore + 1));
}

std::string systemRegion() {
  for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = g_getenv(variable);
    if (value && *value) return territoryOfLocale(value);
  }
  return "";
}

ScreenSize mainScreenSize() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return {};
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  if (!monitor && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
  if (!monitor) return {};
  GdkRectangle geometry{};
  gdk_monitor_get_geometry(monitor, &geometry);
  return {static_cast<double>(geometry.width), static_cast<double>(geometry.height)};
}

void showAboutPanel() {
  if (!gdk_display_get_default()) return;
  GtkWindow* dialog = openAboutDialog();
  if (!dialog) {
    GtkWidget* about = gtk_about_dialog_new();
    const std::string name(lorvane::settings::kAppName);
    const std::string version(lorvane::settings::kAppVersion);
    gtk_about_dialog_set_program_name(GTK_ABOUT_DIALOG(about), name.c_str());
    gtk_about_dialog_set_version(GTK_ABOUT_DIALOG(about), version.c_str());
    g_object_set_data(G_OBJECT(about), kAboutDialogTag, GINT_TO_POINTER(1));
    // Closing or any button ends the dialog; nothing waits for it.
    g_signal_connect(about, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
    dialog = GTK_WINDOW(about);
  }
  gtk_window_present(dialog);
}

std::string privacyAnchor(const lorvane::EncodableValue& arguments) {
  const lorvane::EncodableValue* type = arguments.find("type");
  if (type && type->is<std::string>()) return type->as<std::string>();
  return "";
}

std::optional<std::vector<std::string>> privacySettingsCommand(const std::string& anchor,
                                                               const std::string& currentDesktop) {
  const bool microphone = anchor == "Privacy_Microphone";
  // XDG_CURRENT_DESKTOP lists the desktop's names, most specific first.
  lorvane::GUniqueStrv names(g_strsplit(currentDesktop.c_str(), ":", -1));
  for (gchar** name = names.get(); *name; ++name) {
    const std::string desktop = lorvane::asciiLower(*name);
    if (desktop == "gnome" || desktop == "unity" || desktop == "ubuntu" || desktop == "pantheon") {
      return std::vector<std::string>{"gnome-control-center", microphone ? "microphone" : "privacy"};
    }
    if (desktop == "budgie") {
      return std::vector<std::string>{"budgie-control-center", microphone ? "microphone" : "privacy"};
    }
    if (desktop == "kde") {
      // Plasma has no privacy page; its audio page holds the microphones.
      if (microphone) return std::vector<std::string>{"systemsettings", "kcm_pulseaudio"};
      return std::vector<std::string>{"systemsettings"};
    }
    if (desktop == "x-cinnamon" || desktop == "cinnamon") {
      return std::vector<std::string>{"cinnamon-settings", microphone ? "sound" : "privacy"};
    }
    if (desktop == "mate") {
      if (microphone) return std::vector<std::string>{"mate-volume-control", "--page=input"};
      return std::vector<std::string>{"mate-control-center"};
    }
    if (desktop == "xfce" || desktop == "lxde") {
      // The volume control these desktops ship; tab 4 lists the inputs.
      return std::vector<std::string>{"pavucontrol", "--tab=4"};
    }
  }
  return std::nullopt;
}

bool launch(const std::vector<std::string>& argv) {
  std::vector<const char*> pointers;
  for (const auto& item : argv) pointers.push_back(item.c_str());
  pointers.push_back(nullptr);
  return startProgram(pointers.data());
}

}  // namespace ruvo_common
