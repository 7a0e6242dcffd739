// Whether the person asked the desktop for a dark style. Read where the
// desktop keeps it: the settings portal's org.freedesktop.appearance
// color-scheme (every desktop with a portal: GNOME, KDE, ...), else GNOME's
// own org.gnome.desktop.interface color-scheme setting where that schema is
// installed, else light. Watched for the watch's whole life, so a switch in
// the desktop's settings (or a portal that starts later) is seen at once.
#pragma once

#include <gio/gio.h>

#include <functional>
#include <memory>

namespace lorvane {

class ColorSchemeWatch {
 public:
  // `schemas`: where GNOME's schema is looked up (nullptr: nowhere).
  explicit ColorSchemeWatch(GSettingsSchemaSource* schemas = g_settings_schema_source_get_default());
  ~ColorSchemeWatch();
  ColorSchemeWatch(const ColorSchemeWatch&) = delete;
  ColorSchemeWatch& operator=(const ColorSchemeWatch&) = delete;

  bool dark() const;
  // Whether the portal has answered or is known to be absent; before that,
  // dark() is the GNOME setting's (or light).
  bool answered() const;
  // Called on the main loop whenever dark() changes.
  void onChange(std::function<void(bool dark)> listener);

  static constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
  static constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
  static constexpr const char* kSettingsInterface = "org.freedesktop.portal.Settings";
  static constexpr const char* kAppearance = "org.freedesktop.appearance";
  static constexpr const char* kColorScheme = "color-scheme";
  static constexpr const char* kGnomeSchema = "org.gnome.desktop.interface";

  // Shared with the bus callbacks, which may outlive the watch.
  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace lorvane
